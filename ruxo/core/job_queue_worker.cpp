#include "core/job_queue_worker.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace ruxo {

namespace {

void WaitWhile(const Worker& worker, const std::function<bool()>& condition) {
    while (condition && !worker.stopping.load() && condition()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Runs one handler. A job that fails is reported and dropped; the worker
// goes on with the next one instead of ending.
template <typename Payload>
void Call(const std::function<void(const Payload&)>& handler, const Payload& payload,
          std::int32_t kind) {
    if (!handler) return;
    try {
        handler(payload);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruxo: worker job %d failed: %s\n", kind, e.what());
    } catch (...) {
        std::fprintf(stderr, "ruxo: worker job %d failed\n", kind);
    }
}

// Sets a flag for as long as it lives.
struct FlagWhile {
    std::atomic<bool>& flag;
    explicit FlagWhile(std::atomic<bool>& f) : flag(f) { flag.store(true); }
    ~FlagWhile() { flag.store(false); }
};

}  // namespace

void RunWorker(Worker& worker) {
    JobQueue& queue = *worker.queue;
    for (;;) {
        std::int32_t kind = kJobStop;
        JobPtr job = GetJob(queue, true, &kind);
        if (!job) break;  // the stop entry, or the queue was closed
        const WorkerHandlers& h = worker.handlers;
        const std::int32_t k = job->kind;
        if (const auto* show = std::get_if<ShowMessageJob>(&job->payload)) {
            WaitWhile(worker, h.rexx_running);
            WaitWhile(worker, h.area_switching);
            if (worker.stopping.load()) continue;
            if (HasJobOfKind(queue, kJobShowMessage)) continue;  // a newer one waits
            Call(h.show_message, *show, k);
        } else if (const auto* load = std::get_if<LoadEntryJob>(&job->payload)) {
            Call(h.load_entry, *load, k);
        } else if (const auto* open = std::get_if<OpenAreaJob>(&job->payload)) {
            FlagWhile busy(worker.busy);
            Call(h.open_area, *open, k);
        } else if (const auto* hit = std::get_if<ShowHitJob>(&job->payload)) {
            Call(h.show_hit, *hit, k);
        } else if (const auto* end = std::get_if<AreaListAtEndJob>(&job->payload)) {
            Call(h.area_list_at_end, *end, k);
        } else if (const auto* refresh = std::get_if<RefreshAreaJob>(&job->payload)) {
            Call(h.refresh_area, *refresh, k);
        }  // a job without a payload is dropped
    }
}

std::shared_ptr<Worker> StartWorker(WorkerHandlers handlers, std::size_t capacity) {
    auto worker = std::make_shared<Worker>();
    worker->queue = CreateJobQueue(capacity);
    worker->handlers = std::move(handlers);
    // The thread keeps the record alive for as long as it runs.
    if (!StartThread("ruxo-worker", ThreadSlot::Worker, kThreadStack, &worker->word,
                     [worker] { RunWorker(*worker); })) {
        return nullptr;
    }
    return worker;
}

bool StopWorker(Worker& worker, std::chrono::milliseconds first_wait,
                std::chrono::milliseconds second_wait) {
    QueueStopWorker(*worker.queue);
    if (WaitForThreadEnd(worker.word, first_wait)) {
        DestroyJobQueue(*worker.queue);
        return true;
    }
    worker.stopping.store(true);
    DestroyJobQueue(*worker.queue);
    return WaitForThreadEnd(worker.word, second_wait);
}

}  // namespace ruxo
