/*
 * Editor helpers as free functions over plain UTF-8 strings: the quote split on Enter, ROT13,
 * typed-phrase matching, reformatting of quoted paragraphs and the status texts. Quote detection
 * and prefixes come from the quote-line helpers in UTF-8 mode. Reformatting loads a paragraph into
 * an OpenMessage line list so that SplitLine and JoinQuoted can rewrap it, then copies the lines
 * back out. FeedTypedPhrase keeps its progress in the phrases passed in, so every typed character
 * must go through the same array in order.
 */
#include "compose/editing.h"

#include <algorithm>

#include "access/open_message.h"
#include "access/quote_line.h"
#include "compose/text_layout.h"

namespace ruxo {

std::optional<QuoteSplit> SplitQuoteAt(std::string_view line, std::size_t column) {
    if (!IsQuoteLine(line, TextUnit::Utf8)) return std::nullopt;
    const std::size_t prefix = QuotePrefixLength(line, TextUnit::Utf8);
    // On "MM> first half second half" the prefix is "MM>" (3 bytes), so column 3, just after ">",
    // still keeps Enter's ordinary effect, as does the end of the line.
    if (column <= prefix || column >= line.size()) return std::nullopt;
    QuoteSplit split;
    // The rest continues under the same prefix and one blank; blanks it
    // started with would only widen that gap.
    std::size_t blanks = 0;
    while (column + blanks < line.size() && line[column + blanks] == ' ') ++blanks;
    // If only blanks follow the cursor, nothing is left to carry down, so no split is offered.
    if (column + blanks >= line.size()) return std::nullopt;
    // Four breaks leave empty lines between the halves. Cursor offset 2 puts the cursor after the
    // second break, on an empty line between them. At column 14 of the example the insert is
    // "\n\n\n\nMM> ", and the one blank after the cursor goes.
    split.insert = "\n\n\n\n" + std::string(line.substr(0, prefix)) + " ";
    split.removeAfter = blanks;
    split.cursor = 2;
    return split;
}

// Works on ASCII letter ranges only, so bytes of multibyte UTF-8 characters pass through
// unchanged.
char Rot13(char c) {
    if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm')) return static_cast<char>(c + 13);
    if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z')) return static_cast<char>(c - 13);
    return c;
}

std::optional<std::string> FeedTypedPhrase(TypedPhrases& phrases, char c) {
    std::optional<std::string> result;
    for (TypedPhrase& p : phrases) {
        // An empty phrase is skipped, so its count never moves and it never fires.
        if (p.phrase.empty()) continue;
        // count is how many leading characters of the phrase have matched so far. On a mismatch it
        // restarts at 1 only if c is the phrase's first character. For "c'ya", typing "c'yc'ya"
        // goes 1,2,3, then 1 on the second c, then 2,3,4, and it fires.
        if (p.count < p.phrase.size() && p.phrase[p.count] == c)
            ++p.count;
        else
            p.count = p.phrase[0] == c ? 1 : 0;
        // A completed phrase resets to 0. If both phrases complete on the same character, both
        // reset but only the first one's text is returned.
        if (p.count == p.phrase.size()) {
            p.count = 0;
            if (!result) result = p.text;
        }
    }
    return result;
}

std::size_t ReformatParagraph(std::vector<std::string>& lines, std::size_t first, int width) {
    constexpr TextUnit kUtf8 = TextUnit::Utf8;
    if (first >= lines.size() || !IsQuoteLine(lines[first], kUtf8)) return first + 1;
    // The paragraph runs for as long as each line is a quote with the same prefix as the line
    // before it. Lines get a "\n" here because SameQuotePrefix works on lines that end the way the
    // reader's lines do.
    std::size_t end = first + 1;
    while (end < lines.size() && IsQuoteLine(lines[end], kUtf8) &&
           SameQuotePrefix(lines[end - 1] + "\n", lines[end] + "\n", kUtf8))
        ++end;

    OpenMessage paragraph;
    for (std::size_t i = first; i < end; ++i) {
        TextLine* line = AppendLine(paragraph, lines[i] + "\n");
        line->quote = 1;
    }
    // Widths below 2 are raised to 2.
    const std::size_t w = static_cast<std::size_t>(std::max(width, 2));
    // Only the first line is split here. A null rest means it already fit, and a paragraph of that
    // one line is left as it was.
    TextLine* rest = SplitLine(paragraph, paragraph.first_line, w, kUtf8);
    if (rest == nullptr && end == first + 1) return first + 2;
    // The split-off rest gets a line end, so the join loop below can treat it like the other
    // lines.
    if (rest != nullptr && rest->text.back() != '\n') rest->text += '\n';
    for (TextLine* line = paragraph.first_line; line != nullptr;) {
        // Each line in turn is joined with the lines that follow at the same width. A line left
        // without its end gets one back, so the stripping below is the same for every line.
        JoinQuoted(paragraph, line, w, kUtf8);
        if (line->text.empty() || line->text.back() != '\n') line->text += '\n';
        line = line->next;
    }
    std::vector<std::string> result;
    for (TextLine* line = paragraph.first_line; line != nullptr; line = line->next) {
        std::string text = line->text;
        while (!text.empty() && (text.back() == '\n')) text.pop_back();
        result.push_back(std::move(text));
    }
    // The old lines are replaced in place by the new ones, whose count may differ, and the return
    // value points just past them.
    lines.erase(lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(end));
    lines.insert(lines.begin() + static_cast<long>(first), result.begin(), result.end());
    return first + result.size();
}

void ReformatAllParagraphs(std::vector<std::string>& lines, int width) {
    // Each call returns an index past at least one line, so the loop always moves forward.
    for (std::size_t i = 0; i < lines.size();) i = ReformatParagraph(lines, i, width);
}

std::string CursorPositionText(long column, long line, bool swap) {
    return swap ? std::to_string(line) + "/" + std::to_string(column)
                : std::to_string(column) + "/" + std::to_string(line);
}

std::string ByteCountText(long bytes) { return std::to_string(bytes) + " Bytes"; }

// A high surrogate followed by a low one counts as one character: 4 bytes in UTF-8, 1 in a
// single-byte set. Any other unit counts 1, 2 or 3 in UTF-8 by its value, so a lone 0xD800 counts
// 3.
std::size_t StoredByteCount(TextSet set, std::u16string_view text) {
    const bool utf8 = set == TextSet::Utf8;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) ++i;
        if (!utf8)
            bytes += 1;
        else if (pair)
            bytes += 4;
        else
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return bytes;
}

}  // namespace ruxo
