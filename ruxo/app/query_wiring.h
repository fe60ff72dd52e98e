#pragma once
// The query window in the program: created hidden at start-up, shown by the
// message window's command, its hits shown through the worker (which opens
// their area first when needed), its operations through the dialogs of the
// lists, its saved queries written out as soon as they change.
#include <functional>
#include <memory>

#include "core/job_queue_worker.h"
#include "query/search.h"
#include "query/ui/query_window.h"

namespace ruxo {

class MainWindow;
struct ListWindowSet;

// The worker's job that shows a hit of `search` in the browsing area: the
// hit's unique id gives the message; with a text criterion the message
// window goes to the first line that holds its text.
// `queue` gives the worker's queue (null once it is gone).
void InstallQueryJobHandlers(WorkerHandlers& handlers, std::shared_ptr<QuerySearch> search,
                             std::function<std::shared_ptr<JobQueue>()> queue);

// Creates the window (hidden) over `search` and connects it; `worker` is
// read each time a job is queued.
std::unique_ptr<QueryWindow> CreateQueryWindow(MainWindow& main, ListWindowSet& lists,
                                               const std::shared_ptr<Worker>& worker,
                                               std::shared_ptr<QuerySearch> search);

}  // namespace ruxo
