// The wildcard match used by searching: "*" matches any run of characters,
// "?" any one character; letters are compared without regard to case unless
// the match is exact.
#pragma once

#include <string>
#include <string_view>

namespace ruxo {

// Whether the whole text matches the pattern. An empty text or an empty
// pattern never matches.
bool WildcardMatch(std::string_view text, std::string_view pattern, bool exact);

// The pattern a search for `text` uses: "*text*".
std::string SearchPattern(std::string_view text);

}  // namespace ruxo
