// Squish base benchmarks over a base of 100,000 messages of about 2 KB.
// Each figure is printed beside a plain-file reference measured in the same
// run, as a ratio: writing is compared with writing the same bytes with
// plain sequential writes, everything else with one sequential read of the
// base's data file (warm cache; reading every header also cold).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fenrix32.h"
#include "fenrix_bench_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kMessages = 100000;
constexpr size_t kTextSize = 2000;
const char kCtrl[] = "\x01MSGID: 2:240/5 6a1b2c3d\x01PID: bench 1.0";

const fs::path& WorkDir() { return bench::WorkDir("fenrix_bench_"); }
using bench::Now;

MessageHeader Header(uint32_t i) {
    MessageHeader h;
    std::memset(&h, 0, sizeof h);
    std::snprintf(h.from, sizeof h.from, "Sender %u", i % 97);
    std::snprintf(h.to, sizeof h.to, "Recipient %u", i % 89);
    std::snprintf(h.subject, sizeof h.subject, "Subject of message %u", i);
    h.origin = NetAddress{2, 240, 5, 0};
    h.destination = NetAddress{2, 240, 1, 0};
    std::strcpy(h.text_date, "17 Dec 26  12:00:00");
    return h;
}

std::string Text(uint32_t i) {
    std::string t(kTextSize, 'x');
    for (size_t k = 0; k < t.size(); k += 61) t[k] = '\r';
    std::snprintf(t.data(), 16, "msg %08u", i);
    return t;
}

bool WriteBase(const std::string& base) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_SQUISH);
    if (!a) return false;
    const AreaOps& op = *a->operations;
    const std::string text = Text(0);
    for (uint32_t i = 1; i <= kMessages; ++i) {
        MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
        MessageHeader h = Header(i);
        if (!m ||
            op.MsgWrite(m, 0, &h, text.data(), kTextSize, kTextSize, sizeof kCtrl, kCtrl) != 0)
            return false;
        op.MsgClose(m);
    }
    return op.AreaClose(a) == 0;
}

// The shared 100,000-message base, written once.
const std::string& SharedBase() {
    static std::string base = [] {
        std::string b = (WorkDir() / "shared").string();
        if (!WriteBase(b)) std::abort();
        return b;
    }();
    return base;
}

// One sequential read of a file in 1 MB blocks; the second of two runs, so
// the cache is warm.
double SequentialRead(const std::string& path) {
    std::vector<char> buf(1 << 20);
    double t = 0;
    for (int run = 0; run < 2; ++run) {
        int fd = open(path.c_str(), O_RDONLY);
        double start = Now();
        while (read(fd, buf.data(), buf.size()) > 0) {
        }
        t = Now() - start;
        close(fd);
    }
    return t;
}

// Writing the same bytes as the base holds, with plain sequential writes of
// one message's size each.
double SequentialWrite(const std::string& base) {
    const uint64_t total = fs::file_size(base + ".sqd") + fs::file_size(base + ".sqi");
    const size_t chunk = 28 + 238 + sizeof kCtrl + kTextSize + 12;
    std::vector<char> buf(chunk, 'x');
    const std::string path = (WorkDir() / "plain.dat").string();
    double start = Now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t done = 0; done < total; done += chunk)
        if (write(fd, buf.data(), chunk) != static_cast<ssize_t>(chunk)) std::abort();
    close(fd);
    double t = Now() - start;
    fs::remove(path);
    return t;
}

std::string CopyOfShared(const char* name) {
    const std::string& shared = SharedBase();
    std::string copy = (WorkDir() / name).string();
    fs::copy_file(shared + ".sqd", copy + ".sqd", fs::copy_options::overwrite_existing);
    fs::copy_file(shared + ".sqi", copy + ".sqi", fs::copy_options::overwrite_existing);
    return copy;
}

void Report(benchmark::State& state, double elapsed, double reference, const char* ref_name) {
    state.counters[ref_name] = reference * 1000.0;
    state.counters["ratio"] = elapsed / reference;
}

void BM_Write100k(benchmark::State& state) {
    const std::string base = (WorkDir() / "written").string();
    double elapsed = 0;
    for (auto _ : state) {
        double start = Now();
        if (!WriteBase(base)) state.SkipWithError("write failed");
        elapsed = Now() - start;
    }
    Report(state, elapsed, SequentialWrite(base), "plain_write_ms");
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
}

// Reading every header, warm and cold, over a fresh copy of the shared base
// (a file just written in message-sized pieces is served more slowly by the
// page cache than one copied whole, which would flatter the library). The
// reference is one sequential read of the same data file, timed the same
// way: warm, both sides after a first read of the file; cold, both sides
// after the base's pages were dropped from the cache.
void Evict(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

double ReadOnce(const std::string& path) {
    std::vector<char> buf(1 << 20);
    const int fd = open(path.c_str(), O_RDONLY);
    const double start = Now();
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
    const double t = Now() - start;
    close(fd);
    return t;
}

double HeaderPass(const std::string& base) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
    if (!a) std::abort();
    const AreaOps& op = *a->operations;
    const double start = Now();
    MessageHeader h;
    for (uint32_t n = 1; n <= a->message_count; ++n) {
        MessageHandle* m = op.MsgOpen(a, OPEN_READ, n);
        if (!m || op.MsgRead(m, &h, 0, 0, nullptr, 0, nullptr) < 0) std::abort();
        benchmark::DoNotOptimize(h);
        op.MsgClose(m);
    }
    const double t = Now() - start;
    op.AreaClose(a);
    return t;
}

void BM_ReadAllHeaders(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    const std::string base = CopyOfShared("headers");
    const std::string sqd = base + ".sqd", sqi = base + ".sqi";
    double elapsed = 0, reference = 0;
    if (!cold) {
        ReadOnce(sqd);
        ReadOnce(sqi);
    }
    for (auto _ : state) {
        if (cold) {
            Evict(sqd);
            Evict(sqi);
        }
        reference += ReadOnce(sqd);
        if (cold) {
            Evict(sqd);
            Evict(sqi);
        }
        elapsed += HeaderPass(base);
    }
    Report(state, elapsed, reference, "seq_read_ms");
    state.counters["seq_read_ms"] = reference * 1000.0 / static_cast<double>(state.iterations());
    fs::remove(sqd);
    fs::remove(sqi);
}

void BM_ReadAllTexts(benchmark::State& state) {
    // A fresh copy, as for the headers.
    const std::string base = CopyOfShared("texts");
    std::vector<char> text(64 * 1024);
    double elapsed = 0;
    for (auto _ : state) {
        AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
        const AreaOps& op = *a->operations;
        double start = Now();
        for (uint32_t n = 1; n <= a->message_count; ++n) {
            MessageHandle* m = op.MsgOpen(a, OPEN_READ, n);
            if (!m || op.MsgRead(m, nullptr, 0, static_cast<uint32_t>(text.size()), text.data(), 0,
                                 nullptr) < 0)
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(text.data());
            op.MsgClose(m);
        }
        elapsed = Now() - start;
        op.AreaClose(a);
    }
    Report(state, elapsed, SequentialRead(base + ".sqd"), "seq_read_ms");
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
}

void BM_UidToNumLocked(benchmark::State& state) {
    const std::string& base = SharedBase();
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
    const AreaOps& op = *a->operations;
    op.AreaLock(a);
    std::mt19937 rng(42);
    std::uniform_int_distribution<uint32_t> pick(1, kMessages);
    double elapsed = 0;
    for (auto _ : state) {
        double start = Now();
        for (uint32_t i = 0; i < kMessages; ++i) {
            uint32_t uid = pick(rng);
            if (op.UidToNum(a, uid, UID_EXACT) != uid) state.SkipWithError("lookup failed");
        }
        elapsed = Now() - start;
    }
    op.AreaUnlock(a);
    op.AreaClose(a);
    state.counters["lookups"] = kMessages;
    Report(state, elapsed, SequentialRead(base + ".sqd"), "seq_read_ms");
}

void BM_KillEverySecond(benchmark::State& state) {
    double elapsed = 0;
    std::string base;
    for (auto _ : state) {
        state.PauseTiming();
        base = CopyOfShared("kill");
        AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
        const AreaOps& op = *a->operations;
        state.ResumeTiming();
        double start = Now();
        op.AreaLock(a);
        // Messages 2, 4, 6, ... of the original numbering: after each kill
        // the rest moves down by one.
        for (uint32_t n = 2; n <= a->message_count; ++n)
            if (op.MsgKill(a, n) != 0) state.SkipWithError("kill failed");
        op.AreaUnlock(a);
        elapsed = Now() - start;
        if (a->message_count != kMessages / 2) state.SkipWithError("wrong count");
        op.AreaClose(a);
    }
    Report(state, elapsed, SequentialRead(base + ".sqd"), "seq_read_ms");
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
}

void BM_PurgeHalf(benchmark::State& state) {
    double elapsed = 0;
    std::string base;
    for (auto _ : state) {
        state.PauseTiming();
        base = CopyOfShared("purge");
        AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
        const AreaOps& op = *a->operations;
        state.ResumeTiming();
        double start = Now();
        SquishSetMaxMsg(a, kMessages / 2, 0, 0xFFFFFFFF);
        MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);  // purges down to the limit
        MessageHeader h = Header(0);
        if (!m || op.MsgWrite(m, 0, &h, "x", 1, 1, 0, nullptr) != 0)
            state.SkipWithError("create failed");
        op.MsgClose(m);
        elapsed = Now() - start;
        if (a->message_count != kMessages / 2) state.SkipWithError("wrong count");
        op.AreaClose(a);
    }
    Report(state, elapsed, SequentialRead(base + ".sqd"), "seq_read_ms");
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
}

BENCHMARK(BM_Write100k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllHeaders)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllTexts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UidToNumLocked)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KillEverySecond)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurgeHalf)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::Cleanup cleanup;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
