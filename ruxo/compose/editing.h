// What the editor does on top of plain typing while a message is written:
// the quote split on Enter, ROT13 and key remapping of typed characters,
// typed phrases, reformatting quoted paragraphs, and the cursor and byte
// count displays. Plain UTF-8 text, widths counted in characters; the
// editor widget applies the results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/text_sets.h"

namespace ruxo {

// Enter inside a quote line: the text to insert at the cursor and where the
// cursor goes (relative to the insertion point), or nothing when Enter
// keeps its ordinary effect (no quote line, the cursor inside the prefix or
// at the end of the line). `line` is the text of the cursor's line without
// its line end; `column` the cursor's byte offset in it.
struct QuoteSplit {
    std::string insert;           // line breaks, then the prefix and a space
    std::size_t removeAfter = 0;  // blanks after the cursor that go
    std::size_t cursor = 0;       // cursor offset from the insertion point
    std::size_t linesDown = 4;    // the rest's paragraph starts this many lines below
};
std::optional<QuoteSplit> SplitQuoteAt(std::string_view line, std::size_t column);

// ROT13 of a letter A-Z or a-z; every other character unchanged.
char Rot13(char c);

// Two typed phrases: typing the phrase's characters in a row sends the text
// after the last one.
struct TypedPhrase {
    std::string phrase;
    std::string text;
    std::uint16_t count = 0;
};
using TypedPhrases = std::array<TypedPhrase, 2>;
// Feeds one typed character; returns the text to send after it when a
// phrase was completed.
std::optional<std::string> FeedTypedPhrase(TypedPhrases& phrases, char c);

// Reformats the quoted paragraph starting at line `first` of `lines` (lines
// without line ends): joins the lines with the same quote prefix and splits
// them again at `width`. Returns the index of the line after the result.
// Not a quote line: first + 1; a single line that fits: first + 2.
std::size_t ReformatParagraph(std::vector<std::string>& lines, std::size_t first, int width);
// Every quoted paragraph, from the top.
void ReformatAllParagraphs(std::vector<std::string>& lines, int width);

// "%ld/%ld" of column and line (both from 1), line first when swapped.
std::string CursorPositionText(long column, long line, bool swap);
// "%ld Bytes".
std::string ByteCountText(long bytes);
// The bytes the editor's text (UTF-16, line ends one unit each) takes when
// stored in `set`: one per character in a single-byte set (a character the
// set lacks becomes one '?'), its UTF-8 length in UTF-8 (a lone surrogate
// as the three bytes of U+FFFD).
std::size_t StoredByteCount(TextSet set, std::u16string_view text);

}  // namespace ruxo
