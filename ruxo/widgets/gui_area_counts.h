// The area counters' sink of the program: counts published on any thread are
// written into the records on the GUI thread, in the order they were
// published, ahead of the row updates posted after them.
#pragma once

#include "core/area_counts.h"

namespace ruxo {

// A sink that applies at once on the GUI thread and queues to it from others.
AreaCountsSink GuiAreaCountsSink();
// Applies the counts still queued (shutdown, after the other threads ended).
void ApplyQueuedAreaCounts();

}  // namespace ruxo
