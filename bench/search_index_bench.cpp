// The search index over 200 areas (150 Squish bases, 50 *.MSG directories)
// holding 1,000,000 messages in all (RUXO_BENCH_MESSAGES sets another
// total). The bases are written once into a cache directory
// (RUXO_BENCH_CACHE, default /tmp/ruxo-bench-cache) and reused; the file
// cache is warm on both sides of every comparison.
//  - a body word search through the index against one single-row lookup in
//    the same database, both opening their connection as a search does:
//    goal "search_over_lookup" within 100;
//  - the same search message by message against through the index: goal
//    "walk_over_search" at least 100;
//  - building the index from nothing against reading every message once:
//    goal "build_over_read" within 3;
//  - bringing the index up to date after 1,000 new messages (5 in each
//    area) against reading those messages: goal "update_over_read" within 3.
// Each runs three times; min, median and max are reported, and the load
// average of the machine before and after.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "query/search.h"
#include "search_index/search_index.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAreas = 200;
constexpr int kNewPerArea = 5;  // 1,000 new messages in all

double Seconds(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double LoadAverage() {
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}

int Total() {
    const char* e = std::getenv("RUXO_BENCH_MESSAGES");
    const int n = e ? std::atoi(e) : 1000000;
    return std::max(n, kAreas);
}

const char* const kWords[] = {"the",   "point",   "node",  "mail",  "echo",   "tosser", "area",
                              "reply", "quote",   "fido",  "net",   "zone",   "modem",  "squish",
                              "file",  "request", "board", "sysop", "origin", "tear"};

// A text of 400 to 1,600 bytes in lines of about 60; one message in 10,000
// holds the word the search looks for.
std::string Text(int n) {
    std::string t;
    const std::size_t len = 400 + (static_cast<std::size_t>(n) * 7919) % 1200;
    unsigned seed = static_cast<unsigned>(n) * 2654435761u;
    std::size_t line = 0;
    while (t.size() < len) {
        seed = seed * 1103515245u + 12345u;
        const char* w = kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)];
        t += w;
        line += std::strlen(w) + 1;
        if (line > 60) {
            t += '\r';
            line = 0;
        } else {
            t += ' ';
        }
    }
    if (n % 10000 == 4242) t += "\rPlease frobnicate the nodelist.\r";
    t += "--- \r * Origin: bench (2:240/1)\r";
    return t;
}

void WriteMessages(AreaHandle* area, int first, int count) {
    const std::string ctrl = "\x01MSGID: 2:240/1 12345678\x01PID: bench";
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        MessageHeader h{};
        std::snprintf(h.from, sizeof h.from, "Sender %d", n % 977);
        std::snprintf(h.to, sizeof h.to, "%s", n % 50 == 7 ? "Joe User" : "All");
        std::snprintf(h.subject, sizeof h.subject, "Subject of message %d", n);
        const std::string text = Text(n);
        MessageHandle* m = ruxo::MsgOpen(area, OPEN_CREATE, 0);
        if (m == nullptr) std::abort();
        ruxo::MsgWrite(m, 0, &h, text.data(), static_cast<std::uint32_t>(text.size()),
                       static_cast<std::uint32_t>(text.size()),
                       static_cast<std::int32_t>(ctrl.size() + 1), ctrl.c_str());
        ruxo::MsgClose(m);
    }
}

struct Fixture {
    std::string dir;
    std::vector<int> areas;
    int per_area = 0;

    Fixture() {
        per_area = Total() / kAreas;
        const char* cache = std::getenv("RUXO_BENCH_CACHE");
        dir = std::string(cache && *cache ? cache : "/tmp/ruxo-bench-cache") + "/search-index-" +
              std::to_string(per_area * kAreas);
        if (const ruxo::Status bound = ruxo::BindFenrixFromProgramDirectory(); !bound) {
            std::fprintf(stderr, "%s\n", bound.message().c_str());
            std::abort();
        }
        ruxo::InitFenrix(2);
        ruxo::ResetSettings(&ruxo::g_settings);
        ruxo::ClearAreaTable();
        const std::string marker = dir + "/complete";
        const bool cached = std::filesystem::exists(marker);
        if (!cached) {
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            std::fprintf(stderr, "writing %d messages into %s ...\n", per_area * kAreas,
                         dir.c_str());
        }
        for (int i = 0; i < kAreas; ++i) {
            const bool squish = i % 4 != 3;
            const std::uint8_t type = squish ? TYPE_SQUISH : TYPE_MSG;
            const std::string path = dir + "/a" + std::to_string(i);
            if (!cached) {
                if (!squish) std::filesystem::create_directories(path);
                AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, type);
                if (area == nullptr) std::abort();
                if (squish) ruxo::AreaLock(area);
                WriteMessages(area, i * per_area, per_area);
                if (squish) ruxo::AreaUnlock(area);
                ruxo::AreaClose(area);
            }
            ruxo::AreaRecord r{};
            ruxo::CopyField(r.tag, sizeof r.tag, ("AREA" + std::to_string(i)).c_str());
            ruxo::CopyField(r.base_path, sizeof r.base_path, path.c_str());
            r.type = type;
            r.flags = ruxo::KIND_ECHO;
            areas.push_back(static_cast<int>(ruxo::AppendArea(r)));
        }
        if (!cached) std::ofstream(marker) << per_area * kAreas << "\n";
    }

    std::string IndexPath() const { return dir + "/index.db"; }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// Brings every area of `path`'s index up to date; messages read.
std::size_t UpdateAll(const std::string& path) {
    auto index = ruxo::SearchIndex::Open(path, ruxo::SearchIndex::Mode::Write);
    if (!index) std::abort();
    std::atomic<bool> stop{false};
    std::size_t read = 0;
    // As the keeper does with the areas a scan hands it.
    index->Begin();
    for (int a : F().areas) read += index->UpdateArea(a, stop).read;
    index->Commit();
    return read;
}

// The index the searches use, built once and kept in the cache.
void EnsureIndex() {
    static bool done = false;
    if (done) return;
    const auto t0 = Clock::now();
    const std::size_t read = UpdateAll(F().IndexPath());
    if (read) std::fprintf(stderr, "indexed %zu messages in %.1f s\n", read, Seconds(t0));
    done = true;
}

// Reads the given messages of an area (all when `from` is 0), each base
// under its lock: header, control information and text, as plainly as the
// library allows. Messages read.
std::size_t ReadArea(int index, std::uint32_t from) {
    const ruxo::AreaRecord* r = ruxo::AreaAt(static_cast<std::size_t>(index));
    const std::string path = ruxo::AreaOpenPath(static_cast<std::size_t>(index));
    AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_OPEN, r->type);
    if (area == nullptr) std::abort();
    const bool squish = (r->type & TYPE_SQUISH) != 0;
    if (squish) ruxo::AreaLock(area);
    std::vector<std::uint32_t> numbers;
    if (squish) {
        for (std::int64_t n = std::max<std::uint32_t>(from, 1); n <= ruxo::AreaHighestMessage(area);
             ++n)
            numbers.push_back(static_cast<std::uint32_t>(n));
    } else {
        for (std::uint32_t n : ruxo::ListMsgNumbers(path))
            if (n >= from) numbers.push_back(n);
    }
    std::string text, ctrl;
    std::size_t count = 0, bytes = 0;
    for (std::uint32_t n : numbers) {
        MessageHandle* m = ruxo::MsgOpen(area, OPEN_READ, n);
        if (m == nullptr) continue;
        MessageHeader h;
        const std::uint32_t tl = ruxo::MsgTextLen(m), cl = ruxo::MsgCtrlLen(m);
        text.assign(tl + 1, '\0');
        ctrl.assign(cl + 1, '\0');
        const std::int32_t got = ruxo::MsgRead(m, &h, 0, tl + 1, text.data(), cl + 1, ctrl.data());
        ruxo::MsgClose(m);
        if (got >= 0) {
            ++count;
            bytes += static_cast<std::size_t>(got) + static_cast<unsigned char>(h.to[0]);
        }
    }
    benchmark::DoNotOptimize(bytes);
    if (squish) ruxo::AreaUnlock(area);
    ruxo::AreaClose(area);
    return count;
}

std::size_t ReadEverything() {
    std::size_t n = 0;
    for (int a : F().areas) n += ReadArea(a, 0);
    return n;
}

// The body word search of the query window, through the index or not.
std::size_t Search(bool indexed, std::size_t* narrowed = nullptr) {
    ruxo::SearchRequest r;
    r.areas = F().areas;
    r.start = ruxo::SearchStart::All;
    std::shared_ptr<ruxo::IndexNarrower> narrower;
    if (indexed) r.narrower = narrower = std::make_shared<ruxo::IndexNarrower>(F().IndexPath());
    const ruxo::QueryMatcher matcher =
        ruxo::QueryMatcher::FromUnicode({{ruxo::CriterionKind::Text, u"FROBNICATE"}});
    std::atomic<bool> stop{false};
    std::size_t hits = 0;
    ruxo::SearchEvents ev;
    ev.hit = [&](const ruxo::QueryHit&) { ++hits; };
    ruxo::SearchAreas(r, matcher, stop, ev);
    if (narrower && narrowed) *narrowed = narrower->Narrowed();
    return hits;
}

std::size_t ExpectedHits() {
    std::size_t n = 0;
    for (int i = 0; i < F().per_area * kAreas; ++i) n += i % 10000 == 4242;
    return n;
}

// One row by its key, through a connection opened for it, as a search opens
// its own.
double LookupSeconds(int rounds) {
    const auto t0 = Clock::now();
    std::int64_t sum = 0;
    for (int i = 0; i < rounds; ++i) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(F().IndexPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT uid FROM msg WHERE id = ?1", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, 1 + (i * 7919) % (F().per_area * kAreas));
        if (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(sum);
    return Seconds(t0) / rounds;
}

void Stats(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
}

void Loads(benchmark::State& state, double before) {
    state.counters["load_before"] = before;
    state.counters["load_after"] = LoadAverage();
}

void BM_SearchOverLookup(benchmark::State& state) {
    const double load = LoadAverage();
    EnsureIndex();
    std::size_t narrowed = 0;
    if (Search(true, &narrowed) != ExpectedHits() || narrowed != F().areas.size()) {
        state.SkipWithError("the index does not give the fixture's hits");
        return;
    }
    LookupSeconds(100);
    double search = 0, lookup = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(Search(true));
        search = Seconds(t0);
        lookup = LookupSeconds(200);
    }
    state.counters["search_ms"] = search * 1e3;
    state.counters["lookup_ms"] = lookup * 1e3;
    state.counters["search_over_lookup"] = search / lookup;
    Loads(state, load);
}
BENCHMARK(BM_SearchOverLookup)->Apply(Stats);

void BM_WalkOverSearch(benchmark::State& state) {
    const double load = LoadAverage();
    EnsureIndex();
    if (Search(false) != ExpectedHits()) {
        state.SkipWithError("the walk does not give the fixture's hits");
        return;
    }
    double search = 0, walk = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(Search(true));
        search = Seconds(t0);
        t0 = Clock::now();
        benchmark::DoNotOptimize(Search(false));
        walk = Seconds(t0);
    }
    state.counters["search_ms"] = search * 1e3;
    state.counters["walk_ms"] = walk * 1e3;
    state.counters["walk_over_search"] = walk / search;
    Loads(state, load);
}
BENCHMARK(BM_WalkOverSearch)->Apply(Stats);

void BM_BuildOverRead(benchmark::State& state) {
    const double load = LoadAverage();
    const std::string path = F().dir + "/build.db";
    ReadEverything();
    double build = 0, read = 0;
    for (auto _ : state) {
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
        auto t0 = Clock::now();
        const std::size_t indexed = UpdateAll(path);
        build = Seconds(t0);
        t0 = Clock::now();
        const std::size_t got = ReadEverything();
        read = Seconds(t0);
        if (indexed != got) state.SkipWithError("the build did not read every message");
    }
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
    state.counters["build_s"] = build;
    state.counters["read_s"] = read;
    state.counters["build_over_read"] = build / read;
    Loads(state, load);
}
BENCHMARK(BM_BuildOverRead)->Apply(Stats);

void BM_UpdateOverRead(benchmark::State& state) {
    const double load = LoadAverage();
    EnsureIndex();
    double update = 0, read = 0;
    for (auto _ : state) {
        // 1,000 new messages, 5 in each area, as a toss brings them.
        state.PauseTiming();
        std::vector<std::uint32_t> first_new;
        for (int a : F().areas) {
            const ruxo::AreaRecord* r = ruxo::AreaAt(static_cast<std::size_t>(a));
            const std::string path = ruxo::AreaOpenPath(static_cast<std::size_t>(a));
            AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_OPEN, r->type);
            first_new.push_back(static_cast<std::uint32_t>(ruxo::AreaHighestMessage(area)) + 1);
            WriteMessages(area, 5000000 + a * kNewPerArea, kNewPerArea);
            ruxo::AreaClose(area);
        }
        ReadArea(F().areas[0], first_new[0]);  // the new messages in the file cache
        state.ResumeTiming();
        auto t0 = Clock::now();
        const std::size_t indexed = UpdateAll(F().IndexPath());
        update = Seconds(t0);
        t0 = Clock::now();
        std::size_t got = 0;
        for (std::size_t i = 0; i < F().areas.size(); ++i)
            got += ReadArea(F().areas[i], first_new[i]);
        read = Seconds(t0);
        if (indexed != got || got != F().areas.size() * kNewPerArea)
            state.SkipWithError("the update did not read just the new messages");
        // Back to the fixture as it was, untimed.
        state.PauseTiming();
        for (std::size_t i = 0; i < F().areas.size(); ++i) {
            const int a = F().areas[i];
            const ruxo::AreaRecord* r = ruxo::AreaAt(static_cast<std::size_t>(a));
            const std::string path = ruxo::AreaOpenPath(static_cast<std::size_t>(a));
            AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_OPEN, r->type);
            for (int k = kNewPerArea - 1; k >= 0; --k)
                ruxo::MsgKill(area, first_new[i] + static_cast<std::uint32_t>(k));
            ruxo::AreaClose(area);
        }
        UpdateAll(F().IndexPath());
        state.ResumeTiming();
    }
    state.counters["update_ms"] = update * 1e3;
    state.counters["read_ms"] = read * 1e3;
    state.counters["update_over_read"] = update / read;
    Loads(state, load);
}
BENCHMARK(BM_UpdateOverRead)->Apply(Stats);

}  // namespace

BENCHMARK_MAIN();
