/*
 * Tests the line layout of an open message: fitting text into a pixel width, splitting and
 * rejoining quote lines, wrapping for display, the visible-line index, line flags and rendering
 * back to text. Helpers fill a message with flagged lines and read the texts back, checking the
 * list links on every read. Uniform width tables make a pixel width map onto a character count.
 * The wrapping tests compare against fixed expected lines, or against a plain loop over FitLine,
 * SplitLine and JoinQuoted that serves as the oracle for the one-pass LayOutForDisplay on
 * hand-made and random messages.
 */
#include "compose/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/charset.h"
#include "access/quote_line.h"

namespace ruxo {
namespace {

using Lines = std::vector<std::string>;

// Sets each new line's flags with decode view off, so split, join and wrap see quote, kludge,
// SEEN-BY and PATH lines as a show would after classifying.
void Fill(OpenMessage& m, const Lines& lines) {
    for (const auto& text : lines) SetLineFlags(*AppendLine(m, text), false);
}

// Each line's previous pointer must name the line walked before it, and last_line must be the
// final line. Every test that reads texts therefore also checks the links that splitting, joining,
// inserting and deleting rewrite.
Lines Texts(const OpenMessage& m) {
    Lines out;
    const TextLine* prev = nullptr;
    for (const TextLine* l = m.first_line; l != nullptr; l = l->next) {
        EXPECT_EQ(l->previous, prev) << "broken back link";
        prev = l;
        out.push_back(l->text);
    }
    EXPECT_EQ(m.last_line, prev) << "last line not at the end";
    return out;
}

// Every character 10 pixels wide: `chars` characters fit into 10*chars+5.
WidthTable Uniform(int w = 10) {
    WidthTable t{};
    t.fill(w);
    return t;
}
// The extra 5 pixels let `chars` characters fit and keep one more out. WidthFor(4) is 45: four
// characters sum to 40, below 45, while five reach 50.
int WidthFor(int chars) { return 10 * chars + 5; }

// Each word is five letters, so the result is 6*count-1 characters long; Words(34) gives 203. The
// digit repeats every ten words because it is i % 10.
std::string Words(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s += ' ';
        s += "w" + std::to_string(i % 10) + "xyz";  // five letters per word
    }
    return s;
}

// Lines keep their own "\n", so two equal joins mean a wrap added, dropped or reordered no
// character.
std::string Join(const Lines& lines) {
    std::string s;
    for (const auto& l : lines) s += l;
    return s;
}

TEST(TextLayout, Fit) {
    WidthTable t = Uniform();
    // A 40-pixel 'W' lets one character alone equal a width of 40, the case where FitLine returns
    // 0.
    t[static_cast<unsigned char>('W')] = 40;
    // Worked cases: at WidthFor(9), which is 95, the tab counts 80 and "a" brings the sum to 90,
    // but "b" would reach 100, so 2 fit. At a width of 40, "abcd" fits only 3, because four
    // characters sum to exactly 40 and the sum must stay below.
    struct Case {
        const char* text;
        int width;
        std::size_t fit;
    } cases[] = {
        {"abcdef", WidthFor(4), 4},
        {"abcd\n", WidthFor(4), 5},  // the line end costs nothing
        {"abcd", 40, 3},             // the sum must stay below the width
        {"abcd", 41, 4},
        {"\tab", WidthFor(10), 3},  // a tab is eight spaces
        {"\tab", WidthFor(9), 2},
        {"\tab", WidthFor(8), 1},
        {"Wabc", 40, 0},  // first character alone as wide as the view
        {"aW", 45, 1},
        {"", 100, 0},
        {"abc", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitLine(c.text, t, c.width), c.fit) << '"' << c.text << "\" in " << c.width;
    }
}

TEST(TextLayout, Split) {
    // Each case splits the first of two lines at byte p. A one-element result means SplitLine must
    // return null and leave the text as it was. For "hello world again\n" at 13, the last blank
    // before p is at 11, so the cut falls after it and the blank stays on the first piece.
    struct Case {
        const char* text;
        std::size_t p;
        Lines result;  // one element: not split
    } cases[] = {
        {"hello world again\n", 13, {"hello world ", "again\n"}},  // back to the blank
        {"hello world again\n", 11, {"hello world ", "again\n"}},  // at the blank itself
        {"abcdefghij\n", 4, {"abcd", "efghij\n"}},                 // no blank: exactly at p
        {"abcdef", 5, {"abcde", "f"}},                             // last line, no line end
        {" abcdef\n", 3, {" ", "abcdef\n"}},                       // blank at the very start
        {"MK> one two three\n", 13, {"MK> one two\n", "MK> three\n"}},
        {"MK> one two three\n", 11, {"MK> one two\n", "MK> three\n"}},
        {"MK>onetwo three\n",
         10,
         {"MK>onetwo\n", "MK> three\n"}},  // remainder keeps the blank it found
        {"MK> abcdefghijk\n", 8, {"MK> abcd\n", "MK> efghijk\n"}},  // long word, prefix repeated
        {"MK>abcdefghijk\n", 8, {"MK>abcde\n", "MK>fghijk\n"}},     // no blank after the prefix
        {"MK> abcdefghijk\n", 4, {"MK> abcdefghijk\n"}},            // prefix alone too wide
        {"MK> abcdefghijk\n", 2, {"MK> abcdefghijk\n"}},
        {"short\n", 6, {"short\n"}},  // not longer than p
        {"short\n", 5, {"short\n"}},  // line end at p
        {"short\n", 4, {"short\n"}},  // line end at p+1
        {"\x01MSGID: 1:2/3 12345678\n", 5, {"\x01MSGID: 1:2/3 12345678\n"}},
        {"SEEN-BY: 1/2 3 4 5 6 7\n", 5, {"SEEN-BY: 1/2 3 4 5 6 7\n"}},
        {"\x01PATH: 1/2 3 4 5 6 7\n", 5, {"\x01PATH: 1/2 3 4 5 6 7\n"}},
    };
    // The "next\n" line after each case checks that the new piece is linked in between and that
    // nothing after it moves. For quote lines, the first piece is closed with its own "\n" and the
    // remainder gets the prefix again. "MK> one two three\n" at 13 thus becomes "MK> one two\n"
    // and "MK> three\n".
    for (const auto& c : cases) {
        OpenMessage m;
        Fill(m, {c.text, "next\n"});
        TextLine* added = SplitLine(m, m.first_line, c.p);
        Lines expected = c.result;
        expected.push_back("next\n");
        EXPECT_EQ(Texts(m), expected) << '"' << c.text << "\" at " << c.p;
        // A split happened exactly when two pieces are expected. When it did, the new line sits
        // right after the first and carries the same quote flag.
        EXPECT_EQ(added != nullptr, c.result.size() == 2) << '"' << c.text << '"';
        if (added != nullptr) {
            EXPECT_EQ(added, m.first_line->next);
            EXPECT_EQ(added->quote, m.first_line->quote) << "flags taken over";
        }
    }
}

TEST(TextLayout, JoinQuotedParagraph) {
    // Three short lines with one prefix become one line, split at the width.
    OpenMessage m;
    // The lowercase "mk> " line is joined as well. Joining stops before "MK>\n", so the returned
    // line is that one, which follows the joined line.
    Fill(m, {"MK> one two\n", "MK> three four\n", "mk> five\n", "MK>\n", "MK> after\n"});
    TextLine* after = JoinQuoted(m, m.first_line, 100);
    EXPECT_EQ(Texts(m), (Lines{"MK> one two three four five\n", "MK>\n", "MK> after\n"}));
    EXPECT_EQ(after, m.first_line->next);

    OpenMessage n;
    Fill(n, {"MK> one two\n", "MK> three four\n", "MK> five\n", "plain\n"});
    // The joined text "MK> one two three four five\n" is longer than 16. The last blank before
    // position 16 is at 11, so the first piece is "MK> one two\n" and the remainder gets "MK> "
    // back.
    JoinQuoted(n, n.first_line, 16);
    EXPECT_EQ(Texts(n), (Lines{"MK> one two\n", "MK> three four five\n", "plain\n"}));

    // Other prefixes and trailing blanks.
    OpenMessage o;
    // The trailing blanks of "MK> end   " are dropped, leaving one blank before "start".
    // "MK>nospace" is not joined, and neither is the "PB> " line.
    Fill(o, {"MK> end   \n", "MK> start\n", "MK>nospace\n", "PB> other\n"});
    JoinQuoted(o, o.first_line, 100);
    EXPECT_EQ(Texts(o), (Lines{"MK> end start\n", "MK>nospace\n", "PB> other\n"}));

    // Not a quote line: nothing happens.
    OpenMessage q;
    Fill(q, {"plain\n", "plain\n"});
    // JoinQuoted leaves a plain first line alone and returns the line after it.
    EXPECT_EQ(JoinQuoted(q, q.first_line, 2), q.first_line->next);
    EXPECT_EQ(Texts(q), (Lines{"plain\n", "plain\n"}));
}

TEST(TextLayout, WrapKeepsQuotePrefixOnEveryLine) {
    for (const bool reflow : {false, true}) {
        OpenMessage m;
        // 4 prefix bytes plus 203 characters at a width of 40 characters give at least six pieces,
        // with or without reflow.
        const std::string body = Words(34);  // 203 characters
        Fill(m, {"MK> " + body + "\n", "Plain reply.\n"});
        WrapForDisplay(m, Uniform(), WidthFor(40), reflow);
        const Lines lines = Texts(m);
        ASSERT_GE(lines.size(), 6u) << reflow;
        std::string words;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].starts_with("MK> ")) << lines[i];
            // At most 41 bytes: the 40 characters that fit into WidthFor(40), which is 405 pixels,
            // plus the "\n" each quote piece gets.
            EXPECT_LE(lines[i].size(), 41u) << lines[i];
            EXPECT_TRUE(lines[i].ends_with("\n"));
            // Strips the "MK> " prefix and the closing "\n". Gluing the pieces back with single
            // blanks must give the body again, so no word is lost, doubled or moved.
            words += lines[i].substr(4, lines[i].size() - 5) + " ";
        }
        EXPECT_EQ(words, body + " ") << "words lost or reordered, reflow " << reflow;
        EXPECT_EQ(lines.back(), "Plain reply.\n");
    }
}

TEST(TextLayout, WrapWithReflowRejoinsTheParagraph) {
    OpenMessage m;
    // FitLine gives p=40. The first line is cut after the blank at 39. Its remainder "MK> w6xyz
    // w7xyz w8xyz w9xyz" is joined with both tail lines, which makes 45 characters. It is cut
    // again after the blank at 36, so "tail one" moves up and "MK> tail two\n" stays. The empty
    // line is no quote line and ends the paragraph.
    Fill(m, {"MK> " + Words(10) + "\n", "MK> tail one\n", "MK> tail two\n", "\n", "Bye\n"});
    WrapForDisplay(m, Uniform(), WidthFor(40), true);
    EXPECT_EQ(Texts(m),
              (Lines{"MK> w0xyz w1xyz w2xyz w3xyz w4xyz w5xyz\n",
                     "MK> w6xyz w7xyz w8xyz w9xyz tail one\n", "MK> tail two\n", "\n", "Bye\n"}));

    OpenMessage n;  // without reflow the short lines stay as they were
    Fill(n, {"MK> " + Words(10) + "\n", "MK> tail one\n", "MK> tail two\n"});
    WrapForDisplay(n, Uniform(), WidthFor(40), false);
    EXPECT_EQ(Texts(n),
              (Lines{"MK> w0xyz w1xyz w2xyz w3xyz w4xyz w5xyz\n", "MK> w6xyz w7xyz w8xyz w9xyz\n",
                     "MK> tail one\n", "MK> tail two\n"}));
}

// Wrapping plain text adds no line end, so the joined texts must match the original exactly. The
// 130-x line without blanks is cut at exactly 30 characters.
TEST(TextLayout, WrapOfPlainTextLosesNothing) {
    const Lines original = {Words(50) + "\n", std::string(130, 'x') + "\n", "short\n",
                            "\x01MSGID: " + std::string(100, '1') + "\n", "last line " + Words(20)};
    OpenMessage m;
    Fill(m, original);
    WrapForDisplay(m, Uniform(), WidthFor(30), true);
    const Lines lines = Texts(m);
    EXPECT_EQ(Join(lines), Join(original));
    for (const auto& l : lines) {
        // Every line but the kludge fits: at most 30 characters before its end.
        if (l.starts_with('\x01')) continue;
        EXPECT_LE(l.size() - (l.ends_with("\n") ? 1 : 0), 30u) << l;
    }
}

// A line of a megabyte is cut into pieces that each hold their own text only:
// the first one does not keep the whole line's buffer.
TEST(TextLayout, WrapOfAHugeLineKeepsNoHugeBuffer) {
    // About 1.2 million characters with no line end, followed by one more line.
    const Lines original = {Words(200000), "after\n"};
    OpenMessage m;
    Fill(m, original);
    WrapForDisplay(m, Uniform(), WidthFor(70), false);
    const Lines lines = Texts(m);
    EXPECT_EQ(Join(lines), Join(original));
    EXPECT_GT(lines.size(), 1000u);
    ASSERT_NE(m.first_line, nullptr);
    // WidthFor(70) is 705 pixels, so at most 70 characters fit. A plain piece gets no added "\n",
    // so the first piece holds at most those 70 bytes.
    EXPECT_LE(m.first_line->text.size(), 70u);
    EXPECT_LT(m.first_line->text.capacity(), 1024u);
}

// A monospaced font takes a shortcut when cutting long lines; it cuts
// exactly where measuring every character does. The second table differs
// only in a byte none of the lines holds, so it measures.
TEST(TextLayout, MonospacedShortcutCutsWhereMeasuringDoes) {
    WidthTable measured = Uniform();
    // The changed entry is 0xFF, which no test line holds, so both tables measure every line
    // alike. Only the uniform table is recognized as monospaced.
    measured[0xFF] = 11;
    const Lines original = {
        std::string(30, 'x') + "\n",                    // exactly the width
        std::string(30, 'x') + "y\n",                   // one more
        std::string(29, 'x') + " " + Words(12) + "\n",  // blank at the edge
        "tab\tin" + std::string(40, 'z') + "\n",        // a tab before the cut
        std::string(45, 'q') + "\t" + Words(3) + "\n",  // a tab after the cut
        Words(40),                                      // no line end
        "\n",
        std::string(31, 'w') + "\n\n",
    };
    // At one character per line every piece holds a single character. At 7 and 30, the cuts fall
    // at blanks, tabs and line ends placed near the edge.
    for (const int chars : {1, 7, 30}) {
        OpenMessage fast, slow;
        Fill(fast, original);
        Fill(slow, original);
        WrapForDisplay(fast, Uniform(), WidthFor(chars), false);
        WrapForDisplay(slow, measured, WidthFor(chars), false);
        EXPECT_EQ(Texts(fast), Texts(slow)) << chars;
        EXPECT_EQ(Join(Texts(fast)), Join(original));
    }
}

TEST(TextLayout, WrapEndsOnNarrowViewsAndUnbrokenQuotes) {
    OpenMessage m;
    Fill(m, {"MK> " + std::string(300, 'u') + "\n", "ABCDEFGHIJ> deep prefix\n", "x\n"});
    // WidthFor(3) is 35, which is narrower than the four-byte prefix "MK> ". A quote line whose
    // prefix alone reaches p is not split, so the wrap must still end. The bound of 400 lines
    // shows it did not cut the 300 'u' into hundreds of pieces.
    WrapForDisplay(m, Uniform(), WidthFor(3), true);  // narrower than a prefix
    const Lines lines = Texts(m);
    EXPECT_LT(lines.size(), 400u);
    EXPECT_EQ(lines.back(), "x\n");

    OpenMessage n;
    Fill(n, {"abc\n", "def"});
    WrapForDisplay(n, Uniform(), 0, true);  // view not measured yet
    EXPECT_EQ(Texts(n), (Lines{"abc\n", "def"}));
    // With a width of 5 even one 10-pixel character is too wide and FitLine returns 0. Only the
    // joined text is checked, so no character may be lost.
    WrapForDisplay(n, Uniform(), 5, true);  // one character does not even fit
    EXPECT_EQ(Join(Texts(n)), "abc\ndef");
}

// The plain wrapping loop, character by character, as the oracle for the
// one-pass layout with its shortcut for lines that surely fit.
void ReferenceWrap(OpenMessage& m, const WidthTable& widths, int width, bool reflow) {
    // After a split, line->next is the remainder, so the loop fits that remainder on its next pass
    // and keeps cutting until every piece fits. With reflow, the remainder is first rejoined with
    // the rest of its paragraph at the same p.
    for (TextLine* line = m.first_line; line != nullptr; line = line->next) {
        const std::size_t p = FitLine(line->text, widths, width);
        if (p >= line->text.size()) continue;
        TextLine* rest = SplitLine(m, line, p);
        if (rest != nullptr && reflow) JoinQuoted(m, rest, p);
    }
}

TEST(TextLayout, OnePassLayoutMatchesTheLineByLineLoop) {
    // Wide and narrow letters make a character count a poor guide to pixels. This forces the
    // one-pass layout to measure where the loop measures.
    WidthTable proportional = Uniform(6);
    for (char c : std::string("MWmw@")) proportional[static_cast<unsigned char>(c)] = 13;
    proportional[static_cast<unsigned char>('i')] = 3;
    const Lines text = {"\x01MSGID: 1:2/3 " + std::string(90, '9') + "\n",
                        "Short line\n",
                        "\tTabbed\tline\twith\ttabs\n",
                        "ab\t\t\t\t\t\t\t\t\t\tc\n",
                        "MK> " + Words(30) + "\n",
                        "MK> short quoted\n",
                        "MK> another\n",
                        "MWMWMWMWMWMWMWMWMWMW iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii\n",
                        Words(25) + "\n",
                        "SEEN-BY: " + Words(20) + "\n",
                        std::string(3000, 'x') + "\n",
                        " " + Words(700) + "\n",
                        "  lead  blanks\t and\ttabs " + Words(40) + "  \n",
                        "MK> " + Words(200) + "\n",
                        "exact" + std::string(7, 'i') + "\n",
                        "last " + Words(60)};
    for (const WidthTable* widths : {&proportional}) {
        for (const int width : {30, 70, 100, 101, 200, 400, 1000}) {
            for (const bool reflow : {false, true}) {
                OpenMessage a, b, c;
                Fill(a, text);
                Fill(b, text);
                // Message c starts unflagged and is laid out with classify on. Its result must
                // equal the reference loop's and match b's index line by line, in texts and flags.
                for (const auto& t : text) AppendLine(c, t);  // flags not set yet
                ReferenceWrap(a, *widths, width, reflow);
                DisplayLayout layout;
                layout.reflow = reflow;
                // Of the control lines, only SEEN-BY lines are shown, so the returned index must
                // skip kludge and PATH lines.
                layout.visibility = {false, true, false};
                const auto index = LayOutForDisplay(b, *widths, width, layout);
                EXPECT_EQ(Texts(b), Texts(a)) << width << (reflow ? " reflow" : "");
                // The one-pass index must equal the visible lines recomputed from the final list.
                EXPECT_EQ(index, VisibleLines(b, layout.visibility)) << width;
                layout.classify = true;
                const auto classified = LayOutForDisplay(c, *widths, width, layout);
                EXPECT_EQ(Texts(c), Texts(a)) << "classifying " << width;
                ASSERT_EQ(classified.size(), index.size()) << width;
                for (std::size_t i = 0; i < index.size(); ++i) {
                    EXPECT_EQ(classified[i]->text, index[i]->text);
                    EXPECT_EQ(classified[i]->quote, index[i]->quote) << classified[i]->text;
                    EXPECT_EQ(classified[i]->kludge, index[i]->kludge) << classified[i]->text;
                    EXPECT_EQ(classified[i]->seen_by, index[i]->seen_by) << classified[i]->text;
                }
            }
        }
    }
}

// Quoted paragraphs of many shapes, with wide and narrow letters so that a
// piece cut by its character count may still not fit in pixels.
TEST(TextLayout, OnePassLayoutOfQuotedParagraphsMatchesTheLoop) {
    WidthTable proportional = Uniform(6);
    for (char c : std::string("MWmw@")) proportional[static_cast<unsigned char>(c)] = 13;
    proportional[static_cast<unsigned char>('i')] = 3;
    std::string mixed;
    // 120 words cycle through a wide, a narrow and a medium word, so equal character counts differ
    // widely in pixels.
    for (int i = 0; i < 120; ++i) mixed += (i % 3 == 0) ? "MWMW " : (i % 3 == 1 ? "iii " : "ab ");
    Lines text = {"Intro\n", "MK> " + Words(40) + "\n"};
    for (int i = 0; i < 30; ++i) text.push_back("MK> " + Words(3 + i % 7) + "\n");
    text.push_back("MK> " + mixed + "\n");
    for (int i = 0; i < 10; ++i) text.push_back("MK> MWMW iii MWMW " + Words(i % 4) + "\n");
    text.push_back("MK>\n");
    text.push_back(" > " + mixed + "\n");
    text.push_back(" > x\n");
    text.push_back("AB>> " + std::string(700, 'z') + "\n");
    text.push_back("AB>> tail\n");
    text.push_back("AB>> " + Words(90) + "   \n");
    text.push_back("AB>>no blank " + Words(30) + "\n");
    // Narrow letters first, wide ones joined after them: the piece cut at the
    // first line's character count is too wide and is split once more.
    text.push_back("MK> " + std::string(60, 'i') + " MWMW\n");
    for (int i = 0; i < 20; ++i) text.push_back("MK> MWMW MWMW MWMW MWMW\n");
    text.push_back("MK> " + std::string(60, 'i') + " " + std::string(40, 'M') + "\n");
    for (int i = 0; i < 8; ++i) text.push_back("MK> " + std::string(30, 'W') + "\n");
    // No blank after the prefix: joining puts one in.
    text.push_back("XY>m" + Words(40) + "\n");
    for (int i = 0; i < 12; ++i) text.push_back("XY>more words " + Words(i % 3) + "\n");
    text.push_back("XY>" + std::string(300, 'c') + "\n");  // cut without a blank
    for (int i = 0; i < 5; ++i) text.push_back("XY>cde fgh " + Words(i) + "\n");
    text.push_back("\x01PATH: 1/2\n");
    text.push_back("MK> " + Words(50) + "\n");
    text.push_back("MK> the end");
    for (const int width : {60, 110, 150, 333, 700}) {
        for (const bool reflow : {false, true}) {
            OpenMessage a, b;
            Fill(a, text);
            Fill(b, text);
            ReferenceWrap(a, proportional, width, reflow);
            DisplayLayout layout;
            layout.reflow = reflow;
            layout.visibility = {true, true, true};
            const auto index = LayOutForDisplay(b, proportional, width, layout);
            EXPECT_EQ(Texts(b), Texts(a)) << width << (reflow ? " reflow" : "");
            EXPECT_EQ(index, VisibleLines(b, layout.visibility)) << width;
            for (const TextLine* l = b.first_line; l != nullptr; l = l->next) {
                // Every piece and joined line must end with a quote flag that matches the
                // quote-line test on its final text.
                EXPECT_EQ(l->quote, IsQuoteLine(l->text) ? 1 : 0) << l->text;
            }
        }
    }
}

// Many random messages against the line-by-line loop, fixed seed.
TEST(TextLayout, OnePassLayoutMatchesTheLoopOnRandomMessages) {
    WidthTable widths = Uniform(6);
    for (char c : std::string("MW@")) widths[static_cast<unsigned char>(c)] = 13;
    widths[static_cast<unsigned char>('i')] = 3;
    // Empty and "MK> " entries appear twice, so plain and quoted lines come up more often than the
    // other prefixes.
    const char* const prefixes[] = {"",    "",     "MK> ",         "MK> ",      "MK>> ", " > ",
                                    "AB>", "XY> ", "\x01KLUDGE: ", "SEEN-BY: ", "\t"};
    const char* const words[] = {
        "a",    "MW",   "iiii", "word", "MMMMMMMMMMMM", "x\ty", "  ", "iiiiiiiiiiiiiiiiiiiiiiiiii",
        "/it/", "ab>cd"};
    // The fixed start value makes every run build the same 300 messages, so a failing round number
    // can be reproduced.
    std::uint32_t seed = 4711;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // Takes the bits above the lowest 16 of the new state, reduced into the range 0 to n-1.
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 300; ++round) {
        Lines text;
        const std::uint32_t count = 1 + next(25);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string line = prefixes[next(std::size(prefixes))];
            const std::uint32_t n = next(40);
            for (std::uint32_t w = 0; w < n; ++w) {
                if (w) line += ' ';
                line += words[next(std::size(words))];
            }
            // The last line goes without a line end when the draw is 0, about one message in ten.
            // Every earlier line always gets one.
            if (next(10) != 0 || i + 1 < count) line += '\n';
            text.push_back(line);
        }
        // Widths run from 10 to 609 pixels, from narrower than one wide letter to lines that
        // rarely need cutting.
        const int width = 10 + static_cast<int>(next(600));
        const bool reflow = next(2) == 0;
        OpenMessage a, b;
        Fill(a, text);
        Fill(b, text);
        ReferenceWrap(a, widths, width, reflow);
        DisplayLayout layout;
        layout.reflow = reflow;
        layout.visibility = {true, true, true};
        LayOutForDisplay(b, widths, width, layout);
        ASSERT_EQ(Texts(b), Texts(a))
            << "round " << round << " width " << width << (reflow ? " reflow" : "");
    }
}

TEST(TextLayout, ClassifyLines) {
    OpenMessage m;
    // The lines are appended without flags, so everything checked below comes from ClassifyLines.
    for (const char* t : {"\x01PID: x\n", "MK> q\n", "SEEN-BY: 1/2\n", "\x01PATH: 1/2\n", "t"}) {
        AppendLine(m, t);
    }
    ClassifyLines(m, false);
    const TextLine* l = m.first_line;
    EXPECT_TRUE(l->kludge);
    EXPECT_TRUE(l->next->quote);
    EXPECT_TRUE(l->next->next->seen_by);
    EXPECT_TRUE(l->next->next->next->path);
    // The last line "t" must be neither a kludge nor a quote line.
    EXPECT_FALSE(l->next->next->next->next->kludge | l->next->next->next->next->quote);
}

TEST(TextLayout, VisibleLines) {
    OpenMessage m;
    Fill(m, {"\x01MSGID: 1:2/3 1\n", "Hello\n", "SEEN-BY: 1/2\n", "\x01PATH: 1/2\n", "Bye"});
    struct Case {
        LineVisibility v;
        std::size_t count;
        const char* second;
    } cases[] = {
        {{false, false, false}, 2, "Bye"},           {{true, false, false}, 3, "Hello\n"},
        {{false, true, false}, 3, "SEEN-BY: 1/2\n"}, {{false, false, true}, 3, "\x01PATH: 1/2\n"},
        {{true, true, true}, 5, "Hello\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountVisibleLines(m, c.v), c.count);
        ASSERT_NE(VisibleLine(m, c.v, 2), nullptr);
        EXPECT_EQ(VisibleLine(m, c.v, 2)->text, c.second);
        EXPECT_EQ(VisibleLine(m, c.v, 0), nullptr);
        EXPECT_EQ(VisibleLine(m, c.v, c.count + 1), nullptr);
        const auto index = VisibleLines(m, c.v);
        ASSERT_EQ(index.size(), c.count);
        EXPECT_EQ(index[1], VisibleLine(m, c.v, 2));
    }
    OpenMessage empty;
    EXPECT_EQ(CountVisibleLines(empty, {}), 0u);
    EXPECT_EQ(VisibleLine(empty, {}, 1), nullptr);
}

TEST(TextLayout, InsertAndDeleteByVisiblePosition) {
    OpenMessage m;
    Fill(m, {"\x01MSGID: x\n", "one\n", "\x01PID: y\n", "two\n"});
    const LineVisibility hidden{};
    TextLine* added = InsertVisibleLine(m, hidden, 1, "MK> new\n");
    EXPECT_TRUE(added->quote);
    EXPECT_EQ(Texts(m), (Lines{"\x01MSGID: x\n", "one\n", "\x01PID: y\n", "MK> new\n", "two\n"}));
    // k=0 places the line before "one", after the hidden MSGID line. Its flags come from its text:
    // PATH, not kludge.
    InsertVisibleLine(m, hidden, 0, "\x01PATH: 1/2\n");
    EXPECT_EQ(m.first_line->next->text, "\x01PATH: 1/2\n");
    EXPECT_TRUE(m.first_line->next->path);
    EXPECT_FALSE(m.first_line->next->kludge);
    InsertVisibleLine(m, hidden, 99, "end");
    EXPECT_EQ(m.last_line->text, "end");

    // The visible lines are now "one", "MK> new", "two" and "end", because the new PATH line is
    // hidden. Position 2 is therefore the quote line.
    EXPECT_TRUE(DeleteVisibleLine(m, hidden, 2));  // "MK> new"
    EXPECT_FALSE(DeleteVisibleLine(m, hidden, 0));
    EXPECT_FALSE(DeleteVisibleLine(m, hidden, 99));
    EXPECT_EQ(Texts(m), (Lines{"\x01MSGID: x\n", "\x01PATH: 1/2\n", "one\n", "\x01PID: y\n",
                               "two\n", "end"}));
}

TEST(TextLayout, LineFlags) {
    struct Case {
        const char* text;
        bool decode;
        int kludge, seen_by, path, quote;
    } cases[] = {
        {"\x01MSGID: x\n", false, 1, 0, 0, 0},
        {"\x01PATH: 1/2\n", false, 0, 0, 1, 0},
        {"\x01"
         "CNGU: 1/2\n",
         true, 0, 0, 1, 0},
        {"\x01"
         "CNGU: 1/2\n",
         false, 1, 0, 0, 0},
        {"SEEN-BY: 1/2\n", false, 0, 1, 0, 0},
        {"FRRA-OL: 1/2\n", true, 0, 1, 0, 0},
        {"FRRA-OL: 1/2\n", false, 0, 0, 0, 0},
        {" > hi\n", false, 0, 0, 0, 1},
        {"text\n", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TextLine l;
        l.text = c.text;
        // Each flag is preset to 7 so that a flag left unset would show up as a mismatch.
        l.kludge = l.seen_by = l.path = l.quote = 7;  // stale values are replaced
        SetLineFlags(l, c.decode);
        EXPECT_EQ(l.kludge, c.kludge) << c.text;
        EXPECT_EQ(l.seen_by, c.seen_by) << c.text;
        EXPECT_EQ(l.path, c.path) << c.text;
        EXPECT_EQ(l.quote, c.quote) << c.text;
    }
}

TEST(TextLayout, RenderText) {
    OpenMessage m;
    Fill(m, {"\x01MSGID: 1\n", "Hi\n", "SEEN-BY: 1/2\n", "\x01PATH: 1/2\n", "Bye"});
    struct Case {
        RenderOptions o;
        const char* text;
        std::size_t lines;
    } cases[] = {
        {{false, false, false, false, CHARSET_IBMPC}, "Hi\nBye", 2},
        {{false, true, false, false, CHARSET_IBMPC}, "\x01MSGID: 1\nHi\nBye", 3},
        {{false, true, true, true, CHARSET_IBMPC},
         "\x01MSGID: 1\nHi\nSEEN-BY: 1/2\n\x01PATH: 1/2\nBye",
         5},
        {{true, false, false, false, CHARSET_IBMPC},
         "\x01MSGID: 1\nSEEN-BY: 1/2\n\x01PATH: 1/2\n",
         3},
    };
    for (const auto& c : cases) {
        // Starting from old text checks that RenderText replaces `out` rather than appending to
        // it.
        std::string out = "old contents";
        EXPECT_EQ(RenderText(m, c.o, out), c.lines);
        EXPECT_EQ(out, c.text);
    }

    OpenMessage plain;  // control-only of a message without control lines
    Fill(plain, {"Just text\n", "MK> and a quote\n"});
    // Starting from "x" checks that `out` is cleared even when no line is written.
    std::string out = "x";
    RenderOptions control;
    control.control_only = true;
    EXPECT_EQ(RenderText(plain, control, out), 0u);
    EXPECT_EQ(out, "");

    OpenMessage empty;
    // An empty message also leaves `out` empty and reports no lines.
    EXPECT_EQ(RenderText(empty, {}, out), 0u);
    EXPECT_EQ(out, "");
}

TEST(TextLayout, RenderTextConvertsToIbmPc) {
    OpenMessage m;
    Fill(m, {"Gr\xfc\xdf"
             "e\n"});  // Latin-1 u-umlaut and sharp s
    RenderOptions latin;
    latin.charset = CHARSET_LATIN1;
    std::string out;
    // The two high bytes are converted from Latin-1. The default options leave the same bytes
    // unchanged below.
    RenderText(m, latin, out);
    EXPECT_EQ(out,
              "Gr\x81\xe1"
              "e\n");
    RenderOptions ibm;
    RenderText(m, ibm, out);
    EXPECT_EQ(out,
              "Gr\xfc\xdf"
              "e\n");  // IBM PC stays as it is
}

TEST(TextLayout, QuoteLinesByCharactersOfTheirSet) {
    const struct {
        TextSet set;
        std::string text;
        bool quote;
    } cases[] = {
        {TextSet::Cp866, "\x88\x8F> \x91\xEA\xA5\xE8\xEC\n", true},  // "ИП> Съешь"
        {TextSet::Koi8R, "\xE9\xF0> text\n", true},                  // "ИП> " in KOI8-R
        {TextSet::Utf8, "\xD0\x98\xD0\x9F> \xD0\xA1\n", true},       // "ИП> С"
        {TextSet::Iso8859_7, "\xC1\xC2> text\n", true},              // "ΑΒ> " Greek
        {TextSet::Utf8, "\xE6\x97\xA5> x\n", false},                 // an ideograph is no initial
        {TextSet::Cp866, "\x88<\x8F> x\n", false},                   // "<" before ">"
        {TextSet::Cp866, "\x88\x8F\x88\x8F\x88\x8F> x\n", false},    // ">" beyond six characters
        {TextSet::Cp437, "\x8E\x99> x\n", false},                    // 437 keeps the byte rule
        {TextSet::Cp437, "AB> x\n", true},
        {TextSet::None, " > x\n", true},
    };
    // The same test runs for each set. The code page 437 case shows that high bytes there never
    // count as letters before ">".
    for (const auto& c : cases)
        EXPECT_EQ(IsQuoteLineIn(c.set, c.text), c.quote) << TextSetName(c.set) << " " << c.text;
}

}  // namespace
}  // namespace ruxo
