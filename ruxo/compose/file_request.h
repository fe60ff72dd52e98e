// File requests from a message: the file names a message mentions, offered
// in the file-request window, and the subjects of the request messages the
// chosen names are packed into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

// "ABOUT", "FILES", "NEWFILES", then the DOS file names (up to eight
// characters, a dot, up to three) found in the text, sorted and without
// duplicates, letters compared without regard to case.
std::vector<std::string> FileRequestCandidates(std::string_view text);

// The names packed into subjects, each name followed by a blank, no subject
// longer than 71 characters; one request message goes out per subject.
std::vector<std::string> FileRequestSubjects(const std::vector<std::string>& names);

}  // namespace ruxo
