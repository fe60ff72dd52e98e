#include "query/search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "access/side_files.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"

namespace ruxo {
namespace {

using test::MakeArea;
using test::MakeHeader;

struct Msg {
    const char* from;
    const char* to;
    const char* subject;
    std::string text;
    std::string control = {};
};

class QuerySearchTest : public test::LibraryTest {
protected:
    // An area of `type` holding `messages`, with the user's last-read
    // pointer at message `last_read` (0: none read).
    int MakeBase(const std::string& tag, std::uint8_t type, const std::vector<Msg>& messages,
                 std::uint32_t last_read = 0, std::uint32_t kind = KIND_ECHO) {
        const std::string base = Path(tag);
        if (type & TYPE_MSG) std::filesystem::create_directories(base);
        const int index = static_cast<int>(AddArea(MakeArea(tag, base, type, kind)));
        AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN_OR_CREATE, type);
        EXPECT_NE(area, nullptr);
        for (const Msg& m : messages)
            test::WriteMessage(area, MakeHeader(m.from, m.to, m.subject), m.control, m.text);
        const std::uint32_t value =
            (type & TYPE_SQUISH) && last_read ? NumToUid(area, last_read) : last_read;
        EXPECT_TRUE(WriteLastReadValue(*AreaAt(static_cast<std::size_t>(index)), 0, value));
        AreaClose(area);
        return index;
    }

    static std::vector<QueryHit> Run(const SearchRequest& r) {
        std::vector<QueryHit> hits;
        std::atomic<bool> stop{false};
        SearchEvents ev;
        ev.hit = [&](const QueryHit& h) { hits.push_back(h); };
        SearchAreas(r, QueryMatcher(r.criteria), stop, ev);
        return hits;
    }
};

TEST_F(QuerySearchTest, PersonalMailScanFindsEitherNameAmongUnreadInBothFormats) {
    std::snprintf(g_settings.userNames[0].name, 36, "Joe User");
    std::snprintf(g_settings.userNames[1].name, 36, "Point Boss");
    g_settings.userNameCount = 2;
    for (std::uint8_t type : {std::uint8_t(TYPE_SQUISH), std::uint8_t(TYPE_MSG)}) {
        SCOPED_TRACE(type);
        ClearAreaTable();
        const std::string suffix = type == TYPE_SQUISH ? "sq" : "msg";
        const int a = MakeBase("a" + suffix, type,
                               {{"X", "Joe User", "read already", "t\r"},
                                {"X", "Somebody", "not mine", "t\r"},
                                {"X", "joe user", "unread, mine", "t\r"}},
                               1);
        const int b =
            MakeBase("b" + suffix, type,
                     {{"Y", "Point Boss", "first", "t\r"}, {"Y", "Other", "x", "t\r"}}, 0);
        const Query q = PersonalMailScan(g_settings);
        SearchRequest r{q.criteria, q.start, AreasForChoice(q.areas, -1, {})};
        const std::vector<QueryHit> hits = Run(r);
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_STREQ(hits[0].subject, "unread, mine");
        EXPECT_EQ(hits[0].area, a);
        EXPECT_EQ(hits[0].number, 3u);
        EXPECT_EQ(hits[0].criterion, 0);
        EXPECT_NE(hits[0].uid, 0u);
        EXPECT_STREQ(hits[1].to, "Point Boss");
        EXPECT_EQ(hits[1].area, b);
        EXPECT_EQ(hits[1].criterion, 1);
        // From message 1 the read one is found too.
        r.start = SearchStart::All;
        EXPECT_EQ(Run(r).size(), 3u);
    }
}

TEST_F(QuerySearchTest, UnreadInTheAreaBeingReadStartsAfterTheReadersMessage) {
    const int a = MakeBase("reading", TYPE_SQUISH,
                           {{"Joe", "B", "1", "t\r"},
                            {"Joe", "B", "2", "t\r"},
                            {"Joe", "B", "3", "t\r"},
                            {"Joe", "B", "4", "t\r"}},
                           1);
    SearchRequest r{{MakeCriterion(CriterionKind::Sender, "joe")}, SearchStart::Unread, {a}};
    EXPECT_EQ(Run(r).size(), 3u);  // after the stored pointer
    ASSERT_TRUE(OpenAreaForBrowsing(static_cast<std::size_t>(a)));
    AreaAt(static_cast<std::size_t>(a))->last_read = 3;  // the reader went on to message 3
    const std::vector<QueryHit> hits = Run(r);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].number, 4u);
}

TEST_F(QuerySearchTest, BodyIsReadInTheMessagesCharacterSet) {
    // "Müller" typed in the program's own set; one message in LATIN-1 with
    // its kludge, one in IBM PC, one whose bytes only look alike.
    const int a = MakeBase("body", TYPE_SQUISH,
                           {{"A", "B", "latin", "Hallo Herr M\xDCLLER!\r",
                             "\x01"
                             "CHRS: LATIN-1 2"},
                            {"A", "B", "ibm", "gru\xE1 an m\x81ller\r"},
                            {"A", "B", "wrong", "M\xDCller in IBM PC bytes\r"},
                            {"A", "B", "", "no subject\r"}});
    SearchRequest r;
    r.criteria = {MakeCriterion(CriterionKind::Text, "m\x81ller")};
    r.areas = {a};
    std::vector<QueryHit> hits = Run(r);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_STREQ(hits[0].subject, "latin");
    EXPECT_STREQ(hits[1].subject, "ibm");
    // An empty subject is never found by a subject criterion.
    r.criteria = {MakeCriterion(CriterionKind::Subject, "*")};
    hits = Run(r);
    EXPECT_EQ(hits.size(), 3u);
    for (const QueryHit& h : hits) EXPECT_STRNE(h.subject, "");
}

TEST_F(QuerySearchTest, MissingAreaIsSkippedAndNotCreated) {
    const int gone = static_cast<int>(AddArea(MakeArea("GONE", Path("gone"), TYPE_SQUISH)));
    const int here = MakeBase("here", TYPE_SQUISH, {{"Joe", "B", "s", "t\r"}});
    SearchRequest r{{MakeCriterion(CriterionKind::Sender, "joe")}, SearchStart::All, {gone, here}};
    ASSERT_EQ(Run(r).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Path("gone.sqd")));
}

TEST_F(QuerySearchTest, ThreadReportsHitsAndStopKeepsThoseFound) {
    std::vector<Msg> many(400, Msg{"Joe", "B", "hit", "t\r"});
    std::vector<int> areas;
    for (int i = 0; i < 40; ++i)
        areas.push_back(MakeBase("big" + std::to_string(i), TYPE_SQUISH, many));

    QuerySearch search;
    std::atomic<std::size_t> reported{0};
    std::atomic<bool> ended{false};
    std::atomic<int> progress{0};
    search.onHit = [&](std::size_t i) { reported = i + 1; };
    search.onEnded = [&] { ended = true; };
    search.onProgress = [&](int, std::uint32_t) { ++progress; };
    SearchRequest r{{MakeCriterion(CriterionKind::Sender, "joe")}, SearchStart::All, areas};
    EXPECT_FALSE(search.Start(SearchRequest{{}, SearchStart::All, areas}));  // no criteria
    ASSERT_TRUE(search.Start(r));
    EXPECT_FALSE(search.Start(r));  // one at a time
    while (reported < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(search.Stop());
    EXPECT_FALSE(search.Running());
    const std::size_t kept = search.HitCount();
    EXPECT_GE(kept, 50u);
    EXPECT_LT(kept, 400u * 40u);
    EXPECT_EQ(search.Hits().size(), kept);
    // In the order found: area by area, number by number.
    const QueryHit last = search.Hit(kept - 1);
    EXPECT_EQ(last.area, areas[(kept - 1) / 400]);
    EXPECT_EQ(last.number, (kept - 1) % 400 + 1);
    EXPECT_TRUE(ended.load());
    EXPECT_GT(progress.load(), 0);

    // A new search replaces the hits and runs to its end.
    ended = false;
    r.areas = {areas[0]};
    ASSERT_TRUE(search.Start(r));
    while (search.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(search.HitCount(), 400u);
    EXPECT_EQ(search.Hit(399).number, 400u);
    EXPECT_EQ(search.Hit(400).number, 0u);
}

}  // namespace
}  // namespace ruxo
