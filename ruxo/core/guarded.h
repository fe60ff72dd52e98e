// A mutex whose guarded data clang checks at compile time (-Wthread-safety):
// members marked RUXO_GUARDED_BY(mutex) may be touched only while the mutex
// is held, functions marked RUXO_REQUIRES(mutex) only be called with it held.
// Other compilers see plain std::mutex / std::recursive_mutex wrappers.
#pragma once

#include <mutex>

#if defined(__clang__)
#define RUXO_TSA(x) __attribute__((x))
#else
#define RUXO_TSA(x)
#endif

#define RUXO_CAPABILITY(x) RUXO_TSA(capability(x))
#define RUXO_SCOPED_CAPABILITY RUXO_TSA(scoped_lockable)
#define RUXO_GUARDED_BY(x) RUXO_TSA(guarded_by(x))
#define RUXO_PT_GUARDED_BY(x) RUXO_TSA(pt_guarded_by(x))
#define RUXO_REQUIRES(...) RUXO_TSA(requires_capability(__VA_ARGS__))
#define RUXO_ACQUIRE(...) RUXO_TSA(acquire_capability(__VA_ARGS__))
#define RUXO_RELEASE(...) RUXO_TSA(release_capability(__VA_ARGS__))
#define RUXO_EXCLUDES(...) RUXO_TSA(locks_excluded(__VA_ARGS__))
#define RUXO_NO_TSA RUXO_TSA(no_thread_safety_analysis)

namespace ruxo {

// std::mutex (or another standard mutex type) as a checked capability.
template <typename M>
class RUXO_CAPABILITY("mutex") BasicMutex {
public:
    void lock() RUXO_ACQUIRE() { m_.lock(); }
    void unlock() RUXO_RELEASE() { m_.unlock(); }
    bool try_lock() RUXO_TSA(try_acquire_capability(true)) { return m_.try_lock(); }

private:
    M m_;
};

using Mutex = BasicMutex<std::mutex>;
// Taken again by the thread that holds it: for state that a modal loop may
// reach again from inside a call that holds it.
using RecursiveMutex = BasicMutex<std::recursive_mutex>;

// Holds a mutex for a scope.
template <typename M>
class RUXO_SCOPED_CAPABILITY Lock {
public:
    explicit Lock(M& m) RUXO_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~Lock() RUXO_RELEASE() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    M& m_;
};

}  // namespace ruxo
