// Texts shown for a node entry.
#pragma once

#include <string>

#include "core/settings.h"
#include "node_entry.h"

namespace ruxo {

// The names of the set node flags ("CM", "ZC", "RC", "Hub", "Host",
// "Point"), then the configured name of each set modem-type bit, joined by
// ", "; "[none]" is added when the modem type is 0.
std::string NodeFlagsText(const NodeEntry& e, const NodeFlags& modemNames);

}  // namespace ruxo
