// The area load at start-up: a configuration of 5,000 areas (half in
// Squish.Cfg, half in Areas.Bbs) merged with an area cache of 5,000 records,
// beside reading the same files line by line. Goal: the whole load within
// 5 times the line-by-line read ("ratio" counter, the median of paired
// timings).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/area_cache.h"
#include "core/area_load.h"
#include "core/area_record.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/squish_cfg.h"

namespace {

constexpr int kAreas = 5000;

struct Setup {
    std::string dir;
    std::string cfg, bbs, cache;

    Setup() {
        char tmpl[] = "/tmp/ruxo-bench-areas-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        cfg = dir + "/Squish.Cfg";
        bbs = dir + "/Areas.Bbs";
        std::ofstream c(cfg);
        c << "; benchmark configuration\nAddress 2:240/5832.1\nAddress 2:240/5832.2\n"
          << "NetArea NETMAIL " << dir << "/netmail\n";
        for (int i = 1; i < kAreas / 2; ++i)
            c << "EchoArea FIDO.ECHO." << i << " " << dir << "/echo/e" << i << " -$ -p2:240/5832."
              << (i % 3 + 1) << "\n";
        c << "AREASBBS " << bbs << "\n";
        std::ofstream b(bbs);
        b << "Benchmark BBS origin\n";
        for (int i = 0; i < kAreas / 2; ++i)
            b << "$" << dir << "/bbs/b" << i << " BBS.AREA." << i << " 2:240/1 2:240/2\n";
        c.close();
        b.close();

        ruxo::ResetSettings(&ruxo::g_settings);
        ruxo::g_hiniRuxo = ruxo::PrfOpenProfile(dir + "/RUXO.INI");
        ruxo::g_settings.squishCfgPath = cfg;
        ruxo::SetAreaCacheDirectory(dir);
        cache = ruxo::AreaCachePath();
        // A first run leaves a cache of 5,000 records with user settings.
        Load();
        for (std::size_t i = 0; i < ruxo::AreaCount(); ++i) {
            ruxo::AreaRecord* a = ruxo::AreaAt(i);
            std::snprintf(a->description, sizeof a->description, "Area number %zu", i);
            a->flags = (a->flags & ~ruxo::AREA_CHARSET_MASK) | ruxo::CHARSET_LATIN1;
            a->name_index = 1;
        }
        ruxo::SetAreaCacheDirty(true);
        if (!ruxo::WriteAreaCache()) std::abort();
    }
    ~Setup() {
        ruxo::PrfCloseProfile(ruxo::g_hiniRuxo);
        ruxo::g_hiniRuxo = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void Load() {
        ruxo::ClearAreaTable();
        ruxo::ClearAkaTable();
        ruxo::ClearDefaultOrigin();
        ruxo::LoadAreaConfig();
    }

    // The same files read line by line (the cache whole, being binary).
    std::size_t ReadLines() const {
        std::size_t total = 0;
        char line[2048];
        for (const std::string* p : {&cfg, &bbs}) {
            std::FILE* f = std::fopen(p->c_str(), "r");
            while (std::fgets(line, sizeof line, f)) total += line[0];
            std::fclose(f);
        }
        std::FILE* f = std::fopen(cache.c_str(), "rb");
        std::size_t n;
        static char buf[65536];
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) total += n;
        std::fclose(f);
        return total;
    }
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

double SecondsPer(int rounds, auto&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_ReadFilesLineByLine(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) benchmark::DoNotOptimize(s.ReadLines());
}
BENCHMARK(BM_ReadFilesLineByLine)->Unit(benchmark::kMillisecond);

void BM_LoadAreaConfig(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        Setup::Load();
        benchmark::DoNotOptimize(ruxo::AreaCount());
    }
    if (ruxo::AreaCount() != kAreas) state.SkipWithError("wrong area count");
    // The machine may be shared: the two are timed in close pairs, and the
    // median of the pairs' ratios is reported.
    std::vector<double> ratios;
    for (int pair = 0; pair < 21; ++pair) {
        const double line_read = SecondsPer(4, [&] { benchmark::DoNotOptimize(s.ReadLines()); });
        const double load = SecondsPer(2, [] { Setup::Load(); });
        ratios.push_back(load / line_read);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["areas"] = static_cast<double>(ruxo::AreaCount());
}
BENCHMARK(BM_LoadAreaConfig)->Unit(benchmark::kMillisecond);

// The parts of the load on their own.
void BM_ReadAreaCache(benchmark::State& state) {
    TheSetup();
    for (auto _ : state) {
        ruxo::ReadAreaCache();
        benchmark::DoNotOptimize(ruxo::CachedAreas().records.size());
    }
    ruxo::FreeAreaCache();
}
BENCHMARK(BM_ReadAreaCache)->Unit(benchmark::kMillisecond);

void BM_ParseSquishCfg(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        ruxo::ClearAreaTable();
        ruxo::ClearAkaTable();
        ruxo::ResetConfigParser();
        ruxo::ParseSquishCfg(s.cfg);
        benchmark::DoNotOptimize(ruxo::AreaCount());
    }
}
BENCHMARK(BM_ParseSquishCfg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
