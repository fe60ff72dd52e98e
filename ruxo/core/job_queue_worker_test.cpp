/*
 * Checks the worker loop, either by running RunWorker on the test thread over a queue filled
 * beforehand and ended by a stop entry, or through StartWorker and StopWorker on a thread of its
 * own. A Log records which handler got which job: Recording wires every job handler except
 * refresh_area to it, storing the kind and one identifying field. The tests cover order,
 * coalescing of show requests, waiting while a script runs, the busy flag, handlers that throw,
 * and stopping a worker that does not answer.
 */
#include "core/job_queue_worker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ruxo {
namespace {

// Records what the worker handed to which handler.
struct Log {
    // In the threaded tests the handlers write from the worker thread while the test reads, so
    // both Add and Get take the lock, and Get returns a copy.
    std::mutex lock;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;  // kind, first or position

    void Add(std::int32_t kind, std::int32_t value) {
        std::lock_guard g(lock);
        calls.emplace_back(kind, value);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Get() {
        std::lock_guard g(lock);
        return calls;
    }
};

WorkerHandlers Recording(Log& log) {
    WorkerHandlers h;
    h.show_message = [&log](const ShowMessageJob& j) { log.Add(kJobShowMessage, j.position); };
    h.load_entry = [&log](const LoadEntryJob& j) { log.Add(kJobLoadEntry, j.entry); };
    h.open_area = [&log](const OpenAreaJob& j) { log.Add(kJobOpenArea, j.area); };
    h.show_hit = [&log](const ShowHitJob& j) { log.Add(kJobShowHit, j.hit); };
    h.area_list_at_end = [&log](const AreaListAtEndJob& j) {
        log.Add(kJobAreaListAtEnd, j.currentArea);
    };
    return h;
}

using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(Worker, RunsJobsInOrderAndStopsOnlyAfterThem) {
    Log log;
    Worker w;
    w.queue = CreateJobQueue(16);
    w.handlers = Recording(log);
    // A select-area request reaches open_area, so it is logged as kJobOpenArea with area 3.
    QueueSelectArea(*w.queue, 3, 0);
    QueueLoadEntry(*w.queue, 11, 0, 3);
    QueueShowHit(*w.queue, 5, 3);
    QueueStopWorker(*w.queue);
    QueueAreaListAtEnd(*w.queue, 3);  // behind the stop entry: never runs
    // Because the stop entry is already queued, RunWorker returns on this thread once it takes
    // that entry.
    RunWorker(w);
    EXPECT_EQ(log.Get(), (Calls{{kJobOpenArea, 3}, {kJobLoadEntry, 11}, {kJobShowHit, 5}}));
    EXPECT_FALSE(w.busy.load());
}

TEST(Worker, OnlyTheNewestShowRequestIsShown) {
    Log log;
    Worker w;
    w.queue = CreateJobQueue(16);
    w.handlers = Recording(log);
    QueueShowMessage(*w.queue, "", 1, 1, 10);
    QueueLoadEntry(*w.queue, 4, 0, 1);
    QueueShowMessage(*w.queue, "", 1, 1, 11);
    QueueShowMessage(*w.queue, "", 1, 1, 12);
    QueueStopWorker(*w.queue);
    RunWorker(w);
    // Trace: show 10 is taken while 11 and 12 wait and is dropped, load 4 runs, show 11 is dropped
    // because 12 waits, and show 12 finds no newer show queued, so it is the only one shown.
    EXPECT_EQ(log.Get(), (Calls{{kJobLoadEntry, 4}, {kJobShowMessage, 12}}));
}

TEST(Worker, ShowRequestsWhileAScriptRunsShowTheLastOnceItEnds) {
    Log log;
    std::atomic<bool> script{true};
    WorkerHandlers h = Recording(log);
    h.rexx_running = [&script] { return script.load(); };
    auto w = StartWorker(h, 64);
    ASSERT_TRUE(w);
    QueueShowMessage(*w->queue, "", 1, 1, 1);
    // The pause lets the worker take job 1 and start polling rexx_running every 100 ms; jobs 2 and
    // 3 arrive meanwhile, so once the script ends, jobs 1 and 2 each find a newer show queued and
    // only 3 is shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the worker now waits
    QueueShowMessage(*w->queue, "", 1, 1, 2);
    QueueShowMessage(*w->queue, "", 1, 1, 3);
    EXPECT_TRUE(log.Get().empty()) << "shown while the script runs";
    script = false;
    // The generous first wait lets the worker pass its next 100 ms poll and finish the shows
    // before it reaches the stop entry.
    EXPECT_TRUE(StopWorker(*w, std::chrono::milliseconds(2000)));
    EXPECT_EQ(log.Get(), (Calls{{kJobShowMessage, 3}}));
}

TEST(Worker, BusyOnlyWhileAnAreaOpens) {
    std::atomic<bool> seen_busy{false};
    Worker w;
    w.queue = CreateJobQueue(4);
    // The flag is read from inside the handler, which is the only time it should be set.
    w.handlers.open_area = [&](const OpenAreaJob&) { seen_busy = w.busy.load(); };
    QueueSelectArea(*w.queue, 1, 0);
    QueueStopWorker(*w.queue);
    RunWorker(w);
    EXPECT_TRUE(seen_busy.load());
    EXPECT_FALSE(w.busy.load());
}

TEST(Worker, AFailingJobLeavesTheWorkerRunningAndNotBusy) {
    Log log;
    Worker w;
    w.queue = CreateJobQueue(8);
    w.handlers = Recording(log);
    // The exception is caught and reported by the worker, FlagWhile's destructor still clears
    // busy, and the following ShowHit job runs.
    w.handlers.open_area = [](const OpenAreaJob&) {
        throw std::runtime_error("base cannot be opened");
    };
    QueueSelectArea(*w.queue, 1, 0);
    QueueShowHit(*w.queue, 2, 1);
    QueueStopWorker(*w.queue);
    RunWorker(w);
    EXPECT_FALSE(w.busy.load());
    EXPECT_EQ(log.Get(), (Calls{{kJobShowHit, 2}}));
}

TEST(Worker, StopNeverHangsOnAWorkerThatDoesNotAnswer) {
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    WorkerHandlers h;
    h.open_area = [&](const OpenAreaJob&) {
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto w = StartWorker(h, 8);
    ASSERT_TRUE(w);
    QueueSelectArea(*w->queue, 1, 0);
    // This job stays queued behind the blocked handler, so the worker never reaches the stop
    // entry.
    QueueLoadEntry(*w->queue, 1, 1, 1);
    while (!entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    // Both 50 ms waits run out and StopWorker returns false; the 5 s bound only shows that the
    // call did not hang.
    EXPECT_FALSE(StopWorker(*w, std::chrono::milliseconds(50), std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(ThreadRuns(w->word));
    // Let it go: it finds the queue closed and ends, holding its own record.
    ThreadWord& word = w->word;
    std::weak_ptr<Worker> weak = w;
    w.reset();
    release = true;
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(WaitForThreadEnd(word, std::chrono::milliseconds(5000)));
    // The thread may drop its reference a moment after its end is reported, so the test polls for
    // up to about 5 s.
    for (int i = 0; i < 5000 && !weak.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(weak.expired()) << "the thread kept its record";
}

TEST(Worker, StopEndsAnIdleWorkerAtOnce) {
    // With empty handlers and no jobs, the thread blocks in GetJob, so the stop entry is answered
    // at once.
    auto w = StartWorker({}, 8);
    ASSERT_TRUE(w);
    EXPECT_TRUE(ThreadRuns(w->word));
    EXPECT_TRUE(StopWorker(*w, std::chrono::milliseconds(2000)));
    EXPECT_FALSE(ThreadRuns(w->word));
    EXPECT_FALSE(PutJob(*w->queue, std::make_unique<Job>(), kJobLoadEntry));
}

}  // namespace
}  // namespace ruxo
