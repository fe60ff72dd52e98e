#include "core/threads.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace ruxo {
namespace {

TEST(Threads, WordIsSetWhileTheThreadRuns) {
    ThreadWord word;
    std::atomic<bool> release{false};
    std::atomic<std::uint64_t> seen{0};
    ASSERT_TRUE(StartThread("t-word", ThreadSlot::AreaScan, kThreadStack, &word, [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = word.id.load();
    }));
    EXPECT_TRUE(ThreadRuns(word));  // at once, before the thread got going
    // A second start on the same word is refused while the first runs.
    EXPECT_FALSE(StartThread("t-word2", ThreadSlot::AreaScan, kThreadStack, &word, [] {}));
    EXPECT_FALSE(WaitForThreadEnd(word, std::chrono::milliseconds(20)));
    release = true;
    EXPECT_TRUE(WaitForThreadEnd(word, std::chrono::milliseconds(5000)));
    EXPECT_NE(seen.load(), 0u);
    EXPECT_FALSE(ThreadRuns(word));
}

TEST(Threads, StopRequestIsPolledAndTheWaitIsBounded) {
    ThreadWord polite, stubborn;
    std::atomic<bool> stop_polite{false}, stop_stubborn{false}, release{false};
    ASSERT_TRUE(StartThread("t-polite", ThreadSlot::PipeServer, kThreadStack, &polite, [&] {
        while (!stop_polite.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    ASSERT_TRUE(StartThread("t-stubborn", ThreadSlot::PersonalScan, kThreadStack, &stubborn, [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_TRUE(StopThreadAndWait(stop_polite, polite));
    EXPECT_TRUE(stop_polite.load());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(StopThreadAndWait(stop_stubborn, stubborn, std::chrono::milliseconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    release = true;
    EXPECT_TRUE(WaitForThreadEnd(stubborn, std::chrono::milliseconds(5000)));
}

TEST(Threads, SmallStacksAndFailingBodies) {
    ThreadWord word;
    std::atomic<int> depth{0};
    ASSERT_TRUE(StartThread("t-pipecmd", ThreadSlot::PipeServer, kPipeCommandStack, &word, [&] {
        char buffer[8 * 1024];  // a pipe command reads into a buffer of this order
        for (char& c : buffer) c = 1;
        depth = buffer[100] + buffer[8000];
    }));
    EXPECT_TRUE(WaitForThreadEnd(word, std::chrono::milliseconds(5000)));
    EXPECT_EQ(depth.load(), 2);
    // An exception ends the thread and clears its word instead of ending the
    // program.
    ASSERT_TRUE(StartThread("t-throw", ThreadSlot::ToolRunner, kThreadStack, &word,
                            [] { throw std::runtime_error("tool failed"); }));
    EXPECT_TRUE(WaitForThreadEnd(word, std::chrono::milliseconds(5000)));
    // Without a word the thread still runs.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(
        StartThread(nullptr, ThreadSlot::MarkAsRead, kThreadStack, nullptr, [&] { ran = true; }));
    for (int i = 0; i < 5000 && !ran.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ran.load());
}

TEST(Threads, WaitForZero) {
    std::atomic<int> busy{2};
    EXPECT_FALSE(WaitForZero(busy, 5));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        busy = 0;
    });
    EXPECT_TRUE(WaitForZero(busy));
    t.join();
}

}  // namespace
}  // namespace ruxo
