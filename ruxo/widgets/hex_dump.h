#pragma once
// The hexadecimal dump of the header-information dialog.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ruxo {

// One line per 16 bytes: "%08X  " with the offset, "%02X " per byte (three
// spaces past the end), a space, then the bytes as characters ("." for a 0
// byte, a space past the end).
std::vector<std::string> HexDumpLines(const std::uint8_t* data, std::size_t size);

}  // namespace ruxo
