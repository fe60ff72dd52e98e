/*
 * Sends per-area counter updates either to an installed sink or straight into the area record. The
 * sink sits behind a mutex. PublishAreaCounts copies it under the lock and calls the copy after
 * the lock is released, so a sink may itself call SetAreaCountsSink without blocking.
 */
#include "core/area_counts.h"

#include <utility>

#include "core/area_record.h"
#include "core/guarded.h"

namespace ruxo {
namespace {

Mutex g_sink_mutex;
AreaCountsSink g_sink RUXO_GUARDED_BY(g_sink_mutex);

}  // namespace

// Drops the update silently when the index is past the table; only counters whose bit is set in
// fields overwrite the record.
void ApplyAreaCounts(const AreaCountsUpdate& u) {
    AreaRecord* record = AreaAt(u.area);
    if (record == nullptr) return;
    if (u.fields & kCountMessages) record->message_count = u.message_count;
    if (u.fields & kCountLastRead) record->last_read = u.last_read;
    if (u.fields & kCountUnread) record->unread_count = u.unread_count;
    if (u.fields & kCountScanned) record->scanned = u.scanned;
}

AreaCountsSink SetAreaCountsSink(AreaCountsSink sink) {
    Lock<Mutex> lock(g_sink_mutex);
    // The previous sink goes back to the caller, so it is destroyed there, outside the lock.
    std::swap(g_sink, sink);
    return sink;
}

void PublishAreaCounts(const AreaCountsUpdate& update) {
    AreaCountsSink sink;
    {
        Lock<Mutex> lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink)
        sink(update);
    else
        ApplyAreaCounts(update);
}

}  // namespace ruxo
