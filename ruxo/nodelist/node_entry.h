// One node found in a nodelist, and the table of results that every lookup
// writes: 1000 slots, an entry allocated the first time its slot is used and
// cleared when the slot is used again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "fenrix32.h"

namespace ruxo {

struct NodeEntry {
    uint16_t zone = 0, net = 0, node = 0, point = 0;
    char password[9] = {};
    char phone[40] = {};
    char boardName[34] = {};
    char city[30] = {};
    char sysopName[36] = {};
    uint16_t callCost = 0;
    uint16_t hubNode = 0;
    uint16_t messageFee = 0;
    uint16_t nodeFlags = 0;
    uint8_t modemType = 0;
    uint32_t baudRate = 0;

    NetAddress Address() const;
};

// Node flag bits of a data record.
inline constexpr uint16_t kNodeHub = 0x0001;
inline constexpr uint16_t kNodeHost = 0x0002;
inline constexpr uint16_t kNodeRegion = 0x0004;
inline constexpr uint16_t kNodeZone = 0x0008;
inline constexpr uint16_t kNodeCm = 0x0010;
inline constexpr uint16_t kNodePoint = 0x1000;

inline constexpr int kMaxNodeResults = 1000;

class NodeResultTable {
public:
    // The slot's entry, allocated on first use and cleared (all fields zero)
    // otherwise. `slot` must be below kMaxNodeResults.
    NodeEntry& Take(int slot);
    // The entry of a slot, or null when the slot was never used.
    const NodeEntry* At(int slot) const;
    NodeEntry* At(int slot);

private:
    std::array<std::unique_ptr<NodeEntry>, kMaxNodeResults> slots_;
};

// The table shared by the program's lookups (the browser, the carbon-copy
// dialog, the file-request dialog). Only one lookup writes it at a time; a
// window reads it after its lookup reported the count.
NodeResultTable& SharedNodeResults();

}  // namespace ruxo
