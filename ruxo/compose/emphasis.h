// Emphasis marks in the read view: "*bold*", "/italic/", "_underscore_" and
// their combinations ("/*bold italic*/", "*_bold underscore_*",
// "/_italic underscore_/", "/*_all three_*/"). The text is cut into pieces,
// each drawn in the view's font or in one of seven emphasis fonts; the marks
// of an accepted span are not drawn.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ruxo {

// Font selection of a piece. The numbers are those of the emphasis fonts.
enum class Emphasis : int {
    None = 0,
    Bold = 1,
    Italic = 2,
    Underscore = 3,
    BoldItalic = 4,
    BoldUnderscore = 5,
    ItalicUnderscore = 6,
    BoldItalicUnderscore = 7,
};

constexpr bool IsBold(Emphasis e) {
    return e == Emphasis::Bold || e == Emphasis::BoldItalic || e == Emphasis::BoldUnderscore ||
           e == Emphasis::BoldItalicUnderscore;
}
constexpr bool IsItalic(Emphasis e) {
    return e == Emphasis::Italic || e == Emphasis::BoldItalic || e == Emphasis::ItalicUnderscore ||
           e == Emphasis::BoldItalicUnderscore;
}
constexpr bool IsUnderscored(Emphasis e) {
    return e == Emphasis::Underscore || e == Emphasis::BoldUnderscore ||
           e == Emphasis::ItalicUnderscore || e == Emphasis::BoldItalicUnderscore;
}

// A run of the text drawn with one font, as offset and length in the text.
struct TextPiece {
    std::size_t offset;
    std::size_t length;
    Emphasis emphasis;
};

// Cuts a display line (tabs expanded, line end turned into a space) into
// pieces. Adjacent plain pieces are merged; empty pieces are left out. An
// unterminated or rejected mark is ordinary text.
std::vector<TextPiece> ParseEmphasis(std::string_view text);

}  // namespace ruxo
