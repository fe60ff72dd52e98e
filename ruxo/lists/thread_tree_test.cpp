/*
 * Tests reply-prefix stripping and BuildThreadTree, which reads every header from a HeaderReader
 * into a flat message array. That array is linked by first_child and next_sibling indexes under a
 * list of roots ordered by subject. The tests cover sorting, damaged links (missing messages,
 * shared ids, loops, excess reply slots), unread-only mode, progress reports and very deep chains.
 * They then drive ThreadTreeBuilder, which runs a build on another thread, through hand-over,
 * refusal of a second start, cancellation, a reader stuck before reading, memory exhaustion and an
 * unopenable area. FakeArea supplies headers by message number with reply links. Three small
 * readers sleep per header, block in BeginBulk, or throw, to create the thread cases.
 */
#include "lists/thread_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "lists/subject_prefix.h"
#include "testing/fake_header_reader.h"

namespace ruxo {
namespace {

using testing::FakeArea;
using testing::MakeHeader;

// StatusLog keeps every (status id, count) call in the order it arrived, so tests can check the
// first, last and progress reports.
struct StatusLog {
    std::vector<std::pair<int, long>> calls;
    TreeStatusFn Fn() {
        return [this](int id, long n) { calls.emplace_back(id, n); };
    }
};

// The default mask 0x400 is the bit these tests set on messages they mean as read, and the abort
// flag is never raised.
TreeBuildOutcome Build(FakeArea& area, TreeMode mode = TreeMode::AllMessages,
                       StatusLog* log = nullptr, std::uint32_t mask = 0x400) {
    std::atomic<bool> abort{false};
    return BuildThreadTree(area, mode, mask, abort, log ? log->Fn() : TreeStatusFn{});
}

// Compact picture of a tree: "subject:number(child,child)".
std::string Shape(const ThreadTree& t, std::int32_t i) {
    // Shape recurses through Children(i), giving "number(child,child)"; the overload below
    // prefixes each root with its subject and ends it with a space.
    std::string s = std::to_string(t.messages[i].number);
    const auto children = t.Children(i);
    if (!children.empty()) {
        s += "(";
        for (std::size_t k = 0; k < children.size(); ++k) {
            if (k) s += ",";
            s += Shape(t, children[k]);
        }
        s += ")";
    }
    return s;
}
std::string Shape(const ThreadTree& t) {
    std::string s;
    for (std::int32_t r : t.roots)
        s += std::string(t.messages[r].Subject()) + ":" + Shape(t, r) + " ";
    return s;
}
const TreeMessage& Root(const ThreadTree& t, std::size_t k) { return t.messages[t.roots.at(k)]; }
// Child follows first_child, then k next_sibling steps. If the chain ends early, c is negative,
// and at() on the converted index throws instead of reading out of range.
const TreeMessage& Child(const ThreadTree& t, const TreeMessage& m, std::size_t k) {
    std::int32_t c = m.first_child;
    for (std::size_t i = 0; i < k && c >= 0; ++i) c = t.messages[c].next_sibling;
    return t.messages.at(static_cast<std::size_t>(c));
}

// Only one leading prefix is removed and case is ignored. The plain "Re:" form needs no space
// after it, while the caret form takes one digit from 0 to 8 and must be followed by a space. A
// prefix not at the start of the subject is left alone.
TEST(StripReplyPrefix, RemovesOnePrefix) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Re: Hello", "Hello"},
        {"RE:Hello", "Hello"},
        {"re: re: x", "re: x"},
        {"Re^2: Hello", "Hello"},
        {"RE^0: a", "a"},
        {"Re^8: a", "a"},
        {"Re^9: a", "Re^9: a"},
        {"Re^2:a", "Re^2:a"},
        {"Re^12: a", "Re^12: a"},
        {"Reply", "Reply"},
        {"", ""},
        {"Re", "Re"},
        {"RE: ", ""},
        {"Hello Re: x", "Hello Re: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripReplyPrefix(c.in), c.out) << c.in;
}

// Even an empty area reports loading with count 0 first and the empty status last, and it is not
// marked aborted.
TEST(ThreadTree, EmptyAreaGivesNoRootsAndEmptyStatus) {
    FakeArea area;
    StatusLog log;
    auto out = Build(area, TreeMode::AllMessages, &log);
    EXPECT_TRUE(out.tree.Empty());
    EXPECT_FALSE(out.aborted);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front(), std::make_pair(kTreeStatusLoading, 0L));
    EXPECT_EQ(log.calls.back().first, kTreeStatusEmpty);
}

// All three subjects match once one prefix is stripped and case is ignored. Subject() returns the
// text with its prefix removed but keeps the original letters, as "hELLO" shows. A successful
// build ends with the hand-over status.
TEST(ThreadTree, ReplyPrefixesFallIntoOneGroupAndLinkThroughReplies) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "Hello"));
    area.Add(2, MakeHeader("B", "A", "Re: Hello"));
    area.Add(3, MakeHeader("C", "A", "RE^2: hELLO"));
    area.Link(1, 2);
    area.Link(2, 3);
    StatusLog log;
    auto out = Build(area, TreeMode::AllMessages, &log);
    ASSERT_EQ(out.tree.roots.size(), 1u);
    EXPECT_EQ(Shape(out.tree), "Hello:1(2(3)) ");
    const TreeMessage& root = Root(out.tree, 0);
    EXPECT_EQ(Child(out.tree, root, 0).Subject(), "Hello");
    EXPECT_EQ(Child(out.tree, Child(out.tree, root, 0), 0).Subject(), "hELLO");
    EXPECT_EQ(root.uid, area.UidOf(1));
    EXPECT_EQ(root.From(), "A");
    EXPECT_EQ(log.calls.back().first, kTreeStatusHandOver);
}

// Roots sort by subject ignoring case, and equal subjects keep message-number order: "Apple" 2
// comes before "apple" 3.
TEST(ThreadTree, SortsBySubjectThenNumberAndStandaloneMessagesAreRoots) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "zebra"));
    area.Add(2, MakeHeader("A", "B", "Apple"));
    area.Add(3, MakeHeader("A", "B", "apple"));
    area.Add(4, MakeHeader("A", "B", "Mango"));
    auto out = Build(area);
    EXPECT_EQ(Shape(out.tree), "Apple:2 apple:3 Mango:4 zebra:1 ");
}

// The whole subject decides, with a shorter subject sorting before a longer one that begins with
// it. Messages 1 and 5 differ only in case, so they order by number. The two code page letters
// count as one subject, so 6 and 7 order by number, after "Z".
TEST(ThreadTree, LongSubjectsSortByTheWholeTextIgnoringCase) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "A very long subject line B"));
    area.Add(2, MakeHeader("A", "B", "a VERY long subject line a"));
    area.Add(3, MakeHeader("A", "B", "A very long subject"));
    area.Add(4, MakeHeader("A", "B", "A very long subj"));
    area.Add(5, MakeHeader("A", "B", "a very long subject line b"));
    area.Add(6, MakeHeader("A", "B", "\x8E"));  // code page 437 capital A umlaut
    area.Add(7, MakeHeader("A", "B", "\x84"));  // its small letter: same subject
    area.Add(8, MakeHeader("A", "B", "Z"));
    // Beyond 32 characters the texts still decide.
    area.Add(9, MakeHeader("A", "B", "An equally long beginning of text, then B"));
    area.Add(10, MakeHeader("A", "B", "an equally long beginning of text, then a"));
    area.Add(11, MakeHeader("A", "B", "An equally long beginning of tex"));
    auto out = Build(area);
    std::vector<std::uint32_t> order;
    for (std::int32_t r : out.tree.roots) order.push_back(out.tree.messages[r].number);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 3, 2, 1, 5, 11, 10, 9, 8, 6, 7}));
}

// These ids share their low bits, and the set includes the largest possible id, so linking by uid
// must tell apart ids that a hash on low bits would confuse.
TEST(ThreadTree, WidelySpacedAndCollidingIdsStillLink) {
    // Ids that share their low bits, far apart, and the largest id.
    const std::uint32_t ids[] = {1u << 20,    2u << 20, 3u << 20, 0xFFFFFFFFu,
                                 0x80000000u, 32768u,   65536u};
    FakeArea area;
    std::uint32_t n = 0;
    // The third argument to Add sets the message's uid instead of the area's default.
    for (std::uint32_t id : ids) area.Add(++n, MakeHeader("A", "B", "T"), id);
    for (std::uint32_t k = 1; k < n; ++k) area.Link(k, k + 1);  // one chain through all of them
    auto out = Build(area);
    EXPECT_EQ(Shape(out.tree), "T:1(2(3(4(5(6(7)))))) ");
}

TEST(ThreadTree, ReplyToMissingMessageIsItsOwnConversation) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "Topic"));
    area.Add(2, MakeHeader("B", "A", "Re: Topic"));
    area.Add(3, MakeHeader("C", "A", "Re: Topic"));
    area.Link(1, 2);
    area.Link(2, 3);
    // Message 2 can't be read, so it is never placed. Message 1 is left with no reply, and message
    // 3 has no parent present, so it starts a conversation of its own.
    area.FailOn(2);  // the middle message is gone (cannot be opened)
    auto out = Build(area);
    EXPECT_EQ(Shape(out.tree), "Topic:1 Topic:3 ");
}

// Message 3 goes under 1, the lower-numbered message linking to it, and the link from 2 is
// ignored. The link from 3 back to 1 is also dropped, because 1 is already placed, so no loop
// forms.
TEST(ThreadTree, EachMessagePlacedOnceUnderTheFirstLink) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "S"));
    area.Add(2, MakeHeader("A", "B", "S"));
    area.Add(3, MakeHeader("A", "B", "S"));
    area.Link(1, 3);
    area.Link(2, 3);  // 3 is linked from two messages
    area.Link(3, 1);  // and a loop back to 1
    auto out = Build(area);
    EXPECT_EQ(Shape(out.tree), "S:1(3) S:2 ");
}

// Roots are taken in subject order. "Alpha (was: Beta)" comes first, so reply 2 becomes a root,
// and Beta ends up with no child.
TEST(ThreadTree, ReplyWhoseSubjectSortsFirstBecomesARoot) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "Beta"));
    area.Add(2, MakeHeader("B", "A", "Alpha (was: Beta)"));
    area.Link(1, 2);
    auto out = Build(area);
    EXPECT_EQ(Shape(out.tree), "Alpha (was: Beta):2 Beta:1 ");
}

// A damaged base where two messages carry the same unique id: only the
// first (by number) starts a conversation, whatever the subjects' order.
TEST(ThreadTree, MessagesSharingAnIdGiveOneRootTheFirst) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "Beta"), 500);
    area.Add(2, MakeHeader("A", "B", "Alpha"), 500);
    area.Add(3, MakeHeader("A", "B", "Gamma"));
    auto out = Build(area);
    EXPECT_EQ(Shape(out.tree), "Beta:1 Gamma:3 ");
}

// Message 1 is added again with a header listing ten reply uids. Only the first nine slots are
// followed, so message 11 is left to stand alone as a second root.
TEST(ThreadTree, OnlyTheFirstNineReplyLinksAreFollowed) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "Many"));
    for (std::uint32_t n = 2; n <= 11; ++n) area.Add(n, MakeHeader("B", "A", "Re: Many"));
    MessageHeader h = MakeHeader("A", "B", "Many");
    for (int i = 0; i < 10; ++i) h.replies[i] = area.UidOf(2 + i);
    area.Add(1, h);
    auto out = Build(area);
    ASSERT_EQ(out.tree.roots.size(), 2u);
    EXPECT_EQ(out.tree.Children(out.tree.roots[0]).size(), 9u);
    EXPECT_EQ(Child(out.tree, Root(out.tree, 0), 8).number, 10u);
    EXPECT_EQ(Root(out.tree, 1).number, 11u);  // the tenth reply stands alone
}

// In unread-only mode, read messages are left out. Each unread message whose parent is read
// becomes a root: 2 and 3 under read 1, and 5 under read 4.
TEST(ThreadTree, UnreadOnlyShowsUnreadRepliesOfAReadMessageAsConversations) {
    FakeArea area;
    area.Add(1, MakeHeader("A", "B", "Q", 0x400));  // read
    area.Add(2, MakeHeader("B", "A", "Re: Q"));
    area.Add(3, MakeHeader("C", "A", "Re: Q"));
    area.Add(4, MakeHeader("D", "A", "Re: Q", 0x400));  // read reply of 2
    area.Add(5, MakeHeader("E", "A", "Re: Q"));         // unread reply of 4
    area.Link(1, 2);
    area.Link(1, 3);
    area.Link(2, 4);
    area.Link(4, 5);
    auto all = Build(area, TreeMode::AllMessages);
    EXPECT_EQ(Shape(all.tree), "Q:1(2(4(5)),3) ");
    auto unread = Build(area, TreeMode::UnreadOnly);
    EXPECT_EQ(Shape(unread.tree), "Q:2 Q:3 Q:5 ");
    // With the read marker switched off every message counts as unread.
    auto no_mask = Build(area, TreeMode::UnreadOnly, nullptr, 0);
    EXPECT_EQ(Shape(no_mask.tree), "Q:1(2(4(5)),3) ");
}

// The failed message 7 is still read once but not taken. Loading reports come at counts 0, 10 and
// 20, one every ten headers.
TEST(ThreadTree, EveryHeaderIsReadOnceAndProgressCountsByTen) {
    FakeArea area;
    for (std::uint32_t n = 1; n <= 25; ++n) area.Add(n, MakeHeader("A", "B", "S"));
    area.FailOn(7);
    StatusLog log;
    auto out = Build(area, TreeMode::AllMessages, &log);
    EXPECT_EQ(area.reads, 25);
    EXPECT_EQ(out.taken, 24u);
    std::vector<long> progress;
    for (auto& [id, n] : log.calls)
        if (id == kTreeStatusLoading) progress.push_back(n);
    EXPECT_EQ(progress, (std::vector<long>{0, 10, 20}));
}

// A 200000-deep chain; the test expects both the build and the tree's destruction to go through it
// without one stack frame per level.
TEST(ThreadTree, LongReplyChainDoesNotExhaustTheStack) {
    FakeArea area;
    const std::uint32_t n = 200000;
    for (std::uint32_t i = 1; i <= n; ++i) area.Add(i, MakeHeader("A", "B", "Chain"));
    for (std::uint32_t i = 1; i < n; ++i) area.Link(i, i + 1);
    auto out = Build(area);
    ASSERT_EQ(out.tree.roots.size(), 1u);
    std::uint32_t depth = 0;
    // Depth is counted by following first_child from the root, so each of the n messages must sit
    // one level below the last.
    for (std::int32_t p = out.tree.roots[0]; p >= 0; p = out.tree.messages[p].first_child) ++depth;
    EXPECT_EQ(depth, n);
    // Leaving scope frees the chain; that must not recurse either.
}

// A reader that blocks in ReadHeader until released, to cancel mid-build.
class SlowArea final : public HeaderReader {
public:
    // A million messages at 50 microseconds each keeps the build running long enough to cancel it
    // mid-way.
    std::uint32_t HighestMessage() override { return 1000000; }
    bool ReadHeader(std::uint32_t, MessageHeader& h) override {
        h = MakeHeader("A", "B", "S");
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++reads;
        return true;
    }
    std::uint32_t NumToUid(std::uint32_t n) override { return n; }
    // The count is atomic because the test thread polls it while the builder thread raises it.
    std::atomic<int> reads{0};
};

// The arguments to Start are a factory returning the reader, the mode, the read mask, a status
// function and a result function. The result function records its own thread id, which must differ
// from the test thread's, and publishes the tree under the mutex.
TEST(ThreadTreeBuilder, RunsOnItsOwnThreadAndHandsOverTheRoots) {
    std::mutex m;
    std::condition_variable cv;
    ThreadTree result;
    bool done = false;
    std::thread::id builder_thread;
    ThreadTreeBuilder builder;
    ASSERT_TRUE(builder.Start(
        [] {
            auto a = std::make_unique<FakeArea>();
            a->Add(1, MakeHeader("A", "B", "One"));
            a->Add(2, MakeHeader("A", "B", "Re: One"));
            a->Link(1, 2);
            return std::unique_ptr<HeaderReader>(std::move(a));
        },
        TreeMode::AllMessages, 0x400, {},
        [&](ThreadTree tree) {
            std::lock_guard<std::mutex> lock(m);
            builder_thread = std::this_thread::get_id();
            result = std::move(tree);
            done = true;
            cv.notify_all();
        }));
    std::unique_lock<std::mutex> lock(m);
    // The wait is bounded at ten seconds, so a build that never hands over fails the test instead
    // of hanging it.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_NE(builder_thread, std::this_thread::get_id());
    EXPECT_EQ(Shape(result), "One:1(2) ");
    lock.unlock();
    builder.Wait();
    EXPECT_FALSE(builder.Busy());
}

TEST(ThreadTreeBuilder, CancelStopsARunningBuildWithoutAResult) {
    ThreadTreeBuilder builder;
    // The pointer is set on the builder's thread and read here, so it is atomic.
    std::atomic<SlowArea*> slow{nullptr};  // handed over from the builder's thread
    std::atomic<bool> handed_over{false};
    ASSERT_TRUE(builder.Start(
        [&] {
            auto a = std::make_unique<SlowArea>();
            slow = a.get();
            return std::unique_ptr<HeaderReader>(std::move(a));
        },
        TreeMode::AllMessages, 0x400, {}, [&](ThreadTree) { handed_over = true; }));
    // A second build while one runs is refused.
    EXPECT_FALSE(builder.Start([] { return std::unique_ptr<HeaderReader>(); },
                               TreeMode::AllMessages, 0, {}, {}));
    // The test waits for at least ten headers, so the cancel lands in the middle of the build.
    while (slow.load() == nullptr || slow.load()->reads.load() < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After Cancel, the builder is no longer busy and the result function was never called.
    builder.Cancel();
    EXPECT_FALSE(builder.Busy());
    EXPECT_FALSE(handed_over.load());
    // A new build may start after the cancel.
    std::atomic<bool> second{false};
    ASSERT_TRUE(builder.Start(
        [] {
            auto a = std::make_unique<FakeArea>();
            a->Add(1, MakeHeader("A", "B", "X"));
            return std::unique_ptr<HeaderReader>(std::move(a));
        },
        TreeMode::AllMessages, 0x400, {}, [&](ThreadTree t) { second = t.roots.size() == 1; }));
    builder.Wait();
    EXPECT_TRUE(second.load());
}

// A reader whose bulk start blocks, as when another program holds the
// base's lock, until released; tells when it is gone.
class LockedArea final : public HeaderReader {
public:
    // Both flags live in the test and are held by reference, so they must outlive the reader; the
    // test keeps them in its outer scope.
    LockedArea(std::atomic<bool>& release, std::atomic<bool>& gone)
        : release_(release), gone_(gone) {}
    ~LockedArea() override { gone_ = true; }
    void BeginBulk() override {
        while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::uint32_t HighestMessage() override { return 3; }
    bool ReadHeader(std::uint32_t, MessageHeader& h) override {
        h = MakeHeader("A", "B", "S");
        return true;
    }
    std::uint32_t NumToUid(std::uint32_t n) override { return n; }

private:
    std::atomic<bool>& release_;
    std::atomic<bool>& gone_;
};

// Cancel with a 50 ms limit must return within two seconds while the build is stuck in BeginBulk.
// The builder must then accept a new build at once. After release, the old build must destroy its
// reader and call neither its status nor its result function.
TEST(ThreadTreeBuilder, CancelDoesNotWaitForABuildStuckOnTheLock) {
    std::atomic<bool> release{false};
    std::atomic<bool> gone{false};
    std::atomic<int> callbacks_after_cancel{0};
    std::atomic<bool> cancelled{false};
    {
        ThreadTreeBuilder builder;
        ASSERT_TRUE(builder.Start(
            [&] { return std::unique_ptr<HeaderReader>(new LockedArea(release, gone)); },
            TreeMode::AllMessages, 0x400,
            [&](int, long) {
                if (cancelled) ++callbacks_after_cancel;
            },
            [&](ThreadTree) {
                if (cancelled) ++callbacks_after_cancel;
            }));
        // The short pause lets the build reach the blocking BeginBulk before it is cancelled.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto t0 = std::chrono::steady_clock::now();
        builder.Cancel(std::chrono::milliseconds(50));
        cancelled = true;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_FALSE(builder.Busy());
        // A new build starts at once beside the one still waiting.
        std::atomic<bool> second{false};
        ASSERT_TRUE(builder.Start(
            [] {
                auto a = std::make_unique<FakeArea>();
                a->Add(1, MakeHeader("A", "B", "X"));
                return std::unique_ptr<HeaderReader>(std::move(a));
            },
            TreeMode::AllMessages, 0x400, {}, [&](ThreadTree) { second = true; }));
        builder.Wait();
        EXPECT_TRUE(second.load());
    }
    // The stuck build ends by itself once the lock comes, without reporting.
    release = true;
    // The test polls for up to about five seconds for the stuck build to finish and destroy its
    // reader.
    for (int i = 0; i < 5000 && !gone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(gone.load());
    // The extra pause gives any late status or result call time to arrive before the count is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(callbacks_after_cancel.load(), 0);
}

// A reader that runs out of memory half way.
class ExhaustedArea final : public HeaderReader {
public:
    std::uint32_t HighestMessage() override { return 100; }
    bool ReadHeader(std::uint32_t n, MessageHeader& h) override {
        // std::bad_alloc at message 50 stands for memory running out during the read loop.
        if (n == 50) throw std::bad_alloc();
        h = MakeHeader("A", "B", "S");
        return true;
    }
    std::uint32_t NumToUid(std::uint32_t n) override { return n; }
};

// The thrown bad_alloc must end the build quietly: the builder stops being busy, the last status
// is the empty one and no tree is handed over.
TEST(ThreadTreeBuilder, RunningOutOfMemoryGivesUpTheBuild) {
    ThreadTreeBuilder builder;
    std::atomic<int> last_status{-1};
    std::atomic<bool> handed_over{false};
    ASSERT_TRUE(builder.Start([] { return std::unique_ptr<HeaderReader>(new ExhaustedArea); },
                              TreeMode::AllMessages, 0x400, [&](int id, long) { last_status = id; },
                              [&](ThreadTree) { handed_over = true; }));
    builder.Wait();
    EXPECT_FALSE(builder.Busy());
    EXPECT_FALSE(handed_over.load());
    EXPECT_EQ(last_status.load(), kTreeStatusEmpty);
}

// A factory that returns a null reader ends with the empty status and no result.
TEST(ThreadTreeBuilder, UnopenableAreaGivesAnEmptyStatusAndNoResult) {
    ThreadTreeBuilder builder;
    std::atomic<int> last_status{-1};
    std::atomic<bool> handed_over{false};
    ASSERT_TRUE(builder.Start([] { return std::unique_ptr<HeaderReader>(); }, TreeMode::AllMessages,
                              0x400, [&](int id, long) { last_status = id; },
                              [&](ThreadTree) { handed_over = true; }));
    builder.Wait();
    EXPECT_EQ(last_status.load(), kTreeStatusEmpty);
    EXPECT_FALSE(handed_over.load());
}

}  // namespace
}  // namespace ruxo
