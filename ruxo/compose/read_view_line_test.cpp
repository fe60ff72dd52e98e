/*
 * Checks read-view line layout against tables of cases: tab and line-end expansion in the display
 * text, the colour each line kind gets with decode view on and off, which lines get emphasis, and
 * that a bold word's piece leaves out its asterisks. Each failing case prints its input text.
 */
#include "compose/read_view_line.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

TEST(ReadViewLine, DisplayTextExpandsTabsAndLineEnds) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"\tx", "        x"},                  // tab in column 1: eight spaces
        {"ab\tc", "ab      c"},                // third letter in column 9
        {"abcdefg\tx", "abcdefg x"},           // tab in column 8: one space
        {"abcdefgh\tx", "abcdefgh        x"},  // tab in column 9: to column 17
        {"\t\tx", "                x"},
        {"line\n", "line "},
        {"\n", " "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayText(c.text), c.shown) << '"' << c.text << '"';
    }
}

TEST(ReadViewLine, ColourByKind) {
    struct Case {
        const char* text;
        bool quote, decode;
        LineColour colour;
    } cases[] = {
        {"MK> hi\n", true, false, LineColour::Quote},
        {"\x01PATH: 2/3\n", false, false, LineColour::Path},
        {"\x01"
         "CNGU: 2/3\n",
         false, true, LineColour::Path},
        {"\x01"
         "CNGU: 2/3\n",
         false, false, LineColour::Kludge},
        {"\x01MSGID: 1:2/3 4\n", false, false, LineColour::Kludge},
        {"SEEN-BY: 2/3\n", false, false, LineColour::SeenBy},
        {"FRRA-OL: 2/3\n", false, true, LineColour::SeenBy},
        {"FRRA-OL: 2/3\n", false, false, LineColour::Normal},
        {"Hello\n", false, false, LineColour::Normal},
        {"\x01PATH: 2/3\n", true, false, LineColour::Quote},  // the quote flag wins
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColourOfLine(c.text, c.quote, c.decode), c.colour) << '"' << c.text << '"';
    }
}

TEST(ReadViewLine, EmphasisOnlyWhereAllowed) {
    struct Case {
        const char* text;
        bool plain_view;
        // Three pieces means emphasis was parsed: the text before the bold word, the word, and the
        // text after it.
        std::size_t pieces;  // 1 = drawn plain
    } cases[] = {
        {"a *bold* word\n", false, 3},       {"a *bold* word\n", true, 1},
        {"--- *tear* line\n", false, 1},     {" * Origin: *my* bbs (2:3/4)\n", false, 1},
        {"\x01PID: *x* \n", false, 1},       {"SEEN-BY: *x* \n", false, 1},
        {"MK> a *quoted* word\n", false, 3},
    };
    for (const auto& c : cases) {
        TextLine line;
        line.text = c.text;
        // The quote flag is set by hand from the "MK>" prefix, since a bare TextLine's flag is not
        // derived from its text.
        line.quote = line.text.starts_with("MK>");
        const ReadViewLine out = LayOutReadViewLine(line, false, c.plain_view);
        EXPECT_EQ(out.pieces.size(), c.pieces) << '"' << c.text << '"';
        // Emphasis never changes the display text, only how it is split into pieces.
        EXPECT_EQ(out.text, DisplayText(c.text));
    }
    // A default TextLine has empty text, which yields no pieces with plain view either on or off.
    TextLine empty;
    EXPECT_TRUE(LayOutReadViewLine(empty, false, false).pieces.empty());
    EXPECT_TRUE(LayOutReadViewLine(empty, false, true).pieces.empty());
}

TEST(ReadViewLine, BoldWordDrawsWithoutItsMarks) {
    TextLine line;
    line.text = "see *this* now\n";
    const ReadViewLine out = LayOutReadViewLine(line, false, false);
    ASSERT_EQ(out.pieces.size(), 3u);
    EXPECT_EQ(out.text.substr(out.pieces[1].offset, out.pieces[1].length), "this");
    EXPECT_EQ(out.pieces[1].emphasis, Emphasis::Bold);
    // The last piece ends in a space because the line's "\n" became a space in the display text.
    EXPECT_EQ(out.text.substr(out.pieces[2].offset, out.pieces[2].length), " now ");
}

}  // namespace
}  // namespace ruxo
