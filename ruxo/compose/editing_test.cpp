/*
 * Table tests for the editing helpers, each calling a helper directly on strings and checking what
 * it returns and how it edits the lines. They cover where Enter splits a quote line, ROT13 on
 * letters only, typed-phrase matching across a false start, and paragraph reformatting counted in
 * characters with ASCII and Cyrillic prefixes. The status and byte-count texts are checked too.
 */
#include "compose/editing.h"

#include <gtest/gtest.h>

#include "core/utf8_text.h"

namespace ruxo {
namespace {

TEST(QuoteSplitTest, Table) {
    struct Case {
        const char* line;
        std::size_t column;
        bool splits;
    } cases[] = {
        {"MM> first half second half", 14, true},
        {"MM> first half second half", 27, false},  // at the end
        {"MM> first half second half", 2, false},   // inside the prefix
        {"MM> first half second half", 3, false},   // right after the ">"
        {"plain text line", 5, false},
        {"> single prefix text", 9, true},
        {"MM> trailing   ", 12, false},  // only blanks follow
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitQuoteAt(c.line, c.column).has_value(), c.splits) << c.line << c.column;
    // At column 14 the cursor sits on the blank before "second": that blank goes (removeAfter 1),
    // and the insert carries the prefix "MM>" plus one space.
    auto split = SplitQuoteAt("MM> first half second half", 14);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->insert, "\n\n\n\nMM> ");
    EXPECT_EQ(split->removeAfter, 1u);
    EXPECT_EQ(split->cursor, 2u);
}

TEST(Rot13Test, LettersOnly) {
    // Digits and the byte 0x84 are not ASCII letters, so they must pass through unchanged.
    std::string typed = "aBnZ5\x84";
    std::string out;
    for (char c : typed) out += Rot13(c);
    EXPECT_EQ(out, "nOaM5\x84");
}

TEST(TypedPhraseTest, CompletesAndResets) {
    TypedPhrases p;
    p[0].phrase = "c'ya";
    p[0].text = " later";
    std::string fired;
    // After "c'y" the second c breaks the match but restarts it at one, so the phrase still
    // completes exactly once, on the final a.
    for (char c : std::string("c'yc'ya")) {
        if (auto t = FeedTypedPhrase(p, c)) fired += *t + "|";
    }
    EXPECT_EQ(fired, " later|");
    EXPECT_EQ(p[0].count, 0);
    // Default-built phrases are empty, so no character can complete them.
    TypedPhrases none;
    EXPECT_FALSE(FeedTypedPhrase(none, 'x'));
}

TEST(ReformatTest, JoinsAndSplitsAParagraph) {
    std::vector<std::string> lines = {"intro", " MM> one", " MM> two", " MM> three", "", "after"};
    // The three " MM>" lines join into one line within 40, and the returned index is the line
    // right after it.
    std::size_t next = ReformatParagraph(lines, 1, 40);
    EXPECT_EQ(lines, (std::vector<std::string>{"intro", " MM> one two three", "", "after"}));
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(ReformatParagraph(lines, 0, 40), 1u);  // no quote line

    std::vector<std::string> longPara = {" MM> aaaa bbbb cccc dddd eeee ffff gggg hhhh"};
    ReformatAllParagraphs(longPara, 20);
    ASSERT_GT(longPara.size(), 1u);
    for (const std::string& l : longPara) {
        EXPECT_LE(l.size(), 20u) << l;
        EXPECT_EQ(l.substr(0, 5), " MM> ");
    }
}

TEST(ReformatTest, Utf8ParagraphsCountCharactersAndKeepCyrillicPrefixes) {
    // The editor's text is UTF-8: Cyrillic initials make a quote prefix,
    // and the width counts characters, not bytes.
    std::vector<std::string> lines = {" ИП> раз два", " ИП> три", "после"};
    EXPECT_EQ(ReformatParagraph(lines, 0, 40), 1u);
    EXPECT_EQ(lines, (std::vector<std::string>{" ИП> раз два три", "после"}));

    std::vector<std::string> longPara = {" ИП> аааа бббб вввв гггг дддд ееее жжжж зззз"};
    ReformatAllParagraphs(longPara, 20);
    // 44 characters at 20 a line (prefix repeated) are three lines; by
    // bytes they would be six.
    EXPECT_EQ(longPara.size(), 3u);
    for (const std::string& l : longPara) {
        EXPECT_LE(Utf8Length(l), 20u) << l;
        EXPECT_EQ(l.rfind(" ИП> ", 0), 0u) << l;
    }
    // Enter inside such a line splits it; the column is a byte offset.
    const std::string line = " ИП> первая вторая";
    // The column is found by a byte search, and the insert must copy the prefix with its multibyte
    // initials intact.
    auto split = SplitQuoteAt(line, line.find(" вторая"));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->insert, "\n\n\n\n ИП> ");
}

TEST(DisplayTextTest, CursorAndBytes) {
    EXPECT_EQ(CursorPositionText(5, 12, false), "5/12");
    EXPECT_EQ(CursorPositionText(5, 12, true), "12/5");
    EXPECT_EQ(ByteCountText(1234), "1234 Bytes");
}

// A single-byte set counts one byte per character, a surrogate pair included. UTF-8 counts 1 to 4
// bytes per character, for example 1+1+2+1+3+1+3+3 = 15 for "Zoë € 日本".
TEST(DisplayTextTest, ByteCountIsWhatTheSetStores) {
    const struct {
        TextSet set;
        std::u16string text;
        std::size_t bytes;
    } cases[] = {
        {TextSet::Cp437, u"Hello\nWorld", 11},
        {TextSet::Cp866, u"Привет", 6},
        {TextSet::Utf8, u"Привет", 12},
        {TextSet::Utf8, u"Zoë € 日本", 15},   // 1+1+2+1+3+1+3+3
        {TextSet::Cp437, u"\U0001D11E!", 2},  // a pair is one character ('?')
        {TextSet::Utf8, u"\U0001D11E!", 5},
        {TextSet::Utf8, std::u16string(1, u'\xD800'), 3},  // a lone surrogate: U+FFFD
        {TextSet::Utf8, u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredByteCount(c.set, c.text), c.bytes) << TextSetName(c.set);
}

}  // namespace
}  // namespace ruxo
