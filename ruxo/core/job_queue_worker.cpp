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
void Call(const std::function<void(const Job&)>& handler, const Job& job) {
    if (!handler) return;
    try {
        handler(job);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruxo: worker job %d failed: %s\n", job.kind, e.what());
    } catch (...) {
        std::fprintf(stderr, "ruxo: worker job %d failed\n", job.kind);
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
        switch (job->kind) {
            case kJobShowMessage:
                WaitWhile(worker, worker.handlers.rexx_running);
                WaitWhile(worker, worker.handlers.area_switching);
                if (worker.stopping.load()) break;
                if (HasJobOfKind(queue, kJobShowMessage)) break;  // a newer one waits
                Call(worker.handlers.show_message, *job);
                break;
            case kJobLoadEntry: Call(worker.handlers.load_entry, *job); break;
            case kJobOpenArea: {
                FlagWhile busy(worker.busy);
                Call(worker.handlers.open_area, *job);
                break;
            }
            case kJobShowHit: Call(worker.handlers.show_hit, *job); break;
            case kJobAreaListAtEnd: Call(worker.handlers.area_list_at_end, *job); break;
            case kJobRefreshArea: Call(worker.handlers.refresh_area, *job); break;
            default: break;  // unknown kinds are dropped
        }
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
