#include "access/cp437_unicode.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ruxo {
namespace {

// Unicode characters of the bytes 0x80-0xFF of code page 437.
constexpr char16_t kHigh[128] = {
    /* 80 */ 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA,          0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    /* 90 */ 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF,          0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    /* A0 */ 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF,          0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    /* B0 */ 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555,          0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    /* C0 */ 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A,          0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    /* D0 */ 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A,          0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    /* E0 */ 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6,          0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    /* F0 */ 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0,          0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Pictures of the control bytes 0x00-0x1F; 0x00 draws as nothing and stays.
constexpr char16_t kLow[32] = {
    /* 00 */ 0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8,          0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    /* 10 */ 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191,          0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// (Unicode, byte) pairs of the high half, sorted by Unicode, for the way back.
struct Reverse {
    std::array<std::pair<char16_t, unsigned char>, 128> pairs{};
    Reverse() {
        for (int i = 0; i < 128; ++i) pairs[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(pairs.begin(), pairs.end());
    }
};

const Reverse& ReverseTable() {
    static const Reverse table;
    return table;
}

}  // namespace

char16_t Cp437ToUnicode(unsigned char byte) {
    return byte < 0x80 ? static_cast<char16_t>(byte) : kHigh[byte - 0x80];
}

std::u16string Cp437ToUnicode(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = Cp437ToUnicode(static_cast<unsigned char>(text[i]));
    return out;
}

char16_t Cp437ToGlyph(unsigned char byte) {
    if (byte < 0x20) return kLow[byte];
    if (byte == 0x7F) return 0x2302;
    return Cp437ToUnicode(byte);
}

std::u16string Cp437ToGlyphs(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = Cp437ToGlyph(static_cast<unsigned char>(text[i]));
    return out;
}

int UnicodeToCp437(char32_t ch) {
    if (ch < 0x80) return static_cast<int>(ch);
    if (ch > 0xFFFF) return -1;
    const auto& pairs = ReverseTable().pairs;
    auto it = std::lower_bound(pairs.begin(), pairs.end(),
                               std::pair<char16_t, unsigned char>{static_cast<char16_t>(ch), 0});
    if (it == pairs.end() || it->first != ch) return -1;
    return it->second;
}

std::string UnicodeToCp437(std::u16string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;  // a character beyond the basic plane: none in the code page
            out += replacement;
            continue;
        }
        int b = UnicodeToCp437(c);
        out += b < 0 ? replacement : static_cast<char>(b);
    }
    return out;
}

}  // namespace ruxo
