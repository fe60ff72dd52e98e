// FidoNet addresses as text: formatting and parsing with the main zone
// filled in where an address carries none.
#pragma once

#include <cstddef>
#include <optional>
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

// One whole word that is a FidoNet address and nothing else:
// "[zone:]net/node[.point]", optionally followed by "@domain" (the main zone
// where none is given). Text such as "12345.echo-tag@1:2/3" or
// "<id@host.example>", which some gateways write where an address belongs,
// is no address.
std::optional<NetAddress> ParseWholeNetAddress(std::string_view word);

// The address that starts a MSGID or REPLY value ("2:240/5.1 1a2b3c4d",
// "2:240/5@fidonet 1a2b3c4d"); nothing when its first word is no address.
std::optional<NetAddress> KludgeValueAddress(std::string_view value);

}  // namespace ruxo
