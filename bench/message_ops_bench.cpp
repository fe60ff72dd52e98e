// The bulk operations over large Squish bases:
//  - moving 10,000 messages from one base into another through the move
//    operation, beside copying the same messages through the library
//    directly (read each message whole, write it as a new one; both bases
//    locked for the run) (goal: "move_over_copy" within 1.5); a move also
//    kills every source message, so "move_over_copy_and_kill" sets it beside
//    the library doing both itself (the copy, then the kills one by one),
//    and "move_over_copy_and_batch_kill" beside the copy and one batch kill;
//  - deleting every second message of a 100,000-message base through the
//    delete operation, beside the library killing the same messages itself,
//    highest number first under the area lock (goal: "delete_over_kill"
//    within 3).
// Each run starts from fresh copies of the same template bases, made
// outside the timed part, so both sides see the same bytes in the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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
#include "lists/message_ops.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMoved = 10000;
constexpr std::uint32_t kBig = 100000;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void WriteBase(const std::string& path, std::uint32_t count) {
    AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_CREATE, TYPE_SQUISH);
    if (area == nullptr) std::abort();
    ruxo::AreaLock(area);
    const std::string text =
        "A benchmark message with a few lines of text.\rSecond line of it.\r"
        "Third line, a little longer than the others are.\r--- tear\r";
    const char ctrl[] = "\x01MSGID: 2:240/5832 12345678\x01PID: Bench 1";
    for (std::uint32_t i = 0; i < count; ++i) {
        MessageHeader h{};
        std::snprintf(h.from, sizeof h.from, "Sender %u", i % 97);
        std::strcpy(h.to, "All");
        std::snprintf(h.subject, sizeof h.subject, "Subject %u", i);
        h.written.date = static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 17);
        MessageHandle* m = ruxo::MsgOpen(area, OPEN_CREATE, 0);
        if (m == nullptr) std::abort();
        const auto len = static_cast<std::uint32_t>(text.size() + 1);
        ruxo::MsgWrite(m, 0, &h, text.c_str(), len, len, sizeof ctrl, ctrl);
        ruxo::MsgClose(m);
    }
    ruxo::AreaUnlock(area);
    ruxo::AreaClose(area);
}

// Writes a base's files out, so that no side's timing pays for the other
// side's dirty pages.
void FlushBase(const std::string& base) {
    for (const char* ext : {".sqd", ".sqi"}) {
        const int fd = ::open((base + ext).c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
    }
}

void CopyBase(const std::string& from, const std::string& to) {
    for (const char* ext : {".sqd", ".sqi"})
        fs::copy_file(from + ext, to + ext, fs::copy_options::overwrite_existing);
    FlushBase(to);
}

struct Fixture {
    std::string dir;
    std::string small_template, big_template, src, dst, big;
    int src_area = -1, dst_area = -1, big_area = -1;

    Fixture() {
        char tmpl[] = "/tmp/ruxo-bench-ops-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        if (const ruxo::Status bound = ruxo::BindFenrixFromProgramDirectory(); !bound) {
            std::fprintf(stderr, "%s\n", bound.message().c_str());
            std::abort();
        }
        ruxo::InitFenrix(2);
        ruxo::ResetSettings(&ruxo::g_settings);
        ruxo::ClearAreaTable();
        ruxo::ClearAkaTable();
        ruxo::AddAka("2:240/5832");
        small_template = dir + "/small";
        big_template = dir + "/bigtemplate";
        WriteBase(small_template, kMoved);
        WriteBase(big_template, kBig);
        src = dir + "/src";
        dst = dir + "/dst";
        big = dir + "/big";
        src_area = AddArea("SRC", src);
        dst_area = AddArea("DST", dst);
        big_area = AddArea("BIG", big);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static int AddArea(const std::string& tag, const std::string& path) {
        ruxo::AreaRecord r{};
        ruxo::CopyField(r.tag, sizeof r.tag, tag);
        ruxo::CopyField(r.base_path, sizeof r.base_path, path);
        r.type = TYPE_SQUISH;
        r.flags = ruxo::KIND_ECHO | ruxo::CHARSET_IBMPC;
        return static_cast<int>(ruxo::AppendArea(r));
    }

    // A fresh source and an empty destination.
    void FreshPair() {
        CopyBase(small_template, src);
        for (const char* ext : {".sqd", ".sqi"}) fs::remove(dst + ext);
        AreaHandle* d = ruxo::OpenArea(dst.c_str(), AREA_CREATE, TYPE_SQUISH);
        ruxo::AreaClose(d);
        FlushBase(dst);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// The library copying every message of src into dst itself.
void LibraryCopy(const std::string& src, const std::string& dst) {
    AreaHandle* s = ruxo::OpenArea(src.c_str(), AREA_OPEN, TYPE_SQUISH);
    AreaHandle* d = ruxo::OpenArea(dst.c_str(), AREA_OPEN, TYPE_SQUISH);
    if (!s || !d) std::abort();
    ruxo::AreaLock(s);
    ruxo::AreaLock(d);
    std::vector<char> text, ctrl;
    const std::uint32_t count = s->message_count;
    for (std::uint32_t n = 1; n <= count; ++n) {
        MessageHandle* in = ruxo::MsgOpen(s, OPEN_READ, n);
        const std::uint32_t tlen = ruxo::MsgTextLen(in), clen = ruxo::MsgCtrlLen(in);
        text.assign(tlen + 1, '\0');
        ctrl.assign(clen + 1, '\0');
        MessageHeader h{};
        ruxo::MsgRead(in, &h, 0, tlen, text.data(), clen, ctrl.data());
        ruxo::MsgClose(in);
        MessageHandle* out = ruxo::MsgOpen(d, OPEN_CREATE, 0);
        const auto t = static_cast<std::uint32_t>(std::strlen(text.data()) + 1);
        ruxo::MsgWrite(out, 0, &h, text.data(), t, t,
                       static_cast<std::int32_t>(std::strlen(ctrl.data()) + 1), ctrl.data());
        ruxo::MsgClose(out);
    }
    ruxo::AreaUnlock(d);
    ruxo::AreaUnlock(s);
    ruxo::AreaClose(d);
    ruxo::AreaClose(s);
}

void BM_MoveTenThousand(benchmark::State& state) {
    Fixture& f = F();
    double move = 0, copy = 0, kill = 0, batch_kill = 0;
    for (auto _ : state) {
        f.FreshPair();
        ruxo::MessageRefList refs;
        for (std::uint32_t n = 1; n <= kMoved; ++n) refs.push_back({n, n, f.src_area});
        ruxo::OperationJob job;
        job.op = ruxo::MessageOp::Move;
        job.refs = std::move(refs);
        job.destination = f.dst_area;
        auto t0 = Clock::now();
        ruxo::RunOperation(job);
        move += Seconds(t0);
        if (job.completed != static_cast<long>(kMoved)) state.SkipWithError("move incomplete");
        FlushBase(f.src);
        FlushBase(f.dst);

        f.FreshPair();
        t0 = Clock::now();
        LibraryCopy(f.src, f.dst);
        copy += Seconds(t0);
        FlushBase(f.dst);
        // What a move adds to the copy: the library killing every source
        // message itself, highest first under the area lock.
        t0 = Clock::now();
        AreaHandle* s = ruxo::OpenArea(f.src.c_str(), AREA_OPEN, TYPE_SQUISH);
        ruxo::AreaLock(s);
        for (std::uint32_t n = kMoved; n >= 1; --n) ruxo::MsgKill(s, n);
        ruxo::AreaUnlock(s);
        ruxo::AreaClose(s);
        kill += Seconds(t0);
        FlushBase(f.src);
        // The same kills in one batch of the library, on a fresh source.
        CopyBase(f.small_template, f.src);
        t0 = Clock::now();
        s = ruxo::OpenArea(f.src.c_str(), AREA_OPEN, TYPE_SQUISH);
        std::vector<std::uint32_t> all(kMoved);
        for (std::uint32_t n = 1; n <= kMoved; ++n) all[n - 1] = n;
        if (ruxo::KillMessages(s, all.data(), kMoved) != 0)
            state.SkipWithError("batch kill failed");
        ruxo::AreaClose(s);
        batch_kill += Seconds(t0);
        FlushBase(f.src);
    }
    state.counters["move_s"] = move / state.iterations();
    state.counters["copy_s"] = copy / state.iterations();
    state.counters["kill_s"] = kill / state.iterations();
    state.counters["batch_kill_s"] = batch_kill / state.iterations();
    state.counters["move_over_copy"] = move / copy;
    state.counters["move_over_copy_and_kill"] = move / (copy + kill);
    state.counters["move_over_copy_and_batch_kill"] = move / (copy + batch_kill);
}
BENCHMARK(BM_MoveTenThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

// The copy operation alone beside the library's copy: what the operation
// adds per message (finding it by unique id, the note, the checks).
void BM_CopyTenThousand(benchmark::State& state) {
    Fixture& f = F();
    double op = 0, copy = 0;
    for (auto _ : state) {
        f.FreshPair();
        ruxo::MessageRefList refs;
        for (std::uint32_t n = 1; n <= kMoved; ++n) refs.push_back({n, n, f.src_area});
        ruxo::OperationJob job;
        job.op = ruxo::MessageOp::Copy;
        job.refs = std::move(refs);
        job.destination = f.dst_area;
        auto t0 = Clock::now();
        ruxo::RunOperation(job);
        op += Seconds(t0);
        FlushBase(f.dst);
        f.FreshPair();
        t0 = Clock::now();
        LibraryCopy(f.src, f.dst);
        copy += Seconds(t0);
        FlushBase(f.dst);
    }
    state.counters["copy_op_s"] = op / state.iterations();
    state.counters["copy_s"] = copy / state.iterations();
    state.counters["op_over_copy"] = op / copy;
}
BENCHMARK(BM_CopyTenThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DeleteEverySecond(benchmark::State& state) {
    Fixture& f = F();
    double del = 0, kill = 0;
    for (auto _ : state) {
        CopyBase(f.big_template, f.big);
        ruxo::MessageRefList refs;
        for (std::uint32_t n = 2; n <= kBig; n += 2) refs.push_back({n, n, f.big_area});
        ruxo::OperationJob job;
        job.op = ruxo::MessageOp::Delete;
        job.refs = std::move(refs);
        auto t0 = Clock::now();
        ruxo::RunOperation(job);
        del += Seconds(t0);
        if (job.completed != static_cast<long>(kBig / 2)) state.SkipWithError("delete incomplete");
        FlushBase(f.big);

        CopyBase(f.big_template, f.big);
        t0 = Clock::now();
        AreaHandle* a = ruxo::OpenArea(f.big.c_str(), AREA_OPEN, TYPE_SQUISH);
        ruxo::AreaLock(a);
        for (std::uint32_t n = kBig; n >= 2; n -= 2) ruxo::MsgKill(a, n);
        ruxo::AreaUnlock(a);
        ruxo::AreaClose(a);
        kill += Seconds(t0);
        FlushBase(f.big);
    }
    state.counters["delete_s"] = del / state.iterations();
    state.counters["kill_s"] = kill / state.iterations();
    state.counters["delete_over_kill"] = del / kill;
}
BENCHMARK(BM_DeleteEverySecond)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
