// What one line of the read view looks like: its colour (by line kind), its
// display text (line end as a space, tabs expanded to columns of eight) and
// the emphasis pieces it is drawn in. The Qt view draws exactly this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "access/open_message.h"
#include "compose/emphasis.h"

namespace ruxo {

// The colour a line is drawn in; the values index the first five colours of
// the colour settings.
enum class LineColour : int {
    Quote = 0,
    Kludge = 1,
    SeenBy = 2,
    Path = 3,
    Normal = 4,
};

// Colour of a line by its quote flag and its text; with decode view on,
// 0x01 "CNGU" lines count as PATH and "FRRA-OL" lines as SEEN-BY lines
// (their ROT13 forms).
LineColour ColourOfLine(std::string_view text, bool quote, bool decode_view);

// The display text: every "\n" becomes a space; a tab becomes a space and as
// many more as reach the next column that is a multiple of eight (columns
// counted from 1), so the character after it stands in column 9, 17, ...
std::string DisplayText(std::string_view text);

// A line laid out for drawing.
struct ReadViewLine {
    LineColour colour = LineColour::Normal;
    std::string text;               // display text
    std::vector<TextPiece> pieces;  // pieces of `text` in drawing order
};

// Lays out one line. Emphasis is not applied to tear lines ("--- "), origin
// lines (" * Origin: "), PATH, kludge and SEEN-BY coloured lines, nor to any
// line while plain view is on; such a line is one plain piece.
ReadViewLine LayOutReadViewLine(const TextLine& line, bool decode_view, bool plain_view);

}  // namespace ruxo
