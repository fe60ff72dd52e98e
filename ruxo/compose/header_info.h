// The hexadecimal dump of the header-information dialog: one line per 16
// bytes of a message's header, text or control information.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ruxo {

// One dump line: "%08X  " with the offset, "%02X " for each of 16 bytes
// (three spaces past the end), one space, then the 16 bytes as characters
// ("." for a zero byte, a space past the end). The characters are the raw
// bytes of the message (IBM PC code page); the view converts them.
std::string HexDumpLine(std::span<const std::uint8_t> bytes, std::size_t offset);

// Every line of the dump; no lines for no bytes.
std::vector<std::string> FormatHexDump(std::span<const std::uint8_t> bytes);

// Length of each dump line.
inline constexpr std::size_t kHexDumpLineLength = 8 + 2 + 16 * 3 + 1 + 16;

}  // namespace ruxo
