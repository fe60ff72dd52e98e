#include "compose/emphasis.h"

#include "core/text_chars.h"

namespace ruxo {

namespace {

bool IsMark(char c) { return c == '*' || c == '/' || c == '_'; }

bool EndsSpan(char c) { return c == ' ' || c == '!' || c == ',' || c == '.' || c == ';'; }

// Whether the "/" at `o` lies in a word that looks like a URL: "://" 3, 4 or
// 5 characters after the start of the word (schemes of three to five letters).
bool InUrlWord(std::string_view s, std::size_t o) {
    std::size_t start = o;
    while (start > 0 && !IsTextSpace(static_cast<unsigned char>(s[start - 1]))) --start;
    for (std::size_t k = 3; k <= 5; ++k) {
        if (s.substr(start + std::min(k, s.size() - start)).starts_with("://")) return true;
    }
    return false;
}

// Decides a candidate span with opening mark at o and closing mark at c.
// Returns the emphasis and the number of mark characters on each side, or
// None when the span is rejected.
Emphasis Judge(std::string_view s, std::size_t o, std::size_t c, std::size_t* marks) {
    const char mark = s[o];
    auto at = [&](std::size_t i) -> char { return i < s.size() ? s[i] : '\0'; };
    const char after_o = at(o + 1);
    const char after_c = at(c + 1);
    // Combinations need room for their marks on both sides.
    auto framed = [&](std::string_view open, std::string_view close) {
        const std::size_t k = open.size();
        return c - o + 1 >= 2 * k && s.substr(o, k) == open && s.substr(c + 1 - k, k) == close;
    };
    *marks = 1;
    switch (mark) {
        case '*': {
            if (at(c - 1) == '.' || after_o == '(' || after_o == ')' || after_c == ')' ||
                after_c == '/' || (o > 0 && IsTextAlnum(static_cast<unsigned char>(s[o - 1])))) {
                return Emphasis::None;
            }
            if (framed("*_", "_*")) {
                *marks = 2;
                return Emphasis::BoldUnderscore;
            }
            return Emphasis::Bold;
        }
        case '/': {
            if (IsTextDigit(static_cast<unsigned char>(after_o)) || InUrlWord(s, o)) {
                return Emphasis::None;
            }
            if (after_o != '*' && !EndsSpan(after_c)) return Emphasis::None;
            if (framed("/*_", "_*/")) {
                *marks = 3;
                return Emphasis::BoldItalicUnderscore;
            }
            if (framed("/*", "*/")) {
                *marks = 2;
                return Emphasis::BoldItalic;
            }
            if (framed("/_", "_/")) {
                *marks = 2;
                return Emphasis::ItalicUnderscore;
            }
            return Emphasis::Italic;
        }
        default:  // '_'
            return EndsSpan(after_c) ? Emphasis::Underscore : Emphasis::None;
    }
}

void Add(std::vector<TextPiece>& pieces, std::size_t offset, std::size_t length, Emphasis e) {
    if (length == 0) return;
    if (e == Emphasis::None && !pieces.empty() && pieces.back().emphasis == Emphasis::None &&
        pieces.back().offset + pieces.back().length == offset) {
        pieces.back().length += length;
        return;
    }
    pieces.push_back({offset, length, e});
}

}  // namespace

std::vector<TextPiece> ParseEmphasis(std::string_view s) {
    std::vector<TextPiece> pieces;
    std::size_t pos = 0;   // start of the remaining text not yet drawn
    std::size_t scan = 0;  // where to look for the next mark
    while (scan < s.size()) {
        std::size_t o = scan;
        while (o < s.size() && !IsMark(s[o])) ++o;
        if (o == s.size()) break;
        const char mark = s[o];
        std::size_t c = std::string_view::npos;
        if (o + 1 < s.size() && s[o + 1] != mark) c = s.find(mark, o + 2);
        if (c == std::string_view::npos) {  // doubled, last or unterminated mark
            scan = o + 1;
            continue;
        }
        std::size_t marks = 1;
        const Emphasis e = Judge(s, o, c, &marks);
        if (e == Emphasis::None) {
            scan = o + 1;
            continue;
        }
        Add(pieces, pos, o - pos, Emphasis::None);
        const std::size_t inner = o + marks;
        const std::size_t inner_end = c + 1 - marks;
        Add(pieces, inner, inner_end > inner ? inner_end - inner : 0, e);
        pos = scan = c + 1;
    }
    Add(pieces, pos, s.size() - pos, Emphasis::None);
    return pieces;
}

}  // namespace ruxo
