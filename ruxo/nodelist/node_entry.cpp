#include "node_entry.h"

namespace ruxo {

NetAddress NodeEntry::Address() const {
    NetAddress a{};
    a.zone = zone;
    a.net = net;
    a.node = node;
    a.point = point;
    return a;
}

NodeEntry& NodeResultTable::Take(int slot) {
    auto& p = slots_.at(static_cast<size_t>(slot));
    if (p)
        *p = NodeEntry{};
    else
        p = std::make_unique<NodeEntry>();
    return *p;
}

const NodeEntry* NodeResultTable::At(int slot) const {
    if (slot < 0 || slot >= kMaxNodeResults) return nullptr;
    return slots_[static_cast<size_t>(slot)].get();
}

NodeEntry* NodeResultTable::At(int slot) {
    if (slot < 0 || slot >= kMaxNodeResults) return nullptr;
    return slots_[static_cast<size_t>(slot)].get();
}

NodeResultTable& SharedNodeResults() {
    static NodeResultTable table;
    return table;
}

}  // namespace ruxo
