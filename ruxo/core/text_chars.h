// Character classes of the message text: those of the C locale, limited to
// codes 0 to 127, so that no 8-bit character of any code page is ever taken
// for a letter, digit or space. Case folding maps only a-z onto A-Z.
#pragma once

namespace ruxo {

constexpr bool IsTextSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
constexpr bool IsTextDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsTextLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsTextAlnum(unsigned char c) { return IsTextLetter(c) || IsTextDigit(c); }
constexpr unsigned char FoldCase(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace ruxo
