#include "access/quote_line.h"

#include <algorithm>

#include "core/text_chars.h"

namespace ruxo {

namespace {

constexpr std::size_t kQuoteSearch = 6;   // ">" must be among the first six
constexpr std::size_t kPrefixLimit = 11;  // prefix ends at most here

bool MayPrecedeQuoteMark(unsigned char c) {
    return IsTextSpace(c) || c == '-' || c == ':' || c == '@' || IsTextAlnum(c);
}

// Number of leading characters in which the prefix's ">" is looked for:
// the line without its closing "\n", at most eleven.
std::size_t PrefixScanLength(std::string_view text, TextUnit unit) {
    std::size_t n = text.size();
    if (n > 0 && text[n - 1] == '\n') --n;
    if (unit == TextUnit::Utf8) return Utf8Offset(text.substr(0, n), kPrefixLimit);
    return std::min(n, kPrefixLimit);
}

}  // namespace

bool IsQuoteLine(std::string_view text, TextUnit unit) {
    if (unit == TextUnit::Utf8) {
        std::size_t i = 0;
        for (std::size_t n = 0; n < kQuoteSearch && i < text.size(); ++n) {
            const Utf8Char c = DecodeUtf8At(text, i);
            if (c.code == '>') return true;
            if (c.code < 0x80 ? !MayPrecedeQuoteMark(static_cast<unsigned char>(c.code))
                              : !IsNameLetter(c.code))
                return false;
            i += c.length;
        }
        return false;
    }
    // Most lines have no ">" near their start: look for it first, and check
    // the characters before it only when there is one.
    const std::size_t limit = std::min(text.size(), kQuoteSearch);
    std::size_t mark = 0;
    while (mark < limit && text[mark] != '>') ++mark;
    if (mark == limit) return false;
    for (std::size_t i = 0; i < mark; ++i)
        if (!MayPrecedeQuoteMark(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

std::size_t QuotePrefixLength(std::string_view text, TextUnit unit) {
    for (std::size_t i = PrefixScanLength(text, unit); i > 0; --i) {
        if (text[i - 1] == '>') return i;
    }
    return 0;
}

bool SameQuotePrefix(std::string_view a, std::string_view b, TextUnit unit) {
    if (a.empty() || b.empty() || !IsQuoteLine(a, unit) || !IsQuoteLine(b, unit)) return false;
    // The compared part runs through the last ">" at or before position 11 and
    // the character after it, when there is one.
    auto compared = [unit](std::string_view t) -> std::size_t {
        std::size_t last = unit == TextUnit::Utf8
                               ? std::min(t.size() - 1, Utf8Offset(t, kPrefixLimit))
                               : std::min(t.size() - 1, kPrefixLimit);
        for (std::size_t i = last + 1; i > 0; --i) {
            if (t[i - 1] == '>') return std::min(i + 1, t.size());
        }
        return 0;
    };
    const std::size_t n = std::max(compared(a), compared(b));
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = i < a.size() ? FoldCase(static_cast<unsigned char>(a[i])) : 0;
        const unsigned char cb = i < b.size() ? FoldCase(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb) return false;
        if (ca == 0 && i >= a.size()) break;  // both ended
    }
    return true;
}

}  // namespace ruxo
