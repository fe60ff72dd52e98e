/*
 * Matches a line against the user's search text by building a wildcard pattern from the text with
 * SearchPattern and passing both to WildcardMatch.
 */
#include "compose/ui/layout_bridge.h"

#include <string>

#include "compose/wildcard.h"

namespace ruxo {

void WrapMessageForDisplay(OpenMessage&, const std::array<int, 256>&, int, bool) {}

bool LineMatchesSearch(std::string_view line, std::string_view text) {
    return WildcardMatch(line, SearchPattern(text), false);
}

}  // namespace ruxo

namespace ruxo {
std::vector<std::string> HexDumpLines(const std::uint8_t*, std::size_t) { return {}; }
}  // namespace ruxo
