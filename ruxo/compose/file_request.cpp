#include "compose/file_request.h"

#include <algorithm>

namespace ruxo {

namespace {

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(Fold(x)) < static_cast<unsigned char>(Fold(y));
    });
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return !LessNoCase(a, b) && !LessNoCase(b, a);
}

bool Forbidden(char c) {
    static const std::string_view kChars = "\"+:@|!()[]{}`'*/\\;,\xEF";
    return kChars.find(c) != std::string_view::npos;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::vector<std::string> FileRequestCandidates(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
         dot = text.find('.', dot + 1)) {
        // Start: after the nearest blank or line feed among the nine
        // characters before the dot, or the start of the text.
        std::size_t start = std::string_view::npos;
        for (std::size_t k = 1; k <= 9; ++k) {
            if (k > dot) {
                start = 0;
                break;
            }
            const char c = text[dot - k];
            if (c == ' ' || c == '\n') {
                start = dot - k + 1;
                break;
            }
        }
        if (start == std::string_view::npos) continue;
        // End: a blank, ")", "." or line feed among the four after it.
        std::size_t end = std::string_view::npos;
        for (std::size_t k = 1; k <= 4 && dot + k < text.size(); ++k) {
            const char c = text[dot + k];
            if (c == ' ' || c == ')' || c == '.' || c == '\n') {
                end = dot + k;
                break;
            }
        }
        if (end == std::string_view::npos || text[end] == '.') continue;
        const std::string name(text.substr(start, end - start));
        if (name.size() <= 4 || !IsLetter(name.front()) || name.back() == '.') continue;
        if (std::count(name.begin(), name.end(), '.') != 1) continue;
        if (std::any_of(name.begin(), name.end(), Forbidden)) continue;
        found.push_back(name);
    }
    std::stable_sort(found.begin(), found.end(), LessNoCase);
    found.erase(std::unique(found.begin(), found.end(), EqualNoCase), found.end());
    std::vector<std::string> out = {"ABOUT", "FILES", "NEWFILES"};
    out.insert(out.end(), found.begin(), found.end());
    return out;
}

std::vector<std::string> FileRequestSubjects(const std::vector<std::string>& names) {
    std::vector<std::string> subjects;
    std::string line;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        if (!line.empty() && line.size() + name.size() + 1 > 71) {
            subjects.push_back(line);
            line.clear();
        }
        line += name.substr(0, 70) + " ";
    }
    if (!line.empty()) subjects.push_back(line);
    return subjects;
}

}  // namespace ruxo
