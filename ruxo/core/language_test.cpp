#include "core/language.h"
#include "testing/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace ruxo {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class LanguageDir : public ::testing::Test {
protected:
    void Write(const std::string& content) {
        std::ofstream(dir_ / "ruxo.lng", std::ios::binary) << content;
    }
    ScratchDir scratch_{"ruxo-lang"};
    const fs::path dir_ = scratch_.Path();
};

TEST(Language, FixtureLoads) {
    const LanguageLoad load = LoadLanguage(RUXO_TEST_DATA "/language");
    ASSERT_TRUE(load.ok()) << load.status().message();
    ASSERT_TRUE(load.value());
    const LanguageResources& r = *load.value();
    EXPECT_EQ(LanguageString(r, 1001), "2.6");
    EXPECT_EQ(LanguageString(r, 1002), "Testish");
    EXPECT_EQ(LanguageString(r, 1004), "No areas are configured in %s.");
    EXPECT_EQ(LanguageString(r, 1061), "Squish.Cfg not found.\nSet its path in the settings.");
    EXPECT_EQ(LanguageString(r, 1146), "  Fix it now?  ");  // quotes keep the blanks
    EXPECT_EQ(LanguageString(r, 4711), "");

    const auto* bar = LanguageMenu(r, 2434);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->size(), 2u);
    EXPECT_EQ((*bar)[0].kind, MenuEntry::Kind::Popup);
    EXPECT_EQ((*bar)[0].text, "&File");
    ASSERT_EQ((*bar)[0].children.size(), 1u);
    EXPECT_EQ((*bar)[0].children[0].id, 2012);
    EXPECT_EQ((*bar)[0].children[0].text, "E&xit\tF3");
    const auto& message = (*bar)[1].children;
    ASSERT_EQ(message.size(), 5u);
    EXPECT_EQ(message[2].kind, MenuEntry::Kind::Separator);
    EXPECT_EQ(message[3].kind, MenuEntry::Kind::Popup);
    EXPECT_EQ(message[3].id, 2038);
    ASSERT_EQ(message[3].children.size(), 2u);
    EXPECT_EQ(message[3].children[1].id, 2037);
    EXPECT_EQ(message[4].id, 2506);
    ASSERT_NE(LanguageMenu(r, 2232), nullptr);
    EXPECT_EQ(LanguageMenu(r, 2232)->size(), 2u);
    EXPECT_EQ(LanguageMenu(r, 2233), nullptr);

    const auto* dialog = LanguageDialog(r, 2501);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->at(0), "Header information");
    EXPECT_EQ(dialog->at(2713), "&Control information");
    EXPECT_EQ(LanguageDialog(r, 2245), nullptr);
}

TEST_F(LanguageDir, MissingFile) {
    const LanguageLoad load = LoadLanguage(dir_.string());
    EXPECT_FALSE(load.ok());
    EXPECT_EQ(load.status().message(),
              "Can't find ruxo.lng! Rename <language>.lng to ruxo.lng before running Ruxo/32...");
}

TEST_F(LanguageDir, VersionMustBeExactly26) {
    struct Case {
        const char* strings;
        const char* message;  // null: accepted
    } cases[] = {
        {"1001 = 2.6\n1002 = Deutsch\n", nullptr},
        {"1001 = 2.60\n1002 = Deutsch\n",
         "Outdated ruxo.lng! (expected '2.6', found '2.60', Deutsch) Exiting..."},
        {"1001 = 2.5\n1002 = Deutsch\n",
         "Outdated ruxo.lng! (expected '2.6', found '2.5', Deutsch) Exiting..."},
        {"1001 = \" 2.6\"\n", "Outdated ruxo.lng! (expected '2.6', found ' 2.6', ) Exiting..."},
        {"1002 = Deutsch\n", "Outdated ruxo.lng! (expected '2.6', found '', Deutsch) Exiting..."},
        {"1001 = 2.5\n1002 = A language with a very long name\n",
         "Outdated ruxo.lng! (expected '2.6', found '2.5', A language with a v) Exiting..."},
    };
    for (const auto& c : cases) {
        Write(std::string("[strings]\n") + c.strings);
        const LanguageLoad load = LoadLanguage(dir_.string() + "/");
        if (c.message == nullptr) {
            ASSERT_TRUE(load.ok()) << load.status().message();
            EXPECT_TRUE(load.value());
        } else {
            EXPECT_FALSE(load.ok()) << c.strings;
            EXPECT_EQ(load.status().message(), c.message);
        }
    }
}

TEST(Language, DamagedFilesAreRefusedWithTheLine) {
    struct Case {
        const char* content;
        const char* error;
    } cases[] = {
        {"1001 = 2.6\n", "line 1: entry before the first section"},
        {"[strings]\n1001 2.6\n", "line 2: expected \"id = text\""},
        {"[strings]\nabc = x\n", "line 2: id must be a number 0-65535"},
        {"[strings]\n65536 = x\n", "line 2: id must be a number 0-65535"},
        {"[strings]\n7 = a\n7 = b\n", "line 3: id 7 given twice"},
        {"[strings]\n7 = \"open\n", "line 2: missing closing quote"},
        {"[strings]\n7 = \"a\" b\n", "line 2: text after the closing quote"},
        {"[strings]\n7 = \"\\q\"\n", "line 2: unknown escape \\q"},
        {"[strings\n", "line 1: section header without \"]\""},
        {"[colours]\n", "line 1: unknown section [colours]"},
        {"[menu]\n", "line 1: section needs an id 0-65535"},
        {"[menu 1]\npopup = &A\n2 = b\n", "line 4: popup without \"end\" in menu 1"},
        {"[menu 1]\npopup = &A\n[strings]\n", "line 3: popup without \"end\" in menu 1"},
        {"[menu 1]\nend\n", "line 2: \"end\" without a popup"},
        {"[menu 1]\npopupx = a\n", "line 2: popup id must be a number 0-65535"},
        {"[menu 1]\n[menu 1]\n", "line 2: menu given twice"},
        {"[dialog 5]\n1 = a\n[dialog 5]\n", "line 3: dialog given twice"},
    };
    for (const auto& c : cases) {
        LanguageResources r;
        const Status parsed = ParseLanguage(c.content, r);
        EXPECT_FALSE(parsed) << c.content;
        EXPECT_EQ(parsed.message(), c.error) << c.content;
    }
    LanguageResources r;
    const Status parsed = ParseLanguage(std::string("[strings]\n1 = a\0b\n", 18), r);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(parsed.message(), "line 2: NUL byte; not a text file");
}

TEST(Language, LineEndsBlanksAndComments) {
    LanguageResources r;
    const Status parsed = ParseLanguage(
        "\xEF\xBB\xBF; comment\r\n# another\r\n\r\n  [strings]  \r\n"
        " 1 =  spaced text  \r\n2=\r\n3 = a ; b\r\n4 = C:\\SQUISH\\n",
        r);
    ASSERT_TRUE(parsed) << parsed.message();
    EXPECT_EQ(LanguageString(r, 1), "spaced text");
    EXPECT_EQ(LanguageString(r, 2), "");
    EXPECT_EQ(LanguageString(r, 3), "a ; b");
    EXPECT_EQ(LanguageString(r, 4), "C:\\SQUISH\\n");  // unquoted values stay as written
    EXPECT_TRUE(ParseLanguage("", r));
    EXPECT_TRUE(r.strings.empty());
}

TEST_F(LanguageDir, DamagedFileEndsTheProgramWithAClearMessage) {
    Write("[strings]\n1001 = 2.6\n[menu 2434]\npopup = &File\n");
    const LanguageLoad load = LoadLanguage(dir_.string());
    EXPECT_FALSE(load.ok());
    EXPECT_EQ(load.status().message(),
              "Damaged ruxo.lng! (line 5: popup without \"end\" in menu 2434) Exiting...");
}

TEST_F(LanguageDir, OversizedFileIsRefused) {
    Write("[strings]\n1001 = 2.6\n; " + std::string(kLanguageFileLimit, 'x') + "\n");
    const LanguageLoad load = LoadLanguage(dir_.string());
    EXPECT_FALSE(load.ok());
    EXPECT_EQ(load.status().message(), "Damaged ruxo.lng! (larger than 4 MB) Exiting...");
}

TEST(Language, ProgramLanguage) {
    SetProgramLanguage(nullptr);
    EXPECT_EQ(ProgramString(1001), "");
    const LanguageLoad load = LoadLanguage(RUXO_TEST_DATA "/language");
    ASSERT_TRUE(load.ok());
    SetProgramLanguage(load.value());
    EXPECT_EQ(ProgramString(1001), "2.6");
    EXPECT_EQ(ProgramString(1002), "Testish");
    EXPECT_EQ(ProgramLanguage(), load.value());
    SetProgramLanguage(nullptr);
}

}  // namespace
}  // namespace ruxo
