#pragma once
// Building the thread tree of an area: every message's header is read once,
// reply prefixes are stripped, the messages are sorted by subject and each
// conversation is linked through the reply links of the headers. Every
// message is placed once, under the first message that links to it in that
// order. The builder runs on its own thread and can be cancelled.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fenrix32.h"
#include "lists/header_reader.h"

namespace ruxo {

// Status texts of the tree's status line (language string ids).
inline constexpr int kTreeStatusLoading = 1129;  // with the number of messages taken
inline constexpr int kTreeStatusSorting = 1130;
inline constexpr int kTreeStatusHandOver = 1131;
inline constexpr int kTreeStatusEmpty = 0;       // empty status line

inline constexpr int kMaxTreeChildren = 9;

enum class TreeMode { AllMessages, UnreadOnly };

// One message of a finished tree.
struct TreeNode {
  std::uint32_t uid = 0;
  std::uint32_t number = 0;
  std::uint32_t attributes = 0;
  std::string from;
  std::string to;
  std::string subject;  // reply prefix removed
  std::vector<std::unique_ptr<TreeNode>> children;  // at most 9, in reply-link order

  TreeNode() = default;
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;
  // Frees the subtree without recursion: conversations can be very deep.
  ~TreeNode();
};
using TreeRoots = std::vector<std::unique_ptr<TreeNode>>;

// Reports the status line: a string id above (0 = empty) and, for 1129, the count.
using TreeStatusFn = std::function<void(int string_id, long count)>;

// The build itself, run synchronously on the calling thread. `abort` is
// polled between messages; an aborted build returns no roots.
struct TreeBuildOutcome {
  TreeRoots roots;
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
  // Receives the finished roots (on the builder's thread); never called for
  // a cancelled build or one that made no root.
  using DoneFn = std::function<void(TreeRoots roots)>;

  ThreadTreeBuilder() = default;
  ~ThreadTreeBuilder();
  ThreadTreeBuilder(const ThreadTreeBuilder&) = delete;
  ThreadTreeBuilder& operator=(const ThreadTreeBuilder&) = delete;

  // Starts a build; false (and nothing happens) when one is running.
  bool Start(OpenFn open, TreeMode mode, std::uint32_t read_mask, TreeStatusFn status,
             DoneFn done);
  // Stops a running build and returns once it has ended.
  void Cancel();
  bool Busy() const { return busy_.load(); }
  // Waits for a running build to end by itself.
  void Wait();

 private:
  void Join();

  std::atomic<bool> busy_{false};
  std::atomic<bool> abort_{false};
  std::mutex thread_mutex_;
  std::thread thread_;
};

}  // namespace ruxo
