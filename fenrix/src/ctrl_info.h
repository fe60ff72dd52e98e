// Internal helpers of the control-information module shared with the *.MSG
// engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fenrix32.h"

namespace fenrix {

// Builds the address kludge lines (INTL, FMPT, TOPT, each 0x01 + text + CR)
// that `header` needs and `ctrl` (may be null) lacks, into `out` (NUL-
// terminated, at most `cap` bytes including the NUL). Returns the number of
// bytes produced (without the NUL).
size_t BuildZPLines(const MessageHeader* header, const char* ctrl, char* out, size_t cap);

// Room that BuildZPLines never exceeds.
constexpr size_t kZPLinesMax = 96;

// Parses one FidoNet address "zone:net/node.point" (parts may be missing)
// starting at `p`. Parts present replace those in `addr`. Returns the
// first byte after the address, or nullptr when the text is not an address
// (nothing is changed then).
const char* ParseAddressInto(const char* p, NetAddress* addr);

}  // namespace fenrix
