/*
 * Tests for the area access layer and the library binding under it. The binding tests check the
 * error texts, the error code kept per thread, and how calls behave while the library is unbound
 * or given handles that are no longer open. The area tests build *.MSG directories and Squish
 * bases in the fixture's directory, register them with AddArea, then check counting, last-read
 * resolution, and browsing open, reopen and close through g_browse. The fixture's ui_ records
 * questions and notices and supplies retry answers. The last tests run opens on one thread while
 * another reads g_browse, and check that every read sees one whole area.
 */
#include "access/area_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "access/side_files.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"

namespace ruxo {
namespace {

using test::LibraryTest;
using test::MakeArea;
using test::MakeHeader;
using test::WriteFileBytes;
using test::WriteMessage;

// A *.MSG file the library counts: a 190-byte stored header and a body.
void WriteMsgFile(const std::string& path, const std::string& body = "Body") {
    // The stored header is zero-filled, with the sender, receiver and subject texts at offsets 0,
    // 36 and 72. The body follows it and ends with one zero byte, so the file is longer than 190
    // bytes and counts as a message.
    std::string bytes(190, '\0');
    std::memcpy(bytes.data(), "Sender", 6);
    std::memcpy(bytes.data() + 36, "Receiver", 8);
    std::memcpy(bytes.data() + 72, "Subject", 7);
    WriteFileBytes(path, bytes + body + std::string(1, '\0'));
}

// Codes 13, 15 and -1 have no text of their own and all give "unknown". OpenFailureSuffix puts the
// code and its text after " (rc=".
TEST(FenrixErrors, TextsOfTheCodes) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "No error"},
        {1, "Invalid handle passed to function"},
        {6, "Bad argument passed to fenrix function"},
        {12, "Too much text/ctrlinfo to fit in frame"},
        {13, "unknown"},
        {15, "unknown"},
        {-1, "unknown"},
    };
    // The streamed code names the failing case in the test output.
    for (const Case& c : cases) EXPECT_STREQ(FenrixErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(OpenFailureSuffix(5), " (rc=5) - File/message does not exist");
    EXPECT_EQ(OpenFailureSuffix(15), " (rc=15) - unknown");
    // The echo bit does not change the format name; only the base type picks it.
    EXPECT_STREQ(FenrixFormatName(TYPE_SQUISH | TYPE_ECHO), "Squish");
    EXPECT_STREQ(FenrixFormatName(TYPE_MSG), "*.Msg");
}

class Binding : public LibraryTest {};

// True when no browsing open or close is under way (the lock is free).
bool NotBusy() {
    // If try_lock succeeds, no open or close holds the lock, so it is released at once. If it
    // fails, some thread still holds it.
    if (!g_browse.Opening().try_lock()) return false;
    g_browse.Opening().unlock();
    return true;
}

TEST_F(Binding, BindsTheLibraryOfTheProgramDirectory) {
    EXPECT_TRUE(FenrixBound());
    EXPECT_NE(g_fenrix.MsgOpenApi, nullptr);
    EXPECT_NE(g_fenrix.MsgCloseApi, nullptr);
    EXPECT_NE(g_fenrix.MsgOpenArea, nullptr);
    EXPECT_NE(g_fenrix.NumKludges, nullptr);
    EXPECT_NE(g_fenrix.InvalidMh, nullptr);
    EXPECT_NE(g_fenrix.MsgLastError, nullptr);
    EXPECT_NE(g_fenrix.MsgSetLastError, nullptr);
    // The library is bound from the program directory, which is RUXO_BIN_DIR with a trailing
    // slash.
    EXPECT_EQ(ProgramDirectory(), std::string(RUXO_BIN_DIR) + "/");
    // The string is split so that the hex escapes end before the letters. It has two 0x01 bytes,
    // so it holds two kludges. A null text counts as none.
    EXPECT_EQ(NumKludges("\x01"
                         "A\x01"
                         "B"),
              2);
    EXPECT_EQ(NumKludges(nullptr), 0);
    SetFenrixError(9);
    EXPECT_EQ(FenrixError(), 9);
}

// The start-up scan and the worker fail at the same time: each reads back
// the reason of its own failure, never the other thread's.
TEST_F(Binding, ErrorCodeIsPerThread) {
    const std::string missing = Path("missing");
    // Many rounds make it likely that the two threads' calls interleave. One shared error slot
    // would then show up as a wrong code.
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    // A barrier: each thread adds one to ready and spins until both have arrived, so the loops
    // start together.
    auto start_together = [&ready] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread scan([&] {
        start_together();
        for (int i = 0; i < kRounds; ++i) {
            // Opening a missing base without the create flag must fail and leave FENRIX_ENOENT on
            // this thread.
            if (OpenArea(missing.c_str(), AREA_OPEN, TYPE_SQUISH) != nullptr) ++wrong;
            if (FenrixError() != FENRIX_ENOENT) ++wrong;
        }
    });
    std::thread worker([&] {
        start_together();
        for (int i = 0; i < kRounds; ++i) {
            // The code is cleared before each close. A leftover code from this thread therefore
            // cannot hide a lost one.
            SetFenrixError(0);
            if (AreaClose(nullptr) != -1) ++wrong;
            if (FenrixError() != FENRIX_EBADHANDLE) ++wrong;
        }
    });
    scan.join();
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Binding, MissingLibraryIsReported) {
    // The test directory holds no library, so binding fails. The message must name the file that
    // was looked for.
    const Status missing = BindFenrix(dir_);
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(FenrixBound());
    EXPECT_NE(missing.message().find("libfenrix32.so"), std::string::npos) << missing.message();
    // Nothing is called while unbound.
    EXPECT_EQ(OpenArea(dir_.c_str(), AREA_OPEN, TYPE_MSG), nullptr);
    EXPECT_EQ(InitFenrix(2), -1);
    EXPECT_EQ(FenrixError(), 0);
    // Binding again from the program directory restores the library for the tests that run after
    // this one.
    const Status bound = BindFenrix(RUXO_BIN_DIR);
    ASSERT_TRUE(bound) << bound.message();
}

TEST_F(Binding, WrappersRefuseBadHandlesWithError1) {
    EXPECT_EQ(AreaClose(nullptr), -1);
    EXPECT_EQ(FenrixError(), 1);
    SetFenrixError(0);
    EXPECT_EQ(MsgOpen(nullptr, OPEN_READ, 1), nullptr);
    EXPECT_EQ(FenrixError(), 1);
    SetFenrixError(0);
    EXPECT_EQ(MsgRead(nullptr, nullptr, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(FenrixError(), 1);
    // Only the error code of the first three calls is checked; the count and highest calls are
    // checked by return value alone.
    EXPECT_EQ(AreaMessageCount(nullptr), -1);
    EXPECT_EQ(AreaHighestMessage(nullptr), -1);

    // A closed (freed) area handle and a message handle of a closed area.
    AreaHandle* area = OpenArea(Path("sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(WriteMessage(area, MakeHeader("A", "B", "S"), "", "text"), 0u);
    MessageHandle* msg = MsgOpen(area, OPEN_READ, 1);
    ASSERT_NE(msg, nullptr);
    // Closing the area also invalidates msg. The wrappers below must then spot both handles as
    // stale, return their failure value and set error 1.
    ASSERT_EQ(AreaClose(area), 0);  // Squish closes its open messages first
    SetFenrixError(0);
    EXPECT_EQ(AreaMessageCount(area), -1);
    EXPECT_EQ(FenrixError(), 1);
    SetFenrixError(0);
    // The text length is unsigned, so its failure value is -1 cast to uint32_t.
    EXPECT_EQ(MsgTextLen(msg), static_cast<uint32_t>(-1));
    EXPECT_EQ(FenrixError(), 1);
    EXPECT_EQ(MsgClose(msg), -1);
    EXPECT_EQ(AreaClose(area), -1);
}

class Areas : public LibraryTest {};

TEST_F(Areas, MsgAreaListsNumbersInNumericOrder) {
    std::filesystem::create_directories(Path("net"));
    for (const char* name : {"10.msg", "2.msg", "1.msg", "7.MSG"})
        WriteMsgFile(Path("net/") + name);
    // Too short for a stored header, so it is skipped. readme.msg has no leading number and 5.txt
    // has the wrong suffix, so they are skipped as well.
    WriteFileBytes(Path("net/3.msg"), "short");  // no stored header: not a message
    WriteMsgFile(Path("net/readme.msg"));        // no number
    WriteMsgFile(Path("net/5.txt"));             // not *.msg
    // The order is numeric, not by name: 10 comes after 7, and the upper-case 7.MSG is included. A
    // missing directory gives an empty list, not an error.
    EXPECT_EQ(ListMsgNumbers(Path("net")), (std::vector<uint32_t>{1, 2, 7, 10}));
    EXPECT_EQ(ListMsgNumbers(Path("missing")), std::vector<uint32_t>{});

    std::size_t a = AddArea(MakeArea("NET", Path("net"), TYPE_MSG, KIND_NET));
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    ASSERT_EQ(g_browse.Snapshot().count, 4u);
    EXPECT_EQ(g_browse.Numbers(), (std::vector<uint32_t>{1, 2, 7, 10}));
    // The list keeps room for two entries past count, as BrowseView requires.
    EXPECT_GE(g_browse.Snapshot().numbers.size(), g_browse.Snapshot().count + 2);
    EXPECT_EQ(+AreaAt(a)->message_count, 4);
    // No last-read file: value 1, so message 1 counts as read.
    EXPECT_EQ(+AreaAt(a)->last_read, 1);
    EXPECT_EQ(g_browse.Snapshot().position, 0);
    EXPECT_EQ(+AreaAt(a)->scanned, 1);
}

TEST_F(Areas, ScanCountsBothFormats) {
    std::filesystem::create_directories(Path("net"));
    for (const char* name : {"1.msg", "2.msg", "10.msg"}) WriteMsgFile(Path("net/") + name);
    std::size_t net = AddArea(MakeArea("NET", Path("net"), TYPE_MSG, KIND_NET));

    AreaHandle* sq = OpenArea(Path("echo").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_NE(WriteMessage(sq, MakeHeader("A", "B", "S"), "", "t"), 0u);
    ASSERT_EQ(AreaClose(sq), 0);
    std::size_t echo = AddArea(MakeArea("ECHO", Path("echo"), TYPE_SQUISH | TYPE_ECHO));
    // User 0 gets a last-read of unique id 3. In a fresh base with no deletions, that id is
    // message 3.
    ASSERT_TRUE(WriteLastReadValue(*AreaAt(echo), 0, 3));  // unique id 3 = message 3

    // Worked example for net: 3 messages with a default last-read of 1 leave 3 - 1 = 2 unread.
    EXPECT_EQ(ScanArea(net), 1);
    EXPECT_EQ(+AreaAt(net)->message_count, 3);
    EXPECT_EQ(+AreaAt(net)->last_read, 1);
    EXPECT_EQ(+AreaAt(net)->unread_count, 2);
    EXPECT_EQ(+AreaAt(net)->scanned, 1);

    // Worked example for echo: 5 messages with last-read message 3 leave 5 - 3 = 2 unread.
    EXPECT_EQ(ScanArea(echo), 1);
    EXPECT_EQ(+AreaAt(echo)->message_count, 5);
    EXPECT_EQ(+AreaAt(echo)->last_read, 3);
    EXPECT_EQ(+AreaAt(echo)->unread_count, 2);
}

TEST_F(Areas, DeletedLastReadResolvesToTheMessageBefore) {
    AreaHandle* sq = OpenArea(Path("echo").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_NE(WriteMessage(sq, MakeHeader("A", "B", "S"), "", "t"), 0u);
    // After the kill, unique ids 1, 2, 4 and 5 are messages 1 to 4. Id 3 no longer exists, so it
    // resolves to the message before it (2). Id 4 resolves exactly, to 3.
    ASSERT_EQ(MsgKill(sq, 3), 0);  // unique id 3 is gone; ids 4 and 5 are now messages 3 and 4
    EXPECT_EQ(ResolveLastRead(sq, 3), 2u);
    EXPECT_EQ(ResolveLastRead(sq, 4), 3u);
    // With no area handle there is nothing to resolve against, so the result is 0.
    EXPECT_EQ(ResolveLastRead(nullptr, 4), 0u);
    ASSERT_EQ(AreaClose(sq), 0);

    std::size_t a = AddArea(MakeArea("ECHO", Path("echo"), TYPE_SQUISH));
    ASSERT_TRUE(WriteLastReadValue(*AreaAt(a), 0, 3));
    // The scan sees 4 messages with last-read 2, so 4 - 2 = 2 unread.
    EXPECT_EQ(ScanArea(a), 1);
    EXPECT_EQ(+AreaAt(a)->last_read, 2);
    EXPECT_EQ(+AreaAt(a)->unread_count, 2);
}

TEST_F(Areas, LastReadInAnEmptyAreaIsZero) {
    AreaHandle* sq = OpenArea(Path("empty").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    ASSERT_EQ(AreaClose(sq), 0);
    std::size_t a = AddArea(MakeArea("EMPTY", Path("empty"), TYPE_SQUISH));
    // A last-read of 40 in a base with no messages resolves to 0, and the unread count stays 0
    // rather than going negative.
    ASSERT_TRUE(WriteLastReadValue(*AreaAt(a), 0, 40));
    EXPECT_EQ(ScanArea(a), 1);
    EXPECT_EQ(+AreaAt(a)->message_count, 0);
    EXPECT_EQ(+AreaAt(a)->last_read, 0);
    EXPECT_EQ(+AreaAt(a)->unread_count, 0);
}

TEST_F(Areas, AreaThatCannotBeCountedGetsZeroCounters) {
    // No base exists at this path and counting does not create one. The preset counters must all
    // be reset to 0.
    std::size_t a = AddArea(MakeArea("GONE", Path("gone"), TYPE_SQUISH));
    AreaAt(a)->message_count = 9;
    AreaAt(a)->last_read = 4;
    AreaAt(a)->unread_count = 5;
    EXPECT_EQ(ScanArea(a), 0);
    EXPECT_EQ(+AreaAt(a)->message_count, 0);
    EXPECT_EQ(+AreaAt(a)->last_read, 0);
    EXPECT_EQ(+AreaAt(a)->unread_count, 0);
    EXPECT_EQ(+AreaAt(a)->scanned, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("gone.sqd")));  // counting creates nothing
    // An index with no record fails the same way instead of crashing.
    EXPECT_EQ(ScanArea(999), 0);
}

TEST_F(Areas, BrowsingSquishSetsPositionFromLastRead) {
    AreaHandle* sq = OpenArea(Path("echo").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_NE(WriteMessage(sq, MakeHeader("A", "B", "S"), "", "t"), 0u);
    ASSERT_EQ(AreaClose(sq), 0);
    // The last-read is kept per user, so the value is written for user 2, the current user number.
    g_settings.config1.userNumber = 2;
    std::size_t a = AddArea(MakeArea("ECHO", Path("echo"), TYPE_SQUISH));
    // Last-read unique id 3 is message 3. Message 3 sits at list position 2, since positions count
    // from 0.
    ASSERT_TRUE(WriteLastReadValue(*AreaAt(a), 2, 3));
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    EXPECT_EQ(g_browse.Snapshot().area_index, static_cast<long>(a));
    EXPECT_EQ(g_browse.Snapshot().count, 4u);
    EXPECT_EQ(g_browse.Snapshot().numbers[3], 4u);
    EXPECT_EQ(+AreaAt(a)->last_read, 3);
    EXPECT_EQ(g_browse.Snapshot().position, 2);
    EXPECT_EQ(BrowsingLastRead(), 3u);
    EXPECT_TRUE(NotBusy());

    // The user moves on to message 4; storing writes its unique id and
    // recounts the area.
    g_browse.SetPosition(3);
    StoreLastRead();
    EXPECT_EQ(ReadLastReadValue(*AreaAt(a), 2), 4u);
    EXPECT_EQ(+AreaAt(a)->unread_count, 0);
    EXPECT_EQ(ui_.counts_changed, std::vector<std::size_t>{a});
}

TEST_F(Areas, NothingReadYetStartsAtTheFirstMessage) {
    // *.MSG areas often start above 1; a Squish last-read of 0 means
    // nothing was read. Both open on their first message, not on none.
    std::filesystem::create_directories(Path("net"));
    // The net list starts at 2, so no message is at or below the default last-read. echo has an
    // explicit last-read of 0. In both areas last_read is 0, yet the view starts at position 0 on
    // the first number.
    for (const char* name : {"2.msg", "3.msg", "5.msg"}) WriteMsgFile(Path("net/") + name);
    AreaHandle* sq = OpenArea(Path("echo").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(WriteMessage(sq, MakeHeader("A", "B", "S"), "", "t"), 0u);
    ASSERT_EQ(AreaClose(sq), 0);
    std::size_t net = AddArea(MakeArea("NET", Path("net"), TYPE_MSG, KIND_NET));
    std::size_t echo = AddArea(MakeArea("ECHO", Path("echo"), TYPE_SQUISH));
    ASSERT_TRUE(WriteLastReadValue(*AreaAt(echo), g_settings.config1.userNumber, 0));

    struct Case {
        std::size_t area;
        std::uint32_t first_number;
    } cases[] = {{net, 2}, {echo, 1}};
    // Each open replaces the previous one, so after the loop echo is the browsing area.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        ASSERT_EQ(OpenAreaForBrowsing(c.area), 1);
        EXPECT_EQ(+AreaAt(c.area)->last_read, 0);
        EXPECT_EQ(g_browse.Snapshot().position, 0);
        EXPECT_EQ(g_browse.Snapshot().numbers[0], c.first_number);
    }

    // Leaving the area after that first message was shown stores it as read.
    StoreLastRead();
    EXPECT_EQ(+AreaAt(echo)->last_read, 1);
    EXPECT_EQ(+AreaAt(echo)->unread_count, 2);
}

TEST_F(Areas, OpeningAnotherAreaClosesThePreviousOne) {
    std::size_t one = AddArea(MakeArea("ONE", Path("one"), TYPE_SQUISH));
    std::size_t two = AddArea(MakeArea("TWO", Path("two"), TYPE_MSG));
    // A missing Squish base is created on the browsing open, unlike a scan.
    ASSERT_EQ(OpenAreaForBrowsing(one), 1);  // created when missing
    EXPECT_TRUE(std::filesystem::exists(Path("one.sqd")));
    AreaHandle* first = g_browse.Snapshot().area;
    ASSERT_EQ(OpenAreaForBrowsing(two), 1);
    EXPECT_TRUE(std::filesystem::is_directory(Path("two")));
    // The first handle was closed when area two replaced it.
    EXPECT_FALSE(AreaUsable(first));
    EXPECT_TRUE(AreaUsable(g_browse.Snapshot().area));
    EXPECT_EQ(g_browse.Snapshot().count, 0u);
    // An empty *.MSG area gives count 0 and position -1, since no message is current.
    EXPECT_EQ(g_browse.Snapshot().position, -1);
    EXPECT_EQ(+AreaAt(two)->message_count, 0);
}

TEST_F(Areas, FailedOpenAsksToRetryThenGivesUp) {
    // A plain file named blocker means the directory blocker/sub cannot be created, so every open
    // attempt for bad fails.
    WriteFileBytes(Path("blocker"), "a file where the directory should be");
    std::size_t ok = AddArea(MakeArea("OK", Path("ok"), TYPE_SQUISH));
    std::size_t bad = AddArea(MakeArea("BAD.AREA", Path("blocker/sub"), TYPE_MSG));
    ASSERT_EQ(OpenAreaForBrowsing(ok), 1);
    AreaHandle* previous = g_browse.Snapshot().area;

    // The first answer retries and the second gives up, so the user is asked exactly twice. Each
    // question carries the area name and a nonzero failure code.
    ui_.retry_answers = {true, false};  // retry once, then give up
    EXPECT_EQ(OpenAreaForBrowsing(bad), 0);
    ASSERT_EQ(ui_.retry_questions.size(), 2u);
    EXPECT_EQ(ui_.retry_questions[0].first, "BAD.AREA");
    EXPECT_NE(ui_.retry_questions[0].second, 0);
    // Giving up marks the record with count -1 and zeroed counters. The view has no handle but
    // keeps the index that was tried. The area that was open before is already closed by then.
    EXPECT_EQ(+AreaAt(bad)->message_count, -1);
    EXPECT_EQ(+AreaAt(bad)->last_read, 0);
    EXPECT_EQ(+AreaAt(bad)->unread_count, 0);
    EXPECT_EQ(g_browse.Snapshot().area, nullptr);
    EXPECT_EQ(g_browse.Snapshot().area_index, static_cast<long>(bad));
    EXPECT_FALSE(AreaUsable(previous));  // the previous browsing area was closed
    EXPECT_EQ(ui_.areas_opened, std::vector<std::size_t>{bad});
    EXPECT_TRUE(NotBusy());

    // With the browsing handle gone, storing the last-read only recounts.
    StoreLastRead();
    EXPECT_FALSE(std::filesystem::exists(Path("blocker/sub/LASTREAD")));
    EXPECT_EQ(ui_.counts_changed, std::vector<std::size_t>{bad});
    EXPECT_EQ(BrowsingLastRead(), 0u);
}

TEST_F(Areas, BrowsingOpenWaitsWhileBusy) {
    std::size_t a = AddArea(MakeArea("ONE", Path("one"), TYPE_SQUISH));
    // Holding the opening lock here makes the thread's open block until the lock is released.
    g_browse.Opening().lock();
    std::atomic<int> result{-1};
    std::thread opener([&] { result = OpenAreaForBrowsing(a); });
    // After 30 ms the opener must still be blocked, so result keeps its -1 start value.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), -1);  // still waiting for the lock
    g_browse.Opening().unlock();
    opener.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(NotBusy());
}

TEST_F(Areas, ConcurrentBrowsingOpensLeaveOneValidArea) {
    std::size_t one = AddArea(MakeArea("ONE", Path("one"), TYPE_MSG));
    std::size_t two = AddArea(MakeArea("TWO", Path("two"), TYPE_MSG));
    std::filesystem::create_directories(Path("one"));
    std::filesystem::create_directories(Path("two"));
    // Two threads race to open different areas 50 times each. Whichever open ran last must leave a
    // usable handle and a matching index, and the lock must be free at the end.
    std::thread t1([&] {
        for (int i = 0; i < 50; ++i) OpenAreaForBrowsing(one);
    });
    std::thread t2([&] {
        for (int i = 0; i < 50; ++i) OpenAreaForBrowsing(two);
    });
    t1.join();
    t2.join();
    EXPECT_TRUE(AreaUsable(g_browse.Snapshot().area));
    EXPECT_TRUE(g_browse.Snapshot().area_index == static_cast<long>(one) ||
                g_browse.Snapshot().area_index == static_cast<long>(two));
    EXPECT_TRUE(NotBusy());
}

// The worker opens areas while the message window reads the one open: every
// read sees one whole area (its index, numbers and handle together), and the
// handle is never closed or replaced under a read.
TEST_F(Areas, ReadersSeeWholeBrowsingAreasWhileTheWorkerOpens) {
    std::filesystem::create_directories(Path("one"));
    for (const char* name : {"1.msg", "2.msg", "3.msg"}) WriteMsgFile(Path("one/") + name);
    const std::size_t one = AddArea(MakeArea("ONE", Path("one"), TYPE_MSG));
    AreaHandle* sq = OpenArea(Path("two").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    ASSERT_NE(WriteMessage(sq, MakeHeader("A", "B", "S"), "", "text"), 0u);
    ASSERT_EQ(AreaClose(sq), 0);
    const std::size_t two = AddArea(MakeArea("TWO", Path("two"), TYPE_SQUISH));
    // Area one has 3 messages and area two has 1. Both start at number 1, so NumberAt(0) is 1
    // whichever area a read sees.
    auto expected = [&](long index) -> std::int64_t {
        return index == static_cast<long>(one) ? 3 : 1;
    };
    ASSERT_EQ(OpenAreaForBrowsing(one), 1);

    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!reading.load()) std::this_thread::yield();
        // Odd rounds open one, so the last round (99) leaves area one open, as checked at the end.
        for (int i = 0; i < 100; ++i) OpenAreaForBrowsing(i % 2 ? one : two);
        done = true;
    });
    int wrong = 0;
    int reads = 0;
    // The loop reads at least once, and keeps reading until the worker is done.
    while (!done.load() || reads == 0) {
        ++reads;
        reading = true;
        // The snapshot's count must match the area its index names. A count from one area paired
        // with the index of another would fail.
        const BrowseView v = g_browse.Snapshot();
        if (v.area == nullptr || static_cast<std::int64_t>(v.count) != expected(v.area_index) ||
            v.NumberAt(0) != 1)
            ++wrong;
        // Inside WithArea the handle cannot be closed or replaced, so its live count must match
        // its index.
        g_browse.WithArea([&](AreaHandle* area, long index) {
            if (!AreaUsable(area) || AreaMessageCount(area) != expected(index)) ++wrong;
        });
        g_browse.SetPosition(0);
        // Neither area has more than 3 messages, so a resolved last-read above 3 would mean a
        // mixed-up area.
        if (BrowsingLastRead() > 3) ++wrong;
    }
    worker.join();
    EXPECT_EQ(wrong, 0) << "in " << reads << " reads";
    EXPECT_EQ(g_browse.AreaIndex(), static_cast<long>(one));
}

TEST_F(Areas, OpenPathFindsSquishFilesInAnotherLetterCase) {
    AreaHandle* sq = OpenArea(Path("netmail").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    ASSERT_EQ(AreaClose(sq), 0);
    // Drive C maps to the test directory. The record's path "C:\NETMAIL" must then resolve to the
    // base created as lower-case netmail.
    SetDriveDirectory('C', dir_);
    std::size_t a = AddArea(MakeArea("NETMAIL", "C:\\NETMAIL", TYPE_SQUISH, KIND_NET));
    EXPECT_EQ(AreaOpenPath(a), Path("netmail"));
    EXPECT_EQ(ScanArea(a), 1);
}

}  // namespace
}  // namespace ruxo
