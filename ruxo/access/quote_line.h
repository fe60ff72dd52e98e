// Recognising quote lines ("MK> text", " > text", ">> text") and their
// quote prefix, the part that is repeated at the start of every line of a
// quoted paragraph.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/utf8_text.h"

namespace ruxo {

// A quote line has a ">" among its first six characters, and before it only
// spaces, "-", ":", "@", letters and digits (the initials of the quoted
// author). A "<" or any other character before the ">" makes it ordinary text.
// Counted in bytes only A-Z and a-z are letters; counted in UTF-8 characters
// the Latin, Greek and Cyrillic letters of initials count as well.
bool IsQuoteLine(std::string_view text, TextUnit unit = TextUnit::Bytes);

// Length of the quote prefix: up to and including the last ">" among the
// first eleven characters, not counting the closing "\n" of the line. The
// blank after the ">" is not part of the prefix. 0 when there is no ">".
// The length is in bytes either way.
std::size_t QuotePrefixLength(std::string_view text, TextUnit unit = TextUnit::Bytes);

// Whether two quote lines carry the same prefix (letters compared without
// regard to case), so that they belong to one quoted paragraph. The prefix
// compared here includes the one character after the last ">".
bool SameQuotePrefix(std::string_view a, std::string_view b, TextUnit unit = TextUnit::Bytes);

}  // namespace ruxo
