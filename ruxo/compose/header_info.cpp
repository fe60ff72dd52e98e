#include "compose/header_info.h"

#include <cstdio>

namespace ruxo {

std::string HexDumpLine(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::string line;
    line.reserve(kHexDumpLineLength);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X  ", static_cast<unsigned>(offset));
    line += buf;
    for (std::size_t i = 0; i < 16; ++i) {
        if (offset + i < bytes.size()) {
            std::snprintf(buf, sizeof buf, "%02X ", bytes[offset + i]);
            line += buf;
        } else {
            line += "   ";
        }
    }
    line += ' ';
    for (std::size_t i = 0; i < 16; ++i) {
        if (offset + i < bytes.size()) {
            const std::uint8_t b = bytes[offset + i];
            line += b == 0 ? '.' : static_cast<char>(b);
        } else {
            line += ' ';
        }
    }
    return line;
}

std::vector<std::string> FormatHexDump(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> lines;
    lines.reserve((bytes.size() + 15) / 16);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        lines.push_back(HexDumpLine(bytes, offset));
    }
    return lines;
}

}  // namespace ruxo
