// Counting and cutting UTF-8 text by characters, so that text written by the
// user is never split inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruxo {

// How positions and widths in a text are counted: by bytes (message bytes
// in a single-byte set, as the reader lays them out) or by UTF-8 characters
// (text being written).
enum class TextUnit : bool { Bytes, Utf8 };

// A byte that continues a UTF-8 sequence (10xxxxxx).
constexpr bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Number of characters: every byte that does not continue a sequence.
inline std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += IsUtf8Continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return n;
}

// Byte offset of character number `chars` (0-based); the text's size when
// it has fewer characters.
inline std::size_t Utf8Offset(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (IsUtf8Continuation(static_cast<unsigned char>(text[i]))) continue;
        if (chars == 0) return i;
        --chars;
    }
    return text.size();
}

// Length of a text in the given unit.
inline std::size_t TextLength(std::string_view text, TextUnit unit) {
    return unit == TextUnit::Utf8 ? Utf8Length(text) : text.size();
}

// The longest start of `text` of at most `bytes` bytes that ends with a
// whole character.
inline std::string_view Utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t n = bytes;
    while (n > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[n]))) --n;
    return text.substr(0, n);
}

// The code point of the character starting at `i` and its length in bytes;
// a malformed sequence gives U+FFFD and length 1.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};
inline Utf8Char DecodeUtf8At(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return {b, 1};
    std::size_t n = b >= 0xF0 && b < 0xF5   ? 4
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xC2 && b < 0xE0 ? 2
                                            : 0;
    if (n == 0 || i + n > text.size()) return {0xFFFD, 1};
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(text[i + k]);
        if (!IsUtf8Continuation(t)) return {0xFFFD, 1};
        c = c << 6 | (t & 0x3F);
    }
    const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
    return {c, n};
}

// Whether the text is well-formed UTF-8.
inline bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, i);
        if (c.code == 0xFFFD && c.length == 1 && static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
        i += c.length;
    }
    return true;
}

inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether a character counts as a letter of a name: A-Z, a-z and the
// letters of the Latin, Greek and Cyrillic blocks (for the initials of a
// quote prefix).
constexpr bool IsNameLetter(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
    return (c >= 0x386 && c <= 0x3FF && c != 0x387) || (c >= 0x400 && c <= 0x52F);
}

}  // namespace ruxo
