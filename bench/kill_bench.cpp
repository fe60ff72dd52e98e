// Killing messages one by one under the area lock, in bases of 10,000,
// 100,000 and 300,000 messages in one run. Each figure is the time per kill,
// printed beside its reference: the same file calls one kill makes (the
// header read and written back, the frame headers of the message, its
// neighbours and the free chain read, the links and the freed frame
// written), made on the same data file at the same frames, without the
// library. A per-kill cost that grows with the base shows as a ratio that
// grows with it.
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
constexpr int kKills = 3000;

const fs::path& WorkDir() { return bench::WorkDir("fenrix_kill_bench_"); }
using bench::Now;

bool BuildBase(const std::string& base, uint32_t messages) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_SQUISH);
    if (!a) return false;
    const AreaOps& op = *a->operations;
    if (op.AreaLock(a) != 0) return false;
    std::string text(120, 'x');
    for (uint32_t i = 1; i <= messages; ++i) {
        MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
        MessageHeader h;
        std::memset(&h, 0, sizeof h);
        std::snprintf(h.to, sizeof h.to, "Recipient %u", i % 89);
        std::snprintf(h.subject, sizeof h.subject, "Message %u", i);
        if (!m || op.MsgWrite(m, 0, &h, text.data(), 120, 120, 0, nullptr) != 0) return false;
        op.MsgClose(m);
    }
    op.AreaUnlock(a);
    return op.AreaClose(a) == 0;
}

struct Frame {
    uint32_t next, prev;
};

// The file calls of one kill of the message at `frame`, with the bytes
// read written back unchanged.
void ReplayKill(int fd, uint32_t frame, uint32_t last_free) {
    uint8_t header[256], fh[28], other[28];
    auto rd = [&](void* buf, size_t n, off_t at) {
        if (pread(fd, buf, n, at) != static_cast<ssize_t>(n)) std::abort();
    };
    auto wr = [&](const void* buf, size_t n, off_t at) {
        if (pwrite(fd, buf, n, at) != static_cast<ssize_t>(n)) std::abort();
    };
    rd(header, 256, 0);
    rd(fh, 28, frame);
    Frame f;
    std::memcpy(&f, fh + 4, sizeof f);
    const uint32_t prev = f.prev ? f.prev : frame, next = f.next ? f.next : frame;
    const uint32_t tail = last_free ? last_free : frame;
    rd(other, 28, prev);
    rd(other, 28, next);
    rd(other, 28, tail);
    rd(other, 28, prev);
    wr(other + 4, 4, prev + 4);
    rd(other, 28, next);
    wr(other + 8, 4, next + 8);
    rd(other, 28, tail);
    wr(fh, 28, frame);
    rd(other, 28, tail);
    wr(other + 4, 4, tail + 4);
    wr(header, 256, 0);
}

void BM_KillOneByOne(benchmark::State& state) {
    const uint32_t messages = static_cast<uint32_t>(state.range(0));
    const std::string base = (WorkDir() / ("kill" + std::to_string(messages))).string();
    if (!BuildBase(base, messages)) {
        state.SkipWithError("cannot build the base");
        return;
    }
    std::mt19937 rng(messages);
    double elapsed = 0, reference = 0;
    for (auto _ : state) {
        // The reference first, on the frames the kills will touch.
        {
            AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
            const AreaOps& op = *a->operations;
            std::vector<uint32_t> frames;
            std::vector<uint8_t> index(static_cast<size_t>(messages) * 12);
            int x = open((base + ".sqi").c_str(), O_RDONLY);
            if (pread(x, index.data(), index.size(), 0) != static_cast<ssize_t>(index.size()))
                std::abort();
            close(x);
            for (int i = 0; i < kKills; ++i) {
                uint32_t n = rng() % messages, frame;
                std::memcpy(&frame, index.data() + n * 12, 4);
                frames.push_back(frame);
            }
            op.AreaClose(a);
            int fd = open((base + ".sqd").c_str(), O_RDWR);
            const double t0 = Now();
            for (uint32_t frame : frames) ReplayKill(fd, frame, frames[0]);
            reference = Now() - t0;
            close(fd);
        }
        AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
        const AreaOps& op = *a->operations;
        if (op.AreaLock(a) != 0) std::abort();
        // One kill first, so that the marking of the base is not in the time.
        if (op.MsgKill(a, 1) != 0) std::abort();
        std::vector<uint32_t> victims;
        for (int i = 0; i < kKills; ++i) victims.push_back(1 + rng() % (a->message_count - i));
        const double t0 = Now();
        for (uint32_t n : victims)
            if (op.MsgKill(a, n) != 0) std::abort();
        elapsed = Now() - t0;
        op.AreaUnlock(a);
        op.AreaClose(a);
        state.SetIterationTime(elapsed);
    }
    state.counters["per_kill_us"] = elapsed / kKills * 1e6;
    state.counters["ref_per_kill_us"] = reference / kKills * 1e6;
    state.counters["ratio"] = elapsed / reference;
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
}

BENCHMARK(BM_KillOneByOne)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MsgCloseApi();
    fs::remove_all(WorkDir());
    return 0;
}
