#pragma once
// Case folding of the program's own code page (IBM PC, code page 437), used
// wherever lists compare names, tags and subjects without regard to case.
#include <cstddef>
#include <string_view>

namespace ruxo {

// Upper-case mapping of one byte: ASCII letters and the accented lower-case
// letters of code page 437 that have an upper-case partner there.
unsigned char CpUpper(unsigned char c);

// Byte-wise comparison of the upper-cased texts: <0, 0 or >0.
int CpCompareNoCase(std::string_view a, std::string_view b);
bool CpEqualNoCase(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, ignoring case.
bool CpStartsWithNoCase(std::string_view text, std::string_view prefix);
// True when `needle` occurs anywhere in `hay`, ignoring case (empty needle: false).
bool CpContainsNoCase(std::string_view hay, std::string_view needle);

// Text of a fixed-size NUL-terminated field, never reading past its size.
std::string_view FieldText(const char* field, std::size_t size);

}  // namespace ruxo
