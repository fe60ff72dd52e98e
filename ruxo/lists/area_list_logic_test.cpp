#include "lists/area_list_logic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>

#include "lists/code_page_case.h"

namespace ruxo {
namespace {

AreaRecord MakeArea(const char* tag, const char* description, std::uint32_t kind = KIND_ECHO,
                    int unread = 0) {
    AreaRecord a{};
    std::strncpy(a.tag, tag, sizeof a.tag - 1);
    std::strncpy(a.description, description, sizeof a.description - 1);
    a.flags = kind;
    a.unread_count = unread;
    a.scanned = 1;
    a.message_count = 10;
    return a;
}

struct Table {
    std::deque<AreaRecord> records;
    AreaView View() const {
        AreaView v;
        for (const auto& r : records) v.push_back(&r);
        return v;
    }
    std::vector<int> Sorted(int order) const {
        auto rows = MakeAreaRows(records.size());
        SortAreaRows(rows, order, View());
        std::vector<int> out;
        for (const auto& r : rows) out.push_back(r.area);
        return out;
    }
};

TEST(AreaListCells, TextsFollowTheAreaState) {
    struct Case {
        std::int32_t scanned, count, unread;
        const char* total;
        const char* unread_text;
    } cases[] = {
        {0, 0, 0, "?", ""},
        {0, 12, 3, "?", ""},
        {1, -1, 0, "???", ""},
        {1, 0, 0, "none", ""},
        {1, 12, 0, "12", ""},
        {1, 12, 3, "12", "3"},
        {1, 2147483647, 5, "2147483647", "5"},
    };
    for (const Case& c : cases) {
        AreaRecord a{};
        a.scanned = c.scanned;
        a.message_count = c.count;
        a.unread_count = c.unread;
        AreaRow row;
        row.unread = "old";
        UpdateAreaRow(row, a, "none");
        EXPECT_EQ(row.total, c.total) << c.scanned << " " << c.count;
        EXPECT_EQ(row.unread, c.unread_text) << c.scanned << " " << c.count;
    }
    const auto fresh = MakeAreaRows(3);
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[2].area, 2);
    EXPECT_EQ(fresh[2].total, "?");
    EXPECT_EQ(fresh[2].unread, "");
    EXPECT_FALSE(fresh[2].target);
}

TEST(AreaListSort, OrdersByEachCommand) {
    Table t;
    t.records.push_back(MakeArea("ZED", "beta", KIND_ECHO, 5));        // 0
    t.records.push_back(MakeArea("alpha", "Delta", KIND_LOCAL, 2));    // 1
    t.records.push_back(MakeArea("Mid", "alpha", KIND_NET, 5));        // 2
    t.records.push_back(MakeArea("BAD", "Charlie", KIND_BAD, 0));      // 3
    t.records.push_back(MakeArea("DUPES", "aardvark", KIND_DUPE, 9));  // 4
    t.records.push_back(MakeArea("net2", "Zulu", KIND_NET, 2));        // 5
    EXPECT_EQ(t.Sorted(kSortByTag), (std::vector<int>{1, 3, 4, 2, 5, 0}));
    // Netmail before local, echo, bad and dupe; description within a kind.
    EXPECT_EQ(t.Sorted(kSortByKind), (std::vector<int>{2, 5, 1, 0, 3, 4}));
    // Unread descending; equal counts by description.
    EXPECT_EQ(t.Sorted(kSortByUnread), (std::vector<int>{4, 2, 0, 1, 5, 3}));
    EXPECT_EQ(t.Sorted(kSortByConfig), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(t.Sorted(kSortByDescription), (std::vector<int>{4, 2, 0, 3, 1, 5}));
}

TEST(AreaListSort, CaseFoldingCoversTheCodePageLetters) {
    EXPECT_EQ(CpCompareNoCase("\x84rger", "\x8ERGER"), 0);  // ä / Ä in code page 437
    EXPECT_LT(CpCompareNoCase("abc", "ABD"), 0);
    EXPECT_LT(CpCompareNoCase("ab", "abc"), 0);
    EXPECT_TRUE(CpContainsNoCase("Hello World", "o w"));
    EXPECT_FALSE(CpContainsNoCase("Hello", ""));
    EXPECT_FALSE(CpContainsNoCase("He", "Hello"));
}

TEST(AreaListQuickSearch, FindsByDescriptionOrTagWithFallback) {
    Table t;
    t.records.push_back(MakeArea("NETMAIL", "Netmail"));       // 0
    t.records.push_back(MakeArea("FIDO.GER", "German chat"));  // 1
    t.records.push_back(MakeArea("R50.SYSOP", "Sysops"));      // 2
    t.records.push_back(MakeArea("GERMAN.X", "another"));      // 3
    struct Case {
        const char* text;
        int area;
    } cases[] = {
        {"ger", 1},                            // description of 1 starts with it
        {"fido", 1},                           // tag of 1
        {"r50", 2},  {"sYs", 2},   {"sq", 2},  // nothing starts with "sq": falls back to "s"
        {"gx", 1},                             // falls back to "g": first in configuration order
        {"qq", 0},                             // nothing at all: area 0
        {"", 0},     {"ANOTH", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(QuickSearchArea(c.text, t.View()), c.area) << c.text;
    EXPECT_EQ(QuickSearchArea("x", AreaView{}), -1);
}

TEST(AreaListTargets, SelectionOrTheUnselectedContextRow) {
    auto rows = MakeAreaRows(4);
    const std::vector<bool> selected{false, true, false, true};
    auto targets = [&] {
        std::vector<int> t;
        for (const auto& r : rows)
            if (r.target) t.push_back(r.area);
        return t;
    };
    SetAreaTargets(rows, selected, -1);
    EXPECT_EQ(targets(), (std::vector<int>{1, 3}));
    SetAreaTargets(rows, selected, 3);  // on a selected row
    EXPECT_EQ(targets(), (std::vector<int>{1, 3}));
    SetAreaTargets(rows, selected, 2);  // on an unselected row
    EXPECT_EQ(targets(), (std::vector<int>{2}));
    EXPECT_EQ(JobAreaList(rows, true), (std::vector<int>{2}));
}

TEST(AreaListJobs, ListFollowsTheShownOrder) {
    Table t;
    t.records.push_back(MakeArea("B", "b"));
    t.records.push_back(MakeArea("A", "a"));
    t.records.push_back(MakeArea("C", "c"));
    auto rows = MakeAreaRows(3);
    SortAreaRows(rows, kSortByTag, t.View());
    rows[0].target = true;  // area 1
    rows[2].target = true;  // area 2
    EXPECT_EQ(JobAreaList(rows, false), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(JobAreaList(rows, true), (std::vector<int>{1, 2}));
}

TEST(AreaListColumns, SwitchesChooseColumnsInOrder) {
    const std::int32_t defaults[4] = {0, 1, 1, 1};
    EXPECT_EQ(
        VisibleAreaColumns(defaults),
        (std::vector<AreaColumn>{AreaColumn::Description, AreaColumn::Unread, AreaColumn::Total}));
    const std::int32_t some[4] = {1, 0, 0, 1};
    EXPECT_EQ(VisibleAreaColumns(some),
              (std::vector<AreaColumn>{AreaColumn::Tag, AreaColumn::Total}));
    EXPECT_TRUE(IsAreaSortOrder(2230));
    EXPECT_FALSE(IsAreaSortOrder(2219));
}

// The list in groups: kind groups and the user's named groups, each under
// its heading, members in the list's order; empty groups get no heading.
TEST(AreaListGroups, HeadingsThenMembersInListOrder) {
    Table t;
    t.records.push_back(MakeArea("FIDO.GER", "German", KIND_ECHO));   // 0
    t.records.push_back(MakeArea("NETMAIL", "Netmail", KIND_NET));    // 1
    t.records.push_back(MakeArea("R50.SYSOP", "Sysops", KIND_ECHO));  // 2
    t.records.push_back(MakeArea("BADMAIL", "Bad", KIND_BAD));        // 3
    t.records.push_back(MakeArea("LOCAL", "Local", KIND_LOCAL));      // 4
    t.records.push_back(MakeArea("R50.CHAT", "Chat", KIND_ECHO));     // 5
    t.records.push_back(MakeArea("ADA", "Ada", KIND_ECHO));           // 6
    t.records.push_back(MakeArea("NET2", "Second net", KIND_NET));    // 7
    std::map<std::string, std::string> groups = {
        {"r50.sysop", "Region 50"},  // tags compare ignoring case
        {"R50.CHAT", "region 50"},   // so do names; the first area's spelling shows
        {"ADA", "Languages"},
        {"GONE.AREA", "Old"},  // an area no longer configured: no heading
    };
    auto rows = MakeAreaRows(t.records.size());
    SortAreaRows(rows, kSortByDescription, t.View());
    const AreaGroupTitles titles;
    const std::vector<AreaRow> grouped = GroupAreaRows(rows, t.View(), groups, titles);
    std::vector<std::string> shown;
    for (const AreaRow& r : grouped)
        shown.push_back(r.area < 0 ? "[" + r.heading + "]" : t.records[r.area].tag);
    const std::vector<std::string> expected = {
        "[Netmail]",   "NETMAIL",  "NET2",           "[Local]",  "LOCAL",
        "[Languages]", "ADA",      "[region 50]",    "R50.CHAT", "R50.SYSOP",
        "[Echomail]",  "FIDO.GER", "[Bad and dupe]", "BADMAIL"};
    EXPECT_EQ(shown, expected);
    // Grouping again from grouped rows gives the same rows; without the
    // headings the areas are all there once.
    std::vector<std::string> again;
    for (const AreaRow& r : GroupAreaRows(grouped, t.View(), groups, titles))
        again.push_back(r.area < 0 ? "[" + r.heading + "]" : t.records[r.area].tag);
    EXPECT_EQ(again, expected);
    EXPECT_EQ(UngroupedAreaRows(grouped).size(), t.records.size());
    // Jobs never get a heading.
    for (AreaRow& r : const_cast<std::vector<AreaRow>&>(grouped)) r.target = true;
    const std::vector<int> job = JobAreaList(grouped, true);
    EXPECT_EQ(job.size(), t.records.size());
    for (int a : job) EXPECT_GE(a, 0);
}

TEST(AreaListGroups, SettingAGroupIgnoresTheTagsCase) {
    std::map<std::string, std::string> groups;
    EXPECT_TRUE(SetAreaGroup(groups, "FIDO.GER", "German"));
    EXPECT_FALSE(SetAreaGroup(groups, "fido.ger", "German"));  // nothing changes
    EXPECT_EQ(AreaGroupOf(groups, "Fido.Ger"), "German");
    EXPECT_TRUE(SetAreaGroup(groups, "fido.ger", "Deutsch"));
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(AreaGroupOf(groups, "FIDO.GER"), "Deutsch");
    EXPECT_TRUE(SetAreaGroup(groups, "FIDO.GER", ""));
    EXPECT_TRUE(groups.empty());
    EXPECT_FALSE(SetAreaGroup(groups, "FIDO.GER", ""));
}

}  // namespace
}  // namespace ruxo
