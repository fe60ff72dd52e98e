// Conversion of message text between the four FidoNet character sets the
// program knows (IBM PC code page 437, ISO-8859-1, 7-bit ASCII, Macintosh),
// and the CHRS kludge that names a set.
//
// Bytes below 0x80 are never changed. A byte from 0x80 on becomes one byte,
// nothing, or a bracketed substitute such as "<alpha>" of up to
// kCharsetMaxExpansion bytes, so a conversion can grow the text up to eight
// times. The in-place form takes the buffer's capacity and refuses (leaving
// the buffer as it was) when the result would not fit; CharsetBufferSize
// gives a capacity that always fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/charset_codes.h"

namespace ruxo {

// Longest replacement of one input byte.
inline constexpr std::size_t kCharsetMaxExpansion = 8;

// Capacity that holds the conversion of any text of `length` bytes plus its
// NUL, whatever the sets.
constexpr std::size_t CharsetBufferSize(std::size_t length) {
    return length * kCharsetMaxExpansion + 1;
}

// True for the four codes above.
bool IsCharsetCode(std::uint32_t code);

// Whether converting from `from` to `to` changes anything: false when the
// codes are equal, either is 0 or not a known code.
bool CharsetConverts(std::uint32_t from, std::uint32_t to);

// Length the conversion of `text` will have (all bytes of the view counted).
std::size_t ConvertedLength(std::uint32_t from, std::uint32_t to, std::string_view text);

// Converts the NUL-terminated text in `buffer`, which has room for
// `capacity` bytes, in place. Returns the new length (without the NUL), or
// -1 when no NUL lies within `capacity` or the result and its NUL would not
// fit; the buffer is then left unchanged. No conversion (the length is
// returned) when CharsetConverts is false.
std::ptrdiff_t ConvertCharset(std::uint32_t from, std::uint32_t to, char* buffer,
                              std::size_t capacity);

// Converts every byte of `text` (embedded NULs included, they stay) in
// place, growing the string as needed.
void ConvertCharset(std::uint32_t from, std::uint32_t to, std::string& text);

// The converted copy of `text`.
std::string ConvertedCharset(std::uint32_t from, std::uint32_t to, std::string_view text);

// The in-place form uses the processor's vector instructions where it has
// them; tests turn that off to check the plain path as well. On by default.
void UseCharsetVectorPaths(bool on);

// The CHRS kludge for a code, starting with its 0x01 byte ("\x01" "CHRS:
// IBMPC 2"); nullptr for 0 and unknown codes.
const char* ChrsKludge(std::uint32_t code);

}  // namespace ruxo
