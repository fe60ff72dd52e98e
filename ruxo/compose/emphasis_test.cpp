#include "compose/emphasis.h"

#include <gtest/gtest.h>

#include <string>

namespace ruxo {
namespace {

// Writes the pieces back as text, styled runs as "<n:text>", so that a whole
// line's result reads at a glance.
std::string Show(std::string_view text) {
    std::string out;
    std::size_t expected = 0;
    for (const auto& p : ParseEmphasis(text)) {
        EXPECT_GT(p.length, 0u);
        EXPECT_LE(p.offset + p.length, text.size());
        EXPECT_GE(p.offset, expected) << "pieces overlap or go backwards";
        expected = p.offset + p.length;
        const std::string piece(text.substr(p.offset, p.length));
        if (p.emphasis == Emphasis::None) {
            out += piece;
        } else {
            out += "<" + std::to_string(static_cast<int>(p.emphasis)) + ":" + piece + ">";
        }
    }
    return out;
}

TEST(Emphasis, Rules) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"a *word* here ", "a <1:word> here "},
        {"*bold* ", "<1:bold> "},
        {"2*3*4 ", "2*3*4 "},    // a product stays as it is
        {"a ** b ", "a ** b "},  // two asterisks in a row
        {"**", "**"},
        {"*end.* ", "*end.* "},  // "." before the closing mark
        {"*(x)* ", "*(x)* "},    // "(" after the opening mark
        {"*x*) ", "*x*) "},      // ")" after the closing mark
        {"*x*/ ", "*x*/ "},
        {"a*b* ", "a*b* "},  // opening mark inside a word
        {"*unterminated ", "*unterminated "},
        {"*a* and *b* ", "<1:a> and <1:b> "},
        {"/italic/ ", "<2:italic> "},
        {"/italic/, and ", "<2:italic>, and "},
        {"/usr/local/bin ", "/usr/local/bin "},  // a path
        {"/usr/ ", "<2:usr> "},                  // closing "/" before a space
        {"1/2/ ", "1/2/ "},
        {"/2/ ", "/2/ "},  // digit after the opening mark
        {"see http://example.com/a/ now ", "see http://example.com/a/ now "},
        {"ftp://host/dir/ ", "ftp://host/dir/ "},
        {"https://x.org/p/ ", "https://x.org/p/ "},
        {"HTTPS://X.ORG/P/ ", "HTTPS://X.ORG/P/ "},
        {"ab://x/y/ ", "ab://x<2:y> "},  // a two-letter scheme is no URL
        {"_under_ ", "<3:under> "},
        {"snake_case_name ", "snake_case_name "},
        {"_under_; ", "<3:under>; "},
        {"/*both*/ ", "<4:both> "},
        {"/*both*/x", "<4:both>x"},  // "/*" opens italic whatever follows
        {"/*_all_*/ ", "<7:all> "},
        {"*_bu_* ", "<5:bu> "},
        {"/_iu_/ ", "<6:iu> "},
        {"/*/ ", "<2:*> "},  // too short for the double marks
        {"", ""},
        {"no marks at all", "no marks at all"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Show(c.text), c.shown) << '"' << c.text << '"';
    }
}

TEST(Emphasis, StyleBitsOfEveryFont) {
    struct Case {
        Emphasis e;
        bool bold, italic, underscore;
    } cases[] = {
        {Emphasis::None, false, false, false},
        {Emphasis::Bold, true, false, false},
        {Emphasis::Italic, false, true, false},
        {Emphasis::Underscore, false, false, true},
        {Emphasis::BoldItalic, true, true, false},
        {Emphasis::BoldUnderscore, true, false, true},
        {Emphasis::ItalicUnderscore, false, true, true},
        {Emphasis::BoldItalicUnderscore, true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBold(c.e), c.bold) << static_cast<int>(c.e);
        EXPECT_EQ(IsItalic(c.e), c.italic) << static_cast<int>(c.e);
        EXPECT_EQ(IsUnderscored(c.e), c.underscore) << static_cast<int>(c.e);
    }
}

}  // namespace
}  // namespace ruxo
