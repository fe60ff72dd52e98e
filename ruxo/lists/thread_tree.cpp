#include "lists/thread_tree.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "lists/code_page_case.h"
#include "lists/subject_prefix.h"

namespace ruxo {
namespace {

struct TakenMessage {
  std::uint32_t uid;
  std::uint32_t number;
  bool placed;  // already put into the tree by this build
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
// Every placed id belongs to a taken message, so the set of placed ids is
// kept as a flag on the taken records.
std::unique_ptr<TreeNode> LinkConversation(
    std::size_t root, std::vector<TakenMessage>& taken,
    const std::unordered_map<std::uint32_t, std::size_t>& by_uid, const std::atomic<bool>& abort) {
  if (abort.load(std::memory_order_relaxed) || taken[root].uid == 0 || taken[root].placed) {
    return nullptr;
  }
  taken[root].placed = true;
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
    if (link == 0) continue;
    const auto it = by_uid.find(link);
    if (it == by_uid.end() || taken[it->second].placed) continue;
    taken[it->second].placed = true;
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
  // One record per message at most; a base holds at most 1,000,000.
  taken.reserve(std::min<std::uint32_t>(highest, 1000000));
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

  // Sort small keys rather than the large records: the first 16 upper-cased
  // bytes of the subject, packed so that integer order is text order, decide
  // most comparisons without touching the records.
  struct SortKey {
    std::uint64_t hi, lo;
    std::uint32_t number;
    std::uint32_t pos;
  };
  std::vector<SortKey> keys(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const std::string_view subj = Subject(taken[i]);
    unsigned char b[16] = {};
    for (std::size_t k = 0; k < 16 && k < subj.size(); ++k) b[k] = CpUpper(static_cast<unsigned char>(subj[k]));
    std::uint64_t hi = 0, lo = 0;
    for (int k = 0; k < 8; ++k) hi = hi << 8 | b[k];
    for (int k = 8; k < 16; ++k) lo = lo << 8 | b[k];
    keys[i] = {hi, lo, taken[i].number, static_cast<std::uint32_t>(i)};
  }
  if (taken.empty()) {
    if (status) status(kTreeStatusEmpty, 0);
  } else {
    if (status) status(kTreeStatusSorting, 0);
    std::sort(keys.begin(), keys.end(), [&taken](const SortKey& x, const SortKey& y) {
      if (x.hi != y.hi) return x.hi < y.hi;
      if (x.lo != y.lo) return x.lo < y.lo;
      const std::string_view sx = Subject(taken[x.pos]);
      const std::string_view sy = Subject(taken[y.pos]);
      if (sx.size() > 16 || sy.size() > 16) {
        const int c = CpCompareNoCase(sx.substr(16 < sx.size() ? 16 : sx.size()),
                                      sy.substr(16 < sy.size() ? 16 : sy.size()));
        if (c != 0) return c < 0;
      }
      return x.number < y.number;
    });
  }

  // Unique ids to positions; the first message wins should an id repeat.
  std::unordered_map<std::uint32_t, std::size_t> by_uid;
  by_uid.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (taken[i].uid != 0) by_uid.emplace(taken[i].uid, i);
  }
  for (std::size_t k = 0; k < keys.size() && !abort.load(std::memory_order_relaxed); ++k) {
    const std::size_t i = keys[k].pos;
    // A message whose id repeats an earlier one is not a root of its own.
    if (taken[i].uid == 0 || by_uid.at(taken[i].uid) != i) continue;
    auto root = LinkConversation(i, taken, by_uid, abort);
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
