// FidoNet addresses as text: formatting and parsing with the main zone
// filled in where an address carries none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fenrix32.h"

namespace ruxo {

// Zone of the first own address; set once at start-up.
void SetMainZone(uint16_t zone);
uint16_t MainZone();

// "zone:net/node" or "zone:net/node.point"; empty when net and node are both
// 0. A zone of 0 is shown as the main zone. `out` must hold at least 24 bytes
// (the longest text, "65535:65535/65535.65535", is 23 characters).
void FormatNetAddress(const NetAddress& addr, char* out, size_t outSize);
std::string FormatNetAddress(const NetAddress& addr);

// Reads "zone:net/node.point" when the text holds a ':' anywhere, else
// "net/node.point". Reading stops at the first character that does not fit;
// later fields keep their start values (main zone, 0, 0, 0). Blanks before
// a number are skipped and a sign is accepted, as a C scanf "%d" does.
NetAddress ParseNetAddress(std::string_view text);

}  // namespace ruxo
