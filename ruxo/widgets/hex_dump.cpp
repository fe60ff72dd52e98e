#include "widgets/hex_dump.h"

#include <cstdio>

namespace ruxo {
std::vector<std::string> HexDumpLines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    if (data == nullptr) return lines;
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t off = 0; off < size; off += 16) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X  ", static_cast<unsigned>(off));
        std::string line = buf;
        for (std::size_t i = 0; i < 16; ++i) {
            if (off + i < size) {
                std::uint8_t b = data[off + i];
                line += kHex[b >> 4];
                line += kHex[b & 15];
                line += ' ';
            } else {
                line += "   ";
            }
        }
        line += ' ';
        for (std::size_t i = 0; i < 16; ++i) {
            if (off + i >= size) {
                line += ' ';
            } else {
                char c = static_cast<char>(data[off + i]);
                line += c == '\0' ? '.' : c;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
}  // namespace ruxo
