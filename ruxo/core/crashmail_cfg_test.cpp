// Tests of the crashmail configuration reader.
#include "core/crashmail_cfg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/area_load.h"
#include "testing/area_fixture.h"

namespace ruxo {
namespace {

class CrashmailCfgTest : public test::AreaModelTest {
protected:
    CrashmailLoad Load(const std::string& text) {
        const std::string path = Write("crashmail.prefs", text);
        CrashmailLoad load;
        const Status s = ParseCrashmailCfg(path, &load);
        EXPECT_TRUE(s.ok()) << s.message();
        return load;
    }
    static std::string Address(std::size_t aka) { return FormatNetAddress(*AkaAt(aka)); }
};

// One area line per case: the record it adds, or that it adds none.
struct AreaCase {
    const char* line;
    bool added;
    const char* tag;
    const char* path;
    std::uint8_t type;
    std::uint32_t kind;
    const char* description;
    const char* aka;
};

TEST_F(CrashmailCfgTest, AreaLinesTable) {
    const AreaCase cases[] = {
        {"AREA \"FIDO.TEST\" 2:240/5.1 JAM \"/srv/jam/fidotest\"", true, "FIDO.TEST",
         "/srv/jam/fidotest", TYPE_JAM | TYPE_ECHO, KIND_ECHO, "FIDO.TEST", "2:240/5.1"},
        {"area lower.tag 2:240/5.1 jam /srv/Jam/Lower", true, "LOWER.TAG", "/srv/Jam/Lower",
         TYPE_JAM | TYPE_ECHO, KIND_ECHO, "lower.tag", "2:240/5.1"},
        {"NETMAIL \"NETMAIL\" 2:240/5.1 MSG \"/srv/net mail\"", true, "NETMAIL", "/srv/net mail",
         TYPE_MSG, KIND_NET, "NETMAIL", "2:240/5.1"},
        {"NETMAIL NETJAM 2:240/5.1 JAM /srv/netjam", true, "NETJAM", "/srv/netjam", TYPE_JAM,
         KIND_NET, "NETJAM", "2:240/5.1"},
        {"AREA \"BAD\" 2:240/5.1 JAM /srv/bad", true, "BAD", "/srv/bad", TYPE_JAM, KIND_BAD, "BAD",
         "2:240/5.1"},
        {"BADAREA BADMSG 2:240/5.1 MSG /srv/badmsg", true, "BADMSG", "/srv/badmsg", TYPE_MSG,
         KIND_BAD, "BADMSG", "2:240/5.1"},
        {"LOCALAREA \"My.Notes\" 2:240/5.1 JAM /srv/notes", true, "MY.NOTES", "/srv/notes",
         TYPE_JAM | TYPE_ECHO, KIND_LOCAL, "My.Notes", "2:240/5.1"},
        // The area's own address becomes an aka of the point.
        {"AREA OTHERNET 21:1/100.3@fsxnet JAM /srv/other", true, "OTHERNET", "/srv/other",
         TYPE_JAM | TYPE_ECHO, KIND_ECHO, "OTHERNET", "21:1/100.3"},
        {"\tAREA  TABBED\t2:240/5.1\tMSG\t/srv/tabbed ", true, "TABBED", "/srv/tabbed",
         TYPE_MSG | TYPE_ECHO, KIND_ECHO, "TABBED", "2:240/5.1"},
        // Not areas one can read.
        {"AREA \"PASS.THRU\" 2:240/5.1", false, "", "", 0, 0, "", ""},
        {"AREA \"DEFAULT_A\" 2:240/5.1 JAM \"/srv/%a\"", false, "", "", 0, 0, "", ""},
        {"AREA \"DEFAULT\" 2:240/5.1 JAM \"/srv/%l\"", false, "", "", 0, 0, "", ""},
        {"; AREA COMMENTED 2:240/5.1 JAM /srv/c", false, "", "", 0, 0, "", ""},
        {"EXPORT 2:240/1.0", false, "", "", 0, 0, "", ""},
    };
    for (const AreaCase& c : cases) {
        test::ResetAreaModel();
        AddAka("2:240/5.1");
        const CrashmailLoad load = Load(std::string(c.line) + "\n");
        EXPECT_TRUE(load.problems.empty()) << c.line << ": " << load.problems[0];
        ASSERT_EQ(AreaCount(), c.added ? 1u : 0u) << c.line;
        if (!c.added) continue;
        const AreaRecord& a = *AreaAt(0);
        EXPECT_STREQ(a.tag, c.tag) << c.line;
        EXPECT_STREQ(a.base_path, c.path) << c.line;
        EXPECT_EQ(a.type, c.type) << c.line;
        EXPECT_EQ(+a.flags, c.kind | CHARSET_IBMPC) << c.line;
        EXPECT_STREQ(a.description, c.description) << c.line;
        EXPECT_EQ(Address(a.aka_index), c.aka) << c.line;
    }
}

TEST_F(CrashmailCfgTest, WholeFileFillsAkasSysopAndAreasInOrder) {
    const CrashmailLoad load = Load(
        "; a point's prefs\n"
        "SYSOP \"Erika Muster\"\n"
        "LOGFILE \"/var/log/crashmail.log\"\n"
        "AKA 2:240/5.1\n"
        "DOMAIN \"FidoNet\"\n"
        "AKA 21:1/100.3\n"
        "NODE 2:240/1.0 \"\" \"\" PACKNETMAIL\n"
        "NETMAIL \"NETMAIL\" 2:240/5.1 MSG \"/fido/netmail\"\n"
        "AREA \"BAD\" 2:240/5.1 JAM \"/fido/bad\"\n"
        "AREA \"FIDO.RUXO\" 2:240/5.1 JAM \"/fido/ruxo\"\n"
        "EXPORT %2:240/1.0\n"
        "DESCRIPTION \"Ruxo/32 support\"\n"
        "GROUP A\n"
        "AREA \"NEW.AREA\" 2:240/5.1 JAM \"/fido/new\"\n"
        "UNCONFIRMED\n"
        "AREA \"FSX.GEN\" 21:1/100.3 JAM \"/fido/fsxgen\"\n");
    EXPECT_EQ(load.sysop, "Erika Muster");
    EXPECT_TRUE(load.problems.empty());
    ASSERT_EQ(AkaCount(), 2u);
    EXPECT_EQ(Address(0), "2:240/5.1");  // the first AKA is the main address
    EXPECT_EQ(Address(1), "21:1/100.3");
    // The unconfirmed area is left out, as the tosser ignores it.
    ASSERT_EQ(load.areas, 4);
    ASSERT_EQ(AreaCount(), 4u);
    const char* tags[] = {"NETMAIL", "BAD", "FIDO.RUXO", "FSX.GEN"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_STREQ(AreaAt(i)->tag, tags[i]);
    EXPECT_STREQ(AreaAt(2)->description, "Ruxo/32 support");
    EXPECT_EQ(+AreaAt(3)->aka_index, 1);
}

TEST_F(CrashmailCfgTest, BrokenLinesAreNamedAndSkippedTheRestIsRead) {
    struct Broken {
        std::string line;
        const char* why;  // part of the problem text
    };
    const Broken broken[] = {
        {"AREA \"SQ.AREA\" 2:240/5.1 SQUISH \"/fido/sq\"", "format \"SQUISH\" is not JAM or MSG"},
        {"AREA \"NOPATH\" 2:240/5.1 JAM", "names no path"},
        {"AREA \"OPEN 2:240/5.1 JAM /fido/open", "quote is not closed"},
        {"AREA \"BADADDR\" 240/5 JAM /fido/badaddr", "is not an address"},
        {"AREA \"BIGADDR\" 2:240/70000 JAM /fido/big", "is not an address"},
        {"NETMAIL", "needs a tag and an address"},
        {"AKA nonsense", "AKA needs an address"},
        {"AREA LONG 2:240/5.1 JAM /" + std::string(300, 'p'), "too long"},
    };
    for (const Broken& b : broken) {
        test::ResetAreaModel();
        const CrashmailLoad load = Load(std::string("AKA 2:240/5.1\n") + b.line +
                                        "\nAREA GOOD 2:240/5.1 JAM /fido/good\n");
        ASSERT_EQ(load.problems.size(), 1u) << b.line;
        EXPECT_NE(load.problems[0].find(Path("crashmail.prefs") + ", line 2: "), std::string::npos)
            << load.problems[0];
        EXPECT_NE(load.problems[0].find(b.why), std::string::npos) << load.problems[0];
        ASSERT_EQ(AreaCount(), 1u) << b.line;
        EXPECT_STREQ(AreaAt(0)->tag, "GOOD");
    }
}

TEST_F(CrashmailCfgTest, FilesThatCannotBeReadGiveAnErrorNamingThem) {
    std::filesystem::create_directories(Path("adir"));
    for (const std::string& path : {Path("missing.prefs"), Path("adir"), std::string()}) {
        CrashmailLoad load;
        const Status s = ParseCrashmailCfg(path, &load);
        EXPECT_FALSE(s.ok()) << path;
        EXPECT_EQ(s.message().rfind(path + ": ", 0), 0u) << s.message();
        EXPECT_EQ(AreaCount(), 0u);
    }
}

TEST_F(CrashmailCfgTest, SplitsQuotedWords) {
    struct Case {
        const char* line;
        bool ok;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"AREA \"A B\" x", true, {"AREA", "A B", "x"}},
        {"  \"\"  y\r", true, {"", "y"}},
        {"a\"b", true, {"a\"b"}},
        {"\"open", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(SplitCrashmailLine(c.line, &words), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(words, c.words) << c.line;
        }
    }
}

// The area load takes the crashmail file when the settings choose it: its
// problems join the skipped entries and its sysop becomes the user name.
TEST_F(CrashmailCfgTest, AreaLoadReadsTheChosenSource) {
    Write("Squish.Cfg", "Address 2:240/9\nEchoArea SQUISH.ONLY " + Path("sq") + " -$\n");
    g_settings.squishCfgPath = Path("Squish.Cfg");
    Write("cm.prefs", "SYSOP \"Erika Muster\"\nAKA 2:240/5.1\nAREA \"JAM.ECHO\" 2:240/5.1 JAM " +
                          Path("jam") + "\nAREA X 2:240/5.1 HUDSON /x\n");
    g_settings.crashmailPath = Path("cm.prefs");
    g_settings.areaSource = static_cast<int>(AreaSource::Crashmail);
    LoadAreaConfig();
    ASSERT_EQ(AreaCount(), 1u);
    EXPECT_STREQ(AreaAt(0)->tag, "JAM.ECHO");
    EXPECT_EQ(AreaAt(0)->type, TYPE_JAM | TYPE_ECHO);
    ASSERT_EQ(ParseContext().skipped.size(), 1u);
    EXPECT_NE(ParseContext().skipped[0].find("line 4"), std::string::npos);
    ASSERT_EQ(g_settings.userNameCount, 1);
    EXPECT_STREQ(g_settings.userNames[0].name, "Erika Muster");

    test::ResetAreaModel();
    g_settings.crashmailPath = Path("gone.prefs");
    LoadAreaConfig();
    EXPECT_EQ(AreaCount(), 0u);
    ASSERT_EQ(ParseContext().skipped.size(), 1u);
    EXPECT_NE(ParseContext().skipped[0].find("gone.prefs"), std::string::npos);

    test::ResetAreaModel();
    g_settings.areaSource = static_cast<int>(AreaSource::SquishCfg);
    LoadAreaConfig();
    ASSERT_EQ(AreaCount(), 1u);
    EXPECT_STREQ(AreaAt(0)->tag, "SQUISH.ONLY");
}

}  // namespace
}  // namespace ruxo
