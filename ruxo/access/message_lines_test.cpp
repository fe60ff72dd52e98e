// The text side of message loading: line-end decoding, ROT13, splitting into
// lines and the interpretation of kludges, SEEN-BY, PATH, origin and quote
// lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/charset.h"
#include "access/message_load.h"
#include "core/area_record.h"
#include "core/net_address.h"

namespace ruxo {
namespace {

// Every line's text, kludges included, with its '\n' kept.
std::vector<std::string> LineTexts(const OpenMessage& m) {
    std::vector<std::string> out;
    for (const TextLine* l = m.first_line; l != nullptr; l = l->next) out.push_back(l->text);
    return out;
}

// Takes the text by value, so the caller's string stays unchanged.
std::string Decoded(std::string text, int mode = kDecodeOff) {
    DecodeText(text, mode);
    return text;
}

std::string Addr(const NetAddress& a) { return FormatNetAddress(a); }

class MessageLines : public ::testing::Test {
protected:
    // Main zone 2: an origin address with no zone, such as "240/7", loads as 2:240/7.
    void SetUp() override { SetMainZone(2); }

    // Builds lines the way LoadMessage does after reading: decode first, then BuildLines, with no
    // area and no ControlToLines step.
    OpenMessagePtr Build(const std::string& raw, std::uint32_t area_flags = KIND_ECHO,
                         int decode = kDecodeOff) {
        LoadRules rules;
        rules.area_flags = area_flags;
        rules.decode_mode = decode;
        auto m = std::make_unique<OpenMessage>();
        // Preset header addresses; a test that still sees 2:240/99 and 2:240/98 knows that no
        // kludge replaced them.
        m->from_address = {2, 240, 99, 0};  // as if from the header
        m->to_address = {2, 240, 98, 0};
        std::string text = raw;
        DecodeText(text, decode);
        BuildLines(*m, text, rules);
        return m;
    }
};

// Trace of "a\r\r\nb": the first CR is alone and becomes '\n', the second is dropped because LF
// follows, and the LF is kept, giving "a\n\nb". ROT13 moves only ASCII letters, so digits and 0x81
// stay as they are.
TEST(DecodeText, LineEndsSoftCrAndRot13) {
    struct Case {
        std::string in;
        int mode;
        std::string out;
    } cases[] = {
        {"a\r\nb\r\n", kDecodeOff, "a\nb\n"},
        {"a\rb\r", kDecodeOff, "a\nb\n"},
        {"a\nb", kDecodeOff, "a\nb"},
        {"a\r\r\nb", kDecodeOff, "a\n\nb"},
        {"end\r", kDecodeOff, "end\n"},  // a lone CR at the very end
        {"\r", kDecodeOff, "\n"},
        {"soft\x8Dwrap", kDecodeOff, "soft wrap"},
        {"", kDecodeOff, ""},
        {"Uryyb, Jbeyq!\r\n", kDecodeRot13, "Hello, World!\n"},
        {"AMNZamnz09\x81", kDecodeRot13, "NZAMnzam09\x81"},  // only ASCII letters move
        {"\x01PATH 2/1\r", kDecodeRot13,
         "\x01"
         "CNGU 2/1\n"},
    };
    // On failure the input is printed to name the case.
    for (const Case& c : cases) EXPECT_EQ(Decoded(c.in, c.mode), c.out) << c.in;
}

// CRLF, CR-only and LF-only text must give identical lines.
TEST_F(MessageLines, CrLfAndCrTextsGiveTheSameLines) {
    auto a = Build("Hello\r\nWorld\r\n\r\nBye\r\n");
    auto b = Build("Hello\rWorld\r\rBye\r");
    auto c = Build("Hello\nWorld\n\nBye\n");
    EXPECT_EQ(LineTexts(*a), (std::vector<std::string>{"Hello\n", "World\n", "\n", "Bye\n"}));
    EXPECT_EQ(LineTexts(*a), LineTexts(*b));
    EXPECT_EQ(LineTexts(*a), LineTexts(*c));
}

// The last line keeps no invented '\n'; empty text gives no lines at all.
TEST_F(MessageLines, LastLineMayLackItsLineEnd) {
    EXPECT_EQ(LineTexts(*Build("one\rtwo")), (std::vector<std::string>{"one\n", "two"}));
    EXPECT_EQ(LineTexts(*Build("")), std::vector<std::string>{});
}

// A line of blanks and tabs becomes a bare "\n".
TEST_F(MessageLines, BlankLinesAreStoredAsLineEnds) {
    EXPECT_EQ(LineTexts(*Build("a\r   \t\rb\r")), (std::vector<std::string>{"a\n", "\n", "b\n"}));
    // A quote line with nothing after its prefix keeps the prefix only.
    EXPECT_EQ(LineTexts(*Build("MK>   \r")), (std::vector<std::string>{"MK>\n"}));
}

// Each case checks the flags of the first line only. PATH loses its kludge flag and gains path,
// while a lower-case "\x01path" stays a plain kludge because matching is case-sensitive.
TEST_F(MessageLines, LineFlags) {
    struct Case {
        std::string text;
        int decode;
        int kludge, seen_by, path, quote;
    } cases[] = {
        {"\x01MSGID: 2:240/5 1234\n", kDecodeOff, 1, 0, 0, 0},
        {"\x01PATH: 240/5 1\n", kDecodeOff, 0, 0, 1, 0},
        {"\x01"
         "CNGU: 240/5\n",
         kDecodeOff, 1, 0, 0, 0},  // only while decoding
        {"\x01"
         "CNGU: 240/5\n",
         kDecodeRot13, 0, 0, 1, 0},  // 0x01 PATH rotated back
        {"SEEN-BY: 240/5 6\n", kDecodeOff, 0, 1, 0, 0},
        {"FRRA-OL: 240/5\n", kDecodeOff, 0, 0, 0, 0},
        {"SEEN-BY: 240/5\n", kDecodeRot13, 0, 1, 0, 0},  // arrives rotated as FRRA-OL
        {"MK> quoted\n", kDecodeOff, 0, 0, 0, 1},
        {" > quoted\n", kDecodeOff, 0, 0, 0, 1},
        {"a<b> not a quote\n", kDecodeOff, 0, 0, 0, 0},
        {"plain text\n", kDecodeOff, 0, 0, 0, 0},
        {"\x01path lower case\n", kDecodeOff, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The rotated cases are given in their stored (rotated) form.
        std::string stored = c.text;
        // ROT13 is its own inverse, so Build's decoding turns this back into c.text. For example,
        // "CNGU" is stored as "PATH" and read back as "CNGU", which in decode mode sets path.
        if (c.decode == kDecodeRot13) DecodeText(stored, kDecodeRot13);
        auto m = Build(stored, KIND_ECHO, c.decode);
        // Checked before dereferencing the first line.
        ASSERT_NE(m->first_line, nullptr) << c.text;
        const TextLine& l = *m->first_line;
        EXPECT_EQ(l.kludge, c.kludge) << c.text;
        EXPECT_EQ(l.seen_by, c.seen_by) << c.text;
        EXPECT_EQ(l.path, c.path) << c.text;
        EXPECT_EQ(l.quote, c.quote) << c.text;
    }
}

// Codes come from CharsetOfKludge: KOI8-R is not one of its sets, a lower-case name does not
// match, and a line without 0x01 is not a kludge.
TEST_F(MessageLines, CharacterSetKludges) {
    struct Case {
        std::string line;
        int code;
    } cases[] = {
        {"\x01"
         "CHRS: LATIN-1 2",
         static_cast<int>(CHARSET_LATIN1)},
        {"\x01"
         "CHRS: IBMPC 2",
         static_cast<int>(CHARSET_IBMPC)},
        {"\x01"
         "CHARSET: MAC",
         static_cast<int>(CHARSET_MAC)},
        {"\x01"
         "CHARSET: ASCII 1",
         static_cast<int>(CHARSET_ASCII)},
        {"\x01"
         "CHRS: KOI8-R 2",
         0},
        {"\x01"
         "chrs: LATIN-1 2",
         0},                     // names are case-sensitive
        {"CHRS: LATIN-1 2", 0},  // not a kludge line
    };
    // "\r" is appended so each case is a complete line.
    for (const Case& c : cases) EXPECT_EQ(Build(c.line + "\r")->charset, c.code) << c.line;
    // An unknown set leaves an earlier one in place.
    EXPECT_EQ(Build("\x01"
                    "CHRS: MAC 2\r\x01"
                    "CHRS: CP866 2\r")
                  ->charset,
              static_cast<int>(CHARSET_MAC));
}

// The blanks after "MSGID:" are skipped; in an echo area the MSGID sets the from address and the
// REPLY sets the to address.
TEST_F(MessageLines, MsgidAndReplyGiveValuesAndAddresses) {
    auto m = Build("\x01MSGID:   2:240/5.1 1a2b3c4d\r\x01REPLY: 1:105/42 abcdef01\rText\r");
    EXPECT_STREQ(m->msgid_value, "2:240/5.1 1a2b3c4d");
    EXPECT_STREQ(m->reply_value, "1:105/42 abcdef01");
    EXPECT_EQ(Addr(m->from_address), "2:240/5.1");
    EXPECT_EQ(Addr(m->to_address), "1:105/42");
}

// Net areas store the values but keep the header addresses.
TEST_F(MessageLines, NetmailKeepsTheHeaderAddresses) {
    auto m = Build("\x01MSGID: 1:1/1 abcd\r\x01REPLY: 3:3/3 1\r", KIND_NET);
    EXPECT_STREQ(m->msgid_value, "1:1/1 abcd");
    EXPECT_EQ(Addr(m->from_address), "2:240/99");
    EXPECT_EQ(Addr(m->to_address), "2:240/98");
}

// Both values are cut to 255 bytes, and the start of each value is kept.
TEST_F(MessageLines, OverlongMsgidAndReplyAreCutTo255Bytes) {
    const std::string big(1000, 'x');
    auto m = Build("\x01MSGID: 2:2/2 " + big + "\r\x01REPLY: " + big + "\r");
    EXPECT_EQ(std::string(m->msgid_value).size(), 255u);
    EXPECT_EQ(std::string(m->msgid_value).substr(0, 6), "2:2/2 ");
    EXPECT_EQ(std::string(m->reply_value), std::string(255, 'x'));
}

// REPLYTO gives an address and, after its first blank, a name; REPLYADDR takes the rest of the
// line. Both set reply_to_present, which a REPLY kludge alone does not.
TEST_F(MessageLines, ReplyToAndReplyAddr) {
    auto m = Build("\x01REPLYTO 2:292/854 UUCP\r\x01REPLYADDR joe@example.org\r");
    EXPECT_EQ(m->reply_to_present, 1);
    EXPECT_EQ(Addr(m->reply_to_address), "2:292/854");
    EXPECT_EQ(m->reply_to_name, "UUCP");
    EXPECT_EQ(m->reply_address, "joe@example.org");

    auto none = Build("\x01REPLY: 2:2/2 1\rtext\r");
    EXPECT_EQ(none->reply_to_present, 0);
}

// The last '(' is used, so "(long)" is passed over and "(2:240/5.1)" is read.
TEST_F(MessageLines, OriginLineAddressInEchoAreasOnly) {
    const std::string text =
        "Text\r--- Editor\r * Origin: A (long) node (2:240/5.1)\rSEEN-BY: 240/5\r";
    EXPECT_EQ(Addr(Build(text, KIND_ECHO)->from_address), "2:240/5.1");
    EXPECT_EQ(Addr(Build(text, KIND_LOCAL)->from_address), "2:240/99");
    // The origin line comes after the MSGID and wins.
    EXPECT_EQ(Addr(Build("\x01MSGID: 3:3/3 1\r * Origin: x (240/7)\r", KIND_ECHO)->from_address),
              "2:240/7");
    // No digit inside the last parentheses: nothing changes.
    EXPECT_EQ(Addr(Build(" * Origin: x (none)\r", KIND_ECHO)->from_address), "2:240/99");
}

// sizeof ctrl includes the closing NUL, where ControlToLines stops.
TEST(ControlToLines, EachKludgeBecomesALine) {
    const char ctrl[] =
        "\x01MSGID: 2:2/2 1\x01PID: X\x01"
        "AREA:FOO";
    EXPECT_EQ(ControlToLines(ctrl, sizeof ctrl),
              "\x01MSGID: 2:2/2 1\n\x01PID: X\n\x01"
              "AREA:FOO\n");
    // A single NUL gives no lines.
    EXPECT_EQ(ControlToLines("", 1), "");
    // Bytes after a NUL inside the buffer are ignored; no read beyond length.
    const char odd[] = {'\x01', 'A', '\0', '\x01', 'B'};
    // The scan ends at the NUL, so the "\x01B" after it is never read.
    EXPECT_EQ(ControlToLines(odd, sizeof odd),
              "\x01"
              "A\n");
    const char unterminated[] = {'\x01', 'A', 'B'};
    // With no NUL, the buffer length alone ends the last kludge.
    EXPECT_EQ(ControlToLines(unterminated, sizeof unterminated),
              "\x01"
              "AB\n");
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

// Kludges of real-world messages: gateway MSGIDs, time zones, reply
// addresses.
TEST_F(MessageLines, GatewayKludgesTimeZonesAndReplyAddresses) {
    // from and to are the addresses after loading, tzutc is the offset in minutes (or none), and
    // replyAlso holds the REPLYALSO addresses in order.
    struct Case {
        const char* name;
        std::string raw;
        const char* from;  // origin address after loading
        const char* to;
        std::optional<int> tzutc;
        std::vector<std::string> replyAlso;
    } cases[] = {
        {"plain",
         "\x01MSGID: 2:240/5.1 1a2b3c4d\n\x01TZUTC: 0100\nHi\n",
         "2:240/5.1",
         "2:240/98",
         60,
         {}},
        {"negative zone",
         "\x01TZUTC: -0500\n\x01REPLY: 1:2/3 00000001\nHi\n",
         "2:240/99",
         "1:2/3",
         -300,
         {}},
        {"zero zone", "\x01TZUTC: 0000\nHi\n", "2:240/99", "2:240/98", 0, {}},
        {"malformed zone", "\x01TZUTC: +1:00\nHi\n", "2:240/99", "2:240/98", std::nullopt, {}},
        {"first well-formed zone counts",
         "\x01TZUTC: 0200\n\x01TZUTC: 0300\nHi\n",
         "2:240/99",
         "2:240/98",
         120,
         {}},
        // A BBS writes "number.tag@address": the header address stays.
        {"tag@addr msgid",
         "\x01MSGID: 12345.fido-net@1:103/705 2a3b4c5d\nHi\n",
         "2:240/99",
         "2:240/98",
         std::nullopt,
         {}},
        {"rfc msgid and reply",
         "\x01MSGID: <abc.123@news.example.org> 1a2b3c4d\n"
         "\x01REPLY: <x@y.example> 00000002\nHi\n",
         "2:240/99",
         "2:240/98",
         std::nullopt,
         {}},
        {"domain form",
         "\x01MSGID: 2:5020/1042.7@fidonet 12345678\nHi\n",
         "2:5020/1042.7",
         "2:240/98",
         std::nullopt,
         {}},
        {"replyalso list",
         "\x01REPLYALSO 2:240/7 1:2/3.4 junk 3:633/2\nHi\n",
         "2:240/99",
         "2:240/98",
         std::nullopt,
         {"2:240/7", "1:2/3.4", "3:633/2"}},
    };
    for (const Case& c : cases) {
        // KIND_LOCAL is not net, so MSGID and REPLY may still change addresses, but origin lines
        // are not read.
        auto m = Build(c.raw, KIND_LOCAL);
        EXPECT_EQ(Addr(m->from_address), c.from) << c.name;
        EXPECT_EQ(Addr(m->to_address), c.to) << c.name;
        EXPECT_EQ(m->tzutc, c.tzutc) << c.name;
        std::vector<std::string> also;
        for (const NetAddress& a : m->reply_also) also.push_back(Addr(a));
        // Example: "junk" is not a whole address and is dropped, while the three valid addresses
        // keep their order.
        EXPECT_EQ(also, c.replyAlso) << c.name;
    }
}

}  // namespace
}  // namespace ruxo
