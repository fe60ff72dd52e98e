// Text packed three characters to a 16-bit word in base 40, as the data
// records of compiled nodelists keep board name, sysop name and city.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruxo {

// Digit alphabet: digit 0 is the blank, digit 38 is '9'; digit 39 ends the
// text and has no character.
inline constexpr char kBase40Alphabet[] = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
inline constexpr unsigned kBase40End = 39;

// Unpacks `size` bytes of little-endian words (an odd last byte is ignored).
// Each word gives its three characters from the highest digit down, up to
// its first end digit.
std::string UnpackBase40(const uint8_t* bytes, size_t size);

// Packs text into words (letters in either case; characters the alphabet
// lacks become blanks). The last word is padded with end digits.
std::string PackBase40(std::string_view text);

// First character of every word upper case, all others lower case; a word
// begins after a white-space character. Letters outside ASCII keep their case.
void CapitaliseWords(char* text);

}  // namespace ruxo
