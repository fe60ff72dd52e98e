/*
 * Checks key lookup in each table, including letter case and an unknown table id, and checks that
 * no table lists a key twice. The second test looks up every entry's own key. Because lookup
 * returns the first match, a repeated key with a different command shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/accelerators.h"

namespace ruxo {
namespace {

TEST(Accelerators, TablesAndCaseOfLetters) {
    struct Case {
        int table;
        const char* key;
        int command;
    } cases[] = {
        {1503, "ctrl+f", 2545}, {1503, "Shift+F", 2546}, {1503, "Ctrl+Shift+F", 3110},
        {1503, "1", 2048},      {1503, "9", 2056},       {1503, "Right", 2265},
        {1503, "Ctrl+J", 3850}, {1503, "Space", 2470},   {1503, "F2", 0},
        {1505, "Ctrl+0", 2069}, {1505, "Esc", 2281},     {1505, "Ctrl+I", 2018},
        {1503, "Ctrl+I", 2506}, {1500, "Del", 2110},     {1503, "Del", 2041},
        {1500, "Ctrl+*", 4119}, {1234, "F3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccelCommand(c.table, c.key), c.command) << c.table << " " << c.key;
}

TEST(Accelerators, NoKeyTwiceInATable) {
    for (int t : {1500, 1503, 1505}) {
        const auto& tab = AccelTable(t);
        // An empty table would pass the loop without checking anything, so each of the three ids
        // must give entries.
        ASSERT_FALSE(tab.empty());
        for (size_t i = 0; i < tab.size(); ++i)
            EXPECT_EQ(AccelCommand(t, tab[i].key), CommandId(tab[i].command))
                << t << " " << tab[i].key;
    }
}

}  // namespace
}  // namespace ruxo
