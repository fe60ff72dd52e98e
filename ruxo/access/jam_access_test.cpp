// JAM areas through the access layer: the number list with the gaps of
// killed messages, last-read records in the base's .jlr, and the read
// marker kept beside the base.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access/area_access.h"
#include "access/jam_read_marks.h"
#include "access/message_load.h"
#include "access/side_files.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"

namespace ruxo {
namespace {

using test::LibraryTest;
using test::MakeArea;
using test::MakeHeader;
using test::WriteMessage;

class JamAccess : public LibraryTest {
protected:
    // A JAM base with `count` messages, the numbers in `killed` killed.
    void MakeBase(const std::string& name, int count, std::vector<std::uint32_t> killed = {}) {
        AreaHandle* a = OpenArea(Path(name).c_str(), AREA_CREATE, TYPE_JAM);
        ASSERT_NE(a, nullptr);
        for (int i = 0; i < count; ++i)
            ASSERT_NE(WriteMessage(a, MakeHeader("Ann", "Bob", "S"), "\x01MSGID: 2:240/5 1", "t"),
                      0u);
        for (std::uint32_t n : killed) ASSERT_EQ(MsgKill(a, n), 0);
        ASSERT_EQ(AreaClose(a), 0);
    }
    void SetUp() override {
        LibraryTest::SetUp();
        std::strcpy(g_settings.userNames[0].name, "Erika Muster");
        std::strcpy(g_settings.userNames[1].name, "Second Name");
        g_settings.userNameCount = 2;
    }
    // The .jlr record of `user` as any JAM reader finds it: last read and
    // highest read, or nothing.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> Record(const std::string& base,
                                                                  const char* user) {
        AreaHandle* h = OpenArea(Path(base).c_str(), AREA_OPEN, TYPE_JAM);
        EXPECT_NE(h, nullptr);
        std::uint32_t last = 0, high = 0;
        const bool found = h != nullptr && JamLastRead(h, user, &last, &high) == 0;
        if (h != nullptr) AreaClose(h);
        if (!found) return std::nullopt;
        return std::make_pair(last, high);
    }
    LoadRules Rules() {
        LoadRules rules;
        rules.read_marker = 0x400;
        rules.area_flags = KIND_ECHO;
        return rules;
    }
};

TEST_F(JamAccess, BrowsingListsTheLiveNumbersAndScanCountsFromTheJlr) {
    MakeBase("echo", 6, {2, 5});
    const std::size_t a = AddArea(MakeArea("JAM.ECHO", Path("echo"), TYPE_JAM | TYPE_ECHO));
    EXPECT_EQ(AreaOpenPath(a), Path("echo"));
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    EXPECT_EQ(g_browse.Numbers(), (std::vector<std::uint32_t>{1, 3, 4, 6}));
    EXPECT_EQ(+AreaAt(a)->message_count, 4);
    EXPECT_EQ(g_browse.Snapshot().position, 0);  // no record yet: the first message

    // The reader moves to message 4 and leaves: the user's .jlr record
    // holds it, found by the library as any JAM reader would.
    g_browse.SetPosition(2);
    StoreLastRead();
    EXPECT_EQ(ReadLastReadValue(*AreaAt(a), 0), 4u);
    EXPECT_EQ(Record("echo", "erika muster"), std::make_pair(4u, 4u));
    EXPECT_EQ(Record("echo", "Second Name"), std::nullopt);  // only the area's own name
    EXPECT_EQ(+AreaAt(a)->last_read, 4);
    EXPECT_EQ(+AreaAt(a)->unread_count, 1);

    // Opening again starts at the last-read message.
    CloseBrowsingArea();
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    EXPECT_EQ(g_browse.Snapshot().position, 2);
}

TEST_F(JamAccess, LastReadFollowsTheAreasUserNameAndKeepsTheHighMark) {
    MakeBase("echo", 5);
    AreaRecord area = MakeArea("JAM.ECHO", Path("echo"), TYPE_JAM | TYPE_ECHO);
    area.name_index = 1;
    EXPECT_EQ(ReadLastReadValue(area, 0), 0u);  // no record
    ASSERT_TRUE(WriteLastReadValue(area, 0, 5));
    ASSERT_TRUE(WriteLastReadValue(area, 0, 2));  // back to an older one
    EXPECT_EQ(ReadLastReadValue(area, 0), 2u);
    EXPECT_EQ(Record("echo", "Second Name"), std::make_pair(2u, 5u));
    // A base that is not there has nothing to read or write.
    const AreaRecord gone = MakeArea("GONE", Path("gone"), TYPE_JAM);
    EXPECT_EQ(ReadLastReadValue(gone, 0), 0u);
    EXPECT_FALSE(WriteLastReadValue(gone, 0, 3));
    EXPECT_FALSE(std::filesystem::exists(Path("gone.jhr")));
}

TEST_F(JamAccess, ReadMarkerIsKeptBesideTheBaseAndDroppedWithItsMessage) {
    MakeBase("echo", 3);
    AreaHandle* h = OpenArea(Path("echo").c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(h, nullptr);
    bool changed = false;
    ASSERT_TRUE(LoadMessage(h, 2, true, Rules(), &changed));
    EXPECT_TRUE(changed);
    ASSERT_EQ(AreaClose(h), 0);
    EXPECT_EQ(std::filesystem::file_size(Path("echo.rxr")), 8u);

    // Another handle, as after a restart, sees it; the others stay unread.
    h = OpenArea(Path("echo").c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(h, nullptr);
    for (std::uint32_t n : {1u, 2u, 3u}) {
        OpenMessagePtr m = LoadMessage(h, n, false, Rules(), &changed);
        ASSERT_TRUE(m);
        EXPECT_EQ((m->attributes & kJamReadMarker) != 0, n == 2) << n;
    }
    ASSERT_TRUE(LoadMessage(h, 2, true, Rules(), &changed));
    EXPECT_FALSE(changed);  // already read: nothing written

    // Clearing the bit through a header rewrite clears the mark.
    MessageHandle* msg = MsgOpen(h, OPEN_RW, 2);
    ASSERT_NE(msg, nullptr);
    MessageHeader header{};
    ASSERT_GE(MsgRead(msg, &header, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_NE(header.attributes & kJamReadMarker, 0u);
    header.attributes &= ~kJamReadMarker;
    ASSERT_EQ(MsgWrite(msg, 0, &header, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MsgClose(msg), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("echo.rxr")));

    // A killed message takes its mark with it.
    ASSERT_TRUE(LoadMessage(h, 3, true, Rules(), &changed));
    ASSERT_TRUE(std::filesystem::exists(Path("echo.rxr")));
    ASSERT_EQ(MsgKill(h, 3), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("echo.rxr")));
    ASSERT_EQ(AreaClose(h), 0);
}

TEST_F(JamAccess, NewMessageWrittenReadIsMarkedAndAStaleMarkIsIgnored) {
    MakeBase("echo", 1);
    AreaHandle* h = OpenArea(Path("echo").c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(h, nullptr);
    MessageHeader own = MakeHeader("Erika", "All", "Mine");
    own.attributes = kJamReadMarker;
    const std::uint32_t n = WriteMessage(h, own, "", "written here");
    ASSERT_EQ(n, 2u);
    ASSERT_EQ(AreaClose(h), 0);
    const auto marks = ReadJamReadMarks(Path("echo.rxr"));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].first, 2u);

    // A mark whose stamp no longer matches (the base was renumbered by a
    // tosser's maintenance run) is not shown.
    test::WriteFileBytes(Path("echo.rxr"), std::string("\x01\0\0\0\0\0\0\0", 8));
    h = OpenArea(Path("echo").c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(h, nullptr);
    OpenMessagePtr m = LoadMessage(h, 1, false, Rules());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->attributes & kJamReadMarker, 0u);
    ASSERT_EQ(AreaClose(h), 0);
}

// The program reads one base from several threads, each with a handle of
// its own: marks set on one are kept while another reads and marks.
TEST_F(JamAccess, ThreadsWithHandlesOfTheirOwnKeepEveryMark) {
    MakeBase("echo", 40);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([this, t] {
            // A handle per message, as the program's short-lived readers use.
            for (std::uint32_t n = 1 + static_cast<std::uint32_t>(t); n <= 40; n += 2) {
                AreaHandle* h = OpenArea(Path("echo").c_str(), AREA_OPEN, TYPE_JAM);
                ASSERT_NE(h, nullptr);
                bool changed = false;
                EXPECT_TRUE(LoadMessage(h, n, true, Rules(), &changed)) << n;
                EXPECT_TRUE(changed) << n;
                AreaClose(h);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ReadJamReadMarks(Path("echo.rxr")).size(), 40u);
}

TEST_F(JamAccess, SideFilesAreNamedBesideTheBase) {
    const AreaRecord jam = MakeArea("JAM", Path("echo/fido"), TYPE_JAM | TYPE_ECHO);
    EXPECT_EQ(SideFileName(jam, SideFile::LastRead, 0), Path("echo/fido.jlr"));
    EXPECT_EQ(SideFileName(jam, SideFile::Bookmark, 7), Path("echo/fido.007"));
    EXPECT_EQ(SideFileName(jam, SideFile::Origin, 0), Path("echo/fido.rxo"));
    EXPECT_EQ(JamReadMarksFile(Path("echo/fido")), Path("echo/fido.rxr"));
    EXPECT_STREQ(AreaFormatName(jam), "JAM");
    EXPECT_STREQ(FenrixFormatName(TYPE_JAM), "JAM");
}

}  // namespace
}  // namespace ruxo
