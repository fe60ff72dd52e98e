#include "lists/thread_tree.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "lists/code_page_case.h"
#include "lists/subject_prefix.h"

namespace ruxo {
namespace {

// Unique ids to positions in the taken messages: an open-addressing hash
// map (ids are never 0, so 0 marks a free slot). The first position stored
// for an id stays.
class UidMap {
public:
    explicit UidMap(std::size_t count) {
        std::size_t cap = 16;
        while (cap < count * 2) cap <<= 1;
        slots_.assign(cap, Slot{0, -1});
        mask_ = cap - 1;
    }
    void Insert(std::uint32_t uid, std::int32_t pos) {
        for (std::size_t i = Hash(uid);; i = (i + 1) & mask_) {
            if (slots_[i].uid == uid) return;
            if (slots_[i].uid == 0) {
                slots_[i] = {uid, pos};
                return;
            }
        }
    }
    std::int32_t Find(std::uint32_t uid) const {
        if (uid == 0) return -1;
        for (std::size_t i = Hash(uid);; i = (i + 1) & mask_) {
            if (slots_[i].uid == uid) return slots_[i].pos;
            if (slots_[i].uid == 0) return -1;
        }
    }

private:
    struct Slot {
        std::uint32_t uid;
        std::int32_t pos;
    };
    // Ids are mostly dense and ascending: keeping neighbouring ids in
    // neighbouring slots keeps the table's accesses local; the high bits are
    // folded in so that widely spaced ids still spread.
    std::size_t Hash(std::uint32_t uid) const {
        return static_cast<std::size_t>(uid ^ (uid >> 15) ^ (uid >> 26)) & mask_;
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Links the conversation below taken message `root`, depth first in
// reply-link order. Iterative, so that a long chain of replies cannot
// exhaust the stack. False when the root cannot start a conversation.
// `placed` holds one flag per taken message: the set of ids already placed
// by this build (every placed id belongs to a taken message).
using ReplyLinks = std::array<std::uint32_t, kMaxTreeChildren>;

bool LinkConversation(std::int32_t root, std::vector<TreeMessage>& taken,
                      const std::vector<ReplyLinks>& links, std::vector<std::uint8_t>& placed,
                      const UidMap& by_uid, const std::atomic<bool>& abort) {
    if (abort.load(std::memory_order_relaxed) || placed[root]) return false;
    placed[root] = 1;
    struct Frame {
        std::int32_t message;
        std::int32_t last_child;
        int next_link;
    };
    std::vector<Frame> stack;
    stack.push_back({root, -1, 0});
    while (!stack.empty()) {
        if (abort.load(std::memory_order_relaxed)) return false;
        Frame& f = stack.back();
        if (f.next_link >= kMaxTreeChildren) {
            stack.pop_back();
            continue;
        }
        const std::uint32_t link = links[f.message][f.next_link++];
        if (link == 0) continue;
        const std::int32_t child = by_uid.Find(link);
        if (child < 0 || placed[child]) continue;
        placed[child] = 1;
        if (f.last_child < 0) {
            taken[f.message].first_child = child;
        } else {
            taken[f.last_child].next_sibling = child;
        }
        f.last_child = child;
        stack.push_back({child, -1, 0});  // f is invalid from here
    }
    return true;
}

}  // namespace

std::string_view TreeMessage::From() const { return FieldText(header.from, sizeof header.from); }
std::string_view TreeMessage::To() const { return FieldText(header.to, sizeof header.to); }
std::string_view TreeMessage::Subject() const {
    return FieldText(header.subject, sizeof header.subject);
}

std::vector<std::int32_t> ThreadTree::Children(std::int32_t i) const {
    std::vector<std::int32_t> out;
    if (i < 0 || static_cast<std::size_t>(i) >= messages.size()) return out;
    for (std::int32_t c = messages[i].first_child; c >= 0; c = messages[c].next_sibling)
        out.push_back(c);
    return out;
}

TreeBuildOutcome BuildThreadTree(HeaderReader& reader, TreeMode mode, std::uint32_t read_mask,
                                 const std::atomic<bool>& abort, const TreeStatusFn& status) {
    TreeBuildOutcome out;
    if (status) status(kTreeStatusLoading, 0);

    std::vector<TreeMessage>& taken = out.tree.messages;
    const std::uint32_t highest = reader.HighestMessage();
    // One record per message at most; a base holds at most 1,000,000.
    taken.reserve(std::min<std::uint32_t>(highest, 1000000));
    // The reply links apart from the records: linking visits messages in
    // subject order, and a small array stays in the cache.
    std::vector<ReplyLinks> links;
    links.reserve(taken.capacity());
    {
        HeaderReader::BulkRead bulk(reader);
        MessageHeader h;
        TextSet set = TextSet::None;
        for (std::uint32_t n = 1; n <= highest && !abort.load(std::memory_order_relaxed); ++n) {
            if (!reader.ReadHeaderAndSet(n, h, set) ||
                (mode == TreeMode::UnreadOnly && (h.attributes & read_mask) != 0)) {
                continue;
            }
            h.subject[sizeof h.subject - 1] = '\0';
            const std::string_view bare = StripReplyPrefix(h.subject);
            if (bare.data() != h.subject) std::memmove(h.subject, bare.data(), bare.size() + 1);
            taken.push_back(TreeMessage{reader.NumToUid(n), n, h, -1, -1, set});
            ReplyLinks& l = links.emplace_back();
            std::memcpy(l.data(),
                        reinterpret_cast<const char*>(&h) + offsetof(MessageHeader, replies),
                        sizeof l);
            if (status && taken.size() % 10 == 0)
                status(kTreeStatusLoading, static_cast<long>(taken.size()));
        }
    }
    out.taken = taken.size();

    // Sort small keys rather than the large records: the first 32 upper-cased
    // bytes of the subject, packed so that integer order is text order, decide
    // nearly every comparison without touching the records.
    static constexpr std::size_t kKeyBytes = 32;
    struct SortKey {
        std::uint64_t part[kKeyBytes / 8];
        std::uint32_t number;
        std::uint32_t uid;
        std::int32_t pos;
    };
    std::vector<SortKey> keys(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const std::string_view subj = taken[i].Subject();
        unsigned char b[kKeyBytes] = {};
        for (std::size_t k = 0; k < kKeyBytes && k < subj.size(); ++k) {
            b[k] = CpUpper(static_cast<unsigned char>(subj[k]));
        }
        SortKey& key = keys[i];
        for (std::size_t w = 0; w < kKeyBytes / 8; ++w) {
            std::uint64_t v = 0;
            for (std::size_t k = 0; k < 8; ++k) v = v << 8 | b[w * 8 + k];
            key.part[w] = v;
        }
        key.number = taken[i].number;
        key.uid = taken[i].uid;
        key.pos = static_cast<std::int32_t>(i);
    }
    if (taken.empty()) {
        if (status) status(kTreeStatusEmpty, 0);
    } else {
        if (status) status(kTreeStatusSorting, 0);
        std::sort(keys.begin(), keys.end(), [&taken](const SortKey& x, const SortKey& y) {
            for (std::size_t w = 0; w < kKeyBytes / 8; ++w) {
                if (x.part[w] != y.part[w]) return x.part[w] < y.part[w];
            }
            const std::string_view sx = taken[x.pos].Subject();
            const std::string_view sy = taken[y.pos].Subject();
            if (sx.size() > kKeyBytes || sy.size() > kKeyBytes) {
                const int c = CpCompareNoCase(sx.substr(std::min(kKeyBytes, sx.size())),
                                              sy.substr(std::min(kKeyBytes, sy.size())));
                if (c != 0) return c < 0;
            }
            return x.number < y.number;
        });
    }

    // Unique ids to positions; the first message wins should an id repeat.
    UidMap by_uid(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (taken[i].uid != 0) by_uid.Insert(taken[i].uid, static_cast<std::int32_t>(i));
    }
    std::vector<std::uint8_t> placed(taken.size(), 0);
    for (std::size_t k = 0; k < keys.size() && !abort.load(std::memory_order_relaxed); ++k) {
        const std::int32_t i = keys[k].pos;
        // No id, or an id that repeats an earlier message's: not a root.
        if (keys[k].uid == 0 || placed[i] || by_uid.Find(keys[k].uid) != i) continue;
        if (LinkConversation(i, taken, links, placed, by_uid, abort)) out.tree.roots.push_back(i);
    }

    if (abort.load()) {
        out.aborted = true;
        out.tree = ThreadTree{};
    } else if (!out.tree.roots.empty() && status) {
        status(kTreeStatusHandOver, 0);
    }
    return out;
}

ThreadTreeBuilder::~ThreadTreeBuilder() { Cancel(); }

bool ThreadTreeBuilder::Busy() const {
    Lock<Mutex> lock(thread_mutex_);
    return state_ && state_->busy.load();
}

bool ThreadTreeBuilder::Start(OpenFn open, TreeMode mode, std::uint32_t read_mask,
                              TreeStatusFn status, DoneFn done) {
    Lock<Mutex> lock(thread_mutex_);
    if (state_ && state_->busy.load()) return false;
    if (thread_.joinable()) thread_.join();  // the previous build has ended
    auto st = std::make_shared<State>();
    st->busy = true;
    state_ = st;
    thread_ = std::thread([st, open = std::move(open), mode, read_mask, status = std::move(status),
                           done = std::move(done)]() {
        // Callbacks run only while the build is not cancelled, and a cancel
        // waits for one that runs.
        TreeStatusFn guarded_status = [&st, &status](int id, long count) {
            Lock<Mutex> cb(st->callbacks);
            if (!st->abort.load() && status) status(id, count);
        };
        std::unique_ptr<HeaderReader> reader = open ? open() : nullptr;
        if (reader) {
            try {
                TreeBuildOutcome out =
                    BuildThreadTree(*reader, mode, read_mask, st->abort, guarded_status);
                reader.reset();  // close the area before handing over
                Lock<Mutex> cb(st->callbacks);
                if (!out.aborted && !st->abort.load() && !out.tree.Empty() && done)
                    done(std::move(out.tree));
            } catch (const std::bad_alloc&) {
                // Out of memory: the build is given up and the tree stays empty.
                reader.reset();
                guarded_status(kTreeStatusEmpty, 0);
            }
        } else {
            guarded_status(kTreeStatusEmpty, 0);
        }
        st->busy.store(false);
    });
    return true;
}

void ThreadTreeBuilder::Cancel(std::chrono::milliseconds grace) {
    Lock<Mutex> lock(thread_mutex_);
    if (!state_) return;
    {
        Lock<Mutex> cb(state_->callbacks);
        state_->abort.store(true);
    }
    const auto until = std::chrono::steady_clock::now() + grace;
    while (state_->busy.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (thread_.joinable()) {
        if (state_->busy.load()) {
            thread_.detach();  // it holds only its own state and handle
        } else {
            thread_.join();
        }
    }
    state_.reset();
}

void ThreadTreeBuilder::Wait() {
    Lock<Mutex> lock(thread_mutex_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace ruxo
