#include "access/cp437_unicode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "core/little_endian.h"

namespace ruxo {
namespace {

// The code page as glibc's converter knows it: an independent reference.
char32_t IconvCp437(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFFFFFF;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || ol != 0) return 0xFFFFFFFF;
    return GetLe32(out);
}

TEST(Cp437Unicode, EveryByteMatchesTheSystemConverterAndRoundTrips) {
    if (IconvCp437('A') != U'A') GTEST_SKIP() << "IBM437 not available in iconv";
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(static_cast<char32_t>(Cp437ToUnicode(static_cast<unsigned char>(b))),
                  IconvCp437(static_cast<unsigned char>(b)))
            << "byte " << b;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<unsigned char>(b))), b);
    }
}

TEST(Cp437Unicode, TextBothWays) {
    const std::string cp437 =
        "\x01"
        "MSGID: 1\tGr\x81\xE1"
        "e \xC9\xCD\xBB \xE0";
    const std::u16string unicode = u"\u0001MSGID: 1\tGr\u00FC\u00DFe \u2554\u2550\u2557 \u03B1";
    EXPECT_EQ(Cp437ToUnicode(cp437), unicode);
    EXPECT_EQ(UnicodeToCp437(unicode), cp437);
    EXPECT_EQ(Cp437ToUnicode(std::string_view()), u"");
}

TEST(Cp437Unicode, GlyphsShowControlBytesAsTheirPictures) {
    struct Case {
        unsigned char byte;
        char16_t glyph;
    } cases[] = {
        {0x00, 0x0000},                  // nothing to draw: left alone
        {0x01, 0x263A},                  // kludge mark: smiling face
        {0x09, 0x25CB},                  // tab
        {0x0A, 0x25D9},                  // line feed
        {0x0D, 0x266A},                  // carriage return: note
        {0x1B, 0x2190},                  // escape
        {0x1F, 0x25BC}, {0x7F, 0x2302},  // house
        {0x20, u' '},   {'A', u'A'},    {0x7E, u'~'},
        {0x81, 0x00FC}, {0xFF, 0x00A0},  // the upper half as in text
    };
    for (const Case& c : cases) EXPECT_EQ(Cp437ToGlyph(c.byte), c.glyph) << int(c.byte);
    // Every control byte but 0x00 gets a printable picture, and no two bytes
    // share one, so what is seen tells the bytes apart.
    std::u16string all;
    for (int b = 0; b < 256; ++b) all += Cp437ToGlyph(static_cast<unsigned char>(b));
    for (int b = 1; b < 256; ++b) {
        EXPECT_GE(all[static_cast<size_t>(b)], 0x20) << b;
        EXPECT_EQ(all.find(all[static_cast<size_t>(b)]), static_cast<size_t>(b)) << b;
    }
    EXPECT_EQ(Cp437ToGlyphs("\x01MSGID\r"), u"\u263AMSGID\u266A");
    EXPECT_EQ(Cp437ToGlyphs(std::string_view()), u"");
    // The plain conversion keeps the control bytes.
    EXPECT_EQ(Cp437ToUnicode("\x01MSGID\r"), u"\u0001MSGID\r");
}

TEST(Cp437Unicode, CharactersOutsideTheCodePageAreReplaced) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"\u20AC", "?"},            // euro sign
        {u"a\U0001F600b", "a?b"},    // surrogate pair counts once
        {u"\xD800x", "?x"},          // lone high surrogate
        {u"\u00E9\u0160", "\x82?"},  // e acute; S caron missing
    };
    for (const Case& c : cases) EXPECT_EQ(UnicodeToCp437(c.in), c.out);
    EXPECT_EQ(UnicodeToCp437(u"\u20AC", '_'), "_");
    EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), -1);
}

}  // namespace
}  // namespace ruxo
