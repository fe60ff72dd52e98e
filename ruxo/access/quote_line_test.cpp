#include "access/quote_line.h"

#include <gtest/gtest.h>

#include <string>

namespace ruxo {
namespace {

struct QuoteCase {
    const char* text;
    bool quote;
};

TEST(QuoteLine, RecognisesQuoteLines) {
    const QuoteCase cases[] = {
        {"MK> hello\n", true},  // two initials
        {" > hello\n", true},   // blank before the mark
        {">hello\n", true},     // mark at the start
        {">> twice\n", true},
        {"12345> five digits\n", true},   // mark at position 5
        {"123456> six digits\n", false},  // mark at position 6
        {"a<b> tag\n", false},            // "<" before the mark
        {"<MK> x\n", false},
        {"J-P> dash\n", true},
        {"a:b> colon\n", true},
        {"x@y> at\n", true},
        {"\tMK> tab\n", true},
        {"a.b> dot\n", false},           // other characters are not allowed
        {"\x8e\x99> umlauts\n", false},  // codes above 127 are no letters
        {"no quote here\n", false},
        {"\n", false},
        {"", false},
        {"MK", false},  // ends before any mark
        {"AB>", true},  // last line without "\n"
        {"\x01MSGID: 1:2/3 abc\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsQuoteLine(c.text), c.quote) << '"' << c.text << '"';
    }
}

struct PrefixCase {
    const char* text;
    std::size_t length;
};

TEST(QuoteLine, PrefixLength) {
    const PrefixCase cases[] = {
        {"MK> hello\n", 3},
        {" > hello\n", 2},
        {">hello\n", 1},
        {">\n", 1},
        {">> MK> nested\n", 6},          // last mark within the limit
        {"AB>>>>>>>>>>>>> deep\n", 11},  // cut at eleven characters
        {"ABCDEFGHIJ> x\n", 11},         // mark at position 10
        {"ABCDEFGHIJK> x\n", 0},         // mark at position 11 is beyond
        {"AB>\n", 3},
        {"AB>", 3},  // last line without "\n"
        {">", 1},
        {"plain\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotePrefixLength(c.text), c.length) << '"' << c.text << '"';
    }
}

struct SameCase {
    const char* a;
    const char* b;
    bool same;
};

TEST(QuoteLine, SamePrefix) {
    const SameCase cases[] = {
        {"MK> one\n", "MK> two\n", true},
        {"MK> one\n", "mk> two\n", true},  // letters without regard to case
        {"MK> one\n", "PB> two\n", false},
        {"MK> one\n", "MK>> two\n", false},  // deeper quote
        {"MK> one\n", "MK>two\n", false},    // the blank after ">" counts
        {"MK> one\n", "MK>\n", false},       // empty quote line ends a paragraph
        {"MK> one\n", "plain\n", false},
        {"plain\n", "plain\n", false},  // both must be quote lines
        {"", "MK> x\n", false},
        {"\x8e> one\n", "\x8e> two\n", false},  // not quote lines at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameQuotePrefix(c.a, c.b), c.same) << '"' << c.a << "\" / \"" << c.b << '"';
        EXPECT_EQ(SameQuotePrefix(c.b, c.a), c.same) << "swapped: \"" << c.a << '"';
    }
}

}  // namespace
}  // namespace ruxo
