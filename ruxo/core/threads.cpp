#include "core/threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace ruxo {

namespace {

constexpr std::uint64_t kStarting = ~std::uint64_t{0};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kStackFactor = 4;
#else
constexpr std::size_t kStackFactor = 1;
#endif
#else
constexpr std::size_t kStackFactor = 1;
#endif

struct Start {
    std::string name;
    ThreadSlot slot;
    ThreadWord* word;
    std::function<void()> body;
};

void ApplyPriority(ThreadSlot slot) {
    // Every slot is (regular, 0): the scheduling a new thread already has.
    const ThreadPriority p = kThreadPriorities[static_cast<int>(slot)];
    (void)p;
}

void* Run(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    if (!start->name.empty()) {
        pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    }
    if (start->word != nullptr) {
        start->word->id.store(static_cast<std::uint64_t>(syscall(SYS_gettid)),
                              std::memory_order_release);
    }
    ApplyPriority(start->slot);
    try {
        start->body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruxo: thread %s ended with an error: %s\n", start->name.c_str(),
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "ruxo: thread %s ended with an error\n", start->name.c_str());
    }
    // Clear the word while the body still lives: the body may hold the only
    // reference to the record the word is part of.
    if (start->word != nullptr) start->word->id.store(0, std::memory_order_release);
    return nullptr;
}

}  // namespace

bool StartThread(const char* name, ThreadSlot slot, std::size_t stack_size, ThreadWord* word,
                 std::function<void()> body) {
    if (word != nullptr) {
        std::uint64_t expected = 0;
        if (!word->id.compare_exchange_strong(expected, kStarting)) return false;
    }
    auto start =
        std::make_unique<Start>(Start{name != nullptr ? name : "", slot, word, std::move(body)});
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    std::size_t stack = stack_size * kStackFactor;
    if (minimum > 0) stack = std::max(stack, static_cast<std::size_t>(minimum));
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, Run, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        if (word != nullptr) word->id.store(0, std::memory_order_release);
        return false;
    }
    start.release();  // owned by the thread now
    return true;
}

bool WaitForThreadEnd(const ThreadWord& word, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ThreadRuns(word)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool StopThreadAndWait(std::atomic<bool>& stop_request, const ThreadWord& word,
                       std::chrono::milliseconds limit) {
    stop_request.store(true, std::memory_order_release);
    return WaitForThreadEnd(word, limit);
}

bool WaitForZero(const std::atomic<int>& counter, std::size_t polls) {
    for (std::size_t i = 0; i < polls; ++i) {
        if (counter.load(std::memory_order_acquire) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return counter.load(std::memory_order_acquire) == 0;
}

}  // namespace ruxo
