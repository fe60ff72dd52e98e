// Several threads of one program, each with area handles of its own, use the
// library at the same time (the area scan beside the message window). Every
// handle must stay valid for its own thread while the others open and close.
#include <atomic>
#include <thread>
#include <vector>

#include "sq_test_support.h"

namespace {

using sqtest::SquishTest;

class HandleThreadsTest : public SquishTest {};

TEST_F(HandleThreadsTest, HandlesOfOtherThreadsNeverInvalidateOwnHandles) {
    // Seed one message per base so every thread also opens message handles.
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::string> bases;
    for (int t = 0; t < kThreads; ++t) {
        bases.push_back((dir_ / ("base" + std::to_string(t))).string());
        AreaHandle* a = MsgOpenArea(bases.back().c_str(), AREA_CREATE, TYPE_SQUISH);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(Add(a, "hello\r"), 1u);
        ASSERT_EQ(a->operations->AreaClose(a), 0);
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                AreaHandle* a = MsgOpenArea(bases[t].c_str(), AREA_OPEN, TYPE_SQUISH);
                if (!a) {
                    ++failures;
                    continue;
                }
                if (InvalidMh(a)) ++failures;
                MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, 1);
                if (!m || InvalidMsgh(m)) ++failures;
                if (m && a->operations->MsgClose(m) != 0) ++failures;
                if (a->operations->AreaClose(a) != 0) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(HandleThreadsTest, CloseAllClosesEveryAreaStillOpen) {
    AreaHandle* first = Open();
    ASSERT_NE(first, nullptr);
    std::string second_base = (dir_ / "second").string();
    AreaHandle* second = MsgOpenArea(second_base.c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(second, nullptr);
    SquishCloseAll();
    // Both handles were closed and freed: the library no longer knows them.
    EXPECT_NE(InvalidMh(first), 0);
    EXPECT_NE(InvalidMh(second), 0);
}

}  // namespace

namespace {

// Threads failing at the same time each read back their own reason: one
// opens a base that does not exist, the other passes a bad handle, and the
// successful calls between them leave each thread's code alone.
TEST_F(HandleThreadsTest, EachThreadReadsItsOwnErrorCode) {
    AreaHandle* good = Open();
    ASSERT_NE(good, nullptr);
    const std::string missing = (dir_ / "missing").string();
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::thread opener([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (MsgOpenArea(missing.c_str(), AREA_OPEN, TYPE_SQUISH) != nullptr) ++wrong;
            if (MsgLastError() != FENRIX_ENOENT) ++wrong;
        }
    });
    std::thread checker([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (InvalidMh(nullptr) != 1) ++wrong;
            if (InvalidMh(good) != 0) ++wrong;  // success: the code stays
            if (MsgLastError() != FENRIX_EBADHANDLE) ++wrong;
        }
    });
    opener.join();
    checker.join();
    EXPECT_EQ(wrong.load(), 0);
    MsgSetLastError(FENRIX_EBADARG);
    EXPECT_EQ(MsgLastError(), FENRIX_EBADARG);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);  // still kept for single-threaded callers
    EXPECT_EQ(good->operations->AreaClose(good), 0);
}

}  // namespace
