// Conventions of the program's background threads: the priority slot and
// stack size each thread starts with, the running word each thread sets
// while it runs, stop requests that looping threads poll, and the bounded
// waits with which the program stops them (it never waits forever for a
// thread that does not answer).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace ruxo {

// Priority slots; every slot is the regular class with delta 0, which is the
// default scheduling of a new thread here.
enum class ThreadSlot : int {
    ObjectWindow = 0,
    MarkAsRead = 1,
    Worker = 2,
    ThreadTree = 3,
    NodelistLookup = 4,
    PipeServer = 5,
    AreaScan = 6,
    ReplyLinks = 7,  // reply-link jobs and the start-up scan
    ToolRunner = 8,
    PersonalScan = 9,
};

struct ThreadPriority {
    int priority_class;  // 0: regular
    int delta;
};
inline constexpr ThreadPriority kThreadPriorities[10] = {
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

// Stack sizes of the thread table.
inline constexpr std::size_t kThreadStack = 160 * 1024;
inline constexpr std::size_t kPipeCommandStack = 32 * 1024;
inline constexpr std::size_t kRexxStack = 320 * 1024;

// Non-zero (the thread's id) while the thread runs. Set before the thread
// starts, so that the starter sees it at once, and cleared by the thread as
// its last action.
struct ThreadWord {
    std::atomic<std::uint64_t> id{0};
};

inline bool ThreadRuns(const ThreadWord& word) {
    return word.id.load(std::memory_order_acquire) != 0;
}

// Starts a detached thread that runs `body` with the slot's priority and the
// given stack (raised to the platform minimum; larger under the address
// sanitizer, whose instrumented frames need more room). `word`, when given,
// is set while the thread runs. False when the thread could not be created
// (the word is then clear) or when `word` shows the thread already running.
bool StartThread(const char* name, ThreadSlot slot, std::size_t stack_size, ThreadWord* word,
                 std::function<void()> body);

// Polls every millisecond until the word is clear, at most `limit`. True
// when the thread ended.
bool WaitForThreadEnd(const ThreadWord& word, std::chrono::milliseconds limit);

// Sets the stop request and waits for the thread to end, at most `limit`
// (1024 ms for the pipe server and the personal mail scan).
bool StopThreadAndWait(std::atomic<bool>& stop_request, const ThreadWord& word,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(1024));

// Polls every millisecond, at most `polls` times, until the counter is 0
// (the busy counter of the reply-link and reminder threads: 16384 polls).
bool WaitForZero(const std::atomic<int>& counter, std::size_t polls = 16384);

}  // namespace ruxo
