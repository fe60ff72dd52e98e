/*
 * Turns one stored message line into what the read view draws. The colour comes from the quote
 * flag and the line's opening bytes, the display text has its line ends and tabs turned into
 * spaces, and the emphasis pieces are parsed unless the line's kind or plain view rules them out.
 */
#include "compose/read_view_line.h"

namespace ruxo {

LineColour ColourOfLine(std::string_view text, bool quote, bool decode_view) {
    if (quote) return LineColour::Quote;
    // These checks come before the general 0x01 test below, which would otherwise colour PATH and
    // decoded CNGU lines as kludges.
    if (text.starts_with("\x01PATH")) return LineColour::Path;
    // The literal is split so that the hex escape ends after 01; otherwise C would be read as one
    // more hex digit.
    if (decode_view && text.starts_with("\x01"
                                        "CNGU"))
        return LineColour::Path;
    if (text.starts_with('\x01')) return LineColour::Kludge;
    if (text.starts_with("SEEN-BY")) return LineColour::SeenBy;
    if (decode_view && text.starts_with("FRRA-OL")) return LineColour::SeenBy;
    return LineColour::Normal;
}

std::string DisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n') {
            out += ' ';
        } else if (c == '\t') {
            // The padding counts the output built so far. After "abcdefg" (7 bytes) the tab adds
            // one space and reaches 8; after "abcdefgh" it adds eight spaces.
            out += ' ';
            while (out.size() % 8 != 0) out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

ReadViewLine LayOutReadViewLine(const TextLine& line, bool decode_view, bool plain_view) {
    ReadViewLine out;
    out.colour = ColourOfLine(line.text, line.quote != 0, decode_view);
    out.text = DisplayText(line.text);
    // The tear and origin tests look at the raw line text, not the display text.
    const bool plain = plain_view || out.colour == LineColour::Path ||
                       out.colour == LineColour::Kludge || out.colour == LineColour::SeenBy ||
                       line.text.starts_with("--- ") || line.text.starts_with(" * Origin: ");
    if (plain) {
        // An empty line gets no pieces at all, not one empty piece.
        if (!out.text.empty()) out.pieces.push_back({0, out.text.size(), Emphasis::None});
    } else {
        out.pieces = ParseEmphasis(out.text);
    }
    return out;
}

}  // namespace ruxo
