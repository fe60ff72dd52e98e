// Tests of the Squish.Cfg / Areas.Bbs reader.
#include "core/squish_cfg.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "testing/area_fixture.h"

namespace ruxo {
namespace {

using test::AreaModelTest;
using test::ScopedCwd;
using namespace std::string_literals;

const std::string kConfigData = std::string(RUXO_TEST_DATA) + "/config";

std::string Tag(std::size_t i) { return AreaAt(i)->tag; }
std::string BasePath(std::size_t i) { return AreaAt(i)->base_path; }

class SquishCfgTest : public AreaModelTest {};

// One area line per case: what it adds, or that it adds nothing.
struct AreaLineCase {
    const char* line;
    bool added;
    const char* tag;
    const char* path;
    std::uint8_t type;
    std::uint32_t flags;  // full flags word of the new record
    const char* description;
};

TEST_F(SquishCfgTest, AreaLinesTable) {
    const AreaLineCase cases[] = {
        {"EchoArea FIDO.TEST c:\\squish\\fidotest -$ -p2:240/5832.1", true, "FIDO.TEST",
         "C:\\SQUISH\\FIDOTEST", TYPE_SQUISH | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, "FIDO.TEST"},
        {"echoarea lower.tag /srv/Mixed/Case", true, "LOWER.TAG", "/srv/Mixed/Case",
         TYPE_MSG | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, "lower.tag"},
        {"NetArea NETMAIL c:\\net -h", true, "NETMAIL", "C:\\NET", TYPE_MSG,
         KIND_NET | AREA_PRIVATE | CHARSET_IBMPC, "NETMAIL"},
        {"NETAREA NM2 c:\\net2 -H", true, "NM2", "C:\\NET2", TYPE_MSG,
         KIND_NET | AREA_PRIVATE | CHARSET_IBMPC, "NM2"},
        {"LocalArea Loc c:\\loc -$", true, "LOC", "C:\\LOC", TYPE_SQUISH | TYPE_ECHO,
         KIND_LOCAL | CHARSET_IBMPC, "Loc"},
        {"BadArea BAD c:\\bad", true, "BAD", "C:\\BAD", TYPE_MSG, KIND_BAD | CHARSET_IBMPC, "BAD"},
        {"DupeArea DUPES /var/Dupes -$", true, "DUPES", "/var/Dupes", TYPE_SQUISH,
         KIND_DUPE | CHARSET_IBMPC, "DUPES"},
        // -0 and -$ only in their exact form after a space.
        {"EchoArea PASS c:\\pass -0", false, "", "", 0, 0, ""},
        {"EchoArea PASS c:\\pass -$ -0 -h", false, "", "", 0, 0, ""},
        {"EchoArea NOPASS c:\\x-0", true, "NOPASS", "C:\\X-0", TYPE_MSG | TYPE_ECHO,
         KIND_ECHO | CHARSET_IBMPC, "NOPASS"},
        {"EchoArea NOSQ c:\\x-$", true, "NOSQ", "C:\\X-$", TYPE_MSG | TYPE_ECHO,
         KIND_ECHO | CHARSET_IBMPC, "NOSQ"},
        {"EchoArea NOPRIV c:\\x-h", true, "NOPRIV", "C:\\X-H", TYPE_MSG | TYPE_ECHO,
         KIND_ECHO | CHARSET_IBMPC, "NOPRIV"},
        // Indented keyword lines count; tabs separate like spaces.
        {"            EchoArea INDENT c:\\ind", true, "INDENT", "C:\\IND", TYPE_MSG | TYPE_ECHO,
         KIND_ECHO | CHARSET_IBMPC, "INDENT"},
        {"\tEchoArea\tTABBED\tc:\\tab\t-$", true, "TABBED", "C:\\TAB", TYPE_SQUISH | TYPE_ECHO,
         KIND_ECHO | CHARSET_IBMPC, "TABBED"},
        // Comments, indented semicolons, missing words, keywords without a blank.
        {";EchoArea COMMENT c:\\c", false, "", "", 0, 0, ""},
        {"%EchoArea COMMENT c:\\c", false, "", "", 0, 0, ""},
        {"   ; EchoArea COMMENT c:\\c", false, "", "", 0, 0, ""},
        {"EchoArea ONLYTAG", false, "", "", 0, 0, ""},
        {"EchoAreaX NOKEY c:\\k", false, "", "", 0, 0, ""},
        {"EchoArea", false, "", "", 0, 0, ""},
    };
    for (const AreaLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        ClearAreaTable();
        ClearAkaTable();
        ResetConfigParser();
        ASSERT_TRUE(ParseSquishCfg(Write("line.cfg", std::string(c.line) + "\n")));
        if (!c.added) {
            EXPECT_EQ(AreaCount(), 0u);
            continue;
        }
        ASSERT_EQ(AreaCount(), 1u);
        const AreaRecord* a = AreaAt(0);
        EXPECT_STREQ(a->tag, c.tag);
        EXPECT_STREQ(a->base_path, c.path);
        EXPECT_EQ(a->type, c.type);
        EXPECT_EQ(+a->flags, +c.flags);
        EXPECT_STREQ(a->description, c.description);
        EXPECT_EQ(+a->scanned, 0);
        EXPECT_EQ(+a->name_index, 0);
    }
}

TEST_F(SquishCfgTest, PointFixtureReadsEveryFileInOrder) {
    ScopedCwd cwd(dir_);  // relative includes are not found here first
    ParseContext().squish_cfg_path = kConfigData + "/point/Squish.Cfg";
    ASSERT_TRUE(ParseSquishCfg(ParseContext().squish_cfg_path));

    struct Expect {
        const char* tag;
        const char* path;
        std::uint8_t type;
        std::uint32_t flags;
        std::uint16_t aka;
    };
    const Expect want[] = {
        {"NETMAIL", "/bases/netmail", TYPE_MSG, KIND_NET | CHARSET_IBMPC, 0},
        {"BAD_MSGS", "/bases/bad", TYPE_MSG, KIND_BAD | CHARSET_IBMPC, 0},
        {"DUPES", "/bases/dupes", TYPE_SQUISH, KIND_DUPE | CHARSET_IBMPC, 0},
        {"FIDO.TEST", "/bases/FidoTest", TYPE_SQUISH | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, 0},
        {"PRIVATE.LOC", "/bases/local", TYPE_MSG | TYPE_ECHO,
         KIND_LOCAL | AREA_PRIVATE | CHARSET_IBMPC, 0},
        {"INC.ONE", "/bases/inc1", TYPE_SQUISH | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, 2},
        {"INC.TWO", "/bases/inc2", TYPE_MSG | TYPE_ECHO, KIND_ECHO | CHARSET_IBMPC, 0},
        // Areas.Bbs: tag as written, charset 0, kind echo only.
        {"USENET.talk", "/bases/usenet", TYPE_SQUISH | TYPE_ECHO, KIND_ECHO, 0},
        {"Msg.Area", "/bases/msgarea", TYPE_MSG | TYPE_ECHO, KIND_ECHO, 0},
        {"INDENTED.AREA", "/bases/indented", TYPE_SQUISH | TYPE_ECHO, KIND_ECHO, 0},
        {"LAST.LOC", "/bases/last", TYPE_SQUISH | TYPE_ECHO, KIND_LOCAL | CHARSET_IBMPC, 0},
    };
    ASSERT_EQ(AreaCount(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Tag(i), want[i].tag);
        EXPECT_EQ(BasePath(i), want[i].path);
        EXPECT_EQ(AreaAt(i)->type, want[i].type);
        EXPECT_EQ(+AreaAt(i)->flags, +want[i].flags);
        EXPECT_EQ(+AreaAt(i)->aka_index, want[i].aka);
    }
    // Akas in the order met, the repeated one once, the -P address appended.
    ASSERT_EQ(AkaCount(), 3u);
    EXPECT_EQ(FormatNetAddress(*AkaAt(0)), "2:240/5832.1");
    EXPECT_EQ(FormatNetAddress(*AkaAt(1)), "1:105/42.7");
    EXPECT_EQ(FormatNetAddress(*AkaAt(2)), "3:333/3");
    EXPECT_EQ(DefaultOrigin(), "A point in the dark");
    EXPECT_EQ(ParseContext().areas_bbs_path, kConfigData + "/point/Areas.Bbs");
    EXPECT_EQ(FindAreaByTag("LAST.LOC"), 10);
}

TEST_F(SquishCfgTest, RelativeIncludeTriesCurrentDirectoryFirst) {
    Write("cfgdir/Squish.Cfg", "INCLUDE extra.inc\n");
    Write("cfgdir/extra.inc", "EchoArea FROM.CFGDIR /b/cfgdir\n");
    Write("cwd/extra.inc", "EchoArea FROM.CWD /b/cwd\n");
    ParseContext().squish_cfg_path = Path("cfgdir/Squish.Cfg");
    {
        ScopedCwd cwd(Path("cwd"));
        ASSERT_TRUE(ParseSquishCfg(ParseContext().squish_cfg_path));
    }
    ASSERT_EQ(AreaCount(), 1u);
    EXPECT_EQ(Tag(0), "FROM.CWD");

    ClearAreaTable();
    {
        ScopedCwd cwd(dir_);
        ASSERT_TRUE(ParseSquishCfg(ParseContext().squish_cfg_path));
    }
    ASSERT_EQ(AreaCount(), 1u);
    EXPECT_EQ(Tag(0), "FROM.CFGDIR");
}

TEST_F(SquishCfgTest, IncludeOfNestedFileResolvesAgainstMainConfigNotIncluder) {
    // sub/a.inc includes b.inc: it is looked for beside the main Squish.Cfg.
    Write("Squish.Cfg", "INCLUDE sub/a.inc\n");
    Write("sub/a.inc", "EchoArea IN.A /b/a\nINCLUDE b.inc\n");
    Write("sub/b.inc", "EchoArea WRONG.B /b/wrong\n");
    Write("b.inc", "EchoArea RIGHT.B /b/right\n");
    ParseContext().squish_cfg_path = Path("Squish.Cfg");
    ScopedCwd cwd("/");
    ASSERT_TRUE(ParseSquishCfg(ParseContext().squish_cfg_path));
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_EQ(Tag(0), "IN.A");
    EXPECT_EQ(Tag(1), "RIGHT.B");
}

TEST_F(SquishCfgTest, DosConfigThroughDriveMappingAndRemapping) {
    SetDriveDirectory('C', kConfigData + "/dos");
    ParseContext().squish_cfg_path = "C:\\SQUISH\\SQUISH.CFG";
    ParseContext().remap = {{"N:", "D:"}};
    ScopedCwd cwd(dir_);
    ASSERT_TRUE(ParseSquishCfg(ParseContext().squish_cfg_path));
    ASSERT_EQ(AreaCount(), 3u);
    EXPECT_EQ(Tag(0), "NETMAIL");
    EXPECT_EQ(BasePath(0), "D:\\MAIL\\NET");  // remapped in Squish.Cfg
    EXPECT_EQ(Tag(1), "DOS.ECHO");
    EXPECT_EQ(BasePath(1), "C:\\SQUISH\\DOSECHO");
    EXPECT_EQ(AreaAt(1)->type, TYPE_SQUISH | TYPE_ECHO);
    EXPECT_EQ(Tag(2), "BBS.NET");
    EXPECT_EQ(BasePath(2), "N:\\MAIL\\NET");  // not remapped in Areas.Bbs
    EXPECT_EQ(ParseContext().areas_bbs_path, "C:\\SQUISH\\AREAS.BBS");
    EXPECT_EQ(FormatNetAddress(*AkaAt(0)), "2:2/2");
}

TEST_F(SquishCfgTest, RemappingRules) {
    const std::vector<DriveRemapPair> pairs = {{"N:", "D:"}, {"D:", "E:"}};
    // INCLUDE/AREASBBS: each pair applies to the result of the earlier ones.
    EXPECT_EQ(RemapAllPairs("N:\\X", pairs), "E:\\X");
    // Base paths: the first matching pair alone.
    EXPECT_EQ(RemapFirstPair("N:\\X", pairs), "D:\\X");
    EXPECT_EQ(RemapFirstPair("D:\\X", pairs), "E:\\X");
    EXPECT_EQ(RemapFirstPair("/n:/x", pairs), "/n:/x");
    EXPECT_EQ(RemapFirstPair("", pairs), "");
    EXPECT_EQ(UpperConfigPath("c:\\squish\\x"), "C:\\SQUISH\\X");
    EXPECT_EQ(UpperConfigPath("/srv/Fido/x"), "/srv/Fido/x");
}

TEST_F(SquishCfgTest, AreasBbsTitleLineIsSkippedEvenWhenItLooksLikeAnArea) {
    Write("Areas.Bbs", "$/b/first FIRST.AREA\n$D:\\BASES\\USENET USENET.TALK 1:2/3\n");
    Write("Squish.Cfg", "AREASBBS " + Path("Areas.Bbs") + "\nEchoArea AFTER /b/after\n");
    ASSERT_TRUE(ParseSquishCfg(Path("Squish.Cfg")));
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_EQ(Tag(0), "USENET.TALK");
    EXPECT_EQ(BasePath(0), "D:\\BASES\\USENET");
    EXPECT_EQ(AreaAt(0)->type, TYPE_ECHO | TYPE_SQUISH);
    EXPECT_EQ(+AreaAt(0)->flags, KIND_ECHO);
    // Outside the Areas.Bbs file, plain lines are no areas again.
    EXPECT_EQ(Tag(1), "AFTER");
}

TEST_F(SquishCfgTest, SelfIncludeAndIncludeCyclesReadEachFileOnce) {
    ScopedCwd cwd(kConfigData + "/cycle");
    ASSERT_TRUE(ParseSquishCfg(kConfigData + "/cycle/self.cfg"));
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_EQ(Tag(0), "SELF.ONE");
    EXPECT_EQ(Tag(1), "SELF.TWO");

    ClearAreaTable();
    ResetConfigParser();
    ASSERT_TRUE(ParseSquishCfg(kConfigData + "/cycle/a.cfg"));
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_EQ(Tag(0), "A.AREA");
    EXPECT_EQ(Tag(1), "B.AREA");
}

TEST_F(SquishCfgTest, DeepIncludeChainIsBounded) {
    // 100 distinct files, each including the next: reading stops at the
    // depth bound instead of exhausting the stack.
    for (int i = 0; i < 100; ++i)
        Write("chain" + std::to_string(i) + ".cfg",
              "EchoArea C" + std::to_string(i) + " /b/c\nINCLUDE " +
                  Path("chain" + std::to_string(i + 1) + ".cfg") + "\n");
    ASSERT_TRUE(ParseSquishCfg(Path("chain0.cfg")));
    EXPECT_EQ(AreaCount(), static_cast<std::size_t>(kMaxIncludeDepth));
}

TEST_F(SquishCfgTest, MissingFilesAndIncludes) {
    EXPECT_FALSE(ParseSquishCfg(Path("nope.cfg")));
    EXPECT_FALSE(ParseSquishCfg(""));
    EXPECT_FALSE(ParseSquishCfg(dir_));  // a directory is no file
    Write("Squish.Cfg", "EchoArea ONE /b/1\nINCLUDE missing.inc\nAREASBBS missing.bbs\nINCLUDE " +
                            dir_ + "\nEchoArea TWO /b/2\n");
    ParseContext().squish_cfg_path = Path("Squish.Cfg");
    ScopedCwd cwd(dir_);
    ASSERT_TRUE(ParseSquishCfg(ParseContext().squish_cfg_path));
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_EQ(Tag(1), "TWO");
    // A missing Areas.Bbs keeps the name as given.
    EXPECT_EQ(ParseContext().areas_bbs_path, "missing.bbs");
}

TEST_F(SquishCfgTest, OverlongLinesAreCutAndTheirTailIsNeverALine) {
    std::string text;
    // A comment of 5000 characters whose tail reads like an area line.
    text += ";" + std::string(3000, 'x') + " EchoArea HIDDEN /b/h\n";
    text += "EchoArea " + std::string(2100, 'T') + " /b/long\n";  // path beyond the cut
    text += "EchoArea SHORT /b/short -$\n";
    // No line end on the last line.
    text += "EchoArea LAST /b/last";
    ASSERT_TRUE(ParseSquishCfg(Write("long.cfg", text)));
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_EQ(Tag(0), "SHORT");
    EXPECT_EQ(AreaAt(0)->type, TYPE_SQUISH | TYPE_ECHO);
    EXPECT_EQ(Tag(1), "LAST");
}

TEST_F(SquishCfgTest, LongTagsAndPathsAreCutToTheirFields) {
    const std::string tag(400, 'A');
    const std::string path = "/" + std::string(400, 'p');
    ASSERT_TRUE(ParseSquishCfg(
        Write("big.cfg", "EchoArea " + tag + " " + path + "\n" + "Areas-not-a-keyword\n")));
    ASSERT_EQ(AreaCount(), 1u);
    const AreaRecord* a = AreaAt(0);
    EXPECT_EQ(std::string(a->tag), tag.substr(0, 255));
    EXPECT_EQ(std::string(a->base_path), path.substr(0, 255));
    EXPECT_EQ(std::string(a->description), tag.substr(0, 79));
    EXPECT_EQ(a->type, TYPE_MSG | TYPE_ECHO);  // the field after the cut fields is intact
}

TEST_F(SquishCfgTest, BinaryGarbageDoesNotStopTheFile) {
    std::string text = "EchoArea FIRST /b/1\n";
    for (int i = 0; i < 4096; ++i) text.push_back(static_cast<char>((i * 7919) & 0xFF));
    text += "\n\nEchoArea SECOND /b/2\nEcho\0Area NUL /b/n\n"s;
    text += "EchoArea THIRD /b/3\n";
    ASSERT_TRUE(ParseSquishCfg(Write("garbage.cfg", text)));
    ASSERT_GE(AreaCount(), 3u);
    EXPECT_EQ(Tag(0), "FIRST");
    EXPECT_GE(FindAreaByTag("SECOND"), 1);
    EXPECT_EQ(FindAreaByTag("NUL"), -1);
    EXPECT_EQ(Tag(AreaCount() - 1), "THIRD");
}

TEST_F(SquishCfgTest, AkaTableHoldsAtMost256AndTheRestOfTheFileIsRead) {
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "Address 2:240/" + std::to_string(i) + "\n";
    text += "EchoArea FULL /b/f -p2:999/9\n";
    text += "EchoArea KNOWN /b/k -P2:240/17\n";
    text += "Address garbage\n";
    ASSERT_TRUE(ParseSquishCfg(Write("akas.cfg", text)));
    EXPECT_EQ(AkaCount(), kMaxAkas);
    EXPECT_EQ(FormatNetAddress(*AkaAt(255)), "2:240/256");
    ASSERT_EQ(AreaCount(), 2u);
    EXPECT_EQ(+AreaAt(0)->aka_index, 0);   // did not fit
    EXPECT_EQ(+AreaAt(1)->aka_index, 16);  // already known
    EXPECT_FALSE(AddAka("2:1/1"));
    EXPECT_TRUE(AddAka("2:240/1"));
    EXPECT_FALSE(AddAka("not an address"));
}

TEST_F(SquishCfgTest, ShortLinesAndOriginForms) {
    // Lines of two characters or fewer are ignored; ORIGIN takes the rest
    // of the line after the keyword's blanks and replaces an earlier one.
    const char* text =
        "ab\n"
        "ORIGIN first\n"
        "            ORIGIN   The last one wins  \n";
    ASSERT_TRUE(ParseSquishCfg(Write("origin.cfg", text)));
    EXPECT_EQ(DefaultOrigin(), "The last one wins");
    EXPECT_EQ(AreaCount(), 0u);
}

// An area keyword with nothing after it names no area; the same for an
// empty argument handed over directly (a view without data).
TEST_F(SquishCfgTest, AreaKeywordsWithoutArgumentsAddNothing) {
    ASSERT_TRUE(ParseSquishCfg(Write("bare.cfg", "NetArea\nEchoArea   \nLocalArea x\nEchoArea ")));
    AddConfigArea(std::string_view{}, TYPE_ECHO, KIND_ECHO);
    AddConfigArea("", 0, KIND_NET);
    EXPECT_EQ(AreaCount(), 0u);
}

// Parses on a thread of its own; false when the parse has not ended within
// the time (the thread is then left behind: a reader that never ends is the
// fault being shown). A FIFO that the parse blocks on is opened for writing
// once, so that a blocked parse can end.
bool ParseWithin(const std::string& path, std::chrono::seconds limit,
                 const std::string& fifo = {}) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([path, done] {
        ParseSquishCfg(path);
        done->set_value();
    }).detach();
    if (finished.wait_for(limit) == std::future_status::ready) return true;
    if (!fifo.empty()) {
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
        finished.wait_for(std::chrono::seconds(5));
    }
    return false;
}

// A device or a pipe named where a file is expected is skipped and named;
// the rest of the configuration is read and the start goes on.
TEST_F(SquishCfgTest, OnlyRegularFilesAreReadAndTheOthersAreNamed) {
    const std::string fifo = Path("areas.pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* keyword;
        std::string target;
        const char* why;
    } cases[] = {
        {"INCLUDE", "/dev/zero", "character device"},
        {"AREASBBS", "/dev/zero", "character device"},
        {"INCLUDE", "/dev/urandom", "character device"},
        {"INCLUDE", fifo, "pipe"},
        {"AREASBBS", fifo, "pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + c.target);
        ClearAreaTable();
        ResetConfigParser();
        const std::string cfg = Write("Squish.Cfg", "EchoArea ONE /b/1\n" + std::string(c.keyword) +
                                                        " " + c.target + "\nEchoArea TWO /b/2\n");
        ASSERT_TRUE(ParseWithin(cfg, std::chrono::seconds(10), fifo)) << "the reader did not end";
        ASSERT_EQ(AreaCount(), 2u);
        EXPECT_EQ(Tag(1), "TWO");
        ASSERT_EQ(ParseContext().skipped.size(), 1u);
        const std::string& said = ParseContext().skipped[0];
        EXPECT_NE(said.find(c.target), std::string::npos) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
    }
    // A new load starts without the notes of the last one.
    ResetConfigParser();
    EXPECT_TRUE(ParseContext().skipped.empty());
}

// What one configuration holds is bounded: a file included twice by each of
// twenty nested files (a million reads) and more bytes than any
// configuration has are cut off and noted once.
TEST_F(SquishCfgTest, WhatOneConfigurationReadsIsBounded) {
    for (int i = 0; i < 20; ++i) {
        const std::string next = Path("twice" + std::to_string(i + 1) + ".cfg");
        Write("twice" + std::to_string(i) + ".cfg", "INCLUDE " + next + "\nINCLUDE " + next + "\n");
    }
    Write("twice20.cfg", "EchoArea LEAF /b/leaf\n");
    ASSERT_TRUE(ParseWithin(Path("twice0.cfg"), std::chrono::seconds(20)));
    EXPECT_LE(AreaCount(), static_cast<std::size_t>(kMaxConfigFiles));
    ASSERT_EQ(ParseContext().skipped.size(), 1u);
    EXPECT_NE(ParseContext().skipped[0].find("4096 files"), std::string::npos)
        << ParseContext().skipped[0];

    // A sparse file of 1.25 GB of NUL bytes after an area line.
    ClearAreaTable();
    ResetConfigParser();
    const std::string big = Write("big.inc", "EchoArea BIG /b/big\n");
    ASSERT_EQ(truncate(big.c_str(), (std::int64_t{5} << 28)), 0);
    const std::string cfg = Write("Squish.Cfg", "INCLUDE " + big + "\nEchoArea AFTER /b/after\n");
    ASSERT_TRUE(ParseWithin(cfg, std::chrono::seconds(60)));
    ASSERT_GE(AreaCount(), 1u);
    EXPECT_EQ(Tag(0), "BIG");
    ASSERT_EQ(ParseContext().skipped.size(), 1u);
    EXPECT_NE(ParseContext().skipped[0].find(big), std::string::npos) << ParseContext().skipped[0];
}

}  // namespace
}  // namespace ruxo
