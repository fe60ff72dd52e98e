/*
 * Converts text to and from base-40 words: three alphabet digits per little-endian 16-bit word,
 * weighted 1600, 40 and 1. Packing looks up each byte's digit in a table built once at static
 * initialisation, so lower case letters pack like upper case ones.
 */
#include "packed_text.h"

#include <cstring>

namespace ruxo {

std::string UnpackBase40(const uint8_t* bytes, size_t size) {
    std::string out;
    out.reserve(size / 2 * 3);
    for (size_t i = 0; i + 1 < size; i += 2) {
        unsigned w = unsigned(bytes[i]) | (unsigned(bytes[i + 1]) << 8);
        // The largest word, all digits 39, is 63999, so any three digits fit 16 bits; for example
        // 1601 gives digits 1, 0, 1.
        const unsigned digits[3] = {(w / 1600) % 40, (w / 40) % 40, w % 40};
        for (unsigned d : digits) {
            // Ends only this word's characters; later words are still unpacked.
            if (d == kBase40End) break;
            out.push_back(kBase40Alphabet[d]);
        }
    }
    return out;
}

namespace {

// Digit of every byte: letters in either case, the alphabet's other
// characters, 0 (the blank) for anything else.
struct DigitTable {
    unsigned char digit[256] = {};
    DigitTable() {
        // Starts at 1 so that the blank and unknown bytes share digit 0.
        for (unsigned d = 1; d < kBase40End; ++d) {
            unsigned char c = static_cast<unsigned char>(kBase40Alphabet[d]);
            digit[c] = static_cast<unsigned char>(d);
            if (c >= 'A' && c <= 'Z') digit[c - 'A' + 'a'] = static_cast<unsigned char>(d);
        }
    }
};
const DigitTable kDigits;

unsigned DigitOf(char c) { return kDigits.digit[static_cast<unsigned char>(c)]; }

}  // namespace

std::string PackBase40(std::string_view text) {
    // Two bytes per started group of three, e.g. four characters take four bytes.
    std::string out((text.size() + 2) / 3 * 2, '\0');
    size_t o = 0;
    for (size_t i = 0; i < text.size(); i += 3) {
        unsigned d[3];
        for (size_t k = 0; k < 3; ++k)
            d[k] = i + k < text.size() ? DigitOf(text[i + k]) : kBase40End;
        unsigned w = d[0] * 1600 + d[1] * 40 + d[2];
        out[o++] = char(w & 0xFF);
        out[o++] = char(w >> 8);
    }
    return out;
}

void CapitaliseWords(char* text) {
    bool start = true;
    for (char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (start && c >= 'a' && c <= 'z') *p = char(c - 'a' + 'A');
        if (!start && c >= 'A' && c <= 'Z') *p = char(c - 'A' + 'a');
        // Set from the current character, so the following character starts a word.
        start = space;
    }
}

}  // namespace ruxo
