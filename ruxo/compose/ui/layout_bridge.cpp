#include "compose/ui/layout_bridge.h"

#include <string>

#include "compose/text_chars.h"

namespace ruxo {

void WrapMessageForDisplay(OpenMessage&, const std::array<int, 256>&, int, bool) {}

bool LineMatchesSearch(std::string_view line, std::string_view text) {
    if (line.empty() || text.empty()) return false;
    for (size_t i = 0; i + text.size() <= line.size(); ++i) {
        size_t k = 0;
        while (k < text.size() && FoldCase(static_cast<unsigned char>(line[i + k])) ==
                                      FoldCase(static_cast<unsigned char>(text[k])))
            ++k;
        if (k == text.size()) return true;
    }
    return false;
}

}  // namespace ruxo

namespace ruxo {
std::vector<std::string> HexDumpLines(const std::uint8_t*, std::size_t) { return {}; }
}  // namespace ruxo
