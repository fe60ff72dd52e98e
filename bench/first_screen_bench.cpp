// Opening an area and showing the first screen of its plain list, for
// Squish areas of 1,000, 100,000 and 1,000,000 messages:
//  - "open_over_floor": opening the area for browsing (last-read lookup,
//    list numbers), the list's entry cache and the 40 visible headers read
//    as the list's loading job reads them, beside the honest floor of the
//    same work: the index file read with one pread, the area opened and the
//    same 40 headers read (goal: within 3 for 1,000,000 messages);
//  - "rss_growth_mb" (BM_ResidentMemory): how much more resident memory the
//    process holds with the 1,000,000-message area open and its first
//    screen shown than with the 1,000-message one (goal: below 50).
// The bases are written by a child process, so that the parent's resident
// memory holds nothing of the writing; both sides run with the bases in
// the page cache (one untimed round first).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "lists/header_reader.h"
#include "lists/message_list_logic.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kScreenLines = 40;
constexpr std::uint32_t kSizes[] = {1000, 100000, 1000000};

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void WriteBase(const std::string& path, std::uint32_t count) {
    AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_CREATE, TYPE_SQUISH);
    if (area == nullptr) std::_Exit(2);
    ruxo::AreaLock(area);
    const char text[] = "Benchmark text.\r";
    for (std::uint32_t i = 0; i < count; ++i) {
        MessageHeader h{};
        std::snprintf(h.from, sizeof h.from, "Sender %u", i % 97);
        std::strcpy(h.to, "All");
        std::snprintf(h.subject, sizeof h.subject, "Subject %u", i);
        h.written.date = static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 17);
        MessageHandle* m = ruxo::MsgOpen(area, OPEN_CREATE, 0);
        if (m == nullptr) std::_Exit(2);
        ruxo::MsgWrite(m, 0, &h, text, sizeof text - 1, sizeof text - 1, 0, nullptr);
        ruxo::MsgClose(m);
    }
    ruxo::AreaUnlock(area);
    ruxo::AreaClose(area);
}

struct Fixture {
    std::string dir;
    std::map<std::uint32_t, std::pair<std::string, int>> bases;  // size -> path, area index

    Fixture() {
        char tmpl[] = "/tmp/ruxo-bench-screen-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        // The child writes the bases; the parent only ever opens them.
        const pid_t child = fork();
        if (child < 0) std::abort();
        if (child == 0) {
            if (!ruxo::BindFenrixFromProgramDirectory().ok()) std::_Exit(2);
            ruxo::InitFenrix(2);
            for (std::uint32_t n : kSizes) WriteBase(dir + "/b" + std::to_string(n), n);
            std::_Exit(0);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "writing the bases failed\n");
            std::abort();
        }
        if (const ruxo::Status bound = ruxo::BindFenrixFromProgramDirectory(); !bound) {
            std::fprintf(stderr, "%s\n", bound.message().c_str());
            std::abort();
        }
        ruxo::InitFenrix(2);
        ruxo::ResetSettings(&ruxo::g_settings);
        ruxo::ClearAreaTable();
        for (std::uint32_t n : kSizes) {
            const std::string path = dir + "/b" + std::to_string(n);
            ruxo::AreaRecord r{};
            ruxo::CopyField(r.tag, sizeof r.tag, ("B" + std::to_string(n)).c_str());
            ruxo::CopyField(r.base_path, sizeof r.base_path, path.c_str());
            r.type = TYPE_SQUISH;
            r.flags = ruxo::KIND_ECHO;
            bases[n] = {path, static_cast<int>(ruxo::AppendArea(r))};
        }
    }
    ~Fixture() {
        ruxo::CloseBrowsingArea();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// Opens area `index` for browsing and loads the first screen of its plain
// list, as the list window and its loading job do; the cache stays alive in
// `keep` (the window holds it while the area is shown).
double OpenFirstScreen(int index, std::shared_ptr<ruxo::PlainListCache>* keep) {
    const auto t0 = Clock::now();
    ruxo::CloseBrowsingArea();
    if (!ruxo::OpenAreaForBrowsing(static_cast<std::size_t>(index))) std::abort();
    auto cache = std::make_shared<ruxo::PlainListCache>(index, ruxo::g_browse.Numbers());
    ruxo::MarkRules rules;
    rules.names = {"Sender 3"};
    for (std::size_t i = 0; i < kScreenLines; ++i) {
        if (!cache->NeedsLoad(i)) continue;
        ruxo::g_browse.WithArea([&](AreaHandle* area, long) {
            ruxo::AreaHandleReader reader(area);
            cache->Load(i, reader, rules);
        });
    }
    if (!cache->Loaded(kScreenLines - 1)) std::abort();
    *keep = std::move(cache);
    return Seconds(t0);
}

// The floor of the same work: the index read once with one pread, the area
// opened, the visible headers read with the control information beside
// each (the list shows each message in the set its kludges name).
double Floor(const std::string& base) {
    const auto t0 = Clock::now();
    const int fd = ::open((base + ".sqi").c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::unique_ptr<char[]> index(new char[static_cast<std::size_t>(size)]);
    if (::pread(fd, index.get(), static_cast<std::size_t>(size), 0) != size) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(index.get());
    AreaHandle* area = ruxo::OpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
    ruxo::AreaHandleReader reader(area, true);
    MessageHeader h;
    ruxo::TextSet set = ruxo::TextSet::None;
    for (std::uint32_t n = 1; n <= kScreenLines; ++n) reader.ReadHeaderAndSet(n, h, set);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(set);
    return Seconds(t0);
}

void BM_FirstScreen(benchmark::State& state) {
    Fixture& f = F();
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const auto& [path, index] = f.bases.at(size);
    std::shared_ptr<ruxo::PlainListCache> keep;
    // One untimed round first: both sides with the bases in the page cache.
    Floor(path);
    OpenFirstScreen(index, &keep);
    double open = 0, floor = 0;
    for (auto _ : state) {
        floor += Floor(path);
        keep.reset();
        open += OpenFirstScreen(index, &keep);
    }
    state.counters["open_ms"] = 1000 * open / state.iterations();
    state.counters["floor_ms"] = 1000 * floor / state.iterations();
    state.counters["open_over_floor"] = open / floor;
    keep.reset();
    ruxo::CloseBrowsingArea();
}
// Runs first, before anything large was ever opened in this process.
void BM_ResidentMemory(benchmark::State& state) {
    Fixture& f = F();
    std::shared_ptr<ruxo::PlainListCache> keep;
    double small = 0, large = 0;
    for (auto _ : state) {
        OpenFirstScreen(f.bases.at(kSizes[0]).second, &keep);
        small = ResidentMb();
        keep.reset();
        OpenFirstScreen(f.bases.at(kSizes[2]).second, &keep);
        large = ResidentMb();
        keep.reset();
        ruxo::CloseBrowsingArea();
    }
    state.counters["rss_small_mb"] = small;
    state.counters["rss_large_mb"] = large;
    state.counters["rss_growth_mb"] = large - small;
}
BENCHMARK(BM_ResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_FirstScreen)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
