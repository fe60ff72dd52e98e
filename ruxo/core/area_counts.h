// The counters of an area record (message count, last-read, unread, the
// scanned flag) belong to the thread that shows them. Threads that count an
// area (the scan jobs, the worker) do not write the record: they publish the
// new values, and the sink installed by the program applies them on the
// showing thread. Without a sink (tools, tests of one thread) they are
// applied at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ruxo {

// Which counters an update carries.
inline constexpr unsigned kCountMessages = 0x1;
inline constexpr unsigned kCountLastRead = 0x2;
inline constexpr unsigned kCountUnread = 0x4;
inline constexpr unsigned kCountScanned = 0x8;
inline constexpr unsigned kCountAll = 0xF;

struct AreaCountsUpdate {
    std::size_t area = 0;  // index in the area table
    unsigned fields = 0;   // kCount* bits
    std::int32_t message_count = 0;
    std::int32_t last_read = 0;
    std::int32_t unread_count = 0;
    std::int32_t scanned = 0;
};

// Writes the carried counters into the area's record (on the thread that
// owns the records' counters).
void ApplyAreaCounts(const AreaCountsUpdate& update);

using AreaCountsSink = std::function<void(const AreaCountsUpdate&)>;
// Installs the sink (an empty one: apply at once); returns the one before.
AreaCountsSink SetAreaCountsSink(AreaCountsSink sink);
// Hands the update to the sink, or applies it when there is none.
void PublishAreaCounts(const AreaCountsUpdate& update);

}  // namespace ruxo
