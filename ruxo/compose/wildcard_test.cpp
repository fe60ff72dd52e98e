/*
 * Tests WildcardMatch and SearchPattern with a table of cases, a search for a word inside a longer
 * word, and a long text against many stars. Each table row gives the text, the pattern, the exact
 * switch and the expected result. A failing row prints its text and pattern, so it can be found.
 */
#include "compose/wildcard.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

TEST(Wildcard, Matches) {
    struct Case {
        const char* text;
        const char* pattern;
        bool exact;
        bool match;
    } cases[] = {
        {"hello", "hello", true, true},
        {"hello", "HELLO", false, true},
        {"hello", "HELLO", true, false},
        {"hello", "h*o", false, true},
        {"hello", "*", false, true},
        {"hello", "h*", false, true},
        {"hello", "*lo", false, true},
        {"hello", "*l", false, false},  // the whole text must be consumed
        {"hello", "h?llo", false, true},
        {"hello", "hello?", false, false},  // "?" does not match the end
        {"hell", "hell*", false, true},     // "*" matches nothing too
        {"hello", "h**o", false, true},
        {"abcabd", "*abd", false, true},  // needs backtracking
        {"mississippi", "m*iss*ppi", false, true},
        {"mississippi", "m*iss*ppx", false, false},
        {"", "*", false, false},                 // empty text
        {"text", "", false, false},              // empty pattern
        {"\x8e\x84", "\x84\x84", false, false},  // no folding above 127
        {"Re: MEETING at noon\n", "*meeting*", false, true},
        {"Re: MEETINGS\n", "*eting*", false, true},
    };
    // EXPECT_EQ rather than ASSERT keeps the loop going, so every row is checked even after one
    // fails.
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.exact), c.match)
            << '"' << c.text << "\" ~ \"" << c.pattern << '"' << (c.exact ? " exact" : "");
    }
}

TEST(Wildcard, SearchPatternFindsWordInsideLongerWord) {
    EXPECT_EQ(SearchPattern("word"), "*word*");
    EXPECT_TRUE(WildcardMatch("A PASSWORDS LINE\n", SearchPattern("word"), false));
    // With exact set, letter case is no longer ignored, so the upper-case letters in "PASSWORDS"
    // no longer match the lower-case search word.
    EXPECT_FALSE(WildcardMatch("A PASSWORDS LINE\n", SearchPattern("word"), true));
    EXPECT_FALSE(WildcardMatch("nothing here\n", SearchPattern("word"), false));
}

TEST(Wildcard, LongTextWithManyStarsStaysFast) {
    // A backtracking matcher without a single backtrack point would take
    // exponential time here.
    const std::string text(5000, 'a');
    // The text has no final 'b', so every way of placing the stars fails. The test counts on the
    // matcher giving up in bounded time rather than trying each placement in turn.
    EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*a*a*a*a*b", false));
    // The same pattern must still succeed once the 'b' is there, so a matcher that just gave up
    // early would fail here.
    EXPECT_TRUE(WildcardMatch(text + "b", "*a*a*a*a*a*a*a*a*b", false));
}

}  // namespace
}  // namespace ruxo
