// The lists over large bases:
//  - the thread tree of a 100,000-message Squish base whose messages form
//    threads of 1 to 50 replies, beside reading every header once
//    (goal: "tree_over_headers" within 3);
//  - scanning 1,000 areas (Squish and *.MSG).
// The plain list's first screen is measured in first_screen_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "lists/header_reader.h"
#include "lists/thread_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBigBase = 100000;
constexpr int kScanAreas = 1000;

MessageHeader Header(const std::string& from, const std::string& subject) {
    MessageHeader h{};
    std::strncpy(h.from, from.c_str(), sizeof h.from - 1);
    std::strncpy(h.to, "All", sizeof h.to - 1);
    std::strncpy(h.subject, subject.c_str(), sizeof h.subject - 1);
    h.written.date = static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 17);
    return h;
}

void WriteBase(const std::string& path, std::uint8_t type,
               const std::vector<MessageHeader>& headers) {
    AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, type);
    if (area == nullptr) std::abort();
    area->operations->AreaLock(area);
    const char text[] = "Benchmark text line.\r";
    for (const MessageHeader& h : headers) {
        MessageHandle* m = ruxo::MsgOpen(area, OPEN_CREATE, 0);
        if (m == nullptr) std::abort();
        ruxo::MsgWrite(m, 0, &h, text, sizeof text - 1, sizeof text - 1, 0, nullptr);
        ruxo::MsgClose(m);
    }
    area->operations->AreaUnlock(area);
    ruxo::AreaClose(area);
}

struct Fixture {
    std::string dir;
    std::string big;  // the 100,000-message Squish base
    int big_index = -1;
    std::vector<int> scan_areas;

    Fixture() {
        char tmpl[] = "/tmp/ruxo-bench-lists-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        if (const ruxo::Status bound = ruxo::BindFenrixFromProgramDirectory(); !bound) {
            std::fprintf(stderr, "%s\n", bound.message().c_str());
            std::abort();
        }
        ruxo::InitFenrix(2);
        ruxo::ResetSettings(&ruxo::g_settings);
        ruxo::ClearAreaTable();

        // Threads of 1 to 50 replies; reply j of a thread answers reply (j-1)/3,
        // so conversations branch and run several levels deep. A fresh base
        // numbers unique ids 1, 2, 3, ... so the links are known beforehand.
        std::vector<MessageHeader> headers;
        headers.reserve(kBigBase);
        int thread = 0;
        while (headers.size() < kBigBase) {
            const std::uint32_t first = static_cast<std::uint32_t>(headers.size()) + 1;
            const int replies = 1 + (thread * 17) % 50;
            const std::string subject = "Thread topic " + std::to_string(thread * 7919 % 100003);
            headers.push_back(Header("Starter", subject));
            std::vector<int> used(1 + replies, 0);
            for (int j = 1; j <= replies && headers.size() < kBigBase; ++j) {
                headers.push_back(Header("Replier " + std::to_string(j), "Re: " + subject));
                const int parent = (j - 1) / 3;
                MessageHeader& p = headers[first - 1 + parent];
                if (used[parent] < 9) p.replies[used[parent]++] = first + j;
            }
            ++thread;
        }
        big = dir + "/big";
        WriteBase(big, TYPE_SQUISH, headers);
        big_index = AddArea("BIG", big, TYPE_SQUISH);

        // 1,000 areas of ten messages, every other one a *.MSG directory.
        std::vector<MessageHeader> ten;
        for (int i = 0; i < 10; ++i) ten.push_back(Header("A", "S"));
        for (int i = 0; i < kScanAreas; ++i) {
            const bool squish = i % 2 == 0;
            const std::string path = dir + "/a" + std::to_string(i);
            if (!squish) std::filesystem::create_directories(path);
            WriteBase(path, squish ? TYPE_SQUISH : TYPE_MSG, ten);
            scan_areas.push_back(
                AddArea("AREA" + std::to_string(i), path, squish ? TYPE_SQUISH : TYPE_MSG));
        }
    }
    ~Fixture() {
        ruxo::CloseBrowsingArea();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static int AddArea(const std::string& tag, const std::string& path, std::uint8_t type) {
        ruxo::AreaRecord r{};
        ruxo::CopyField(r.tag, sizeof r.tag, tag.c_str());
        ruxo::CopyField(r.base_path, sizeof r.base_path, path.c_str());
        r.type = type;
        r.flags = ruxo::KIND_ECHO;
        return static_cast<int>(ruxo::AppendArea(r));
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// Reads every header of the big base once, with the set its control
// information names (the tree shows each message in its own set), as the
// baseline of the tree.
double ReadAllHeaders() {
    const auto t0 = Clock::now();
    AreaHandle* area = ruxo::OpenArea(F().big.c_str(), AREA_OPEN, TYPE_SQUISH);
    ruxo::AreaHandleReader reader(area, true);
    const std::uint32_t highest = reader.HighestMessage();
    MessageHeader h;
    ruxo::TextSet set = ruxo::TextSet::None;
    std::uint32_t sum = 0;
    for (std::uint32_t n = 1; n <= highest; ++n) {
        if (reader.ReadHeaderAndSet(n, h, set)) sum += h.replies[0] + static_cast<unsigned>(set);
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double BuildTree(std::size_t* roots) {
    const auto t0 = Clock::now();
    AreaHandle* area = ruxo::OpenArea(F().big.c_str(), AREA_OPEN, TYPE_SQUISH);
    ruxo::AreaHandleReader reader(area, true);
    std::atomic<bool> abort{false};
    auto out = ruxo::BuildThreadTree(reader, ruxo::TreeMode::AllMessages, 0x400, abort, {});
    *roots = out.tree.roots.size();
    out.tree = ruxo::ThreadTree{};  // freeing belongs to the build
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ThreadTree(benchmark::State& state) {
    F();
    double headers = 0, tree = 0;
    std::size_t roots = 0;
    // One untimed round first, so that both sides run with the base in the
    // file cache and the allocator warmed up.
    ReadAllHeaders();
    BuildTree(&roots);
    for (auto _ : state) {
        headers += ReadAllHeaders();
        tree += BuildTree(&roots);
    }
    state.counters["roots"] = static_cast<double>(roots);
    state.counters["headers_s"] = headers / state.iterations();
    state.counters["tree_s"] = tree / state.iterations();
    state.counters["tree_over_headers"] = tree / headers;
}
BENCHMARK(BM_ThreadTree)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScanAreas(benchmark::State& state) {
    F();
    for (auto _ : state) {
        int ok = 0;
        for (int a : F().scan_areas) ok += ruxo::ScanArea(a);
        if (ok != kScanAreas) state.SkipWithError("an area could not be counted");
    }
    state.counters["areas_per_s"] =
        benchmark::Counter(kScanAreas, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanAreas)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
