// The worker thread: takes jobs from its queue in order and hands each to
// the handler of its kind. Show requests coalesce: a show job is dropped
// when a newer one is already queued, so only the newest is shown. The
// handlers (open an area, show a message through the main window, ...) are
// supplied by the program's window layer.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "core/job_queue.h"
#include "core/threads.h"

namespace ruxo {

struct WorkerHandlers {
    // While one of these says yes the worker waits in steps of 100 ms before
    // it shows a message (a Rexx script runs; the area is being switched).
    std::function<bool()> rexx_running;
    std::function<bool()> area_switching;
    std::function<void(const ShowMessageJob&)> show_message;
    std::function<void(const LoadEntryJob&)> load_entry;
    std::function<void(const OpenAreaJob&)> open_area;
    std::function<void(const ShowHitJob&)> show_hit;
    std::function<void(const AreaListAtEndJob&)> area_list_at_end;
    std::function<void(const RefreshAreaJob&)> refresh_area;
};

struct Worker {
    std::shared_ptr<JobQueue> queue;
    WorkerHandlers handlers;
    ThreadWord word;                // set while the worker thread runs
    std::atomic<bool> busy{false};  // an open-area job runs
    std::atomic<bool> stopping{false};
};

// Runs the worker loop on the calling thread until the stop entry is taken
// or the queue is closed.
void RunWorker(Worker& worker);

// Creates the worker with a queue of 16384 entries and starts its thread.
// Null when the thread cannot be started.
std::shared_ptr<Worker> StartWorker(WorkerHandlers handlers,
                                    std::size_t capacity = kWorkerQueueCapacity);

// Stops the worker: queues the stop entry behind the waiting jobs, waits for
// the thread at most `first_wait`, closes the queue (freeing jobs still
// queued and waking the thread), and waits at most `second_wait` more. True
// when the thread ended; false leaves a thread that did not answer behind,
// which still holds its own reference to the worker record.
bool StopWorker(Worker& worker,
                std::chrono::milliseconds first_wait = std::chrono::milliseconds(250),
                std::chrono::milliseconds second_wait = std::chrono::milliseconds(250));

}  // namespace ruxo
