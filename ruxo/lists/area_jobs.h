#pragma once
// The background jobs of the area list: scan (recount), mark as read (move
// the last-read pointer to the end) and the start-up scan. Each job runs on a
// thread of its own over a list of area indices in the order the list shows
// them; a job started while another runs gets a thread of its own. The jobs
// never touch a window: they report through the callbacks of `AreaJobHooks`,
// which the window side turns into posted events.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/guarded.h"
namespace ruxo {

// Commands a job sends to the main window for the area open there.
inline constexpr int kCmdRecountOpenArea = 2029;
inline constexpr int kCmdGoToLastMessage = 2262;

struct AreaJobHooks {
    // Counts an area (open, count, resolve last-read, close); false when it
    // cannot be opened.
    std::function<bool(int area)> count;
    // Moves an area's last-read pointer to its highest message and writes the
    // last-read file; false when that could not be done.
    std::function<bool(int area)> mark_read;
    // The area open in the message window, -1 when none.
    std::function<int()> open_area;
    // The area list's current order (a sort command id).
    std::function<int()> sort_order;
    // Posted to the area list: an area's counters changed.
    std::function<void(int area)> area_updated;
    // Posted to the area list: sort again with the current order.
    std::function<void()> resort;
    // Posted to the main window.
    std::function<void(int command)> main_command;
};

class AreaJobs {
public:
    explicit AreaJobs(AreaJobHooks hooks);
    ~AreaJobs();  // cancels the running jobs and waits for them
    AreaJobs(const AreaJobs&) = delete;
    AreaJobs& operator=(const AreaJobs&) = delete;

    // Recounts the areas; the area open in the message window is recounted by
    // the main window instead.
    void StartScan(std::vector<int> areas);
    // Marks the areas as read; areas that cannot be counted are skipped, and
    // for the open area the message window goes to its last message instead.
    void StartMarkRead(std::vector<int> areas);
    // Recounts the areas on the calling thread (the control socket's runner,
    // which gathers its requests and waits for each scan to end). Does
    // nothing once CancelAll has begun; CancelAll waits for it.
    void ScanHere(const std::vector<int>& areas);
    // Waits until `list_filled` is set, then counts every area 0..count-1,
    // the open area included.
    void StartStartupScan(int area_count, const std::atomic<bool>* list_filled);

    // Stops every running job after the area it is working on and waits.
    void CancelAll();
    // Waits for the running jobs to end by themselves.
    void WaitAll();
    int Running() const { return running_.load(); }

private:
    void Launch(std::function<void()> body);
    void ResortUnlessConfigOrder();
    void RunScan(const std::vector<int>& areas);
    void RunMarkRead(const std::vector<int>& areas);
    void RunStartupScan(int area_count, const std::atomic<bool>* list_filled);

    AreaJobHooks hooks_;
    std::atomic<bool> stop_{false};
    std::atomic<int> running_{0};
    std::atomic<int> here_{0};  // scans running on callers' threads
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    Mutex mutex_;
    std::vector<Worker> threads_ RUXO_GUARDED_BY(mutex_);
};

}  // namespace ruxo
