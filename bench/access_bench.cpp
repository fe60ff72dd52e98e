// Area access benchmarks: counting 1,000 areas of each format, loading
// 10,000 messages in a row, and converting 10 MB of IBMPC text to LATIN-1.
// Each goal is reported as a ratio measured in the same run:
//   load_vs_read  loading a message / reading its bytes with plain reads (goal <= 5)
//   convert_vs_copy  converting / copying the same text (goal <= 3)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "core/area_record.h"
#include "core/settings.h"

namespace {

using namespace ruxo;
using Clock = std::chrono::steady_clock;

// The root lives until the end of the process (never destroyed), so that the
// cleanup below, which runs among the static destructors, can still name it.
const std::string* g_root = nullptr;

const std::string& TempRoot() {
    if (g_root == nullptr) {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/ruxo-bench-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        g_root = new std::string(tmpl);
    }
    return *g_root;
}

struct Cleanup {
    ~Cleanup() {
        if (g_root == nullptr) return;
        std::error_code ec;
        std::filesystem::remove_all(*g_root, ec);
    }
} g_cleanup;

bool Library() {
    static bool ok = BindFenrixFromProgramDirectory().ok() && InitFenrix(2) == 0;
    return ok;
}

MessageHeader Header(int i) {
    MessageHeader h{};
    std::snprintf(h.from, sizeof h.from, "Sender %d", i % 37);
    std::snprintf(h.to, sizeof h.to, "Receiver %d", i % 11);
    std::snprintf(h.subject, sizeof h.subject, "Subject number %d", i);
    h.origin = {2, 240, static_cast<uint16_t>(5 + i % 7), 0};
    h.destination = {2, 240, 1, 0};
    return h;
}

// A typical echomail body of about 1.5 KB.
std::string Body(int i) {
    std::string t = "Hello All,\r\r";
    for (int l = 0; l < 18; ++l)
        t += "MK> Some quoted words of line " + std::to_string(l) + " in message " +
             std::to_string(i) + "\r";
    t += "\rRegards\r\r--- Ruxo/32\r * Origin: Bench (2:240/5)\rSEEN-BY: 240/1 5 6 7\r\x01PATH: "
         "240/5\r";
    return t;
}

std::string Control(int i) {
    return "\x01MSGID: 2:240/5 " + std::to_string(10000000 + i) +
           "\x01PID: Bench 1\x01"
           "CHRS: IBMPC 2";
}

void Write(AreaHandle* area, int i) {
    MessageHeader h = Header(i);
    std::string ctrl = Control(i), text = Body(i);
    MessageHandle* m = MsgOpen(area, OPEN_CREATE, 0);
    if (m == nullptr) std::abort();
    MsgWrite(m, 0, &h, text.data(), text.size(), text.size(), ctrl.size() + 1, ctrl.c_str());
    MsgClose(m);
}

// 1,000 areas of one format with 5 messages each, in the area table.
std::vector<std::size_t> MakeAreas(std::uint8_t type) {
    std::vector<std::size_t> indexes;
    const std::string dir = TempRoot() + (type == TYPE_SQUISH ? "/sq" : "/msg");
    std::filesystem::create_directories(dir);
    for (int a = 0; a < 1000; ++a) {
        std::string base = dir + "/area" + std::to_string(a);
        AreaHandle* h = OpenArea(base.c_str(), AREA_OPEN_OR_CREATE, type);
        if (h == nullptr) std::abort();
        for (int i = 0; i < 5; ++i) Write(h, i);
        AreaClose(h);
        AreaRecord r{};
        CopyField(r.tag, sizeof r.tag, ("AREA" + std::to_string(a)).c_str());
        CopyField(r.base_path, sizeof r.base_path, base.c_str());
        r.type = type;
        r.flags = KIND_ECHO | CHARSET_IBMPC;
        indexes.push_back(AppendArea(r));
    }
    return indexes;
}

void ScanAll(benchmark::State& state, std::uint8_t type) {
    if (!Library()) {
        state.SkipWithError("libfenrix32.so not found beside the benchmark");
        return;
    }
    static std::vector<std::size_t> sq, msg;
    std::vector<std::size_t>& areas = type == TYPE_SQUISH ? sq : msg;
    if (areas.empty()) areas = MakeAreas(type);
    for (auto _ : state) {
        int ok = 0;
        for (std::size_t a : areas) ok += ScanArea(a);
        if (ok != 1000) state.SkipWithError("an area could not be counted");
        benchmark::DoNotOptimize(ok);
    }
    state.counters["areas"] = static_cast<double>(areas.size());
}

void BM_ScanArea_Squish(benchmark::State& state) { ScanAll(state, TYPE_SQUISH); }
void BM_ScanArea_Msg(benchmark::State& state) { ScanAll(state, TYPE_MSG); }
BENCHMARK(BM_ScanArea_Squish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanArea_Msg)->Unit(benchmark::kMillisecond);

constexpr int kMessages = 10000;

// Reads every message's stored bytes with plain reads in the pattern of the
// format: Squish one pread per message frame of the data file (frames are
// laid out one after another), *.MSG open, read and close of each file.
double PlainReadSeconds(std::uint8_t type, const std::string& base) {
    auto start = Clock::now();
    std::vector<char> buf(1 << 16);
    std::size_t total = 0;
    if (type == TYPE_SQUISH) {
        int fd = open((base + ".sqd").c_str(), O_RDONLY);
        off_t size = lseek(fd, 0, SEEK_END);
        const off_t frame = (size - 256) / kMessages;
        for (int i = 0; i < kMessages; ++i) {
            // The index record, then the frame.
            total += static_cast<std::size_t>(pread(fd, buf.data(), 12, 0));
            total += static_cast<std::size_t>(pread(fd, buf.data(), frame, 256 + i * frame));
        }
        close(fd);
    } else {
        for (int i = 1; i <= kMessages; ++i) {
            int fd = open((base + "/" + std::to_string(i) + ".msg").c_str(), O_RDONLY);
            ssize_t n;
            while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<std::size_t>(n);
            close(fd);
        }
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void LoadAll(benchmark::State& state, std::uint8_t type) {
    if (!Library()) {
        state.SkipWithError("libfenrix32.so not found beside the benchmark");
        return;
    }
    const std::string base = TempRoot() + (type == TYPE_SQUISH ? "/load_sq" : "/load_msg");
    static bool made[2] = {false, false};
    if (!made[type == TYPE_SQUISH]) {
        AreaHandle* h = OpenArea(base.c_str(), AREA_CREATE, type);
        if (h == nullptr) std::abort();
        for (int i = 0; i < kMessages; ++i) Write(h, i);
        AreaClose(h);
        made[type == TYPE_SQUISH] = true;
    }
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN, type);
    LoadRules rules;
    rules.area_flags = KIND_ECHO;
    double read_seconds = 0, load_seconds = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        read_seconds += PlainReadSeconds(type, base);
        auto start = Clock::now();
        for (std::uint32_t n = 1; n <= kMessages; ++n) {
            OpenMessagePtr m = LoadMessage(area, n, false, rules);
            if (!m) {
                state.SkipWithError("a message could not be loaded");
                break;
            }
            lines += LineCount(*m);
        }
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        load_seconds += s;
        state.SetIterationTime(s);
    }
    AreaClose(area);
    benchmark::DoNotOptimize(lines);
    state.counters["messages"] = kMessages;
    state.counters["load_vs_read"] = read_seconds > 0 ? load_seconds / read_seconds : 0;
}

void BM_LoadMessages_Squish(benchmark::State& state) { LoadAll(state, TYPE_SQUISH); }
void BM_LoadMessages_Msg(benchmark::State& state) { LoadAll(state, TYPE_MSG); }
BENCHMARK(BM_LoadMessages_Squish)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMessages_Msg)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10 MB of IBMPC message text as it occurs in German echomail: mostly
// ASCII words, about one word in twelve with an umlaut, now and then a line
// of box drawing and rarely a Greek letter that becomes a bracketed name.
std::string IbmpcText() {
    std::mt19937 rng(1);
    const char* plain[] = {"der",    "die",    "und",     "the",       "message",
                           "point",  "node",   "FidoNet", "Nachricht", "heute",
                           "morgen", "wieder", "Antwort", "Netz",      "ist"};
    const char* umlaut[] = {
        "Gr\x81\xE1"
        "e",
        "f\x81r", "sch\x94n",
        "M\x84"
        "dchen",
        "\x8Enderung"};
    std::string t;
    t.reserve(10 * 1024 * 1024 + 100);
    int line = 0;
    while (t.size() < 10 * 1024 * 1024) {
        for (int w = 0; w < 11; ++w) {
            t += rng() % 12 == 0 ? umlaut[rng() % 5] : plain[rng() % 15];
            t += ' ';
        }
        ++line;
        if (line % 200 == 0) t += "\r\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB";
        if (line % 500 == 0) t += " \xE0=0,5";
        t += '\r';
    }
    t.resize(10 * 1024 * 1024);
    return t;
}

void BM_ConvertIbmpcToLatin1(benchmark::State& state) {
    const std::string source = IbmpcText();
    std::vector<char> buffer(CharsetBufferSize(source.size()));
    std::vector<char> copy(source.size());
    double convert_seconds = 0, copy_seconds = 0;
    for (auto _ : state) {
        auto c0 = Clock::now();
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::ClobberMemory();
        copy_seconds += std::chrono::duration<double>(Clock::now() - c0).count();

        std::memcpy(buffer.data(), source.c_str(), source.size() + 1);
        auto start = Clock::now();
        std::ptrdiff_t n =
            ConvertCharset(CHARSET_IBMPC, CHARSET_LATIN1, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(n);
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        convert_seconds += s;
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(source.size()));
    state.counters["convert_vs_copy"] = copy_seconds > 0 ? convert_seconds / copy_seconds : 0;
}
BENCHMARK(BM_ConvertIbmpcToLatin1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
