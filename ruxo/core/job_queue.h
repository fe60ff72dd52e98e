// The worker's job queue: a fixed-capacity ring of jobs handed from the GUI
// (and other threads) to one consumer, in the order they were queued. One
// lock per queue around every operation; a counting signal tells a waiting
// consumer that a job was put.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace ruxo {

// Job kinds of the worker. The queue's entries carry the kind as a number
// (a diagnostic names it), so the numbers stay as they are.
enum class JobKind : std::int32_t {
    Stop = 0,  // no job: ends the worker
    ShowMessage = 14,
    LoadEntry = 15,
    OpenArea = 16,
    ShowHit = 18,
    AreaListAtEnd = 19,
    RefreshArea = 20,
};
inline constexpr std::int32_t kJobStop = static_cast<std::int32_t>(JobKind::Stop);
inline constexpr std::int32_t kJobShowMessage = static_cast<std::int32_t>(JobKind::ShowMessage);
inline constexpr std::int32_t kJobLoadEntry = static_cast<std::int32_t>(JobKind::LoadEntry);
inline constexpr std::int32_t kJobOpenArea = static_cast<std::int32_t>(JobKind::OpenArea);
inline constexpr std::int32_t kJobShowHit = static_cast<std::int32_t>(JobKind::ShowHit);
inline constexpr std::int32_t kJobAreaListAtEnd = static_cast<std::int32_t>(JobKind::AreaListAtEnd);
inline constexpr std::int32_t kJobRefreshArea = static_cast<std::int32_t>(JobKind::RefreshArea);

inline constexpr std::size_t kWorkerQueueCapacity = 16384;

// What each kind of job carries.
struct ShowMessageJob {  // show a message of the current area
    std::int32_t area = 0;
    std::int32_t position = 0;  // in the area's list
    std::string pattern;        // select the first line matching "*pattern*"; empty: none
    bool operator==(const ShowMessageJob&) const = default;
};
struct LoadEntryJob {  // read one entry of the message list
    std::int32_t entry = 0;
    std::int32_t value = 0;
    std::int32_t area = 0;
    bool operator==(const LoadEntryJob&) const = default;
};
struct OpenAreaJob {  // open an area for browsing
    std::int32_t area = 0;
    bool byUniqueId = false;  // show the message with uniqueId
    std::uint32_t uniqueId = 0;
    std::int32_t hit = 0;  // otherwise: 0 the last-read message, else query hit `hit` - 1
    bool operator==(const OpenAreaJob&) const = default;
};
struct ShowHitJob {
    std::int32_t hit = 0;
    std::int32_t area = 0;
    bool operator==(const ShowHitJob&) const = default;
};
struct AreaListAtEndJob {  // past the last message: the area list takes over
    std::int32_t currentArea = 0;
    bool operator==(const AreaListAtEndJob&) const = default;
};
// Messages left the area through another handle: its browsing handle is
// opened anew before the jobs queued after this one run.
struct RefreshAreaJob {
    std::int32_t area = 0;
    bool operator==(const RefreshAreaJob&) const = default;
};
using JobPayload = std::variant<std::monostate, ShowMessageJob, LoadEntryJob, OpenAreaJob,
                                ShowHitJob, AreaListAtEndJob, RefreshAreaJob>;

// The kind of a payload (Stop for none).
JobKind KindOf(const JobPayload& payload);

// One job. Allocated by whoever queues it, owned by the queue until taken,
// then by the taker.
struct Job {
    std::int32_t kind = 0;
    JobPayload payload;
};
using JobPtr = std::unique_ptr<Job>;

// A job with this payload, its kind set to match.
JobPtr MakeJob(JobPayload payload);

// Counters of a queue, for diagnostics and tests.
struct JobQueueStats {
    std::size_t queued = 0;  // entries in the ring now
    std::size_t read_index = 0;
    std::size_t write_index = 0;
    std::size_t pending_signals = 0;  // puts not yet consumed by a get
    std::size_t failed = 0;           // puts into a full queue and empty gets
    std::size_t total_puts = 0;
    std::int64_t waited_seconds = 0;  // summed time entries spent queued
};

struct JobQueue {
    struct Entry {
        JobPtr job;
        std::int32_t kind = 0;
        std::chrono::steady_clock::time_point queued_at;
    };

    explicit JobQueue(std::size_t capacity) : ring(capacity) {}

    std::mutex lock;
    std::condition_variable signal;
    std::vector<Entry> ring;
    JobQueueStats stats;
    bool closed = false;
};

// A queue of the given capacity (at least 1).
std::shared_ptr<JobQueue> CreateJobQueue(std::size_t capacity);

// Closes the queue: queued jobs are freed, waiting takers return with no
// job, later puts fail. The record itself lives on while anyone holds it,
// so a thread still blocked on it never touches freed memory.
void DestroyJobQueue(JobQueue& queue);

// Queues a job of the given kind (a null job with kind 0 is the stop entry).
// False when the queue is full or closed: the job is then freed and the
// failed counter grows.
bool PutJob(JobQueue& queue, JobPtr job, std::int32_t kind);

// Takes the oldest entry. Without wait an empty queue gives no job (and
// counts as a failed get); with wait the call blocks until a job is put or
// the queue is closed. `kind` (optional) receives the entry's kind.
JobPtr GetJob(JobQueue& queue, bool wait, std::int32_t* kind = nullptr);

// Like GetJob with wait, but gives up after `timeout`; *got tells whether an
// entry (possibly the stop entry) was taken.
JobPtr GetJobFor(JobQueue& queue, std::chrono::milliseconds timeout, bool* got,
                 std::int32_t* kind = nullptr);

// Whether an entry of that kind is queued.
bool HasJobOfKind(JobQueue& queue, std::int32_t kind);

JobQueueStats GetJobQueueStats(JobQueue& queue);

// Builders of the worker's jobs. Each returns PutJob's result.

// Show the message at `position` of `area`, optionally selecting the first
// line that matches "*pattern*". Queued only when `area` is the current
// area (the caller has already stored that area's last-read number).
bool QueueShowMessage(JobQueue& queue, std::string pattern, std::int32_t area,
                      std::int32_t current_area, std::int32_t position);
bool QueueLoadEntry(JobQueue& queue, std::int32_t entry, std::int32_t value,
                    std::int32_t current_area);
// Open an area and show the message with this unique id.
bool QueueOpenArea(JobQueue& queue, std::int32_t area, std::uint32_t unique_id);
// Open an area at its last-read message (hit 0) or at query hit `hit` - 1.
bool QueueSelectArea(JobQueue& queue, std::int32_t area, std::int32_t hit);
bool QueueShowHit(JobQueue& queue, std::int32_t hit, std::int32_t area);
bool QueueAreaListAtEnd(JobQueue& queue, std::int32_t current_area);
bool QueueRefreshArea(JobQueue& queue, std::int32_t area);
// The stop entry, queued behind whatever is waiting.
bool QueueStopWorker(JobQueue& queue);

}  // namespace ruxo
