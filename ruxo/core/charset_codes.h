// Character-set codes: the four FidoNet character sets the program converts
// between. The same values are the charset bits of an area record.
#pragma once

#include <cstdint>

namespace ruxo {

inline constexpr std::uint32_t CHARSET_IBMPC = 0x100;
inline constexpr std::uint32_t CHARSET_LATIN1 = 0x200;
inline constexpr std::uint32_t CHARSET_ASCII = 0x400;
inline constexpr std::uint32_t CHARSET_MAC = 0x800;

}  // namespace ruxo
