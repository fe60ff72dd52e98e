// The table of own addresses (akas): at most 256, in the order first met,
// without duplicates; entry 0 is the main address.
#include <array>
#include <atomic>
#include <mutex>

#include "core/area_record.h"
#include "core/guarded.h"
#include "core/net_address.h"

namespace ruxo {
namespace {

std::array<NetAddress, kMaxAkas> g_akas{};
// Readers on other threads see entries [0, count); a new entry is stored
// before the count is published.
std::atomic<std::size_t> g_aka_count{0};
Mutex g_aka_mutex;  // serialises the writers of g_akas and g_aka_count

bool SameAddress(const NetAddress& a, const NetAddress& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

}  // namespace

std::size_t AkaCount() { return g_aka_count.load(std::memory_order_acquire); }

const NetAddress* AkaAt(std::size_t index) { return index < AkaCount() ? &g_akas[index] : nullptr; }

int FindAka(const NetAddress& address) {
    const std::size_t n = AkaCount();
    for (std::size_t i = 0; i < n; ++i)
        if (SameAddress(g_akas[i], address)) return static_cast<int>(i);
    return -1;
}

int AddAkaAddress(const NetAddress& address) {
    Lock<Mutex> lock(g_aka_mutex);
    const int found = FindAka(address);
    if (found >= 0) return found;
    const std::size_t n = g_aka_count.load(std::memory_order_relaxed);
    if (n >= kMaxAkas) return -1;
    g_akas[n] = address;
    g_aka_count.store(n + 1, std::memory_order_release);
    // The first own address gives the main zone that address texts without
    // a zone fall back to.
    if (n == 0 && address.zone != 0) SetMainZone(address.zone);
    return static_cast<int>(n);
}

bool AddAka(const char* text) {
    if (!text) return false;
    const NetAddress address = ParseNetAddress(text);
    // Text that holds no net/node is not an address; it is not added.
    if (address.net == 0 && address.node == 0) return false;
    return AddAkaAddress(address) >= 0;
}

void ClearAkaTable() {
    Lock<Mutex> lock(g_aka_mutex);
    g_aka_count.store(0, std::memory_order_release);
    g_akas.fill(NetAddress{});
}

}  // namespace ruxo
