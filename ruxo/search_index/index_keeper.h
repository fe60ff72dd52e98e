#pragma once
// Keeps the search index current: one thread of its own, at low priority,
// that owns the index's only writing connection and brings areas up to date
// as they are asked for (after the start-up scan, a rescan, or the program's
// own writes). It never runs on the GUI thread and nothing waits for it: a
// search uses the index only for areas it finds current, and reads every
// message of the others.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/guarded.h"
#include "query/search.h"

namespace ruxo {

class IndexKeeper : public std::enable_shared_from_this<IndexKeeper> {
public:
    explicit IndexKeeper(std::string path);
    ~IndexKeeper();  // stops after the message being indexed and waits
    IndexKeeper(const IndexKeeper&) = delete;
    IndexKeeper& operator=(const IndexKeeper&) = delete;

    // Queues areas to bring up to date (an area already queued is not queued
    // twice). Every area of the table when `areas` is empty.
    void Refresh(std::vector<int> areas = {});
    // The program rewrote a message in place: it is read again.
    void Forget(int area, std::uint32_t uid);
    // Whether nothing is queued or being indexed.
    bool Idle() const;
    // Waits until idle (tests and shutdown); false after `ms` milliseconds.
    bool WaitIdle(int ms) const;
    // A narrower for one search, reading the index through its own
    // connection; areas it finds not current are queued here (all of them
    // when the file is gone). Use on a keeper held by a shared_ptr.
    std::shared_ptr<SearchNarrower> Narrower();
    const std::string& Path() const { return path_; }
    // Messages indexed since start (for tests and the benchmark).
    std::size_t Indexed() const { return indexed_.load(); }

private:
    void Run();

    const std::string path_;
    mutable Mutex lock_;
    mutable std::condition_variable_any changed_;
    std::deque<int> queue_ RUXO_GUARDED_BY(lock_);
    std::vector<std::pair<int, std::uint32_t>> forget_ RUXO_GUARDED_BY(lock_);
    bool busy_ RUXO_GUARDED_BY(lock_) = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> discard_{false};  // a damaged file was met: remove it, index anew
    std::atomic<std::size_t> indexed_{0};
    std::thread thread_;
};

}  // namespace ruxo
