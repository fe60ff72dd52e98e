#include "file_request.h"

#include <algorithm>
#include <cstring>

namespace ruxo {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::vector<std::string> RequestFileSuggestions(std::string_view text) {
    static const char kRefused[] = "\"+:@|!()[]{}`'*/\\;,\xEF";
    std::vector<std::string> found;
    for (size_t dot = 0; dot < text.size(); ++dot) {
        if (text[dot] != '.') continue;
        // Message texts end lines with CR or LF; both end a name here.
        size_t start = dot;
        for (int steps = 0; steps < 9 && start > 0; ++steps) {
            --start;
            if (text[start] == ' ' || text[start] == '\n' || text[start] == '\r') {
                ++start;
                break;
            }
        }
        size_t end = std::string_view::npos;
        for (size_t i = dot + 1; i <= dot + 4 && i < text.size(); ++i) {
            char c = text[i];
            if (c == ' ' || c == ')' || c == '.' || c == '\n' || c == '\r') {
                end = i;
                break;
            }
        }
        if (end == std::string_view::npos) continue;
        std::string_view name = text.substr(start, end - start);
        if (name.size() <= 4 || !IsLetter(static_cast<unsigned char>(name[0])) ||
            name.back() == '.' || text[end] == '.' ||
            std::count(name.begin(), name.end(), '.') != 1 ||
            name.find_first_of(std::string_view(kRefused, sizeof kRefused - 1)) !=
                std::string_view::npos)
            continue;
        found.emplace_back(name);
    }
    std::stable_sort(found.begin(), found.end(), LessNoCase);
    std::vector<std::string> out = {"ABOUT", "FILES", "NEWFILES"};
    std::vector<std::string> unique;
    for (const std::string& f : found)
        if (unique.empty() || !EqualNoCase(unique.back(), f)) unique.push_back(f);
    out.insert(out.end(), unique.begin(), unique.end());
    return out;
}

std::vector<std::string> RequestSubjectLines(const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& n : names) {
        if (line.size() + n.size() + 1 > 71 && !line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        line += n;
        line += ' ';
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace ruxo
