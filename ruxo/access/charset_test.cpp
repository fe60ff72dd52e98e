/*
 * Checks the charset conversions against the tables in kPublished: ParseTable turns each table's
 * rows and substitute list into the expected replacement for every byte 0x80-0xFF, and the tests
 * compare ConvertedCharset, the growing std::string form, the capacity-bounded in-place form and
 * ConvertedLength with that expectation. Fixed examples, the edge codes (0, unknown, equal sets,
 * ASCII on either side), the CHRS kludges and the buffer limits are checked directly, and seeded
 * random texts cover all sixteen ordered pairs. PlainPathOnly switches the in-place form's vector
 * paths off for one scope, so the same cases run on both paths.
 */
#include "access/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ruxo {
namespace {

// The published conversion tables, row by row as they are documented ("--"
// drops the byte, "S" takes the substitute string listed beside the table).
struct PublishedTable {
    // Label printed with every failure that comes from this table.
    const char* name;
    std::uint32_t from;
    std::uint32_t to;
    // Eight lines "B0: c c ... c", each giving the base byte of the row and sixteen cells in hex,
    // "--" or "S".
    const char* rows;
    // Space-separated entries of the form 0xNN "text"; empty when no cell is "S".
    const char* substitutes;
};

// One table per ordered pair of the three non-ASCII sets (3 x 2 = 6), so tables.at() below finds
// every pair it is asked for; the pairs with ASCII need no table.
const PublishedTable kPublished[] = {
    {"IBMPC to MAC", CHARSET_IBMPC, CHARSET_MAC,
     R"(80: 82 9F 8E 89 8A 88 8C 8D 90 91 8F 95 94 93 80 81
90: 83 BE AE 99 9A 98 9E 9D -- 85 86 A2 A3 B4 -- C4
A0: 87 92 97 9C 96 84 BB BC C0 A9 AA AB AC C1 C7 C8
B0: -- -- -- -- -- -- -- -- B8 -- BA -- -- -- -- BF
C0: -- -- C2 C3 -- -- C6 -- -- C9 CA CB CC CD CE CF
D0: D0 D1 D2 D3 D4 D5 -- D7 D8 D9 DA DB DC DD DE DF
E0: E0 A7 E2 B9 B7 E5 B5 E7 E8 E9 BD B6 B0 ED EE EF
F0: F0 B1 B3 B2 F4 F5 D6 C5 A1 F9 A5 FB FC FD FE FF)",
     R"()"},
    {"LATIN-1 to IBMPC", CHARSET_LATIN1, CHARSET_IBMPC,
     R"(80: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --
90: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --
A0: FF AD 9B 9C -- 9D -- -- -- -- A6 AE AA -- -- --
B0: F8 F1 FD -- -- E6 -- FA -- -- A7 AF AC AB -- A8
C0: -- -- -- -- 8E 8F 92 80 -- 90 -- -- -- -- -- --
D0: -- A5 -- -- -- -- 99 F6 -- -- -- -- 9A -- -- E1
E0: 85 A0 83 -- 84 86 91 87 8A 82 88 89 8D A1 8C 8B
F0: -- A4 95 A2 93 -- 94 -- -- 97 A3 96 81 -- -- 98)",
     R"()"},
    {"LATIN-1 to MAC", CHARSET_LATIN1, CHARSET_MAC,
     R"(80: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --
90: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --
A0: FF C1 A2 A3 -- B4 -- -- -- -- BB C7 AA -- -- --
B0: A1 B1 FD -- -- B5 -- A5 -- -- BC C8 AC AB -- C0
C0: -- -- -- -- 80 81 AE 82 -- 83 -- -- -- -- -- --
D0: -- 84 -- -- -- -- 85 D6 -- -- -- -- 86 -- -- A7
E0: 88 87 89 -- 8A 8C BE 8D 8F 8E 90 91 93 92 94 95
F0: -- 96 98 97 99 -- 9A -- -- 9D 9C 9E -- -- -- --)",
     R"()"},
    {"MAC to IBMPC", CHARSET_MAC, CHARSET_IBMPC,
     R"(80: 8E 8F 80 90 A5 99 9A A0 85 83 84 -- 86 87 82 8A
90: 88 89 A1 8D 8C 8B A4 A2 95 93 94 -- A3 97 96 81
A0: -- F8 9B 9C -- FA -- E1 -- A9 AA AB AC -- 92 --
B0: EC F1 F3 F2 9D E6 EB E4 B8 E3 BA A6 A7 EA 91 BF
C0: A8 AD C2 C3 9F F7 C6 AE AF C9 CA CB CC CD CE CF
D0: D0 D1 D2 D3 D4 D5 F6 D7 D8 D9 DA DB DC DD DE DF
E0: E0 -- E2 -- -- E5 -- E7 E8 E9 -- -- -- ED EE EF
F0: F0 -- -- -- F4 F5 -- -- -- F9 -- FB FC FD FE FF)",
     R"()"},
    {"IBMPC to LATIN-1", CHARSET_IBMPC, CHARSET_LATIN1,
     R"(80: C7 FC E9 E2 E4 E0 E5 E7 EA EB E8 EF EE EC C4 C5
90: C9 E6 C6 F4 F6 F2 FB F9 FF D6 DC A2 A3 A5 S S
A0: E1 ED F3 FA F1 D1 AA BA BF S AC BD BC A1 AB BB
B0: 23 23 23 7C 2B 7C 2B 2B 3D 3D 7C 3D 3D 2B 3D 2B
C0: 2B 2B 2B 2B 2D 2B 7C 2B 3D 3D 3D 3D 3D 3D 3D 3D
D0: 2B 3D 2B 2B 3D 3D 2B 2B 3D 2B 2B 23 23 23 23 23
E0: S DF S S S S B5 S S S S S S S S S
F0: S B1 S S S S D7 S B0 S B7 S S B2 S A0)",
     R"(0x9E "<Pt>", 0x9F "<f>", 0xA9 "<->", 0xE0 "<alpha>", 0xE2 "<Gamma>", 0xE3 "<pi>", 0xE4 "<Sigma>", 0xE5 "<sigma>", 0xE7 "<tau>", 0xE8 "<Phi>", 0xE9 "<Theta>", 0xEA "<Omega>", 0xEB "<delta>", 0xEC "<infty>", 0xED "<phi>", 0xEE "<in>", 0xEF "<cap>", 0xF0 "<equiv>", 0xF2 ">=", 0xF3 "<=", 0xF4 "<integ1>", 0xF5 "<integ2>", 0xF7 "<approx>", 0xF9 "<*>", 0xFB "<surd>", 0xFC "<^n>", 0xFE "<#>".)"},
    {"MAC to LATIN-1", CHARSET_MAC, CHARSET_LATIN1,
     R"(80: C4 C5 C7 C9 D1 D6 DC E1 E0 E2 E4 -- E5 E7 E9 E8
90: EA EB ED EC EE EF F1 F3 F2 F4 F6 -- FA F9 FB FC
A0: -- B0 A2 A3 -- B7 -- DF -- S AC BD BC -- C6 --
B0: S B1 S S A5 B5 S S 3D S 7C AA BA S E6 2B
C0: BF A1 2B 2B S S 7C AB BB 3D 3D 3D 3D 3D 3D 3D
D0: 2B 3D 2B 2B 3D 3D D7 2B 3D 2B 2B 23 23 23 23 23
E0: S -- S -- -- S -- S S S -- -- -- S S S
F0: S -- -- -- S S -- -- -- S -- S -- -- -- --)",
     R"(0xA9 "<->", 0xB0 "<infty>", 0xB2 "<=", 0xB3 ">=", 0xB6 "<delta>", 0xB7 "<Sigma>", 0xB9 "<pi>", 0xBD "<Omega>", 0xC4 "<f>", 0xC5 "<approx>", 0xE0 "<alpha>", 0xE2 "<Gamma>", 0xE5 "<sigma>", 0xE7 "<tau>", 0xE8 "<Phi>", 0xE9 "<Theta>", 0xED "<phi>", 0xEE "<in>", 0xEF "<cap>", 0xF0 "<equiv>", 0xF4 "<integ1>", 0xF5 "<integ2>", 0xF9 "<*>", 0xFB "<surd>".)"},
};

// Expected replacement of each byte 0x80-0xFF, parsed from the rows above.
std::vector<std::string> ParseTable(const PublishedTable& t) {
    // Maps each byte to its substitute and is emptied as the S cells use it, so anything left over
    // is a substitute with no matching cell.
    std::map<int, std::string> subs;
    std::string s = t.substitutes;
    // Each "0x" starts an entry, and the search resumes one byte past it; no substitute text
    // contains "0x", so no false starts are found.
    for (size_t pos = s.find("0x"); pos != std::string::npos; pos = s.find("0x", pos + 1)) {
        // Reads the two hex digits after "0x": in 0xE0 "<alpha>" the key is 0xE0.
        int byte = std::stoi(s.substr(pos + 2, 2), nullptr, 16);
        // The text lies between the first quote after the key and the next quote, so a substitute
        // must not itself contain a double quote.
        size_t q1 = s.find('"', pos), q2 = s.find('"', q1 + 1);
        subs[byte] = s.substr(q1 + 1, q2 - q1 - 1);
    }
    // Index 0 stands for byte 0x80 and index 127 for 0xFF; each cell overwrites its own slot.
    std::vector<std::string> out(128);
    std::istringstream in(t.rows);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string head;
        fields >> head;
        // The head is "A0:", so its first two characters give 0xA0; the check below requires rows
        // to appear in order, starting at 0x80 and stepping by 16.
        int base = std::stoi(head.substr(0, 2), nullptr, 16);
        EXPECT_EQ(base, 0x80 + rows * 16) << t.name;
        for (int c = 0; c < 16; ++c) {
            std::string cell;
            fields >> cell;
            int byte = base + c;
            // A dropped byte maps to an empty string; the tests then expect the byte to disappear
            // from the text.
            if (cell == "--") {
                out[byte - 0x80] = "";
            } else if (cell == "S") {
                EXPECT_TRUE(subs.count(byte)) << t.name << " byte " << byte;
                out[byte - 0x80] = subs[byte];
                // Erased so that the emptiness check after the loop catches a listed substitute
                // that no S cell used.
                subs.erase(byte);
            } else {
                // A single output byte; the cells in rows B0-D0 of the LATIN-1 targets fall below
                // 0x80, so high bytes can also become plain ASCII.
                out[byte - 0x80] = std::string(1, static_cast<char>(std::stoi(cell, nullptr, 16)));
            }
        }
        ++rows;
    }
    // Fewer or more than eight lines would leave bytes unchecked or index past the 128 slots.
    EXPECT_EQ(rows, 8) << t.name;
    EXPECT_TRUE(subs.empty()) << t.name << ": substitute without an S cell";
    return out;
}

// Renders each byte as two uppercase hex digits and a space, so a failure shows high and dropped
// bytes readably; buf holds "XX " and its NUL.
std::string Hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

TEST(CharsetTables, EveryEntryMatchesThePublishedRows) {
    for (const PublishedTable& t : kPublished) {
        std::vector<std::string> expected = ParseTable(t);
        for (int b = 0x80; b <= 0xFF; ++b) {
            std::string in(1, static_cast<char>(b));
            // The input is one byte, so the whole output must be that byte's table entry: one
            // byte, empty, or the substitute.
            EXPECT_EQ(Hex(ConvertedCharset(t.from, t.to, in)), Hex(expected[b - 0x80]))
                << t.name << " byte 0x" << std::hex << b;
        }
    }
}

const std::uint32_t kSets[] = {CHARSET_IBMPC, CHARSET_LATIN1, CHARSET_ASCII, CHARSET_MAC};

// From ASCII, every high byte is copied unchanged; to ASCII, every high byte is dropped, so "a",
// 128 high bytes and "z" become "az".
TEST(CharsetTables, AsciiPairsCopyFromAndDropTo) {
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    for (std::uint32_t other : {CHARSET_IBMPC, CHARSET_LATIN1, CHARSET_MAC}) {
        EXPECT_EQ(ConvertedCharset(CHARSET_ASCII, other, "a" + high + "z"), "a" + high + "z");
        EXPECT_EQ(ConvertedCharset(other, CHARSET_ASCII, "a" + high + "z"), "az");
    }
}

TEST(CharsetTables, LowBytesAreNeverChangedInAnyOfTheTwelvePairs) {
    std::string low;
    // Starts at 1 so the text can also be fed to the NUL-terminated form; 0x00 is left out.
    for (int b = 1; b < 0x80; ++b) low += static_cast<char>(b);
    int pairs = 0;
    for (std::uint32_t from : kSets)
        for (std::uint32_t to : kSets) {
            if (from == to) continue;
            ++pairs;
            EXPECT_EQ(ConvertedCharset(from, to, low), low) << from << "->" << to;
            // Every pair of distinct sets must report a conversion unless its source is ASCII; the
            // pairs from ASCII are not asserted either way.
            EXPECT_TRUE(CharsetConverts(from, to) || from == CHARSET_ASCII);
        }
    // Four sets give 16 ordered pairs, minus the 4 equal ones.
    EXPECT_EQ(pairs, 12);
}

TEST(CharsetConvert, DocumentedExamples) {
    struct Case {
        std::uint32_t from, to;
        std::string in, out;
    } cases[] = {
        {CHARSET_IBMPC, CHARSET_LATIN1, "Gr\x81n", "Gr\xFCn"},
        {CHARSET_IBMPC, CHARSET_LATIN1, "\xC9\xCD\xBB", "==="},
        {CHARSET_LATIN1, CHARSET_IBMPC,
         "a\xA4"
         "b",
         "ab"},
        {CHARSET_LATIN1, CHARSET_MAC,
         "a\xA4"
         "b",
         "ab"},
        {CHARSET_IBMPC, CHARSET_LATIN1, "\xE0", "<alpha>"},
        {CHARSET_IBMPC, CHARSET_LATIN1,
         "1\xF3"
         "2",
         "1<=2"},
        {CHARSET_MAC, CHARSET_LATIN1, "x\xB0y\x9Bz", "x<infty>yz"},
        {CHARSET_IBMPC, CHARSET_LATIN1, "", ""},
        {0, CHARSET_LATIN1, "Gr\x81n", "Gr\x81n"},
        {CHARSET_IBMPC, 0, "Gr\x81n", "Gr\x81n"},
        {CHARSET_MAC, CHARSET_MAC, "\x80\xFF", "\x80\xFF"},
        {CHARSET_IBMPC, 0x300, "Gr\x81n", "Gr\x81n"},
    };
    for (const Case& c : cases) {
        // Each case goes through all three forms, and they must agree.
        EXPECT_EQ(ConvertedCharset(c.from, c.to, c.in), c.out) << Hex(c.in);
        std::string s = c.in;
        ConvertCharset(c.from, c.to, s);
        EXPECT_EQ(s, c.out) << Hex(c.in);
        // CharsetBufferSize(n) is n * 8 + 1, enough even when every byte grows to the longest
        // substitute.
        std::vector<char> buf(CharsetBufferSize(c.in.size()));
        std::memcpy(buf.data(), c.in.c_str(), c.in.size() + 1);
        EXPECT_EQ(ConvertCharset(c.from, c.to, buf.data(), buf.size()),
                  static_cast<std::ptrdiff_t>(c.out.size()));
        EXPECT_STREQ(buf.data(), c.out.c_str());
    }
}

// "<alpha>" is 7 bytes, so 10 copies of 0xE0 become 70 bytes, and the 81-byte buffer from
// CharsetBufferSize(10) holds them with the NUL.
TEST(CharsetConvert, TenAlphasGrowToSeventyBytes) {
    std::vector<char> buf(CharsetBufferSize(10));
    std::memset(buf.data(), 0xE0, 10);
    EXPECT_EQ(ConvertCharset(CHARSET_IBMPC, CHARSET_LATIN1, buf.data(), buf.size()), 70);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "<alpha>";
    EXPECT_EQ(std::string(buf.data()), expected);
}

// E3 is the only "--" cell in row E0 of the LATIN-1 to IBMPC rows, so it is dropped on the way out
// and nothing comes back; every other byte of the row goes out and back to itself.
TEST(CharsetConvert, LatinRowE0SurvivesTheRoundTripExceptE3) {
    for (int b = 0xE0; b <= 0xEF; ++b) {
        std::string in(1, static_cast<char>(b));
        std::string back = ConvertedCharset(CHARSET_IBMPC, CHARSET_LATIN1,
                                            ConvertedCharset(CHARSET_LATIN1, CHARSET_IBMPC, in));
        EXPECT_EQ(back, b == 0xE3 ? "" : in) << std::hex << b;
    }
}

TEST(CharsetConvert, DoubleQuoteSurvivesEveryConversion) {
    for (std::uint32_t from : kSets)
        for (std::uint32_t to : kSets) {
            std::string out = ConvertedCharset(from, to, "\"\xE0\x81\"");
            // With ASCII as the target the two high bytes are dropped, leaving just the two
            // quotes; the size check keeps front() and back() valid.
            ASSERT_GE(out.size(), 2u);
            EXPECT_EQ(out.front(), '"') << from << "->" << to;
            EXPECT_EQ(out.back(), '"') << from << "->" << to;
        }
}

TEST(CharsetConvert, ChrsKludgeForEachCode) {
    EXPECT_STREQ(ChrsKludge(CHARSET_IBMPC),
                 "\x01"
                 "CHRS: IBMPC 2");
    EXPECT_STREQ(ChrsKludge(CHARSET_LATIN1),
                 "\x01"
                 "CHRS: LATIN-1 2");
    EXPECT_STREQ(ChrsKludge(CHARSET_ASCII),
                 "\x01"
                 "CHRS: ASCII 2");
    EXPECT_STREQ(ChrsKludge(CHARSET_MAC),
                 "\x01"
                 "CHRS: MAC 2");
    EXPECT_EQ(ChrsKludge(0), nullptr);
    EXPECT_EQ(ChrsKludge(0x300), nullptr);
}

// The in-place form never writes beyond its capacity: a result that would
// not fit is refused and the buffer keeps its text.
TEST(CharsetBuffer, TooSmallIsRefusedAndLeavesTheBufferIntact) {
    // One byte grows into the 7 bytes of "<alpha>", so 3 bytes become 9 and need a capacity of 10
    // with the NUL; 9 is refused because the NUL would not fit.
    const std::string text =
        "a\xE0"
        "b";  // grows to 9 bytes
    struct Case {
        std::size_t capacity;
        std::ptrdiff_t result;
    } cases[] = {{4, -1}, {9, -1}, {10, 9}, {CharsetBufferSize(3), 9}};
    for (const Case& c : cases) {
        // The 16 '#' bytes past the capacity show any write beyond it; the capacity-4 case needs
        // all 4 bytes just for the input and its NUL.
        std::vector<char> buf(c.capacity + 16, '#');  // guard bytes behind the capacity
        std::memcpy(buf.data(), text.c_str(), text.size() + 1);
        EXPECT_EQ(ConvertCharset(CHARSET_IBMPC, CHARSET_LATIN1, buf.data(), c.capacity), c.result)
            << c.capacity;
        if (c.result < 0)
            EXPECT_EQ(std::string(buf.data()), text);
        else
            EXPECT_EQ(std::string(buf.data()), "a<alpha>b");
        for (std::size_t i = c.capacity; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << i;
    }
}

TEST(CharsetBuffer, MissingNulOrNullBufferIsRefused) {
    // There is no NUL within the 4 bytes, so the call must refuse rather than read past the array.
    char buf[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ConvertCharset(CHARSET_IBMPC, CHARSET_LATIN1, buf, sizeof buf), -1);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(ConvertCharset(CHARSET_IBMPC, CHARSET_LATIN1, nullptr, 10), -1);
    EXPECT_EQ(ConvertCharset(CHARSET_IBMPC, CHARSET_LATIN1, buf, 0), -1);
}

// 1000 bytes of 0xF4 become 1000 x 8 = 8000 bytes, exactly filling CharsetBufferSize(1000) = 8001
// with the NUL at index 8000.
TEST(CharsetBuffer, WorstCaseFitsTheDocumentedSize) {
    // 0xF4 becomes the longest substitute, "<integ1>".
    const std::size_t n = 1000;
    std::vector<char> buf(CharsetBufferSize(n));
    std::memset(buf.data(), 0xF4, n);
    EXPECT_EQ(ConvertCharset(CHARSET_IBMPC, CHARSET_LATIN1, buf.data(), buf.size()),
              static_cast<std::ptrdiff_t>(n * kCharsetMaxExpansion));
    EXPECT_EQ(std::string(buf.data(), 8), "<integ1>");
    EXPECT_EQ(buf[n * 8], '\0');
}

// Random texts mixing growing, dropped and unchanged bytes in every pair:
// every form of the conversion gives the byte-by-byte expectation built from
// the published rows.
TEST(CharsetConvert, RandomTextsMatchTheRowsInEveryForm) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::string>> tables;
    for (const PublishedTable& t : kPublished) tables[{t.from, t.to}] = ParseTable(t);
    // A fixed seed makes any failing text reproducible.
    std::mt19937 rng(7);
    for (std::uint32_t from : kSets)
        for (std::uint32_t to : kSets)
            for (int round = 0; round < 40; ++round) {
                std::string in;
                // Rounds 0-19 stay below 200 bytes and later rounds below 3000.
                int len = static_cast<int>(rng() % (round < 20 ? 200 : 3000));
                bool mostly_ascii = round % 2 == 0;
                for (int i = 0; i < len; ++i) {
                    // Even rounds take a printable byte from 0x20-0x7E seven times in eight
                    // (short-circuit: odd rounds draw no rng() % 8); all other bytes come from
                    // 1-255, never NUL, because the in-place form would stop at one.
                    int b = mostly_ascii && rng() % 8 != 0 ? 0x20 + rng() % 0x5F : 1 + rng() % 255;
                    in += static_cast<char>(b);
                }
                std::string expected;
                for (unsigned char c : in) {
                    // Same rule as Expected below: low bytes, equal sets and an ASCII source copy
                    // the byte, an ASCII target drops it, and every other case takes the table
                    // entry.
                    if (c < 0x80 || from == to || from == CHARSET_ASCII)
                        expected += static_cast<char>(c);
                    else if (to == CHARSET_ASCII)
                        continue;
                    else
                        expected += tables.at({from, to})[c - 0x80];
                }
                ASSERT_EQ(ConvertedCharset(from, to, in), expected);
                ASSERT_EQ(ConvertedLength(from, to, in), expected.size());
                std::string s = in;
                ConvertCharset(from, to, s);
                ASSERT_EQ(s, expected);
                // Capacity is max(result, input) + 1, the smallest the in-place form can accept,
                // so a shrinking text still needs room for its input.
                std::vector<char> buf(expected.size() + 1 > in.size() + 1 ? expected.size() + 1
                                                                          : in.size() + 1);
                std::memcpy(buf.data(), in.c_str(), in.size() + 1);
                ASSERT_EQ(ConvertCharset(from, to, buf.data(), buf.size()),
                          static_cast<std::ptrdiff_t>(expected.size()));
                ASSERT_EQ(std::string(buf.data()), expected);
            }
}

// Expectation built byte by byte from the published rows.
std::string Expected(
    const std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::string>>& tables,
    std::uint32_t from, std::uint32_t to, const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80 || from == to || from == CHARSET_ASCII)
            out += static_cast<char>(c);
        else if (to != CHARSET_ASCII)
            out += tables.at({from, to})[c - 0x80];
    }
    return out;
}

// Turns the vector paths of the in-place conversion off for one scope.
class PlainPathOnly {
public:
    // plain = true turns the vector paths off; the destructor always turns them back on rather
    // than restoring an earlier setting.
    explicit PlainPathOnly(bool plain) { UseCharsetVectorPaths(!plain); }
    ~PlainPathOnly() { UseCharsetVectorPaths(true); }
};

// The in-place conversion rebuilds long texts in chunks, from the end when
// they grow and from the front when they shrink. Long mostly plain texts
// with a few high bytes placed near the start, the end and on chunk edges,
// converted with the exact capacity: the result matches the rows, and the
// bytes behind the capacity stay untouched. Both the vector and the plain
// path are checked.
TEST(CharsetBuffer, LongTextsInPlaceWithExactCapacity) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::string>> tables;
    for (const PublishedTable& t : kPublished) tables[{t.from, t.to}] = ParseTable(t);
    struct Case {
        const char* what;
        std::uint32_t from, to;
        std::vector<std::pair<std::size_t, unsigned char>> high;  // position, byte
    } cases[] = {
        {"grows at the start only", CHARSET_IBMPC, CHARSET_LATIN1, {{0, 0xE0}, {5, 0x81}}},
        {"grows at the end only", CHARSET_IBMPC, CHARSET_LATIN1, {{4094, 0xE0}, {4095, 0xF4}}},
        {"grows on chunk edges",
         CHARSET_IBMPC,
         CHARSET_LATIN1,
         {{31, 0xE0}, {32, 0xE2}, {63, 0x81}, {64, 0xEC}, {2047, 0xFE}, {2048, 0x94}}},
        {"many in one chunk",
         CHARSET_IBMPC,
         CHARSET_LATIN1,
         {{100, 0xC9}, {101, 0xCD}, {102, 0xCD}, {103, 0xBB}, {104, 0xE3}, {105, 0x84}}},
        {"one-to-one only", CHARSET_IBMPC, CHARSET_LATIN1, {{0, 0x81}, {33, 0x94}, {4095, 0xE1}}},
        {"drops at the start", CHARSET_IBMPC, CHARSET_MAC, {{0, 0xB0}, {1, 0x81}, {64, 0xB1}}},
        {"drops on chunk edges",
         CHARSET_LATIN1,
         CHARSET_IBMPC,
         {{31, 0xA4}, {32, 0xE9}, {4095, 0x80}}},
        {"grows and drops", CHARSET_MAC, CHARSET_LATIN1, {{10, 0xE0}, {40, 0x8B}, {4000, 0xB0}}},
        {"everything dropped", CHARSET_MAC, CHARSET_ASCII, {{0, 0x80}, {31, 0xFF}, {4095, 0xA0}}},
    };
    for (bool plain : {false, true}) {
        PlainPathOnly path(plain);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (plain ? " (plain path)" : " (vector path)"));
            // 4096 bytes cycling a-z, all below 0x80, so only the placed high bytes change length.
            std::string in(4096, 'x');
            for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>('a' + i % 26);
            for (auto [pos, byte] : c.high) in[pos] = static_cast<char>(byte);
            const std::string expected = Expected(tables, c.from, c.to, in);
            // Exact capacity: for growing cases the result and its NUL, for shrinking ones the
            // input and its NUL.
            const std::size_t capacity = std::max(expected.size(), in.size()) + 1;
            // The 40 '#' bytes past the capacity must survive, which shows the chunked rebuild
            // never writes beyond it.
            std::vector<char> buf(capacity + 40, '#');
            std::memcpy(buf.data(), in.c_str(), in.size() + 1);
            ASSERT_EQ(ConvertCharset(c.from, c.to, buf.data(), capacity),
                      static_cast<std::ptrdiff_t>(expected.size()));
            EXPECT_EQ(std::string(buf.data()), expected);
            for (std::size_t i = capacity; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << i;
            // One byte less than needed is refused and changes nothing.
            if (expected.size() > in.size()) {
                // The successful call above rewrote the buffer, so the input is copied back before
                // the refusal check.
                std::memcpy(buf.data(), in.c_str(), in.size() + 1);
                // A capacity of expected.size() leaves no room for the NUL: one byte short.
                EXPECT_EQ(ConvertCharset(c.from, c.to, buf.data(), expected.size()), -1);
                EXPECT_EQ(std::string(buf.data()), in);
            }
        }
    }
}

// Random mixed texts of every pair on both paths, with the exact capacity.
TEST(CharsetBuffer, RandomTextsInPlaceOnBothPaths) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::string>> tables;
    for (const PublishedTable& t : kPublished) tables[{t.from, t.to}] = ParseTable(t);
    std::mt19937 rng(11);
    for (bool plain : {false, true}) {
        PlainPathOnly path(plain);
        for (std::uint32_t from : kSets)
            for (std::uint32_t to : kSets)
                for (int round = 0; round < 12; ++round) {
                    std::string in;
                    const int len = static_cast<int>(rng() % 5000);
                    // A high byte comes with chance 1/one_in, from every byte (one_in = 1) down to
                    // about one in 64.
                    const unsigned one_in = 1 + rng() % 64;  // density of high bytes
                    for (int i = 0; i < len; ++i)
                        in += static_cast<char>(rng() % one_in == 0 ? 0x80 + rng() % 0x80
                                                                    : 0x20 + rng() % 0x5F);
                    const std::string expected = Expected(tables, from, to, in);
                    // Exact capacity, as in the tests above; no guard bytes here, so only the
                    // returned length and the text are checked.
                    std::vector<char> buf(std::max(expected.size(), in.size()) + 1);
                    std::memcpy(buf.data(), in.c_str(), in.size() + 1);
                    ASSERT_EQ(ConvertCharset(from, to, buf.data(), buf.size()),
                              static_cast<std::ptrdiff_t>(expected.size()))
                        << plain << " " << from << " " << to;
                    ASSERT_EQ(std::string(buf.data()), expected)
                        << plain << " " << from << " " << to;
                }
    }
}

}  // namespace
}  // namespace ruxo
