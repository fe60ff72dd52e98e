#include "access/cp437_unicode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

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
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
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
    const std::string cp437 = "\x01" "MSGID: 1\tGr\x81\xE1" "e \xC9\xCD\xBB \xE0";
    const std::u16string unicode = u"\u0001MSGID: 1\tGr\u00FC\u00DFe \u2554\u2550\u2557 \u03B1";
    EXPECT_EQ(Cp437ToUnicode(cp437), unicode);
    EXPECT_EQ(UnicodeToCp437(unicode), cp437);
    EXPECT_EQ(Cp437ToUnicode(std::string_view()), u"");
}

TEST(Cp437Unicode, CharactersOutsideTheCodePageAreReplaced) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"\u20AC", "?"},                 // euro sign
        {u"a\U0001F600b", "a?b"},         // surrogate pair counts once
        {u"\xD800x", "?x"},               // lone high surrogate
        {u"\u00E9\u0160", "\x82?"},       // e acute; S caron missing
    };
    for (const Case& c : cases) EXPECT_EQ(UnicodeToCp437(c.in), c.out);
    EXPECT_EQ(UnicodeToCp437(u"\u20AC", '_'), "_");
    EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), -1);
}

}  // namespace
}  // namespace ruxo
