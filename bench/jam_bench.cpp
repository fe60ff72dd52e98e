// JAM base benchmark: opening a base of 100,000 echomail messages and
// reading every header with its control information, as the message list
// does, against one sequential read() of the same .jhr file into a freshly
// allocated buffer. Both sides run on a warm cache (the base's files were
// read once before), allocate their buffers the same way and are timed as
// the mean over the same iterations.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fenrix32.h"
#include "fenrix_bench_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kMessages = 100000;

const fs::path& WorkDir() { return bench::WorkDir("fenrix_jam_bench_"); }
using bench::Now;

// An echomail message as a tosser stores it: names, addresses, subject and
// the usual kludges (a REPLY on every second one).
MessageHeader Header(uint32_t i) {
    MessageHeader h{};
    std::snprintf(h.from, sizeof h.from, "Sender Number %u", i % 97);
    std::snprintf(h.to, sizeof h.to, i % 5 ? "All" : "Recipient %u", i % 89);
    std::snprintf(h.subject, sizeof h.subject, "Re: Subject of thread %u", i % 1000);
    h.origin = NetAddress{2, 240, static_cast<uint16_t>(i % 300), 0};
    h.written = DosStamp{static_cast<uint16_t>(17 | (12 << 5) | (46 << 9)), 0x6000};
    h.arrived = h.written;
    h.attributes = 0;
    return h;
}

std::string Control(uint32_t i) {
    char c[256];
    int n = std::snprintf(c, sizeof c, "\x01MSGID: 2:240/%u %08x", i % 300, i);
    if (i % 2)
        n += std::snprintf(c + n, sizeof c - size_t(n), "\x01REPLY: 2:240/%u %08x", (i / 2) % 300,
                           i / 2);
    std::snprintf(c + n, sizeof c - size_t(n),
                  "\x01PID: Bench 1.0\x01"
                  "CHRS: CP866 2");
    return c;
}

bool WriteBase(const std::string& base) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM | TYPE_ECHO);
    if (!a) return false;
    const AreaOps& op = *a->operations;
    op.AreaLock(a);
    const std::string text(1500, 'x');
    for (uint32_t i = 1; i <= kMessages; ++i) {
        MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
        const MessageHeader h = Header(i);
        const std::string ctrl = Control(i);
        if (!m || op.MsgWrite(m, 0, &h, text.data(), uint32_t(text.size()), uint32_t(text.size()),
                              int32_t(ctrl.size() + 1), ctrl.c_str()) != 0)
            return false;
        op.MsgClose(m);
    }
    op.AreaUnlock(a);
    return op.AreaClose(a) == 0;
}

// A fresh copy of the base written once (a file written in message-sized
// pieces is served differently by the page cache than one copied whole).
std::string FreshCopy(const char* name) {
    static const std::string shared = [] {
        std::string b = (WorkDir() / "shared").string();
        if (!WriteBase(b)) std::abort();
        return b;
    }();
    const std::string copy = (WorkDir() / name).string();
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
        fs::copy_file(shared + ext, copy + ext, fs::copy_options::overwrite_existing);
    return copy;
}

void RemoveBase(const std::string& base) {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) fs::remove(base + ext);
}

// Wall and processor time of a piece of work. The processor time (user and
// system) is the steadier figure on a busy machine; both are reported.
struct Span {
    double wall = 0, cpu = 0;
    Span& operator+=(const Span& o) {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Timer {
    double wall = Now(), cpu = CpuNow();
    Span Stop() const { return Span{Now() - wall, CpuNow() - cpu}; }
};

// The reference: the whole file in one read() into a buffer allocated for it.
Span ReadWhole(const std::string& path) {
    const Timer timer;
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) std::abort();
    const size_t size = size_t(st.st_size);
    char* buf = static_cast<char*>(std::malloc(size));
    size_t got = 0;
    while (got < size) {
        const ssize_t r = read(fd, buf + got, size - got);
        if (r <= 0) std::abort();
        got += size_t(r);
    }
    benchmark::DoNotOptimize(buf[size / 2]);
    std::free(buf);
    close(fd);
    return timer.Stop();
}

// Open, every header with its control information, close. With `bulk` the
// reader holds the area lock over the whole pass, as the message list does
// while it fills in headers; without it every message is checked against
// the files on its own.
Span HeaderPass(const std::string& base, bool bulk, uint32_t* seen, Span* opening) {
    std::vector<char> ctrl(65536);
    const Timer timer;
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM | TYPE_ECHO);
    if (!a) std::abort();
    const AreaOps& op = *a->operations;
    if (bulk && op.AreaLock(a) != 0) std::abort();
    *opening += timer.Stop();
    MessageHeader h;
    uint32_t count = 0;
    for (uint32_t n = 1; n <= a->highest_message; ++n) {
        MessageHandle* m = op.MsgOpen(a, OPEN_READ, n);
        if (!m) continue;
        const uint32_t cl = op.MsgCtrlLen(m);
        if (op.MsgRead(m, &h, 0, 0, nullptr, cl, ctrl.data()) < 0) std::abort();
        benchmark::DoNotOptimize(h);
        benchmark::DoNotOptimize(ctrl.data());
        op.MsgClose(m);
        ++count;
    }
    if (bulk) op.AreaUnlock(a);
    op.AreaClose(a);
    *seen = count;
    return timer.Stop();
}

void BM_OpenAndReadEveryHeader(benchmark::State& state) {
    const bool bulk = state.range(0) != 0;
    const std::string base = FreshCopy("headers");
    uint32_t seen = 0;
    // Warm both sides' files.
    Span elapsed, reference, opening;
    ReadWhole(base + ".jhr");
    HeaderPass(base, bulk, &seen, &opening);
    opening = Span{};
    for (auto _ : state) {
        reference += ReadWhole(base + ".jhr");
        elapsed += HeaderPass(base, bulk, &seen, &opening);
    }
    if (seen != kMessages) state.SkipWithError("not every message read");
    const double runs = static_cast<double>(state.iterations());
    state.counters["read_ms"] = reference.wall * 1000.0 / runs;
    state.counters["lib_ms"] = elapsed.wall * 1000.0 / runs;
    // Of lib_ms: opening the base (and taking the lock) before any message.
    state.counters["open_ms"] = opening.wall * 1000.0 / runs;
    state.counters["ratio"] = elapsed.wall / reference.wall;
    state.counters["cpu_ratio"] = elapsed.cpu / reference.cpu;
    state.counters["jhr_MB"] = double(fs::file_size(base + ".jhr")) / 1e6;
    RemoveBase(base);
}

BENCHMARK(BM_OpenAndReadEveryHeader)
    ->ArgName("bulk")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::Cleanup cleanup;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
