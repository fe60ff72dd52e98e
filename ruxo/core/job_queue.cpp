#include "core/job_queue.h"

namespace ruxo {

namespace {

using Clock = std::chrono::steady_clock;

JobPtr TakeLocked(JobQueue& q, std::int32_t* kind) {
    JobQueue::Entry& e = q.ring[q.stats.read_index];
    JobPtr job = std::move(e.job);
    if (kind != nullptr) *kind = e.kind;
    q.stats.waited_seconds +=
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - e.queued_at).count();
    e.kind = 0;
    q.stats.read_index = (q.stats.read_index + 1) % q.ring.size();
    --q.stats.queued;
    if (q.stats.pending_signals > 0) --q.stats.pending_signals;
    return job;
}

// Queues a job of its payload's kind.
bool Put(JobQueue& queue, JobPayload payload) {
    const std::int32_t kind = static_cast<std::int32_t>(KindOf(payload));
    return PutJob(queue, MakeJob(std::move(payload)), kind);
}

}  // namespace

JobKind KindOf(const JobPayload& payload) {
    struct Kinds {
        JobKind operator()(const std::monostate&) const { return JobKind::Stop; }
        JobKind operator()(const ShowMessageJob&) const { return JobKind::ShowMessage; }
        JobKind operator()(const LoadEntryJob&) const { return JobKind::LoadEntry; }
        JobKind operator()(const OpenAreaJob&) const { return JobKind::OpenArea; }
        JobKind operator()(const ShowHitJob&) const { return JobKind::ShowHit; }
        JobKind operator()(const AreaListAtEndJob&) const { return JobKind::AreaListAtEnd; }
        JobKind operator()(const RefreshAreaJob&) const { return JobKind::RefreshArea; }
    };
    return std::visit(Kinds{}, payload);
}

JobPtr MakeJob(JobPayload payload) {
    auto job = std::make_unique<Job>();
    job->kind = static_cast<std::int32_t>(KindOf(payload));
    job->payload = std::move(payload);
    return job;
}

std::shared_ptr<JobQueue> CreateJobQueue(std::size_t capacity) {
    return std::make_shared<JobQueue>(capacity == 0 ? 1 : capacity);
}

void DestroyJobQueue(JobQueue& queue) {
    std::vector<JobQueue::Entry> dropped;
    {
        std::lock_guard guard(queue.lock);
        queue.closed = true;
        dropped.swap(queue.ring);  // jobs are freed outside the lock
        queue.ring.resize(1);
        queue.stats.queued = queue.stats.read_index = queue.stats.write_index = 0;
        queue.stats.pending_signals = 0;
    }
    queue.signal.notify_all();
}

bool PutJob(JobQueue& queue, JobPtr job, std::int32_t kind) {
    {
        std::lock_guard guard(queue.lock);
        if (queue.closed || queue.stats.queued == queue.ring.size()) {
            ++queue.stats.failed;
            return false;  // the job is freed on return
        }
        JobQueue::Entry& e = queue.ring[queue.stats.write_index];
        e.job = std::move(job);
        e.kind = kind;
        e.queued_at = Clock::now();
        queue.stats.write_index = (queue.stats.write_index + 1) % queue.ring.size();
        ++queue.stats.queued;
        ++queue.stats.pending_signals;
        ++queue.stats.total_puts;
    }
    queue.signal.notify_one();
    return true;
}

JobPtr GetJob(JobQueue& queue, bool wait, std::int32_t* kind) {
    std::unique_lock guard(queue.lock);
    if (wait) queue.signal.wait(guard, [&] { return queue.closed || queue.stats.queued > 0; });
    if (queue.closed || queue.stats.queued == 0) {
        if (!queue.closed) ++queue.stats.failed;
        if (kind != nullptr) *kind = kJobStop;
        return nullptr;
    }
    return TakeLocked(queue, kind);
}

JobPtr GetJobFor(JobQueue& queue, std::chrono::milliseconds timeout, bool* got,
                 std::int32_t* kind) {
    std::unique_lock guard(queue.lock);
    const bool ready = queue.signal.wait_for(
        guard, timeout, [&] { return queue.closed || queue.stats.queued > 0; });
    if (!ready || queue.closed) {
        *got = false;
        if (kind != nullptr) *kind = kJobStop;
        return nullptr;
    }
    *got = true;
    return TakeLocked(queue, kind);
}

bool HasJobOfKind(JobQueue& queue, std::int32_t kind) {
    std::lock_guard guard(queue.lock);
    std::size_t index = queue.stats.read_index;
    for (std::size_t n = 0; n < queue.stats.queued; ++n) {
        if (queue.ring[index].kind == kind) return true;
        index = (index + 1) % queue.ring.size();
    }
    return false;
}

JobQueueStats GetJobQueueStats(JobQueue& queue) {
    std::lock_guard guard(queue.lock);
    return queue.stats;
}

bool QueueShowMessage(JobQueue& queue, std::string pattern, std::int32_t area,
                      std::int32_t current_area, std::int32_t position) {
    if (area != current_area) return false;
    return Put(queue, ShowMessageJob{area, position, std::move(pattern)});
}

bool QueueLoadEntry(JobQueue& queue, std::int32_t entry, std::int32_t value,
                    std::int32_t current_area) {
    return Put(queue, LoadEntryJob{entry, value, current_area});
}

bool QueueOpenArea(JobQueue& queue, std::int32_t area, std::uint32_t unique_id) {
    return Put(queue, OpenAreaJob{area, true, unique_id, 0});
}

bool QueueSelectArea(JobQueue& queue, std::int32_t area, std::int32_t hit) {
    return Put(queue, OpenAreaJob{area, false, 0, hit});
}

bool QueueShowHit(JobQueue& queue, std::int32_t hit, std::int32_t area) {
    return Put(queue, ShowHitJob{hit, area});
}

bool QueueRefreshArea(JobQueue& queue, std::int32_t area) {
    return Put(queue, RefreshAreaJob{area});
}

bool QueueAreaListAtEnd(JobQueue& queue, std::int32_t current_area) {
    return Put(queue, AreaListAtEndJob{current_area});
}

bool QueueStopWorker(JobQueue& queue) { return PutJob(queue, nullptr, kJobStop); }

}  // namespace ruxo
