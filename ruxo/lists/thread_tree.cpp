#include "lists/thread_tree.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "lists/code_page_case.h"
#include "lists/subject_prefix.h"

namespace ruxo {
namespace {

struct TakenMessage {
  std::uint32_t uid;
  std::uint32_t number;
  MessageHeader header;  // subject with the reply prefix removed
};

std::string_view Subject(const TakenMessage& m) {
  return FieldText(m.header.subject, sizeof m.header.subject);
}

void FillNode(TreeNode& node, const TakenMessage& m) {
  node.uid = m.uid;
  node.number = m.number;
  node.attributes = m.header.attributes;
  node.from.assign(FieldText(m.header.from, sizeof m.header.from));
  node.to.assign(FieldText(m.header.to, sizeof m.header.to));
  node.subject.assign(Subject(m));
}

// Links the conversation below one taken message, depth first in reply-link
// order. Iterative, so that a long chain of replies cannot exhaust the stack.
std::unique_ptr<TreeNode> LinkConversation(
    std::size_t root, const std::vector<TakenMessage>& taken,
    const std::unordered_map<std::uint32_t, std::size_t>& by_uid,
    std::unordered_set<std::uint32_t>& placed, const std::atomic<bool>& abort) {
  const std::uint32_t uid = taken[root].uid;
  if (abort.load(std::memory_order_relaxed) || uid == 0 || placed.count(uid) != 0) return nullptr;
  placed.insert(uid);
  auto node = std::make_unique<TreeNode>();
  FillNode(*node, taken[root]);

  struct Frame {
    TreeNode* node;
    const MessageHeader* header;
    int next_link;
  };
  std::vector<Frame> stack;
  stack.push_back({node.get(), &taken[root].header, 0});
  while (!stack.empty()) {
    if (abort.load(std::memory_order_relaxed)) return nullptr;
    Frame& f = stack.back();
    if (f.next_link >= kMaxTreeChildren) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t link = f.header->replies[f.next_link++];
    if (link == 0 || placed.count(link) != 0) continue;
    const auto it = by_uid.find(link);
    if (it == by_uid.end()) continue;
    placed.insert(link);
    auto child = std::make_unique<TreeNode>();
    FillNode(*child, taken[it->second]);
    TreeNode* child_ptr = child.get();
    f.node->children.push_back(std::move(child));
    stack.push_back({child_ptr, &taken[it->second].header, 0});  // f is invalid from here
  }
  return node;
}

}  // namespace

TreeNode::~TreeNode() {
  std::vector<std::unique_ptr<TreeNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<TreeNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->children) pending.push_back(std::move(c));
    n->children.clear();
  }
}

TreeBuildOutcome BuildThreadTree(HeaderReader& reader, TreeMode mode, std::uint32_t read_mask,
                                 const std::atomic<bool>& abort, const TreeStatusFn& status) {
  TreeBuildOutcome out;
  if (status) status(kTreeStatusLoading, 0);

  std::vector<TakenMessage> taken;
  const std::uint32_t highest = reader.HighestMessage();
  for (std::uint32_t n = 1; n <= highest && !abort.load(std::memory_order_relaxed); ++n) {
    TakenMessage m{};
    if (!reader.ReadHeader(n, m.header)) continue;
    m.header.subject[sizeof m.header.subject - 1] = '\0';
    const std::string_view bare = StripReplyPrefix(m.header.subject);
    if (bare.data() != m.header.subject) {
      std::memmove(m.header.subject, bare.data(), bare.size() + 1);
    }
    if (mode == TreeMode::UnreadOnly && (m.header.attributes & read_mask) != 0) continue;
    m.number = n;
    m.uid = reader.NumToUid(n);
    taken.push_back(m);
    if (status && taken.size() % 10 == 0) status(kTreeStatusLoading, static_cast<long>(taken.size()));
  }
  out.taken = taken.size();

  if (taken.empty()) {
    if (status) status(kTreeStatusEmpty, 0);
  } else {
    if (status) status(kTreeStatusSorting, 0);
    std::sort(taken.begin(), taken.end(), [](const TakenMessage& a, const TakenMessage& b) {
      const int c = CpCompareNoCase(Subject(a), Subject(b));
      return c != 0 ? c < 0 : a.number < b.number;
    });
  }

  // Unique ids to positions; the first message wins should an id repeat.
  std::unordered_map<std::uint32_t, std::size_t> by_uid;
  by_uid.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (taken[i].uid != 0) by_uid.emplace(taken[i].uid, i);
  }
  std::unordered_set<std::uint32_t> placed;
  placed.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size() && !abort.load(std::memory_order_relaxed); ++i) {
    // A message whose id repeats an earlier one is not a root of its own.
    if (taken[i].uid == 0 || by_uid.at(taken[i].uid) != i) continue;
    auto root = LinkConversation(i, taken, by_uid, placed, abort);
    if (root) out.roots.push_back(std::move(root));
  }

  if (abort.load()) {
    out.aborted = true;
    out.roots.clear();
  } else if (!out.roots.empty() && status) {
    status(kTreeStatusHandOver, 0);
  }
  return out;
}

ThreadTreeBuilder::~ThreadTreeBuilder() { Cancel(); }

void ThreadTreeBuilder::Join() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (thread_.joinable()) thread_.join();
}

bool ThreadTreeBuilder::Start(OpenFn open, TreeMode mode, std::uint32_t read_mask,
                              TreeStatusFn status, DoneFn done) {
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return false;
  Join();  // the previous build has ended; reap its thread
  abort_.store(false);
  std::lock_guard<std::mutex> lock(thread_mutex_);
  thread_ = std::thread([this, open = std::move(open), mode, read_mask,
                         status = std::move(status), done = std::move(done)]() {
    std::unique_ptr<HeaderReader> reader = open ? open() : nullptr;
    if (reader) {
      TreeBuildOutcome out = BuildThreadTree(*reader, mode, read_mask, abort_, status);
      reader.reset();  // close the area before handing over
      if (!out.aborted && !out.roots.empty() && done) done(std::move(out.roots));
    } else if (status) {
      status(kTreeStatusEmpty, 0);
    }
    abort_.store(false);
    busy_.store(false);
  });
  return true;
}

void ThreadTreeBuilder::Cancel() {
  if (busy_.load()) abort_.store(true);
  Join();
}

void ThreadTreeBuilder::Wait() { Join(); }

}  // namespace ruxo
