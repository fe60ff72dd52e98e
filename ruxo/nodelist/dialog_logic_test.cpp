// The logic behind the nodelist dialogs: flags text, CC lines, file names
// suggested for a request and the request subject lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/net_address.h"
#include "nodelist/carbon_copy.h"
#include "nodelist/file_request.h"
#include "nodelist/node_text.h"
#include "testing/nodelist_fixture.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

TEST(NodeFlagsText, FlagsThenModemNames) {
    NodeFlags names = DefaultNodeFlags();
    std::snprintf(names.name[0], 20, "V32B");
    std::snprintf(names.name[7], 20, "ISDN");
    struct Case {
        uint16_t flags;
        uint8_t modem;
        const char* text;
    } cases[] = {
        {0, 0, "[none]"},
        {kNodeHub, 0, "Hub, [none]"},
        {kNodeCm | kNodeZone | kNodeRegion | kNodeHub | kNodeHost | kNodePoint, 0,
         "CM, ZC, RC, Hub, Host, Point, [none]"},
        {0, 0x81, "V32B, ISDN"},
        {kNodeCm, 0x02, "CM, Flag 1"},
    };
    for (const Case& c : cases) {
        NodeEntry e;
        e.nodeFlags = c.flags;
        e.modemType = c.modem;
        EXPECT_EQ(NodeFlagsText(e, names), c.text);
    }
}

TEST(CcLines, NamesSplitAtCommaAndSemicolon) {
    const char* text =
        "Hello\rcc: Joe Smith, Anna Smithson;2:240/5\r"
        "CC:  Carl Mill ;;\n"
        "CCx: Not A Cc\r"
        " CC: Not at the start\r"
        "CC:no blank\r"
        "Cc: Last";
    EXPECT_EQ(CcLineNames(text), (std::vector<std::string>{"Joe Smith", "Anna Smithson", "2:240/5",
                                                           "Carl Mill ", "Last"}));
}

TEST(AdHocCcs, LimitAndRemoval) {
    AdHocCcList list;
    for (int i = 0; i < kMaxAdHocCcs; ++i)
        ASSERT_TRUE(list.Add("Name " + std::to_string(i), ParseNetAddress("2:240/1")));
    EXPECT_FALSE(list.Add("One too many", ParseNetAddress("2:240/2")));
    EXPECT_EQ(list.entries.size(), size_t(kMaxAdHocCcs));
    list.Remove({3, 1, 3, 400});
    EXPECT_EQ(list.entries.size(), size_t(kMaxAdHocCcs - 2));
    EXPECT_STREQ(list.entries[1].name, "Name 2");
    EXPECT_STREQ(list.entries[2].name, "Name 4");
    EXPECT_TRUE(list.Add(std::string(50, 'x'), ParseNetAddress("2:240/3")));
    EXPECT_EQ(std::strlen(list.entries.back().name), 35u);
}

class CcResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
        SetMainZone(2);
        using test::Node;
        test::WriteV7Nodelist(dir_ / "a", "NODEX", "SYSOP.NDX",
                              {Node(2, 240, 5, 0, "Joe Smith"), Node(2, 240, 6, 0, "Anna Smithson"),
                               Node(2, 240, 7, 0, "Carl Mill"), Node(2, 240, 8, 0, "Carl Mill")});
        test::WriteV7Nodelist(dir_ / "b", "NODEX", "SYSOP.NDX", {Node(2, 241, 1, 0, "Joe Smith")});
        for (const char* d : {"a", "b"}) {
            NodelistFiles f;
            f.addressIndex.path = (dir_ / d / "NODEX.NDX").string();
            f.data.path = (dir_ / d / "NODEX.DAT").string();
            f.nameIndex.path = (dir_ / d / "SYSOP.NDX").string();
            lists_.push_back(f);
        }
    }
    ScratchDir scratch_{"ruxo-cc"};
    fs::path dir_ = scratch_.Path();
    std::vector<NodelistFiles> lists_;
    NodeResultTable table_;
};

TEST_F(CcResolveTest, NamesAndAddressesOfCcLines) {
    AdHocCcList list;
    std::vector<std::string> progress;
    CcResolveResult r = ResolveCcLines(
        "Text\rCC: Joe Smith, Anna Smithson; 2:240/5\rCC: Carl Mill, Nobody Known\r", lists_,
        table_, list, [&](const std::string& n) { progress.push_back(n); }, {});
    EXPECT_EQ(progress, (std::vector<std::string>{"Joe Smith", "Anna Smithson", "2:240/5",
                                                  "Carl Mill", "Nobody Known"}));
    // Joe Smith is in both nodelists once each: added twice.
    std::vector<std::string> added;
    for (const CcMember& m : list.entries)
        added.push_back(std::string(m.name) + " " + FormatNetAddress(m.address));
    EXPECT_EQ(added, (std::vector<std::string>{"Joe Smith 2:240/5", "Joe Smith 2:241/1",
                                               "Anna Smithson 2:240/6", "Joe Smith 2:240/5"}));
    // Carl Mill twice in one nodelist: left for the user, the first selected.
    ASSERT_EQ(r.choiceSlots, (std::vector<int>{0, 1}));
    EXPECT_EQ(r.choiceSelected, (std::vector<bool>{true, false}));
    EXPECT_EQ(FormatNetAddress(table_.At(0)->Address()), "2:240/7");
    EXPECT_EQ(FormatNetAddress(table_.At(1)->Address()), "2:240/8");
    EXPECT_EQ(r.notFound, std::vector<std::string>{"Nobody Known"});
    EXPECT_EQ(r.nextSlot, 2);
}

TEST_F(CcResolveTest, WildcardSelectsAllAndTheListLimitRefuses) {
    AdHocCcList list;
    for (int i = 0; i < kMaxAdHocCcs; ++i) list.Add("x", ParseNetAddress("1:1/1"));
    CcResolveResult r = ResolveCcLines("CC: 2:240/*, Joe Smith", lists_, table_, list, {}, {});
    EXPECT_EQ(r.choiceSlots.size(), 4u);
    EXPECT_EQ(r.choiceSelected, std::vector<bool>(4, true));
    EXPECT_EQ(r.refused, 2);  // Joe Smith once in each nodelist
    EXPECT_EQ(list.entries.size(), size_t(kMaxAdHocCcs));
}

TEST(FileRequest, SuggestedNames) {
    struct Case {
        const char* text;
        std::vector<std::string> found;  // after ABOUT, FILES, NEWFILES
    } cases[] = {
        {"Get NODEDIFF.A12 and nodediff.a12 today", {"NODEDIFF.A12"}},
        {"files: ruxo26.zip\rthen\nREADME.TXT\n", {"README.TXT", "ruxo26.zip"}},
        {"two.dots.zip a .startdot full stop ABC.ZIP.", {}},
        {"end of text FILE.ZIP", {}},  // nothing ends it
        {"(PAREN.ZIP) 1NUM.ZIP x:y.zip ab.z BIG.ZIPX ", {}},
        {"LONGERNAME.ZIP ", {"ONGERNAME.ZIP"}},  // 9 characters before the dot at most
        {"a Q.ZI b QQQQ.ZIP Q.ZIP ", {"Q.ZIP", "QQQQ.ZIP"}},
        {"x Z\xEFZ.ZIP y", {}},
        {"B.C.D BB.CC) ", {"BB.CC"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expect = {"ABOUT", "FILES", "NEWFILES"};
        expect.insert(expect.end(), c.found.begin(), c.found.end());
        EXPECT_EQ(RequestFileSuggestions(c.text), expect) << c.text;
    }
}

TEST(FileRequest, SubjectLinesOfAtMost71Characters) {
    // 80 characters of names (8 names of 9 characters plus their blanks).
    std::vector<std::string> names(8, "FILE1.ZIP");
    std::vector<std::string> lines = RequestSubjectLines(names);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 70u);  // 7 names, each with its blank
    EXPECT_EQ(lines[1], "FILE1.ZIP ");
    EXPECT_TRUE(RequestSubjectLines({}).empty());
    std::vector<std::string> exact(6, "ABCDEFGHIJK");  // 6 x 12 = 72 > 71
    EXPECT_EQ(RequestSubjectLines(exact).size(), 2u);
    std::vector<std::string> fits = {std::string(70, 'A')};  // 70 + 1 = 71
    EXPECT_EQ(RequestSubjectLines(fits).size(), 1u);
}

}  // namespace
}  // namespace ruxo
