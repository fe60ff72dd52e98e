// Recognising quote lines ("MK> text", " > text", ">> text") and their
// quote prefix, the part that is repeated at the start of every line of a
// quoted paragraph.
#pragma once

#include <cstddef>
#include <string_view>

namespace ruxo {

// A quote line has a ">" among its first six characters, and before it only
// spaces, "-", ":", "@", letters and digits (the initials of the quoted
// author). A "<" or any other character before the ">" makes it ordinary text.
bool IsQuoteLine(std::string_view text);

// Length of the quote prefix: up to and including the last ">" among the
// first eleven characters, not counting the closing "\n" of the line. The
// blank after the ">" is not part of the prefix. 0 when there is no ">".
std::size_t QuotePrefixLength(std::string_view text);

// Whether two quote lines carry the same prefix (letters compared without
// regard to case), so that they belong to one quoted paragraph. The prefix
// compared here includes the one character after the last ">".
bool SameQuotePrefix(std::string_view a, std::string_view b);

}  // namespace ruxo
