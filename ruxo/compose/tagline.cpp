/*
 * Turns a tagline file's bytes into cleaned, non-empty lines, picks one with a caller's random
 * number, and builds the "... " line placed in the message.
 */
#include "compose/tagline.h"

#include "access/text_sets.h"
#include "core/utf8_text.h"

namespace ruxo {
namespace {

constexpr std::size_t kLineChars = 79;

// Drops bytes below 0x20 and DEL but keeps bytes from 0x80 up, so UTF-8 sequences survive. A tab
// becomes one blank, and an all-blank line comes back empty.
std::string CleanLine(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            if (c == '\t') out += ' ';
            continue;
        }
        out += c;
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> ReadTaglines(std::string_view bytes) {
    const std::string text =
        IsValidUtf8(bytes) ? std::string(bytes) : TextToUtf8(TextSet::Cp437, bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Running while start equals the size lets an empty text pass once and produce nothing. A CR
    // directly followed by LF counts as one line end.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = CleanLine(std::string_view(text).substr(start, end - start));
        if (!line.empty()) lines.push_back(std::move(line));
        if (end == text.size()) break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::string TaglineLine(std::string_view tagline) {
    std::string line = "... " + CleanLine(tagline);
    if (Utf8Length(line) > kLineChars) line.resize(Utf8Offset(line, kLineChars));
    return line;
}

std::string ChooseTagline(const std::vector<std::string>& taglines, unsigned random) {
    if (taglines.empty()) return {};
    return taglines[random % taglines.size()];
}

}  // namespace ruxo
