// Searching 200 areas (150 Squish bases, 50 *.MSG directories) that hold
// 200,000 messages in all, each beside reading every message's header,
// control information and text once through the library (the same bytes,
// with the file cache warm on both sides):
//  - the personal mail scan (two user names, every message unread):
//    goal "scan_over_read" within 2;
//  - a body search for one word: goal "body_over_read" within 3.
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
#include "access/side_files.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "query/query.h"
#include "query/search.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAreas = 200;
constexpr int kPerArea = 1000;

const char* const kWords[] = {"the",   "point",   "node",  "mail",  "echo",   "tosser", "area",
                              "reply", "quote",   "fido",  "net",   "zone",   "modem",  "squish",
                              "file",  "request", "board", "sysop", "origin", "tear"};

// A text of 400 to 1,600 bytes in lines of about 60; every 100th message
// holds the word the body search looks for.
std::string Text(int n) {
    std::string t;
    const std::size_t len = 400 + static_cast<std::size_t>((n * 7919) % 1200);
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
    if (n % 100 == 42) t += "\rPlease frobnicate the nodelist.\r";
    t += "--- \r * Origin: bench (2:240/1)\r";
    return t;
}

void WriteBase(const std::string& path, std::uint8_t type, int first) {
    AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_OPEN_OR_CREATE, type);
    if (area == nullptr) std::abort();
    if (type & TYPE_SQUISH) ruxo::AreaLock(area);
    const std::string ctrl = "\x01MSGID: 2:240/1 12345678\x01PID: bench";
    for (int i = 0; i < kPerArea; ++i) {
        const int n = first + i;
        MessageHeader h{};
        std::snprintf(h.from, sizeof h.from, "Sender %d", n % 977);
        // Every 50th message is to one of the user's names.
        std::snprintf(h.to, sizeof h.to, "%s",
                      n % 50 == 7 ? (n % 100 == 7 ? "Joe User" : "joe point") : "All");
        std::snprintf(h.subject, sizeof h.subject, "Subject of message %d", n);
        const std::string text = Text(n);
        MessageHandle* m = ruxo::MsgOpen(area, OPEN_CREATE, 0);
        if (m == nullptr) std::abort();
        ruxo::MsgWrite(m, 0, &h, text.data(), static_cast<std::uint32_t>(text.size()),
                       static_cast<std::uint32_t>(text.size()),
                       static_cast<std::int32_t>(ctrl.size() + 1), ctrl.c_str());
        ruxo::MsgClose(m);
    }
    if (type & TYPE_SQUISH) ruxo::AreaUnlock(area);
    ruxo::AreaClose(area);
}

struct Fixture {
    std::string dir;
    std::vector<int> areas;

    Fixture() {
        char tmpl[] = "/tmp/ruxo-bench-query-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        if (const ruxo::Status bound = ruxo::BindFenrixFromProgramDirectory(); !bound) {
            std::fprintf(stderr, "%s\n", bound.message().c_str());
            std::abort();
        }
        ruxo::InitFenrix(2);
        ruxo::ResetSettings(&ruxo::g_settings);
        std::snprintf(ruxo::g_settings.userNames[0].name, 36, "Joe User");
        std::snprintf(ruxo::g_settings.userNames[1].name, 36, "Joe Point");
        ruxo::g_settings.userNameCount = 2;
        ruxo::ClearAreaTable();
        for (int i = 0; i < kAreas; ++i) {
            const bool squish = i % 4 != 3;
            const std::uint8_t type = squish ? TYPE_SQUISH : TYPE_MSG;
            const std::string path = dir + "/a" + std::to_string(i);
            if (!squish) std::filesystem::create_directories(path);
            WriteBase(path, type, i * kPerArea);
            ruxo::AreaRecord r{};
            ruxo::CopyField(r.tag, sizeof r.tag, ("AREA" + std::to_string(i)).c_str());
            ruxo::CopyField(r.base_path, sizeof r.base_path, path.c_str());
            r.type = type;
            r.flags = ruxo::KIND_ECHO;
            const int index = static_cast<int>(ruxo::AppendArea(r));
            // Nothing read yet: the scan looks at every message.
            ruxo::WriteLastReadValue(r, 0, 0);
            areas.push_back(index);
        }
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// The reference: every message's header, control information and text read
// once, each base under its lock, as plainly as the library allows.
double ReadEverything(std::size_t* messages) {
    const auto t0 = Clock::now();
    std::string text, ctrl;
    std::size_t count = 0, bytes = 0;
    for (int index : F().areas) {
        const ruxo::AreaRecord* r = ruxo::AreaAt(static_cast<std::size_t>(index));
        const std::string path = ruxo::AreaOpenPath(static_cast<std::size_t>(index));
        AreaHandle* area = ruxo::OpenArea(path.c_str(), AREA_OPEN, r->type);
        if (area == nullptr) std::abort();
        const bool squish = (r->type & TYPE_SQUISH) != 0;
        if (squish) ruxo::AreaLock(area);
        std::vector<std::uint32_t> numbers;
        if (squish) {
            for (std::int64_t n = 1; n <= ruxo::AreaHighestMessage(area); ++n)
                numbers.push_back(static_cast<std::uint32_t>(n));
        } else {
            numbers = ruxo::ListMsgNumbers(path);
        }
        for (std::uint32_t n : numbers) {
            MessageHandle* m = ruxo::MsgOpen(area, OPEN_READ, n);
            if (m == nullptr) continue;
            MessageHeader h;
            const std::uint32_t tl = ruxo::MsgTextLen(m), cl = ruxo::MsgCtrlLen(m);
            text.assign(tl + 1, '\0');
            ctrl.assign(cl + 1, '\0');
            const std::int32_t got =
                ruxo::MsgRead(m, &h, 0, tl + 1, text.data(), cl + 1, ctrl.data());
            ruxo::MsgClose(m);
            if (got >= 0) {
                ++count;
                bytes += static_cast<std::size_t>(got) + static_cast<unsigned char>(h.to[0]);
            }
        }
        if (squish) ruxo::AreaUnlock(area);
        ruxo::AreaClose(area);
    }
    benchmark::DoNotOptimize(bytes);
    *messages = count;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Search(const ruxo::Query& q, std::size_t* hits) {
    const auto t0 = Clock::now();
    ruxo::SearchRequest r{q.criteria, q.start, F().areas};
    std::atomic<bool> stop{false};
    std::size_t found = 0;
    ruxo::SearchEvents ev;
    ev.hit = [&](const ruxo::QueryHit&) { ++found; };
    ev.progress = [](int, std::uint32_t) {};
    ruxo::SearchAreas(r, ruxo::QueryMatcher(r.criteria), stop, ev);
    *hits = found;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Compare(benchmark::State& state, const ruxo::Query& q, std::size_t expected,
             const char* ratio_name) {
    F();
    std::size_t messages = 0, hits = 0;
    // One untimed round of each first: both sides then run with the bases in
    // the file cache.
    ReadEverything(&messages);
    Search(q, &hits);
    if (messages != static_cast<std::size_t>(kAreas) * kPerArea || hits != expected) {
        std::fprintf(stderr, "messages %zu, hits %zu (expected %zu)\n", messages, hits, expected);
        state.SkipWithError("the fixture does not hold what it should");
        return;
    }
    double read = 0, search = 0;
    for (auto _ : state) {
        read += ReadEverything(&messages);
        search += Search(q, &hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["read_s"] = read / state.iterations();
    state.counters["search_s"] = search / state.iterations();
    state.counters[ratio_name] = search / read;
}

void BM_PersonalMailScan(benchmark::State& state) {
    F();  // the user names are set up with the fixture
    // Every 50th message is to one of the two names.
    Compare(state, ruxo::PersonalMailScan(ruxo::g_settings),
            static_cast<std::size_t>(kAreas) * kPerArea / 50, "scan_over_read");
}
BENCHMARK(BM_PersonalMailScan)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BodySearch(benchmark::State& state) {
    ruxo::Query q;
    ruxo::AddCriteria(q, "FROBNICATE", false, false, false, true);
    q.start = ruxo::SearchStart::All;
    Compare(state, q, static_cast<std::size_t>(kAreas) * kPerArea / 100, "body_over_read");
}
BENCHMARK(BM_BodySearch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
