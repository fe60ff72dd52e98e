#include "compose/ui/read_line_style.h"

namespace ruxo {
namespace {
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

LineColour LineColourOf(std::string_view text, bool quote, bool decodeView) {
    if (quote) return LineColour::Quote;
    if (StartsWith(text, "\x01PATH")) return LineColour::Path;
    if (decodeView && StartsWith(text, "\x01" "CNGU")) return LineColour::Path;
    if (StartsWith(text, "\x01")) return LineColour::Kludge;
    if (StartsWith(text, "SEEN-BY")) return LineColour::SeenBy;
    if (decodeView && StartsWith(text, "FRRA-OL")) return LineColour::SeenBy;
    return LineColour::Text;
}

bool LineUsesEmphasis(std::string_view text, LineColour colour, bool plainView) {
    if (plainView) return false;
    if (colour == LineColour::Path || colour == LineColour::Kludge || colour == LineColour::SeenBy)
        return false;
    return !StartsWith(text, "--- ") && !StartsWith(text, " * Origin: ");
}

std::string ExpandForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') {
            out += ' ';
        } else if (c == '\t') {
            out += ' ';
            while (out.size() % 8 != 0) out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace ruxo

namespace ruxo {

std::vector<EmphasisPiece> EmphasisPieces(std::string_view text) {
    return {{0, text.size(), 0}};
}

}  // namespace ruxo
