#pragma once
// The reminder list in memory and the jobs that change it: loading it from
// the profile, adding messages, checking entries and removing them. Each job
// runs on a thread of its own; the jobs take turns through a busy counter
// (shared with the reply-link jobs, and waited for at shutdown), and the
// window refuses its commands while the counter is not 0. A job that changed
// the list saves it at once, so a run that ends abnormally loses nothing.
//
// Jobs never touch a window: they report through ReminderHooks, which the
// window turns into queued calls.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/guarded.h"
#include "core/status.h"
#include "lists/message_ref.h"
#include "reminders/reminder_entry.h"

namespace ruxo {

// What the window shows as the list's activity.
enum class ReminderActivity : int { Idle = 0, Loading = 1, Adding = 2, Saving = 3, Working = 4 };

// The busy counter of the reply-link and reminder jobs.
std::atomic<int>& ReplyJobsBusy();
// The threads that fill the panes of entry windows, running now; shutdown
// waits for them as for the jobs, as they read the bases too.
std::atomic<int>& ReminderPaneThreads();

// The entries, readable from any thread (the window draws while a job
// runs); only the job holding the busy counter changes them.
class ReminderList {
public:
    std::size_t Count() const;
    // A copy of entry i; nothing when there is none.
    std::optional<ReminderEntry> At(std::size_t i) const;
    std::vector<ReminderEntry> All() const;
    void Assign(std::vector<ReminderEntry> entries);
    void Append(const ReminderEntry& e);
    // Replaces entry i when it still names the same message.
    void Update(std::size_t i, const ReminderEntry& e);
    // The window of entry i (0 none).
    void SetWindow(std::size_t i, std::uint32_t window);
    // Index of the entry whose window is `window`; -1 when none.
    long IndexOfWindow(std::uint32_t window) const;
    // Removes the entries at the given indices; returns them.
    std::vector<ReminderEntry> Remove(std::vector<std::size_t> indices);

private:
    mutable Mutex mutex_;
    std::vector<ReminderEntry> entries_ RUXO_GUARDED_BY(mutex_);
};

struct ReminderHooks {
    // The activity changed; the texts show it and the entry count.
    std::function<void(ReminderActivity)> activity;
    // The number of entries changed (the list control takes the new count).
    std::function<void()> reset;
    // Entry i changed (redraw it).
    std::function<void(std::size_t i)> changed;
    // Entries were removed: their windows (non-zero ids) are closed.
    std::function<void(std::vector<std::uint32_t> windows)> windows_removed;
    // Writes the list; by default into the program's profile.
    std::function<Status(const std::vector<ReminderEntry>&)> save;
    // The list could not be saved.
    std::function<void(const Status&)> save_failed;
};

// Which entries a check or a removal works on.
enum class ReminderScope { All, Targets, Unchecked, Orphaned };

class ReminderJobs {
public:
    ReminderJobs(ReminderList& list, ReminderHooks hooks, std::atomic<int>& busy = ReplyJobsBusy());
    ~ReminderJobs();  // waits for the jobs it started
    ReminderJobs(const ReminderJobs&) = delete;
    ReminderJobs& operator=(const ReminderJobs&) = delete;

    // Whether a job holds the counter (the window refuses commands then).
    bool Busy() const { return busy_.load() != 0; }

    // Reads the list from the profile (through `load`); then, with
    // `check_after`, checks every entry.
    void StartLoad(std::function<std::vector<ReminderEntry>()> load, bool check_after);
    // Appends one entry per message (tag of its area, its unique id).
    void StartAdd(MessageRefList refs);
    // Checks the entries of the scope (Targets: `targets`).
    void StartCheck(ReminderScope scope, std::vector<std::size_t> targets = {});
    // Removes the entries of the scope (Targets: `targets`).
    void StartRemove(ReminderScope scope, std::vector<std::size_t> targets = {});
    // Waits until every job started here has ended (tests, shutdown).
    void WaitIdle();

    // The job bodies, run on the calling thread; each takes the counter.
    void Load(const std::function<std::vector<ReminderEntry>()>& load, bool check_after);
    void Add(const MessageRefList& refs);
    void Check(ReminderScope scope, const std::vector<std::size_t>& targets);
    void Remove(ReminderScope scope, const std::vector<std::size_t>& targets);

private:
    class Hold;
    void Launch(std::function<void()> body);
    void Report(ReminderActivity a);
    void Save();
    void CheckLocked(ReminderScope scope, const std::vector<std::size_t>& targets);

    ReminderList& list_;
    ReminderHooks hooks_;
    std::atomic<int>& busy_;
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace ruxo
