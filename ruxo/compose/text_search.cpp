/*
 * Returns the index of the first non-null line, starting at `from`, whose text matches the
 * wildcard pattern built from `text`. An empty text, or a `from` past the end, finds nothing.
 */
#include "compose/text_search.h"

#include <string>

#include "compose/wildcard.h"

namespace ruxo {

std::optional<std::size_t> FindLine(const std::vector<TextLine*>& lines, std::string_view text,
                                    std::size_t from) {
    if (text.empty()) return std::nullopt;
    const std::string pattern = SearchPattern(text);
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i] != nullptr && WildcardMatch(lines[i]->text, pattern, false)) return i;
    }
    return std::nullopt;
}

}  // namespace ruxo
