#pragma once
// How one read-view line is drawn, apart from the painting itself: its colour
// by kind, whether emphasis applies, and the text with "\n" and tabs expanded.
#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

enum class LineColour { Text, Quote, Kludge, SeenBy, Path };

// Colour by the line's text and quote flag (decode view makes the ROT13
// forms of PATH and SEEN-BY count as well).
LineColour LineColourOf(std::string_view text, bool quote, bool decodeView);

// Whether the emphasis marks of this line are rendered: not in plain view,
// not for tear and origin lines, not for PATH, kludge or SEEN-BY lines.
bool LineUsesEmphasis(std::string_view text, LineColour colour, bool plainView);

// Every "\n" becomes a space; a tab becomes a space and as many more as
// reach the next column that is a multiple of 8 (columns counted from 1).
std::string ExpandForDisplay(std::string_view text);

}  // namespace ruxo

namespace ruxo {

inline constexpr int kEmphasisBold = 1;
inline constexpr int kEmphasisItalic = 2;
inline constexpr int kEmphasisUnderline = 4;

// One piece of a line to draw: bytes [offset, offset+length) in a style
// (a combination of the kEmphasis* bits, 0 for the view's font).
struct EmphasisPiece {
    std::size_t offset;
    std::size_t length;
    int style;
};

// The pieces of an expanded line under the emphasis rule; the marks around
// an accepted span are left out.
std::vector<EmphasisPiece> EmphasisPieces(std::string_view text);

}  // namespace ruxo
