// The program's own character set is IBM PC code page 437; the Qt windows
// show Unicode. These functions are the one place where text crosses that
// boundary, in both directions.
#pragma once

#include <string>
#include <string_view>

namespace ruxo {

// The Unicode character of a code-page-437 byte. Bytes below 0x80 map to
// themselves (control bytes such as 0x01 and tab included).
char16_t Cp437ToUnicode(unsigned char byte);

// Code-page-437 text as UTF-16 (for QString::fromUtf16).
std::u16string Cp437ToUnicode(std::string_view text);

// The character a code-page-437 screen draws for a byte: as
// Cp437ToUnicode, except that the control bytes 0x01-0x1F and 0x7F give their
// pictures (0x01 a smiling face, 0x0D a note, 0x7F a house). Only for text
// that is looked at; text that is edited or copied keeps its control bytes.
char16_t Cp437ToGlyph(unsigned char byte);
std::u16string Cp437ToGlyphs(std::string_view text);

// The code-page-437 byte of a Unicode character, or -1 when the code page
// has none.
int UnicodeToCp437(char32_t ch);

// UTF-16 text as code page 437; a character the code page lacks (a
// surrogate pair counts as one) becomes `replacement`.
std::string UnicodeToCp437(std::u16string_view text, char replacement = '?');

}  // namespace ruxo
