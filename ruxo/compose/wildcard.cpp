#include "compose/wildcard.h"

#include "core/text_chars.h"

namespace ruxo {

bool WildcardMatch(std::string_view text, std::string_view pattern, bool exact) {
    if (text.empty() || pattern.empty()) return false;
    auto same = [exact](char a, char b) {
        if (exact) return a == b;
        return FoldCase(static_cast<unsigned char>(a)) == FoldCase(static_cast<unsigned char>(b));
    };
    // Greedy match with one backtrack point: the last "*" seen and the text
    // position it was tried against. Linear in practice, never recursive.
    std::size_t t = 0, p = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            if (p + 1 == pattern.size()) return true;  // "*" at the end takes the rest
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string SearchPattern(std::string_view text) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern += '*';
    pattern += text;
    pattern += '*';
    return pattern;
}

}  // namespace ruxo
