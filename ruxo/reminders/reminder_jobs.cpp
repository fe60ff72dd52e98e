#include "reminders/reminder_jobs.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/area_record.h"
#include "core/settings.h"
#include "core/threads.h"

namespace ruxo {

std::atomic<int>& ReplyJobsBusy() {
    static std::atomic<int> busy{0};
    return busy;
}

std::atomic<int>& ReminderPaneThreads() {
    static std::atomic<int> running{0};
    return running;
}

// ---- ReminderList ---------------------------------------------------------

std::size_t ReminderList::Count() const {
    Lock lock(mutex_);
    return entries_.size();
}

std::optional<ReminderEntry> ReminderList::At(std::size_t i) const {
    Lock lock(mutex_);
    if (i >= entries_.size()) return std::nullopt;
    return entries_[i];
}

std::vector<ReminderEntry> ReminderList::All() const {
    Lock lock(mutex_);
    return entries_;
}

void ReminderList::Assign(std::vector<ReminderEntry> entries) {
    Lock lock(mutex_);
    entries_ = std::move(entries);
}

void ReminderList::Append(const ReminderEntry& e) {
    Lock lock(mutex_);
    entries_.push_back(e);
}

void ReminderList::Update(std::size_t i, const ReminderEntry& e) {
    Lock lock(mutex_);
    if (i >= entries_.size() || entries_[i].uid != e.uid ||
        std::strncmp(entries_[i].tag, e.tag, sizeof e.tag) != 0)
        return;
    const std::uint32_t window = entries_[i].window;  // the window may have changed meanwhile
    entries_[i] = e;
    entries_[i].window = window;
}

void ReminderList::SetWindow(std::size_t i, std::uint32_t window) {
    Lock lock(mutex_);
    if (i < entries_.size()) entries_[i].window = window;
}

long ReminderList::IndexOfWindow(std::uint32_t window) const {
    if (window == 0) return -1;
    Lock lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].window == window) return static_cast<long>(i);
    return -1;
}

std::vector<ReminderEntry> ReminderList::Remove(std::vector<std::size_t> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    Lock lock(mutex_);
    std::vector<ReminderEntry> removed;
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        if (*it >= entries_.size()) continue;
        removed.insert(removed.begin(), entries_[*it]);
        entries_.erase(entries_.begin() + static_cast<long>(*it));
    }
    return removed;
}

// ---- ReminderJobs ---------------------------------------------------------

// Holds the busy counter for a job: waits, polling every millisecond, until
// no other job holds it. Taking it is one atomic step, so two jobs that wait
// at the same time never both go on.
class ReminderJobs::Hold {
public:
    explicit Hold(std::atomic<int>& busy) : busy_(busy) {
        for (;;) {
            int expected = 0;
            if (busy_.compare_exchange_weak(expected, 1)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Hold() { busy_.fetch_sub(1); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::atomic<int>& busy_;
};

ReminderJobs::ReminderJobs(ReminderList& list, ReminderHooks hooks, std::atomic<int>& busy)
    : list_(list), hooks_(std::move(hooks)), busy_(busy) {
    if (!hooks_.save) {
        hooks_.save = [](const std::vector<ReminderEntry>& entries) {
            return SaveReminderEntries(g_hiniRuxo, entries);
        };
    }
}

ReminderJobs::~ReminderJobs() { WaitIdle(); }

void ReminderJobs::WaitIdle() {
    while (running_->load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ReminderJobs::Launch(std::function<void()> body) {
    ++*running_;
    std::shared_ptr<std::atomic<int>> running = running_;
    const bool started = StartThread("reminders", ThreadSlot::ReplyLinks, kThreadStack, nullptr,
                                     [body = std::move(body), running] {
                                         body();
                                         --*running;
                                     });
    if (!started) --*running_;
}

void ReminderJobs::Report(ReminderActivity a) {
    if (hooks_.activity) hooks_.activity(a);
}

void ReminderJobs::Save() {
    Report(ReminderActivity::Saving);
    const Status saved = hooks_.save(list_.All());
    if (!saved && hooks_.save_failed) hooks_.save_failed(saved);
}

void ReminderJobs::StartLoad(std::function<std::vector<ReminderEntry>()> load, bool check_after) {
    Launch([this, load = std::move(load), check_after] { Load(load, check_after); });
}

void ReminderJobs::StartAdd(MessageRefList refs) {
    Launch([this, refs = std::move(refs)] { Add(refs); });
}

void ReminderJobs::StartCheck(ReminderScope scope, std::vector<std::size_t> targets) {
    Launch([this, scope, targets = std::move(targets)] { Check(scope, targets); });
}

void ReminderJobs::StartRemove(ReminderScope scope, std::vector<std::size_t> targets) {
    Launch([this, scope, targets = std::move(targets)] { Remove(scope, targets); });
}

void ReminderJobs::Load(const std::function<std::vector<ReminderEntry>()>& load, bool check_after) {
    Hold hold(busy_);
    Report(ReminderActivity::Loading);
    list_.Assign(load ? load() : std::vector<ReminderEntry>{});
    if (hooks_.reset) hooks_.reset();
    Report(ReminderActivity::Idle);
    if (check_after) CheckLocked(ReminderScope::All, {});
}

void ReminderJobs::Add(const MessageRefList& refs) {
    Hold hold(busy_);
    Report(ReminderActivity::Adding);
    std::size_t added = 0;
    for (const MessageRef& ref : refs) {
        const AreaRecord* rec = AreaAt(static_cast<std::size_t>(ref.area));
        if (rec == nullptr || ref.area < 0) continue;  // no such area: nothing to follow
        list_.Append(MakeReminderEntry(
            std::string_view(rec->tag, strnlen(rec->tag, sizeof rec->tag)), ref.uid));
        if (hooks_.reset) hooks_.reset();
        if (++added % 10 == 0) Report(ReminderActivity::Adding);
    }
    if (added != 0) Save();
    Report(ReminderActivity::Idle);
}

void ReminderJobs::Check(ReminderScope scope, const std::vector<std::size_t>& targets) {
    Hold hold(busy_);
    CheckLocked(scope, targets);
}

void ReminderJobs::CheckLocked(ReminderScope scope, const std::vector<std::size_t>& targets) {
    Report(ReminderActivity::Working);
    std::vector<std::size_t> which;
    const std::size_t n = list_.Count();
    if (scope == ReminderScope::Targets) {
        for (std::size_t i : targets)
            if (i < n) which.push_back(i);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<ReminderEntry> e = list_.At(i);
            if (!e) break;
            if (scope == ReminderScope::All ||
                (scope == ReminderScope::Unchecked && (e->state & kReminderUnchecked)) ||
                (scope == ReminderScope::Orphaned && (e->state & kReminderOrphaned)))
                which.push_back(i);
        }
    }
    bool changed = false;
    for (std::size_t i : which) {
        std::optional<ReminderEntry> e = list_.At(i);
        if (!e || !CheckReminderEntry(*e)) continue;
        list_.Update(i, *e);
        changed = true;
        if (hooks_.changed) hooks_.changed(i);
    }
    // Subjects and states are kept with the list.
    if (changed) Save();
    Report(ReminderActivity::Idle);
}

void ReminderJobs::Remove(ReminderScope scope, const std::vector<std::size_t>& targets) {
    Hold hold(busy_);
    Report(ReminderActivity::Working);
    std::vector<std::size_t> which;
    if (scope == ReminderScope::Targets) {
        which = targets;
    } else {
        const std::vector<ReminderEntry> all = list_.All();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (scope == ReminderScope::All ||
                (scope == ReminderScope::Orphaned && (all[i].state & kReminderOrphaned)) ||
                (scope == ReminderScope::Unchecked && (all[i].state & kReminderUnchecked)))
                which.push_back(i);
    }
    const std::vector<ReminderEntry> removed = list_.Remove(std::move(which));
    if (!removed.empty()) {
        std::vector<std::uint32_t> windows;
        for (const ReminderEntry& e : removed)
            if (e.window != 0) windows.push_back(e.window);
        if (!windows.empty() && hooks_.windows_removed) hooks_.windows_removed(std::move(windows));
        if (hooks_.reset) hooks_.reset();
        Save();
    }
    Report(ReminderActivity::Idle);
}

}  // namespace ruxo
