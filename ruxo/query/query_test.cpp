#include "query/query.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/area_record.h"
#include "core/little_endian.h"
#include "core/profile.h"
#include "testing/area_fixture.h"

namespace ruxo {
namespace {

using test::AreaModelTest;

TEST(QueryRecord, BytesAtTheirOffsets) {
    Query q;
    q.criteria.push_back(MakeCriterion(CriterionKind::Sender, "Joe"));
    q.criteria.push_back(MakeCriterion(CriterionKind::Text, "file request"));
    q.start = SearchStart::Unread;
    q.areas = AreaChoice::Echo;
    const std::string bytes = EncodeRecord(ToRecord("Mine", q));
    ASSERT_EQ(bytes.size(), 1540u);
    EXPECT_EQ(std::string(bytes.data(), 5), std::string("Mine\0", 5));
    EXPECT_EQ(GetLe16(bytes, 64), 2);
    EXPECT_EQ(bytes[66], 1);
    EXPECT_EQ(std::string(bytes.data() + 67, 4), std::string("Joe\0", 4));
    EXPECT_EQ(bytes[66 + 73], 4);
    EXPECT_EQ(std::string(bytes.data() + 67 + 73), "file request");
    EXPECT_EQ(GetLe16(bytes, 1526), 0);
    EXPECT_EQ(GetLe32(bytes, 1528), 0u);
    EXPECT_EQ(GetLe32(bytes, 1532), 3u);
    EXPECT_EQ(GetLe32(bytes, 1536), 0u);
    // The stored struct has the same image.
    const SavedQuery r = ToRecord("Mine", q);
    EXPECT_EQ(std::memcmp(&r, bytes.data(), bytes.size()), 0);

    SavedQuery back{};
    ASSERT_TRUE(DecodeRecord(bytes, &back));
    const Query again = FromRecord(back);
    EXPECT_EQ(RecordName(back), "Mine");
    ASSERT_EQ(again.criteria.size(), 2u);
    EXPECT_EQ(CriterionText(again.criteria[1]), "file request");
    EXPECT_EQ(again.start, SearchStart::Unread);
    EXPECT_EQ(again.areas, AreaChoice::Echo);
    EXPECT_FALSE(DecodeRecord(bytes.substr(1), &back));
}

TEST(QueryRecord, DamagedValuesAreBounded) {
    SavedQuery r{};
    r.criteriaCount = 900;
    r.areaChoice = 77;
    r.start = 5;
    std::memset(r.criteria[0].text, 'x', sizeof r.criteria[0].text);  // no NUL
    const Query q = FromRecord(r);
    EXPECT_EQ(q.criteria.size(), kMaxCriteria);
    EXPECT_EQ(q.areas, AreaChoice::OpenArea);
    EXPECT_EQ(q.start, SearchStart::All);
    EXPECT_EQ(CriterionText(q.criteria[0]).size(), 71u);
    // An over-long name is cut, the record keeps its NUL.
    const SavedQuery cut = ToRecord(std::string(100, 'n'), q);
    EXPECT_EQ(RecordName(cut).size(), 63u);
}

TEST(QueryCriteria, AddsOnePerKindInOrderUpToTwenty) {
    Query q;
    EXPECT_EQ(AddCriteria(q, "", true, true, true, true), 0u);
    EXPECT_EQ(AddCriteria(q, "joe", true, false, true, true), 3u);
    ASSERT_EQ(q.criteria.size(), 3u);
    EXPECT_EQ(q.criteria[0].kind, 1);
    EXPECT_EQ(q.criteria[1].kind, 3);
    EXPECT_EQ(q.criteria[2].kind, 4);
    for (int i = 0; i < 10; ++i) AddCriteria(q, "x", true, true, false, false);
    EXPECT_EQ(q.criteria.size(), kMaxCriteria);
    EXPECT_EQ(AddCriteria(q, "y", true, false, false, false), 0u);
    // Texts are cut to the field.
    Query longer;
    AddCriteria(longer, std::string(90, 'a'), false, false, true, false);
    EXPECT_EQ(CriterionText(longer.criteria[0]).size(), kCriterionTextMax);
}

TEST(QueryPresets, PersonalMailScanAsksForEveryUserName) {
    Settings s;
    ResetSettings(&s);
    std::snprintf(s.userNames[0].name, sizeof s.userNames[0].name, "Joe User");
    std::snprintf(s.userNames[1].name, sizeof s.userNames[1].name, "Sysop");
    s.userNameCount = 2;
    const Query q = PersonalMailScan(s);
    ASSERT_EQ(q.criteria.size(), 2u);
    EXPECT_EQ(q.criteria[0].kind, 2);
    EXPECT_EQ(CriterionText(q.criteria[0]), "Joe User");
    EXPECT_EQ(CriterionText(q.criteria[1]), "Sysop");
    EXPECT_EQ(q.start, SearchStart::Unread);
    EXPECT_EQ(q.areas, AreaChoice::All);
    const Query reset = ResetQuery();
    EXPECT_TRUE(reset.criteria.empty());
    EXPECT_EQ(reset.start, SearchStart::All);
    EXPECT_EQ(reset.areas, AreaChoice::OpenArea);
}

class QueryAreas : public AreaModelTest {
protected:
    void SetUp() override {
        AreaModelTest::SetUp();
        for (auto [tag, kind] : {std::pair{"NET", KIND_NET},
                                 {"ECHO1", KIND_ECHO},
                                 {"LOCAL", KIND_LOCAL},
                                 {"ECHO2", KIND_ECHO}}) {
            AreaRecord r{};
            std::snprintf(r.tag, sizeof r.tag, "%s", tag);
            r.flags = kind;
            AppendArea(r);
        }
    }
};

TEST_F(QueryAreas, ChoiceSelectsAreas) {
    using V = std::vector<int>;
    EXPECT_EQ(AreasForChoice(AreaChoice::OpenArea, 2, {}), V{2});
    EXPECT_EQ(AreasForChoice(AreaChoice::OpenArea, -1, {}), V{});
    EXPECT_EQ(AreasForChoice(AreaChoice::ByHand, 0, {3, 1, 3, 9}), (V{1, 3}));
    EXPECT_EQ(AreasForChoice(AreaChoice::Netmail, 0, {}), V{0});
    EXPECT_EQ(AreasForChoice(AreaChoice::Echo, 0, {}), (V{1, 3}));
    EXPECT_EQ(AreasForChoice(AreaChoice::Local, 0, {}), V{2});
    EXPECT_EQ(AreasForChoice(AreaChoice::All, 0, {}), (V{0, 1, 2, 3}));
}

TEST_F(QueryAreas, SavedQueryRemembersHandMadeAreasAndReachesTheProfile) {
    Settings& s = g_settings;
    Query q;
    AddCriteria(q, "joe", true, false, false, false);
    q.areas = AreaChoice::ByHand;
    EXPECT_FALSE(SaveQuery(s, "", q, {1}));
    ASSERT_TRUE(SaveQuery(s, "first", q, {1, 3}));
    EXPECT_TRUE(s.queriesChanged);
    EXPECT_TRUE(AreaCacheDirty());
    EXPECT_EQ(RememberedAreas(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(AreaQueryFlagsAt(1)->query[0], 1);
    EXPECT_EQ(AreaQueryFlagsAt(0)->query[0], 0);

    // Written with the other settings: "Count" and one 1540-byte "#0".
    g_hiniRuxo = PrfOpenProfile(Path("RUXO.INI"));
    ASSERT_NE(g_hiniRuxo, nullptr);
    SaveSettings();
    HINI again = PrfOpenProfile(Path("RUXO.INI"));
    std::string value;
    ASSERT_TRUE(PrfGet(again, "Queries", "#0", &value));
    EXPECT_EQ(value, EncodeRecord(ToRecord("first", q)));
    ASSERT_TRUE(PrfGet(again, "Queries", "Count", &value));
    EXPECT_EQ(value, std::string("\x01\x00", 2));
    PrfCloseProfile(again);

    // At 25 saved queries no more are taken.
    while (s.queries.size() < 25) ASSERT_TRUE(SaveQuery(s, "more", q, {}));
    EXPECT_FALSE(SaveQuery(s, "one too many", q, {}));
    EXPECT_EQ(RememberedAreas(1), std::vector<int>{});
}

}  // namespace
}  // namespace ruxo
