#include "lists/subject_prefix.h"

#include "lists/code_page_case.h"

namespace ruxo {

std::string_view StripReplyPrefix(std::string_view subject) {
    if (CpStartsWithNoCase(subject, "RE: ")) return subject.substr(4);
    if (CpStartsWithNoCase(subject, "RE:")) return subject.substr(3);
    if (subject.size() >= 6 && CpStartsWithNoCase(subject, "RE^") && subject[3] >= '0' &&
        subject[3] <= '8' && subject[4] == ':' && subject[5] == ' ') {
        return subject.substr(6);
    }
    return subject;
}

}  // namespace ruxo
