// *.MSG area benchmarks on a directory of 20,000 message files:
//  - opening (scanning) the area, beside a plain directory listing of the
//    same directory (names only, and names with sizes);
//  - reading every header through the library, beside a plain sequential
//    read of the same files.
// Each benchmark times its baseline in the same iterations and reports the
// ratio as the counter "ratio" (goal for the open: at most 2 against the
// plain listing).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fenrix32.h"

namespace {

constexpr int kFiles = 20000;
using Clock = std::chrono::steady_clock;

std::string g_dir;

void RemoveDir() {
    std::error_code ec;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

// Builds the area once: 20,000 messages of a 190-byte header, three
// kludge lines and about 1 KB of text, written through the library.
const std::string& AreaDir() {
    if (!g_dir.empty()) return g_dir;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenrix-msgbench-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    g_dir = tmpl;
    std::atexit(RemoveDir);
    AreaHandle* a = MsgOpenArea(g_dir.c_str(), AREA_OPEN, TYPE_MSG);
    if (!a) std::abort();
    a->locked = 1;  // no other writer: skip the existence check per message
    std::string text;
    while (text.size() < 1000) text += "The quick brown fox jumps over the lazy dog.\r";
    text += '\0';
    for (int i = 1; i <= kFiles; ++i) {
        MessageHeader h{};
        std::snprintf(h.from, sizeof h.from, "Sender %d", i);
        std::snprintf(h.to, sizeof h.to, "Recipient %d", i % 97);
        std::snprintf(h.subject, sizeof h.subject, "Subject number %d", i);
        h.origin = {1, 240, static_cast<uint16_t>(i % 500), 0};
        h.destination = {1, 241, 1, 0};
        h.written.date = h.arrived.date = static_cast<uint16_t>(17 | (12 << 5) | (46 << 9));
        char ctrl[96];
        std::snprintf(ctrl, sizeof ctrl,
                      "\x01MSGID: 1:240/%d %08x\x01PID: Bench 1\x01"
                      "CHRS: IBMPC 2",
                      i % 500, static_cast<unsigned>(i));
        MessageHandle* m = a->operations->MsgOpen(a, OPEN_CREATE, 0);
        if (!m || a->operations->MsgWrite(m, 0, &h, text.data(), static_cast<uint32_t>(text.size()),
                                          static_cast<uint32_t>(text.size()),
                                          static_cast<int32_t>(std::strlen(ctrl) + 1), ctrl) != 0)
            std::abort();
        a->operations->MsgClose(m);
    }
    a->operations->AreaClose(a);
    return g_dir;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Names only, as `ls` without options would read them.
size_t ListNames(const std::string& dir) {
    size_t n = 0;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// Names with sizes, as `ls -l` would read them.
size_t ListWithSizes(const std::string& dir) {
    size_t bytes = 0;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d)) {
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) bytes += static_cast<size_t>(st.st_size);
    }
    closedir(d);
    return bytes;
}

void BM_OpenArea(benchmark::State& state, size_t (*baseline)(const std::string&)) {
    const std::string& dir = AreaDir();
    double ours = 0, base = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        AreaHandle* a = MsgOpenArea(dir.c_str(), AREA_OPEN, TYPE_MSG);
        if (!a || a->message_count != kFiles) {
            state.SkipWithError("open failed");
            break;
        }
        a->operations->AreaClose(a);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(baseline(dir));
        auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        base += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters["baseline_ms"] = base * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = base > 0 ? ours / base : 0;
}
BENCHMARK_CAPTURE(BM_OpenArea, vs_listing_names, ListNames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenArea, vs_listing_with_sizes, ListWithSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Reads every file whole, in number order.
size_t ReadFilesSequentially(const std::string& dir) {
    static std::vector<char> buf(1 << 16);
    size_t bytes = 0;
    std::string path;
    for (int i = 1; i <= kFiles; ++i) {
        path = dir + "/" + std::to_string(i) + ".msg";
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ssize_t r;
        while ((r = read(fd, buf.data(), buf.size())) > 0) bytes += static_cast<size_t>(r);
        close(fd);
    }
    return bytes;
}

void BM_ReadAllHeaders(benchmark::State& state) {
    const std::string& dir = AreaDir();
    AreaHandle* a = MsgOpenArea(dir.c_str(), AREA_OPEN, TYPE_MSG);
    if (!a) {
        state.SkipWithError("open failed");
        return;
    }
    double ours = 0, base = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint32_t sum = 0;
        for (uint32_t n = 1; n <= kFiles; ++n) {
            MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, n);
            MessageHeader h;
            if (!m || a->operations->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr) < 0) {
                state.SkipWithError("read failed");
                break;
            }
            sum += h.origin.node;
            a->operations->MsgClose(m);
        }
        benchmark::DoNotOptimize(sum);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(ReadFilesSequentially(dir));
        auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        base += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    a->operations->AreaClose(a);
    state.counters["baseline_ms"] = base * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = base > 0 ? ours / base : 0;
}
BENCHMARK(BM_ReadAllHeaders)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
