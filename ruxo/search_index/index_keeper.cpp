/*
 * Runs one background thread, started by the constructor, that writes queued areas and forgotten
 * messages into the search index; it is the only code here that opens the index for writing.
 * Refresh and Forget add work under lock_ and wake the thread. Idle and WaitIdle read the same
 * queues and busy_ under that lock. A narrower's callback feeds stale or missing areas back
 * through Refresh. Several queued areas share one transaction.
 */
#include "search_index/index_keeper.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/area_record.h"
#include "search_index/search_index.h"

namespace ruxo {
namespace {

// The indexer yields to everything else the user does.
constexpr int kIndexerNice = 10;
// Rows a transaction over several areas gathers before it is committed.
constexpr std::size_t kCommitRows = 1000;

}  // namespace

IndexKeeper::IndexKeeper(std::string path) : path_(std::move(path)) {
    // thread_ is the last member declared, so every other member is constructed before Run starts
    // using them.
    thread_ = std::thread([this] { Run(); });
}

IndexKeeper::~IndexKeeper() {
    // stop_ is set before notifying under lock_, and Run checks it under lock_, so the wake-up
    // cannot be missed.
    stop_ = true;
    {
        Lock<Mutex> hold(lock_);
        changed_.notify_all();
    }
    thread_.join();
}

void IndexKeeper::Refresh(std::vector<int> areas) {
    // An empty list means every area: with three areas it becomes {0, 1, 2}.
    if (areas.empty())
        for (std::size_t i = 0; i < AreaCount(); ++i) areas.push_back(static_cast<int>(i));
    Lock<Mutex> hold(lock_);
    for (int a : areas)
        if (std::find(queue_.begin(), queue_.end(), a) == queue_.end()) queue_.push_back(a);
    changed_.notify_all();
}

void IndexKeeper::Forget(int area, std::uint32_t uid) {
    Lock<Mutex> hold(lock_);
    forget_.emplace_back(area, uid);
    // The area is queued as well, so the worker wakes and reads that message again.
    if (std::find(queue_.begin(), queue_.end(), area) == queue_.end()) queue_.push_back(area);
    changed_.notify_all();
}

bool IndexKeeper::Idle() const {
    Lock<Mutex> hold(lock_);
    return queue_.empty() && forget_.empty() && !busy_;
}

bool IndexKeeper::WaitIdle(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Lock<Mutex> hold(lock_);
    // Waits in a loop because a wake-up may come from unrelated changes; on timeout it still
    // reports the state at that moment.
    while (!(queue_.empty() && forget_.empty() && !busy_))
        if (changed_.wait_until(lock_, until) == std::cv_status::timeout)
            return queue_.empty() && forget_.empty() && !busy_;
    return true;
}

std::shared_ptr<SearchNarrower> IndexKeeper::Narrower() {
    // A weak pointer lets a narrower outlive the keeper: once the keeper is gone, the callback
    // does nothing.
    std::weak_ptr<IndexKeeper> self = weak_from_this();
    return std::make_shared<IndexNarrower>(path_, [self](int area) {
        std::shared_ptr<IndexKeeper> keeper = self.lock();
        if (!keeper) return;
        if (area == IndexNarrower::kIndexDamaged) keeper->discard_ = true;
        // A negative area, whether missing or damaged, queues every area.
        keeper->Refresh(area < 0 ? std::vector<int>{} : std::vector<int>{area});
    });
}

void IndexKeeper::Run() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kIndexerNice);
    std::unique_ptr<SearchIndex> index;
    while (!stop_) {
        int area = -1;
        std::vector<std::pair<int, std::uint32_t>> forget;
        {
            Lock<Mutex> hold(lock_);
            // Clearing busy_ and notifying before sleeping lets WaitIdle see the keeper as idle.
            busy_ = false;
            changed_.notify_all();
            while (!stop_ && queue_.empty() && forget_.empty() && !discard_) changed_.wait(lock_);
            if (stop_) break;
            forget.swap(forget_);
            if (!queue_.empty()) {
                area = queue_.front();
                queue_.pop_front();
            }
            busy_ = true;
        }
        // A deleted, replaced or damaged file is opened anew: every area then
        // is indexed again as it is asked for.
        const bool discard = discard_.exchange(false) || (index && index->Damaged());
        if (discard || (index && !index->Usable())) {
            index.reset();
            if (discard) SearchIndex::Discard(path_);
            // A new file holds nothing, so every area is queued again.
            Refresh();
        }
        if (!index) {
            index = SearchIndex::Open(path_, SearchIndex::Mode::Write);
            if (!index) continue;
        }
        for (const auto& [a, uid] : forget) index->Forget(a, uid);
        // Areas asked for together are written in one transaction, committed
        // when the queue runs dry or enough rows are waiting.
        index->Begin();
        // An out-of-range area is skipped, but forget requests were still applied.
        if (area >= 0 && static_cast<std::size_t>(area) < AreaCount()) {
            const SearchIndex::UpdateStats s = index->UpdateArea(area, stop_);
            indexed_ += s.read;
            // Changed under the pass: go on from what was read, after the others.
            if (s.changed) Refresh({area});
        }
        bool more;
        {
            Lock<Mutex> hold(lock_);
            more = !queue_.empty();
        }
        // Otherwise the transaction stays open: on the next turn Begin returns false and writing
        // continues inside it.
        if (!more || stop_ || index->Pending() >= kCommitRows) index->Commit();
    }
    if (index) index->Commit();
    Lock<Mutex> hold(lock_);
    busy_ = false;
    changed_.notify_all();
}

}  // namespace ruxo
