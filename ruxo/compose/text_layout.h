// Layout of a shown message's lines: which lines are visible, line flags,
// fitting a line to the read view's width, splitting and rejoining lines
// (wrapping for display, reflowing quoted paragraphs) and rendering the
// lines back into one text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/open_message.h"
#include "access/text_sets.h"
#include "core/utf8_text.h"

namespace ruxo {

// Advance width in pixels of every character code in the read view's font.
using WidthTable = std::array<int, 256>;

// Which control lines the read view shows; every other line is always shown.
struct LineVisibility {
    bool kludges = false;
    bool seen_by = false;
    bool path = false;
};

bool IsLineVisible(const TextLine& line, const LineVisibility& visibility);
std::size_t CountVisibleLines(const OpenMessage& message, const LineVisibility& visibility);

// The n-th visible line (1-based); null for 0 or beyond the count.
TextLine* VisibleLine(const OpenMessage& message, const LineVisibility& visibility, std::size_t n);

// Every visible line in order, built once per show so that the read view
// reaches item k in constant time.
std::vector<TextLine*> VisibleLines(const OpenMessage& message, const LineVisibility& visibility);

// Sets the four flags from the text: quote by the quote-line test, SEEN-BY
// for "SEEN-BY", kludge for byte 0x01, PATH instead of kludge for 0x01
// "PATH". With decode view on, 0x01 "CNGU" is a PATH line and "FRRA-OL" a
// SEEN-BY line (the ROT13 forms).
void SetLineFlags(TextLine& line, bool decode_view);

// Inserts a line that becomes visible line k+1 (k 0-based), or the last line
// when k is beyond the count; its flags are set from its text.
TextLine* InsertVisibleLine(OpenMessage& message, const LineVisibility& visibility, std::size_t k,
                            std::string text, bool decode_view = false);

// Removes the n-th visible line (1-based); false when there is none.
bool DeleteVisibleLine(OpenMessage& message, const LineVisibility& visibility, std::size_t n);

// Number of leading characters whose widths add up to less than `width`
// (a tab counts eight spaces, "\n" nothing). 0 when the first character
// alone is as wide as the width.
std::size_t FitLine(std::string_view text, const WidthTable& widths, int width);

// Splits `line` at character position p, preferring the last blank before p.
// Positions count bytes, or UTF-8 characters for text being written (never
// cut inside a character).
// A quote line's remainder starts with its quote prefix again. Kludge,
// SEEN-BY and PATH lines, lines not longer than p and lines whose character
// at p or p+1 is the line end are not split. Returns the new line after
// `line`, or null when nothing was split.
TextLine* SplitLine(OpenMessage& message, TextLine* line, std::size_t p,
                    TextUnit unit = TextUnit::Bytes);

// Appends to the quote line L every following line with the same quote
// prefix (without their prefix), then splits L at p when it is longer.
// Returns the line that now follows L.
TextLine* JoinQuoted(OpenMessage& message, TextLine* line, std::size_t p,
                     TextUnit unit = TextUnit::Bytes);

// Wraps every line wider than `width` pixels; with reflow on, the remainder
// of a split quote line is rejoined with the rest of its paragraph and
// split again. Done once per show; a width of 0 or less changes nothing.
void WrapForDisplay(OpenMessage& message, const WidthTable& widths, int width, bool reflow);

struct DisplayLayout {
    bool reflow = false;        // rejoin quoted paragraphs
    bool classify = false;      // set the flags of the message's lines first
    bool decode_view = false;   // for classifying
    LineVisibility visibility;  // which lines the returned index holds
};

// What a show does with the lines, in one pass: classifies them (when asked;
// the same as ClassifyLines first), wraps them as WrapForDisplay does and
// returns the lines the read view shows, in order (its items). With a width
// of 0 or less nothing is wrapped.
std::vector<TextLine*> LayOutForDisplay(OpenMessage& message, const WidthTable& widths, int width,
                                        const DisplayLayout& layout);

// Sets the flags of every line from its text (SetLineFlags).
void ClassifyLines(OpenMessage& message, bool decode_view);

// The quote-line test on text held in `set`, by characters: the initials
// before ">" may be Latin, Greek or Cyrillic letters ("ИП> "). Code page
// 437 text (and None) keeps the byte rule, where only A-Z and a-z are
// letters.
bool IsQuoteLineIn(TextSet set, std::string_view text);
// Sets the quote flag of every line that is no kludge, SEEN-BY or PATH line
// by IsQuoteLineIn; nothing changes for code page 437.
void MarkQuotesByCharacter(OpenMessage& message, TextSet set);

struct RenderOptions {
    bool control_only = false;  // only kludge, SEEN-BY and PATH lines
    bool show_kludges = false;
    bool show_seen_by = false;
    bool show_path = false;
    std::uint32_t charset = 0x100;  // set of the lines; converted to IBM PC
};

// Concatenates the lines chosen by the options into `out` (replacing its
// contents), converted from the given set to IBM PC. Returns the number of
// lines written.
std::size_t RenderText(const OpenMessage& message, const RenderOptions& options, std::string& out);

}  // namespace ruxo
