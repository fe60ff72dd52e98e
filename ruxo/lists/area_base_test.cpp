// The lists over real message bases: small Squish and *.MSG fixtures written
// through the library, then counted, marked read, listed and threaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "access/text_sets.h"
#include "compose/short_date.h"
#include "core/area_counts.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "lists/area_jobs.h"
#include "lists/area_list_logic.h"
#include "lists/area_side_ops.h"
#include "lists/message_list_logic.h"
#include "lists/message_text_file.h"
#include "lists/thread_tree.h"
#include "testing/fake_header_reader.h"
#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;
using testing::MakeHeader;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

class ListsOnBases : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const Status bound = BindFenrix(std::string(RUXO_BIN_DIR) + "/");
        ASSERT_TRUE(bound) << bound.message();
        InitFenrix(2);
    }
    static void TearDownTestSuite() {
        // The library stays loaded: unloading it would orphan blocks that its
        // process-wide tables still hold.
        CloseFenrix();
    }

    void SetUp() override {
        ResetSettings(&g_settings);
        g_settings.config1.userNumber = 2;
        g_settings.readMarkerMask = 0x400;
        ClearAreaTable();
    }
    void TearDown() override {
        CloseBrowsingArea();
        ClearAreaTable();
    }

    // Adds an area of the given format to the table; returns its index.
    int AddArea(const std::string& tag, std::uint8_t type) {
        AreaRecord r{};
        CopyField(r.tag, sizeof r.tag, tag.c_str());
        CopyField(r.description, sizeof r.description, tag.c_str());
        const std::string path = dir_ + "/" + tag;
        if (!(type & TYPE_SQUISH)) fs::create_directories(path);
        CopyField(r.base_path, sizeof r.base_path, path.c_str());
        r.type = type;
        r.flags = KIND_ECHO;
        return static_cast<int>(AppendArea(r));
    }
    std::string BasePath(int index) const { return AreaAt(index)->base_path; }

    // Writes messages (header only, short text) into an area; returns their numbers.
    std::vector<std::uint32_t> Write(int index, const std::vector<MessageHeader>& headers) {
        AreaHandle* area =
            OpenArea(BasePath(index).c_str(), AREA_OPEN_OR_CREATE, AreaAt(index)->type);
        EXPECT_NE(area, nullptr) << FenrixErrorText(FenrixError());
        std::vector<std::uint32_t> numbers;
        if (area == nullptr) return numbers;
        for (const MessageHeader& h : headers) {
            MessageHandle* m = MsgOpen(area, OPEN_CREATE, 0);
            EXPECT_NE(m, nullptr);
            if (m == nullptr) break;
            const char text[] = "Hello\r";
            EXPECT_EQ(MsgWrite(m, 0, &h, text, 6, 6, 0, nullptr), 0);
            MsgClose(m);
            numbers.push_back(static_cast<std::uint32_t>(AreaHighestMessage(area)));
        }
        AreaClose(area);
        return numbers;
    }

    std::uint32_t Uid(int index, std::uint32_t number) {
        AreaHandle* area = OpenArea(BasePath(index).c_str(), AREA_OPEN, AreaAt(index)->type);
        if (area == nullptr) return 0;
        const std::uint32_t uid = NumToUid(area, number);
        AreaClose(area);
        return uid;
    }

    AreaJobHooks RealHooks(int open_area, std::vector<int>* updates) {
        AreaJobHooks h;
        h.count = [](int a) { return ScanArea(a) == 1; };
        h.mark_read = [](int a) { return MarkAreaReadToEnd(a); };
        h.open_area = [open_area] { return open_area; };
        h.sort_order = [] { return 2218; };
        h.area_updated = [updates](int a) { updates->push_back(a); };
        return h;
    }

    ScratchDir scratch_{"ruxo-lists"};
    const std::string dir_ = scratch_.Str();
};

TEST_F(ListsOnBases, ScanAndMarkReadWriteTheLastReadFilesOfBothFormats) {
    const int sq = AddArea("ECHO", TYPE_SQUISH);
    const int msg = AddArea("NET", TYPE_MSG);
    for (int a : {sq, msg}) {
        ASSERT_EQ(Write(a, {MakeHeader("A", "B", "1"), MakeHeader("A", "B", "2"),
                            MakeHeader("A", "B", "3")})
                      .size(),
                  3u);
    }
    std::vector<int> updates;
    AreaJobs jobs(RealHooks(-1, &updates));
    jobs.StartScan({sq, msg});
    jobs.WaitAll();
    EXPECT_EQ(updates, (std::vector<int>{sq, msg}));
    // No last-read file: last read resolves to message 1, two unread.
    for (int a : {sq, msg}) {
        EXPECT_EQ(static_cast<int>(AreaAt(a)->scanned), 1);
        EXPECT_EQ(static_cast<int>(AreaAt(a)->message_count), 3);
        EXPECT_EQ(static_cast<int>(AreaAt(a)->unread_count), 2);
    }

    jobs.StartMarkRead({sq, msg});
    jobs.WaitAll();
    for (int a : {sq, msg}) {
        EXPECT_EQ(static_cast<int>(AreaAt(a)->last_read), 3);
        EXPECT_EQ(static_cast<int>(AreaAt(a)->unread_count), 0);
    }
    // Squish: the unique id of message 3 at offset user number x 4.
    const std::string sql = ReadAll(BasePath(sq) + ".SQL");
    ASSERT_EQ(sql.size(), 12u);
    EXPECT_EQ(U32At(sql, 8), Uid(sq, 3));
    EXPECT_EQ(U32At(sql, 0), 0u);
    // *.MSG: the number as two 16-bit words.
    const std::string lastread = ReadAll(BasePath(msg) + "/LASTREAD");
    ASSERT_EQ(lastread.size(), 4u);
    EXPECT_EQ(U32At(lastread, 0), 3u | (3u << 16));
    // A new scan agrees with the files.
    ASSERT_EQ(ScanArea(sq), 1);
    EXPECT_EQ(static_cast<int>(AreaAt(sq)->last_read), 3);
    EXPECT_EQ(static_cast<int>(AreaAt(sq)->unread_count), 0);
}

// The area list paints the counters while a scan counts: the scan thread
// publishes them, and they are written on the painting thread only (here the
// test's own, draining what was published as the program's GUI thread does).
TEST_F(ListsOnBases, ScanCountersReachTheShowingThreadOnly) {
    std::vector<int> areas;
    for (int i = 0; i < 6; ++i) {
        const int a = AddArea("AREA" + std::to_string(i), i % 2 ? TYPE_MSG : TYPE_SQUISH);
        std::vector<MessageHeader> headers(static_cast<std::size_t>(i + 1),
                                           MakeHeader("A", "B", "S"));
        ASSERT_EQ(Write(a, headers).size(), headers.size());
        areas.push_back(a);
    }
    std::mutex mutex;
    std::vector<AreaCountsUpdate> queued;
    AreaCountsSink previous = SetAreaCountsSink([&](const AreaCountsUpdate& u) {
        std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(u);
    });
    AreaJobHooks hooks = RealHooks(-1, nullptr);
    hooks.area_updated = [](int) {};  // the rows are painted below
    AreaJobs jobs(hooks);
    for (int round = 0; round < 5; ++round) jobs.StartScan(areas);
    std::string painted;
    auto drain = [&] {
        std::vector<AreaCountsUpdate> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(queued);
        }
        for (const AreaCountsUpdate& u : batch) ApplyAreaCounts(u);
    };
    auto paint = [&] {
        painted.clear();
        for (int a : areas)
            painted += AreaTotalText(*AreaAt(a), "none") + "/" + AreaUnreadText(*AreaAt(a)) + " ";
    };
    while (jobs.Running() > 0) {
        drain();
        paint();
    }
    jobs.WaitAll();
    drain();
    SetAreaCountsSink(std::move(previous));
    paint();
    EXPECT_EQ(painted, "1/ 2/1 3/2 4/3 5/4 6/5 ");
    for (int a : areas) {
        EXPECT_EQ(static_cast<int>(AreaAt(a)->scanned), 1) << a;
        EXPECT_EQ(static_cast<int>(AreaAt(a)->message_count), a + 1) << a;
        EXPECT_EQ(static_cast<int>(AreaAt(a)->unread_count), a) << a;
    }
}

TEST_F(ListsOnBases, MarkReadLeavesTheOpenAreaToTheMessageWindow) {
    const int sq = AddArea("ECHO", TYPE_SQUISH);
    Write(sq, {MakeHeader("A", "B", "1"), MakeHeader("A", "B", "2")});
    std::vector<int> updates;
    std::vector<int> commands;
    AreaJobHooks hooks = RealHooks(sq, &updates);
    hooks.main_command = [&](int c) { commands.push_back(c); };
    AreaJobs jobs(hooks);
    jobs.StartMarkRead({sq});
    jobs.WaitAll();
    EXPECT_EQ(commands, (std::vector<int>{kCmdGoToLastMessage}));
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(fs::exists(BasePath(sq) + ".SQL"));
}

TEST_F(ListsOnBases, UnopenableAreaIsSkippedByMarkRead) {
    const int gone = AddArea("GONE", TYPE_SQUISH);  // no files
    std::vector<int> updates;
    AreaJobs jobs(RealHooks(-1, &updates));
    jobs.StartMarkRead({gone});
    jobs.WaitAll();
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(fs::exists(BasePath(gone) + ".SQL"));
    EXPECT_FALSE(fs::exists(BasePath(gone) + ".sqd"));  // counting never creates a base
}

TEST_F(ListsOnBases, ThreadTreeOfASquishBaseWithADeletedMessage) {
    const int sq = AddArea("ECHO", TYPE_SQUISH);
    // A fresh base gives unique ids 1, 2, 3, ... in order of writing.
    MessageHeader m1 = MakeHeader("Alice", "All", "Plans");
    m1.replies[0] = 2;
    m1.replies[1] = 3;
    MessageHeader m2 = MakeHeader("Bob", "Alice", "Re: Plans");
    m2.replies[0] = 4;
    MessageHeader m3 = MakeHeader("Carol", "Alice", "RE^2: plans");
    MessageHeader m4 = MakeHeader("Dave", "Bob", "Re: Plans", 0x400);
    ASSERT_EQ(Write(sq, {m1, m2, m3, m4}).size(), 4u);
    for (std::uint32_t n = 1; n <= 4; ++n) ASSERT_EQ(Uid(sq, n), n);

    auto reader = OpenAreaReader(sq);
    ASSERT_NE(reader, nullptr);
    std::atomic<bool> abort{false};
    auto out = BuildThreadTree(*reader, TreeMode::AllMessages, 0x400, abort, {});
    const ThreadTree& t = out.tree;
    ASSERT_EQ(t.roots.size(), 1u);
    const TreeMessage& root = t.messages[t.roots[0]];
    EXPECT_EQ(root.Subject(), "Plans");
    const auto replies = t.Children(t.roots[0]);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(t.messages[replies[0]].From(), "Bob");
    const auto bobs = t.Children(replies[0]);
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(t.messages[bobs[0]].From(), "Dave");
    EXPECT_EQ(t.messages[replies[1]].Subject(), "plans");

    // Delete message 2 (Bob): Dave's reply stands alone in the group.
    reader.reset();
    {
        AreaHandle* area = OpenArea(BasePath(sq).c_str(), AREA_OPEN, TYPE_SQUISH);
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(MsgKill(area, 2), 0);
        AreaClose(area);
    }
    reader = OpenAreaReader(sq);
    ASSERT_NE(reader, nullptr);
    out = BuildThreadTree(*reader, TreeMode::AllMessages, 0x400, abort, {});
    ASSERT_EQ(out.tree.roots.size(), 2u);
    EXPECT_EQ(out.tree.messages[out.tree.roots[0]].From(), "Alice");
    const auto alice = out.tree.Children(out.tree.roots[0]);
    ASSERT_EQ(alice.size(), 1u);
    EXPECT_EQ(out.tree.messages[alice[0]].From(), "Carol");
    EXPECT_EQ(out.tree.messages[out.tree.roots[1]].From(), "Dave");
    // Unread only: Dave's message is read and leaves the tree.
    out = BuildThreadTree(*reader, TreeMode::UnreadOnly, 0x400, abort, {});
    ASSERT_EQ(out.tree.roots.size(), 1u);
    EXPECT_EQ(out.tree.Children(out.tree.roots[0]).size(), 1u);
}

TEST_F(ListsOnBases, PlainListReadsHeadersOfTheBrowsingArea) {
    const int msg = AddArea("NET", TYPE_MSG);
    ASSERT_EQ(Write(msg, {MakeHeader("Joe Point", "All", "first"),
                          MakeHeader("Bob", "joe point", "second")})
                  .size(),
              2u);
    ASSERT_EQ(OpenAreaForBrowsing(msg), 1);
    ASSERT_EQ(g_browse.Snapshot().count, 2u);
    PlainListCache cache(msg, g_browse.Numbers());
    AreaHandleReader reader(g_browse.Snapshot().area);
    MarkRules rules;
    rules.names = {"Joe Point"};
    ASSERT_TRUE(cache.Load(1, reader, rules));
    EXPECT_STREQ(cache.Header(1)->subject, "second");
    EXPECT_EQ(cache.Marks(1), kMarkToMe);
    EXPECT_FALSE(cache.Loaded(0));
    EXPECT_EQ(PlainTargetRefs(cache, {1}, &reader), (MessageRefList{{2, 2, msg}}));
}

TEST_F(ListsOnBases, BookmarkOfTheBrowsingArea) {
    const int sq = AddArea("ECHO", TYPE_SQUISH);
    Write(sq, {MakeHeader("A", "B", "1"), MakeHeader("A", "B", "2"), MakeHeader("A", "B", "3")});
    ASSERT_EQ(OpenAreaForBrowsing(sq), 1);
    EXPECT_EQ(GetBookmark(), 0u);  // no bookmark file yet
    ASSERT_TRUE(SetBookmark(2));
    const std::string file = ReadAll(BasePath(sq) + ".002");
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(U32At(file, 0), Uid(sq, 2));
    EXPECT_EQ(GetBookmark(), 2u);
    // Without a browsing area nothing is stored.
    CloseBrowsingArea();
    EXPECT_FALSE(SetBookmark(1));
    EXPECT_EQ(GetBookmark(), 0u);
}

TEST_F(ListsOnBases, DraggedMessagesAreDecodedInTheirOwnSet) {
    // An area configured as CP866, one message naming KOI8-R, one naming
    // nothing (then the area's set: 0x8D is the letter Н there, no break).
    const int sq = AddArea("RU", TYPE_SQUISH);
    AreaAt(sq)->flags |= AreaSetCode(TextSet::Cp866);
    AreaHandle* area = OpenArea(BasePath(sq).c_str(), AREA_OPEN_OR_CREATE, AreaAt(sq)->type);
    ASSERT_NE(area, nullptr);
    auto write = [&](const char* from, const std::string& control, const std::string& text) {
        MessageHeader h = MakeHeader(from, "All", "x");
        MessageHandle* m = MsgOpen(area, OPEN_CREATE, 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(MsgWrite(m, 0, &h, text.c_str(), static_cast<std::uint32_t>(text.size() + 1),
                           static_cast<std::uint32_t>(text.size() + 1),
                           static_cast<std::int32_t>(control.size() + 1), control.c_str()),
                  0);
        MsgClose(m);
    };
    write("\xE9\xD7\xC1\xCE",
          "\x01"
          "CHRS: KOI8-R 2",
          "\xF4\xC5\xD3\xD4\r");
    write("\x88\xA2\xA0\xAD", "\x01MSGID: 2:240/5 1", "\x8D\xE3\r");
    AreaClose(area);
    const std::string path = dir_ + "/ru.txt";
    ASSERT_TRUE(WriteMessagesAsText({{Uid(sq, 1), 1, sq}, {Uid(sq, 2), 2, sq}}, path, 1, '.'));
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("From: Иван ("), std::string::npos) << text;
    EXPECT_NE(text.find("\nТест\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nНу\n"), std::string::npos) << text;
}

TEST_F(ListsOnBases, DraggedMessagesRenderAsATextFile) {
    const int sq = AddArea("ECHO", TYPE_SQUISH);
    AreaAt(sq)->flags |= CHARSET_LATIN1;
    MessageHeader h = MakeHeader("J\xf6rg", "All",
                                 "Gr\xfc\xdf"
                                 "e");  // Latin-1 in the base
    h.written = MakeDosStamp(2026, 12, 17, 9, 5);
    Write(sq, {MakeHeader("A", "B", "skip me"), h});
    const std::string path = dir_ + "/out.txt";
    // Message 2 by unique id, and one that no longer exists.
    const Status written = WriteMessagesAsText({{Uid(sq, 2), 2, sq}, {999, 999, sq}}, path, 1, '.');
    ASSERT_TRUE(written) << written.message();
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("From: J\xc3\xb6rg"), std::string::npos) << text;
    EXPECT_NE(text.find("Subj: Gr\xc3\xbc\xc3\x9f"
                        "e\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Date: 17.12.26 09:05"), std::string::npos) << text;
    EXPECT_NE(text.find("Hello\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("skip me"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // An unwritable place is a clear failure.
    const Status failed = WriteMessagesAsText({}, dir_ + "/no/such/dir/x.txt", 1, '.');
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.message().find("no/such/dir"), std::string::npos) << failed.message();
    EXPECT_EQ(MessageDragFileName(true, 1, '.'), "RuxoMsg");
    const std::string stamp_name = MessageDragFileName(false, 2, '/');
    EXPECT_EQ(stamp_name.size(), 14u);
    EXPECT_EQ(stamp_name.find('/'), std::string::npos);
    EXPECT_EQ(stamp_name.find(':'), std::string::npos);
}

// Reading on at the end of an area: the next area in the list's order with
// unread mail, areas not counted yet counted on the way, round past the end.
TEST_F(ListsOnBases, NextAreaWithUnreadFollowsTheListOrderAndCountsOnTheWay) {
    const int a = AddArea("A", TYPE_SQUISH);
    const int empty = AddArea("EMPTY", TYPE_MSG);
    const int c = AddArea("C", TYPE_MSG);
    const int read = AddArea("READ", TYPE_SQUISH);
    const int broken = AddArea("BROKEN", TYPE_SQUISH);
    ASSERT_EQ(
        Write(a, {MakeHeader("x", "y", "1"), MakeHeader("x", "y", "2"), MakeHeader("x", "y", "3")})
            .size(),
        3u);
    ASSERT_EQ(Write(c, {MakeHeader("x", "y", "1"), MakeHeader("x", "y", "2")}).size(), 2u);
    ASSERT_EQ(Write(read, {MakeHeader("x", "y", "1"), MakeHeader("x", "y", "2")}).size(), 2u);
    ASSERT_TRUE(MarkAreaReadToEnd(read));
    // A base that cannot be opened counts as nothing to read.
    std::ofstream(BasePath(broken) + ".sqd") << "not a base";
    for (int i : {a, empty, c, read, broken}) AreaAt(i)->scanned = 0;
    AreaAt(read)->unread_count = 5;  // stale: counted again since not scanned

    const std::vector<int> order = {c, broken, a, read, empty};  // as the rows show them
    const auto unread = [](int i) { return CountedUnread(static_cast<std::size_t>(i)); };
    struct Case {
        int current;
        int expected;
    } cases[] = {
        {a, c},      // past READ and EMPTY, round to the top
        {c, a},      // past BROKEN
        {empty, c},  // the last row goes round
        {-1, c},     // no current area: from the top
    };
    for (const Case& k : cases)
        EXPECT_EQ(NextAreaWithUnread(order, k.current, unread), k.expected) << k.current;
    // Copies: the record is packed, and a check binds its fields by reference.
    const auto readUnread = AreaAt(read)->unread_count;
    const auto emptyScanned = AreaAt(empty)->scanned;
    EXPECT_EQ(readUnread, 0) << "counted again";
    EXPECT_EQ(emptyScanned, 1);
    // Everything else read: nowhere to go on.
    ASSERT_TRUE(MarkAreaReadToEnd(c));
    EXPECT_EQ(NextAreaWithUnread(order, a, unread), -1);
    EXPECT_EQ(NextAreaWithUnread(order, c, unread), a);
    EXPECT_EQ(NextAreaWithUnread({}, a, unread), -1);
}

}  // namespace
}  // namespace ruxo
