// The English language file shipped with the program: it parses, carries the
// version the program requires, and holds every text the program asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "core/accelerators.h"
#include "core/language.h"
#include "lists/area_list_logic.h"

namespace ruxo {
namespace {

LanguageResources LoadEnglish() {
    std::ifstream in(RUXO_SOURCE_DIR "/lang/ruxo-en.lng", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    LanguageResources res;
    const Status parsed = ParseLanguage(ss.str(), res);
    EXPECT_TRUE(parsed) << parsed.message();
    return res;
}

std::set<int> MenuIds(const std::vector<MenuEntry>& entries) {
    std::set<int> ids;
    std::function<void(const std::vector<MenuEntry>&)> walk =
        [&](const std::vector<MenuEntry>& es) {
            for (const MenuEntry& e : es) {
                if (e.kind == MenuEntry::Kind::Item) ids.insert(e.id);
                if (e.kind == MenuEntry::Kind::Popup) {
                    if (e.id) ids.insert(e.id);
                    walk(e.children);
                }
            }
        };
    walk(entries);
    return ids;
}

TEST(EnglishLanguage, VersionAndStartupStrings) {
    LanguageResources res = LoadEnglish();
    EXPECT_EQ(LanguageString(res, 1001), "2.6");
    EXPECT_EQ(LanguageString(res, 1002), "English");
    for (int id : {1004, 1005, 1006, 1009, 1010, 1017, 1052, 1061, 1062, 1119, 1123, 1145,
                   1146, 1151, 1152, 1153, 1154, 1170, 1171, 1172, 1173, 1174, 2042, 2045})
        EXPECT_FALSE(LanguageString(res, static_cast<std::uint16_t>(id)).empty()) << id;
    // The area name goes into the one "%s" of 1119.
    EXPECT_NE(LanguageString(res, 1119).find("%s"), std::string::npos);
}

TEST(EnglishLanguage, AreaListColumnTitlesNameTheirColumns) {
    LanguageResources res = LoadEnglish();
    // The area list takes its column titles by these ids, in column order.
    struct Column {
        AreaColumn column;
        const char* title;
    } columns[] = {
        {AreaColumn::Tag, "Area"},
        {AreaColumn::Description, "Description"},
        {AreaColumn::Unread, "Unread"},
        {AreaColumn::Total, "Total"},
    };
    std::set<std::string> seen;
    for (const Column& c : columns) {
        const int id = kAreaColumnTitleIds[static_cast<int>(c.column)];
        const std::string title = LanguageString(res, static_cast<std::uint16_t>(id));
        EXPECT_EQ(title, c.title) << id;
        EXPECT_TRUE(seen.insert(title).second) << "title used twice: " << title;
    }
}

TEST(EnglishLanguage, MenusHoldEveryReadingCommand) {
    LanguageResources res = LoadEnglish();
    const auto* bar = LanguageMenu(res, 2434);
    ASSERT_NE(bar, nullptr);
    std::set<int> ids = MenuIds(*bar);
    // Every command of the reading accelerators that is a menu command, and
    // the conditional cascades.
    for (int id : {2005, 2012, 2015, 2024, 2025, 2026, 2028, 2029, 2036, 2037, 2038,
                   2039, 2040, 2041, 2043, 2044, 2261, 2262, 2263, 2264, 2265, 2266,
                   2506, 2507, 2508, 2509, 2545, 2546, 3100, 3110, 3610, 3850})
        EXPECT_TRUE(ids.count(id)) << id;
    ASSERT_NE(LanguageMenu(res, 2232), nullptr);
    ASSERT_NE(LanguageMenu(res, 2233), nullptr);
    EXPECT_TRUE(MenuIds(*LanguageMenu(res, 2232)).count(2015));
}

TEST(EnglishLanguage, DialogLabels) {
    LanguageResources res = LoadEnglish();
    const auto* form = LanguageDialog(res, 2245);
    ASSERT_NE(form, nullptr);
    for (int id :
         {2258, 2251, 2257, 2252, 2255, 2256, 2254, 2253, 2269, 2261, 2262, 2263, 2264, 2265, 2266})
        EXPECT_TRUE(form->count(static_cast<std::uint16_t>(id))) << id;
    // The sent box's label before any message is shown (the form's
    // attribute rule gives "Sent" for a message without those bits).
    auto sent = form->find(2257);
    ASSERT_NE(sent, form->end());
    EXPECT_EQ(sent->second, "Sent");
    const auto* info = LanguageDialog(res, 2501);
    ASSERT_NE(info, nullptr);
    for (int id : {0, 2711, 2712, 2713}) EXPECT_TRUE(info->count(static_cast<std::uint16_t>(id)));
}

// The Rexx windows read their texts from the file; the English file gives
// the texts the code falls back to.
TEST(EnglishLanguage, RexxWindowTexts) {
    const LanguageResources res = LoadEnglish();
    const struct {
        int dialog, control;
        const char* text;
    } labels[] = {
        {2904, 0, "Rexx console"},
        {2904, 2902, "Stop"},
        {3960, 2, "Close"},
        {2903, 0, "Edit Rexx script"},
        {2903, 2699, "Add Rexx script"},
        {2903, 2905, "Script file"},
        {2903, 2906, "Browse..."},
        {2903, 2907, "Trigger"},
        {2903, 2908, "Description"},
        {2910, 0, "Rexx scripts"},
        {2910, 2905, "Script file"},
        {2910, 2907, "Trigger"},
        {2910, 2908, "Description"},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(std::to_string(l.dialog) + "." + std::to_string(l.control));
        const auto* d = LanguageDialog(res, static_cast<std::uint16_t>(l.dialog));
        ASSERT_NE(d, nullptr);
        auto it = d->find(static_cast<std::uint16_t>(l.control));
        ASSERT_NE(it, d->end());
        EXPECT_EQ(it->second, l.text);
    }
    const struct {
        int menu, item;
        const char* text;
    } items[] = {
        {2780, 2780, "&Rexx"},         {2780, 2910, "Script &settings..."},
        {2780, 2904, "Rexx &console"}, {2697, 2698, "Delete"},
        {2697, 2699, "Add"},           {2697, 2700, "Edit"},
    };
    for (const auto& i : items) {
        SCOPED_TRACE(std::to_string(i.menu) + "." + std::to_string(i.item));
        const auto* m = LanguageMenu(res, static_cast<std::uint16_t>(i.menu));
        ASSERT_NE(m, nullptr);
        const MenuEntry* found = nullptr;
        for (const MenuEntry& e : *m)
            if (e.kind == MenuEntry::Kind::Item && e.id == i.item) found = &e;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text, i.text);
    }
}

// Every text the windows ask for by a literal id is in the file, so no window
// falls back to the English built into the code.
TEST(EnglishLanguage, HoldsEveryStringTheWindowsAskFor) {
    const LanguageResources res = LoadEnglish();
    const std::regex call(R"(LangString\(\s*(\d+)\s*,)");
    int calls = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(RUXO_SOURCE_DIR "/ruxo")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp" ||
            name.find("_test.cpp") != std::string::npos)
            continue;
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            ++calls;
            const int id = std::stoi((*it)[1].str());
            EXPECT_TRUE(res.strings.count(static_cast<std::uint16_t>(id)))
                << "string " << id << " asked for in " << entry.path().string();
        }
    }
    EXPECT_GT(calls, 0);  // the scan found the windows' calls
}

}  // namespace
}  // namespace ruxo
