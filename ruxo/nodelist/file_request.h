// File requests: the file names a message text suggests, and the subject
// lines the chosen names are collected into (one request message each).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

// "ABOUT", "FILES" and "NEWFILES", then the names found in the text, sorted
// case-insensitively, each once (in any letter case). A name is looked for
// around every '.': it starts after the nearest blank or line feed among the
// 9 characters before the dot (or at the text start) and ends at the first
// blank, ')', '.' or line feed among the 4 characters after it. It is taken
// when longer than 4 characters, beginning with a letter, with exactly one
// '.', not ended by '.', and without any of the characters "+:@|!()[]{}`'*/\;,
// and 0xEF.
std::vector<std::string> RequestFileSuggestions(std::string_view text);

// The subject lines of the request messages: names in order, each followed
// by one blank; a line is closed before a name that would make it longer
// than 71 characters.
std::vector<std::string> RequestSubjectLines(const std::vector<std::string>& names);

}  // namespace ruxo
