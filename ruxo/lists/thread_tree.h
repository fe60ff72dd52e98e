#pragma once
// Building the thread tree of an area: every message's header is read once,
// reply prefixes are stripped, the messages are sorted by subject and each
// conversation is linked through the reply links of the headers. Every
// message is placed once, under the first message that links to it in that
// order. The builder runs on its own thread and can be cancelled.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/guarded.h"
#include "fenrix32.h"
#include "lists/header_reader.h"

namespace ruxo {

// Status texts of the tree's status line (language string ids).
inline constexpr int kTreeStatusLoading = 1129;  // with the number of messages taken
inline constexpr int kTreeStatusSorting = 1130;
inline constexpr int kTreeStatusHandOver = 1131;
inline constexpr int kTreeStatusEmpty = 0;  // empty status line

inline constexpr int kMaxTreeChildren = 9;

enum class TreeMode { AllMessages, UnreadOnly };

// One message taken into a tree: its header as read (the subject without
// its reply prefix) and its place in the tree.
struct TreeMessage {
    std::uint32_t uid = 0;
    std::uint32_t number = 0;
    MessageHeader header{};
    std::int32_t first_child = -1;   // index into ThreadTree::messages, -1 none
    std::int32_t next_sibling = -1;  // the next reply of the same message
    TextSet set = TextSet::None;     // named by its kludges; names and subject are in it

    std::string_view From() const;
    std::string_view To() const;
    std::string_view Subject() const;
};

// A finished tree: the taken messages in number order, each placed at most
// once, linked to its replies (at most 9, in reply-link order); the roots
// are the conversations in subject order.
struct ThreadTree {
    std::vector<TreeMessage> messages;
    std::vector<std::int32_t> roots;

    bool Empty() const { return roots.empty(); }
    // The replies of message i, in order.
    std::vector<std::int32_t> Children(std::int32_t i) const;
};

// Reports the status line: a string id above (0 = empty) and, for 1129, the count.
using TreeStatusFn = std::function<void(int string_id, long count)>;

// The build itself, run synchronously on the calling thread. `abort` is
// polled between messages; an aborted build returns no roots.
struct TreeBuildOutcome {
    ThreadTree tree;
    bool aborted = false;
    std::size_t taken = 0;  // messages taken into the tree
};
TreeBuildOutcome BuildThreadTree(HeaderReader& reader, TreeMode mode, std::uint32_t read_mask,
                                 const std::atomic<bool>& abort, const TreeStatusFn& status);

// Runs builds on a thread of their own. Only one build runs at a time.
class ThreadTreeBuilder {
public:
    // Opens the area for the build on the builder's thread; null when it
    // cannot be opened (the tree then stays empty).
    using OpenFn = std::function<std::unique_ptr<HeaderReader>()>;
    // Receives the finished tree (on the builder's thread); never called for
    // a cancelled build or one that made no root.
    using DoneFn = std::function<void(ThreadTree tree)>;

    ThreadTreeBuilder() = default;
    ~ThreadTreeBuilder();
    ThreadTreeBuilder(const ThreadTreeBuilder&) = delete;
    ThreadTreeBuilder& operator=(const ThreadTreeBuilder&) = delete;

    // Starts a build; false (and nothing happens) when one is running.
    bool Start(OpenFn open, TreeMode mode, std::uint32_t read_mask, TreeStatusFn status,
               DoneFn done);
    // Stops a running build. Once it returns, no callback of that build runs
    // any more. A build that does not stop within `grace` (it may be waiting
    // for the base's lock) is left to end on its own, on its own handle.
    void Cancel(std::chrono::milliseconds grace = std::chrono::milliseconds(200));
    bool Busy() const;
    // Waits for a running build to end by itself.
    void Wait();

private:
    // Shared with the build's thread, which may outlive a cancel.
    struct State {
        std::atomic<bool> busy{false};
        std::atomic<bool> abort{false};
        Mutex callbacks;  // held while a callback runs and while cancelling
    };

    mutable Mutex thread_mutex_;
    std::shared_ptr<State> state_ RUXO_GUARDED_BY(thread_mutex_);
    std::thread thread_ RUXO_GUARDED_BY(thread_mutex_);
};

}  // namespace ruxo
