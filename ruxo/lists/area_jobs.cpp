/*
 * Runs the area list's jobs on worker threads; each job is a loop over area indices that calls the
 * hooks and checks stop_ before each area. Launch starts one thread per job, counts it in
 * running_, and flags it done when the body returns. The next Launch joins and drops flagged
 * threads under mutex_. CancelAll sets stop_ and joins every thread. It then waits out the
 * ScanHere calls counted in here_ before clearing stop_. Every job that was not stopped ends by
 * asking for a resort unless the list is in config order.
 */
#include "lists/area_jobs.h"

#include <chrono>

#include "core/guarded.h"
#include "lists/area_list_logic.h"

namespace ruxo {

AreaJobs::AreaJobs(AreaJobHooks hooks) : hooks_(std::move(hooks)) {}

AreaJobs::~AreaJobs() { CancelAll(); }

void AreaJobs::Launch(std::function<void()> body) {
    Lock<Mutex> lock(mutex_);
    // Reap the threads of jobs that have ended.
    for (auto it = threads_.begin(); it != threads_.end();) {
        // Only threads whose body has returned are joined here, so this join does not block and
        // the list does not grow with every job.
        if (it->done->load()) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    // Raised before the thread starts, so a caller polling Running() right after StartScan already
    // sees 1, not 0.
    ++running_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([this, done, body = std::move(body)] {
                            body();
                            --running_;
                            done->store(true);
                        }),
                        done});
}

void AreaJobs::WaitAll() {
    std::vector<Worker> threads;
    {
        Lock<Mutex> lock(mutex_);
        // The list is emptied under the lock and joined outside it; jobs launched meanwhile go
        // into the fresh list and are not waited for by this call.
        threads.swap(threads_);
    }
    for (Worker& w : threads) w.thread.join();
}

void AreaJobs::CancelAll() {
    stop_.store(true);
    WaitAll();
    while (here_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop_.store(false);
}

void AreaJobs::ScanHere(const std::vector<int>& areas) {
    // Counted before the stop request is looked at, so that CancelAll either
    // sees this scan or this scan sees the request.
    ++here_;
    if (!stop_.load()) RunScan(areas);
    --here_;
}

void AreaJobs::ResortUnlessConfigOrder() {
    if (stop_.load()) return;
    // Without a sort_order hook the order counts as config order, so no resort is asked.
    const int order = hooks_.sort_order ? hooks_.sort_order() : kSortByConfig;
    if (order != kSortByConfig && hooks_.resort) hooks_.resort();
}

void AreaJobs::StartScan(std::vector<int> areas) {
    Launch([this, areas = std::move(areas)] { RunScan(areas); });
}

void AreaJobs::StartMarkRead(std::vector<int> areas) {
    Launch([this, areas = std::move(areas)] { RunMarkRead(areas); });
}

void AreaJobs::StartStartupScan(int area_count, const std::atomic<bool>* list_filled) {
    Launch([this, area_count, list_filled] { RunStartupScan(area_count, list_filled); });
}

void AreaJobs::RunScan(const std::vector<int>& areas) {
    for (int area : areas) {
        if (stop_.load()) return;
        // Asked again for every area, so a change of the open area during the job is seen.
        const int open = hooks_.open_area ? hooks_.open_area() : -1;
        if (area == open) {
            // The position in that area belongs to the message window.
            if (hooks_.main_command) hooks_.main_command(kCmdRecountOpenArea);
            continue;
        }
        if (hooks_.count) hooks_.count(area);
        if (hooks_.area_updated) hooks_.area_updated(area);
    }
    ResortUnlessConfigOrder();
}

void AreaJobs::RunMarkRead(const std::vector<int>& areas) {
    for (int area : areas) {
        if (stop_.load()) return;
        // A missing count hook or a failed count skips the area with no update and no mark.
        if (!hooks_.count || !hooks_.count(area)) continue;  // cannot be opened: skipped
        const int open = hooks_.open_area ? hooks_.open_area() : -1;
        if (area == open) {
            if (hooks_.main_command) hooks_.main_command(kCmdGoToLastMessage);
            continue;
        }
        if (hooks_.mark_read) hooks_.mark_read(area);
        if (hooks_.area_updated) hooks_.area_updated(area);
    }
    ResortUnlessConfigOrder();
}

void AreaJobs::RunStartupScan(int area_count, const std::atomic<bool>* list_filled) {
    // A null flag skips the wait; a stop request ends the wait and the job without counting.
    while (list_filled != nullptr && !list_filled->load()) {
        if (stop_.load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int area = 0; area < area_count; ++area) {
        if (stop_.load()) return;
        if (hooks_.count) hooks_.count(area);
        if (hooks_.area_updated) hooks_.area_updated(area);
    }
    ResortUnlessConfigOrder();
}

}  // namespace ruxo
