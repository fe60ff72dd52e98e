/*
 * Exercises the bounded job queue: first-in-first-out order while the indices wrap, rejection of
 * puts into a full queue, lookup of queued kinds, blocking and timed gets, closing, the payload
 * builders, and several producers feeding one consumer. NewJob puts a number into the entry field
 * of a LoadEntryJob payload and First reads it back, so each test can follow a job through the
 * queue. The statistics checked after a scenario pin down the counters the queue keeps: accepted
 * puts, failures, queued entries and the two indices.
 */
#include "core/job_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace ruxo {
namespace {

// A job numbered `first` for the queue's own tests (the queue does not look
// into a payload).
JobPtr NewJob(std::int32_t first, std::int32_t kind) {
    // The other two payload fields stay zero; only the entry number is ever read back.
    JobPtr job = MakeJob(LoadEntryJob{first, 0, 0});
    // The kind is set apart from the payload, so a test can give a LoadEntryJob payload any kind;
    // the ShowHit jobs below are built this way.
    job->kind = kind;
    return job;
}

// std::get throws when the payload is not a LoadEntryJob, so this is only used on jobs made by
// NewJob.
std::int32_t First(const JobPtr& job) { return std::get<LoadEntryJob>(job->payload).entry; }

TEST(JobQueue, FirstInFirstOutAcrossTheRingEnd) {
    // With capacity 3 and two puts and two gets per round, five rounds make ten puts, enough to
    // carry both indices past the end of the ring more than once.
    auto q = CreateJobQueue(3);
    int next_in = 0, next_out = 0;
    for (int round = 0; round < 5; ++round) {  // indices wrap several times
        ASSERT_TRUE(PutJob(*q, NewJob(next_in++, kJobLoadEntry), kJobLoadEntry));
        ASSERT_TRUE(PutJob(*q, NewJob(next_in++, kJobShowHit), kJobShowHit));
        std::int32_t kind = -1;
        // The kind reported here is the one given to PutJob, not one read from the payload: b
        // below carries a LoadEntryJob payload yet reports kJobShowHit.
        JobPtr a = GetJob(*q, false, &kind);
        ASSERT_TRUE(a);
        EXPECT_EQ(First(a), next_out++);
        EXPECT_EQ(kind, kJobLoadEntry);
        JobPtr b = GetJob(*q, false, &kind);
        ASSERT_TRUE(b);
        EXPECT_EQ(First(b), next_out++);
        EXPECT_EQ(kind, kJobShowHit);
    }
    const JobQueueStats s = GetJobQueueStats(*q);
    EXPECT_EQ(s.total_puts, 10u);
    EXPECT_EQ(s.queued, 0u);
    EXPECT_EQ(s.pending_signals, 0u);
    EXPECT_EQ(s.read_index, s.write_index);
    EXPECT_EQ(s.failed, 0u);
}

TEST(JobQueue, FullQueueDropsTheNewJobAndEmptyGetFails) {
    auto q = CreateJobQueue(2);
    EXPECT_TRUE(PutJob(*q, NewJob(1, kJobLoadEntry), kJobLoadEntry));
    EXPECT_TRUE(PutJob(*q, NewJob(2, kJobLoadEntry), kJobLoadEntry));
    // The third put into a queue of two is refused and counted in failed, while the two queued
    // jobs stay as they were and come out as 1 and 2.
    EXPECT_FALSE(PutJob(*q, NewJob(3, kJobLoadEntry), kJobLoadEntry));
    EXPECT_EQ(GetJobQueueStats(*q).failed, 1u);
    EXPECT_EQ(GetJobQueueStats(*q).queued, 2u);
    EXPECT_EQ(First(GetJob(*q, false)), 1);
    EXPECT_EQ(First(GetJob(*q, false)), 2);
    EXPECT_EQ(GetJob(*q, false), nullptr);  // empty
    // A non-waiting get on an empty queue also counts as a failure, so failed goes from 1 to 2.
    EXPECT_EQ(GetJobQueueStats(*q).failed, 2u);
}

TEST(JobQueue, HasJobOfKind) {
    auto q = CreateJobQueue(4);
    EXPECT_FALSE(HasJobOfKind(*q, kJobShowMessage));
    PutJob(*q, NewJob(1, kJobShowMessage), kJobShowMessage);
    PutJob(*q, NewJob(2, kJobLoadEntry), kJobLoadEntry);
    EXPECT_TRUE(HasJobOfKind(*q, kJobShowMessage));
    EXPECT_TRUE(HasJobOfKind(*q, kJobLoadEntry));
    EXPECT_FALSE(HasJobOfKind(*q, kJobOpenArea));
    // This takes the ShowMessage job, which was queued first.
    GetJob(*q, false);  // taken entries no longer count
    EXPECT_FALSE(HasJobOfKind(*q, kJobShowMessage));
    // The stop entry has kind kJobStop and is found by HasJobOfKind like any other queued entry.
    EXPECT_TRUE(QueueStopWorker(*q));
    EXPECT_TRUE(HasJobOfKind(*q, kJobStop));
}

TEST(JobQueue, WaitingGetWakesOnPutAndOnClose) {
    auto q = CreateJobQueue(4);
    std::thread producer([q] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PutJob(*q, NewJob(7, kJobShowHit), kJobShowHit);
    });
    // This blocks until the producer puts its job about 20 ms later.
    JobPtr job = GetJob(*q, true);
    producer.join();
    ASSERT_TRUE(job);
    EXPECT_EQ(First(job), 7);

    std::thread closer([q] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DestroyJobQueue(*q);
    });
    EXPECT_EQ(GetJob(*q, true), nullptr);  // would block forever without the close
    closer.join();
    // After DestroyJobQueue the queue refuses puts, and a timed get returns null with got set to
    // false.
    EXPECT_FALSE(PutJob(*q, NewJob(8, kJobShowHit), kJobShowHit));
    bool got = true;
    EXPECT_EQ(GetJobFor(*q, std::chrono::milliseconds(1), &got), nullptr);
    EXPECT_FALSE(got);
}

TEST(JobQueue, DestroyFreesQueuedJobs) {
    auto q = CreateJobQueue(4);
    PutJob(*q, NewJob(1, kJobLoadEntry), kJobLoadEntry);
    PutJob(*q, NewJob(2, kJobLoadEntry), kJobLoadEntry);
    DestroyJobQueue(*q);  // the leak checker of the sanitizer build sees any job left
    // Destroying drops the queued jobs, yet the queue object itself can still be asked for
    // statistics and gets.
    EXPECT_EQ(GetJobQueueStats(*q).queued, 0u);
    EXPECT_EQ(GetJob(*q, false), nullptr);
}

TEST(JobQueue, GetWithTimeout) {
    auto q = CreateJobQueue(4);
    bool got = true;
    // On a timeout the job is null and got is false.
    EXPECT_EQ(GetJobFor(*q, std::chrono::milliseconds(5), &got), nullptr);
    EXPECT_FALSE(got);
    QueueStopWorker(*q);
    std::int32_t kind = -1;
    // A null job with got true and kind kJobStop is how a caller tells the stop entry from a
    // timeout.
    EXPECT_EQ(GetJobFor(*q, std::chrono::milliseconds(5), &got, &kind), nullptr);
    EXPECT_TRUE(got);  // the stop entry is an entry without a job
    EXPECT_EQ(kind, kJobStop);
}

TEST(JobQueue, Builders) {
    auto q = CreateJobQueue(16);
    EXPECT_FALSE(QueueShowMessage(*q, "x", 3, 4, 10));  // not the current area
    EXPECT_TRUE(QueueShowMessage(*q, "needle", 4, 4, 10));
    EXPECT_TRUE(QueueLoadEntry(*q, 5, 6, 4));
    // Both QueueOpenArea and QueueSelectArea yield an OpenAreaJob of kind kJobOpenArea; open sets
    // the flag and the 0x80000001u value, while select clears the flag and sets the last field to
    // 3.
    EXPECT_TRUE(QueueOpenArea(*q, 2, 0x80000001u));
    EXPECT_TRUE(QueueSelectArea(*q, 2, 3));
    EXPECT_TRUE(QueueShowHit(*q, 9, 2));
    EXPECT_TRUE(QueueAreaListAtEnd(*q, 2));
    const JobPayload want[] = {
        ShowMessageJob{4, 10, "needle"},
        LoadEntryJob{5, 6, 4},
        OpenAreaJob{2, true, 0x80000001u, 0},
        OpenAreaJob{2, false, 0, 3},
        ShowHitJob{9, 2},
        AreaListAtEndJob{2},
    };
    const std::int32_t kinds[] = {kJobShowMessage, kJobLoadEntry, kJobOpenArea,
                                  kJobOpenArea,    kJobShowHit,   kJobAreaListAtEnd};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        std::int32_t kind = -1;
        JobPtr job = GetJob(*q, false, &kind);
        ASSERT_TRUE(job);
        EXPECT_EQ(kind, kinds[i]);
        EXPECT_EQ(job->kind, kinds[i]);
        EXPECT_EQ(static_cast<std::int32_t>(KindOf(job->payload)), kinds[i]);
        // The first, refused QueueShowMessage queued nothing, because the expected sequence starts
        // with the "needle" job.
        EXPECT_TRUE(job->payload == want[i]);
    }
}

TEST(JobQueue, ManyProducersOneConsumerLoseNothing) {
    // 64 entries against 6000 jobs forces producers to meet a full queue and retry.
    auto q = CreateJobQueue(64);
    constexpr int kPerProducer = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([q, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Producer p numbers its jobs from p*2000, so dividing by kPerProducer recovers
                // the producer; for example, job 4500 belongs to producer 2.
                while (!PutJob(*q, NewJob(p * kPerProducer + i, kJobLoadEntry), kJobLoadEntry)) {
                    std::this_thread::yield();  // full: try again
                }
            }
        });
    }
    std::vector<int> last(3, -1);
    for (int n = 0; n < 3 * kPerProducer; ++n) {
        JobPtr job = GetJob(*q, true);
        ASSERT_TRUE(job);
        const int p = First(job) / kPerProducer;
        // Only the order within one producer is checked; jobs of different producers may
        // interleave freely.
        EXPECT_GT(First(job), last[p]) << "jobs of one producer out of order";
        last[p] = First(job);
    }
    for (auto& t : producers) t.join();
    // Refused retries are not counted, since total_puts equals exactly the 6000 accepted jobs.
    EXPECT_EQ(GetJobQueueStats(*q).total_puts, 3u * kPerProducer);
}

}  // namespace
}  // namespace ruxo
