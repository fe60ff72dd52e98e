#include "lists/area_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lists/area_list_logic.h"

namespace ruxo {
namespace {

// Records what the jobs report, in order, from any thread.
struct Recorder {
    std::mutex m;
    std::vector<std::string> events;
    std::set<int> unopenable;
    int open_area = -1;
    int order = kSortByTag;
    std::set<std::thread::id> threads;
    std::atomic<int> counted{0};
    int count_delay_ms = 0;

    void Add(std::string e) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(std::move(e));
        threads.insert(std::this_thread::get_id());
    }
    AreaJobHooks Hooks() {
        AreaJobHooks h;
        h.count = [this](int a) {
            if (count_delay_ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(count_delay_ms));
            ++counted;
            Add("count " + std::to_string(a));
            return unopenable.count(a) == 0;
        };
        h.mark_read = [this](int a) {
            Add("mark " + std::to_string(a));
            return true;
        };
        h.open_area = [this] { return open_area; };
        h.sort_order = [this] { return order; };
        h.area_updated = [this](int a) { Add("update " + std::to_string(a)); };
        h.resort = [this] { Add("sort"); };
        h.main_command = [this](int c) { Add("main " + std::to_string(c)); };
        return h;
    }
};

TEST(AreaJobs, ScanCountsInListOrderAndLeavesTheOpenAreaToTheMainWindow) {
    Recorder r;
    r.open_area = 2;
    r.unopenable = {5};
    {
        AreaJobs jobs(r.Hooks());
        jobs.StartScan({3, 2, 5, 0});
        jobs.WaitAll();
    }
    EXPECT_EQ(r.events, (std::vector<std::string>{"count 3", "update 3", "main 2029", "count 5",
                                                  "update 5", "count 0", "update 0", "sort"}));
    EXPECT_EQ(r.threads.size(), 1u);
    EXPECT_EQ(r.threads.count(std::this_thread::get_id()), 0u);
}

TEST(AreaJobs, NoResortInConfigurationOrder) {
    Recorder r;
    r.order = kSortByConfig;
    AreaJobs jobs(r.Hooks());
    jobs.StartScan({1});
    jobs.StartMarkRead({1});
    jobs.WaitAll();
    for (const auto& e : r.events) EXPECT_NE(e, "sort");
    EXPECT_EQ(r.counted.load(), 2);
}

TEST(AreaJobs, MarkReadSkipsUnopenableAreasAndSendsTheOpenAreaToItsLastMessage) {
    Recorder r;
    r.open_area = 1;
    r.unopenable = {4};
    AreaJobs jobs(r.Hooks());
    jobs.StartMarkRead({0, 4, 1, 7});
    jobs.WaitAll();
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"count 0", "mark 0", "update 0", "count 4", "count 1",
                                        "main 2262", "count 7", "mark 7", "update 7", "sort"}));
}

TEST(AreaJobs, StartupScanWaitsForTheListAndCountsTheOpenAreaToo) {
    Recorder r;
    r.open_area = 0;
    std::atomic<bool> filled{false};
    AreaJobs jobs(r.Hooks());
    jobs.StartStartupScan(3, &filled);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(r.counted.load(), 0);  // still waiting for the list
    filled = true;
    jobs.WaitAll();
    EXPECT_EQ(r.events, (std::vector<std::string>{"count 0", "update 0", "count 1", "update 1",
                                                  "count 2", "update 2", "sort"}));
}

TEST(AreaJobs, TwoJobsRunSideBySideAndCancelStopsThem) {
    Recorder r;
    r.count_delay_ms = 2;
    AreaJobs jobs(r.Hooks());
    std::vector<int> many(2000);
    for (int i = 0; i < 2000; ++i) many[i] = i;
    jobs.StartScan(many);
    jobs.StartScan(many);
    while (r.counted.load() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(jobs.Running(), 2);
    jobs.CancelAll();
    EXPECT_EQ(jobs.Running(), 0);
    EXPECT_LT(r.counted.load(), 4000);
    EXPECT_EQ(r.threads.size(), 2u);
    for (const auto& e : r.events) EXPECT_NE(e, "sort");  // a cancelled job does not re-sort
    // The runner takes new jobs after a cancel.
    const int before = r.counted.load();
    jobs.StartScan({1});
    jobs.WaitAll();
    EXPECT_EQ(r.counted.load(), before + 1);
}

// A scan on the caller's thread works like a scan job; CancelAll stops it
// after the area in hand and waits for it.
TEST(AreaJobs, ScanHereRunsOnTheCallersThreadAndCancelWaitsForIt) {
    Recorder r;
    r.open_area = 2;
    AreaJobs jobs(r.Hooks());
    jobs.ScanHere({3, 2});
    EXPECT_EQ(r.events, (std::vector<std::string>{"count 3", "update 3", "main 2029", "sort"}));
    EXPECT_EQ(r.threads.count(std::this_thread::get_id()), 1u);

    r.count_delay_ms = 2;
    std::vector<int> many(2000);
    for (int i = 0; i < 2000; ++i) many[i] = i + 10;
    std::thread caller([&] { jobs.ScanHere(many); });
    while (r.counted.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    jobs.CancelAll();
    const int after_cancel = r.counted.load();
    EXPECT_LT(after_cancel, 2001);
    caller.join();
    EXPECT_EQ(r.counted.load(), after_cancel);  // nothing counted once CancelAll returned
}

TEST(AreaJobs, CancelReleasesAStartupScanStillWaitingForTheList) {
    Recorder r;
    std::atomic<bool> never{false};
    AreaJobs jobs(r.Hooks());
    jobs.StartStartupScan(5, &never);
    jobs.CancelAll();
    EXPECT_EQ(r.counted.load(), 0);
    EXPECT_EQ(jobs.Running(), 0);
}

}  // namespace
}  // namespace ruxo
