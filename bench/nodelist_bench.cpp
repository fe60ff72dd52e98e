// Nodelist benchmarks over a nodelist of 40,000 nodes with unique sysop
// names, files in the page cache on both sides. Each goal is a ratio
// measured in the same run:
//   lookup_vs_path  a name lookup (index walk, data records, result table) /
//                   reading the same index blocks the walk reads, with one
//                   open and close of the index (goal <= 3)
//   build_vs_read   building the index of the plain list until a lookup can
//                   use it (read, parse, compile; the index is held in
//                   memory) / reading the list once (goal <= 3);
//                   with_flush_vs_read adds writing the index to its file,
//                   the flush to disk and the rename that follow the first
//                   lookup
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "nodelist/lookup.h"
#include "nodelist/plain_nodelist.h"
#include "nodelist/v7_reader.h"
#include "testing/nodelist_fixture.h"
#include "testing/scratch_dir.h"

namespace {

using namespace ruxo;
using Clock = std::chrono::steady_clock;
constexpr size_t kNodes = 40000;

// The benchmark's files, removed at exit.
std::string TempRoot() {
    static const ScratchDir dir("ruxo-nlbench");
    return dir.Str();
}

// A network of kNodes nodes whose sysop names are unique, as they mostly are
// in a real nodelist.
std::vector<NodeSource> Network() {
    std::vector<NodeSource> nodes = test::SampleNetwork(kNodes, 11);
    static const char* first[] = {"Joe", "Anna", "Bert", "Carl", "Dora", "Emil", "Fritz", "Gina"};
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::string last;
        for (size_t v = i; last.size() < 4; v /= 26) last.push_back(char('a' + v % 26));
        last[0] = char(last[0] - 'a' + 'A');
        nodes[i].sysopName = std::string(first[i % 8]) + " " + last + "son";
    }
    return nodes;
}

struct Fixture {
    std::vector<NodeSource> nodes = Network();
    NodelistFiles files;
    std::vector<std::string> names;                 // searches, natural order
    std::vector<std::vector<uint32_t>> pathBlocks;  // blocks each search reads
    uint32_t blockSize = 512;

    Fixture() {
        test::WriteV7Nodelist(TempRoot(), "NODEX", "SYSOP.NDX", nodes);
        files.addressIndex.path = TempRoot() + "/NODEX.NDX";
        files.data.path = TempRoot() + "/NODEX.DAT";
        files.nameIndex.path = TempRoot() + "/SYSOP.NDX";
        std::string index = test::ReadBytes(files.nameIndex.path);
        auto u16 = [&](size_t at) {
            return uint32_t(uint8_t(index[at]) | uint8_t(index[at + 1]) << 8);
        };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        blockSize = u16(0);
        for (size_t i = 0; i < nodes.size(); i += nodes.size() / 64) {
            names.push_back(nodes[i].sysopName);
            const std::string key = SearchIndexForm(names.back());
            std::vector<uint32_t> path;
            uint32_t b = u32(2);
            // The descent as the lookup makes it, then the leaves it scans.
            for (;;) {
                path.push_back(b);
                size_t at = size_t(b) * blockSize;
                bool leaf = int32_t(u32(at)) == -1;
                int n = int16_t(u16(at + 12));
                size_t es = leaf ? 8 : 12;
                auto keyOf = [&](int e) {
                    size_t ent = at + 16 + size_t(e) * es;
                    return std::string_view(index).substr(at + u16(ent), u16(ent + 2));
                };
                if (!leaf) {
                    int e = 0;
                    while (e < n && CompareNameKey(keyOf(e), key) < 0) ++e;
                    b = e == 0 ? u32(at) : u32(at + 16 + size_t(e - 1) * 12 + 8);
                    continue;
                }
                bool stop = false;
                for (int e = 0; e < n && !stop; ++e) stop = CompareNameKey(keyOf(e), key) > 0;
                b = u32(at + 8);
                if (stop || b == 0) break;
            }
            pathBlocks.push_back(path);
        }
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

double ReadPath(const std::string& index, const std::vector<uint32_t>& blocks, uint32_t size) {
    const auto start = Clock::now();
    int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[512];
    char control[26];
    if (::pread(fd, control, sizeof control, 0) != ssize_t(sizeof control)) std::abort();
    for (uint32_t b : blocks)
        if (::pread(fd, buf, sizeof buf, off_t(b) * size) <= 0) std::abort();
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_NameLookup40k(benchmark::State& state) {
    Fixture& f = F();
    NodeResultTable table;
    double lookup = 0, path = 0;
    size_t results = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const std::string& name : f.names)
            results += size_t(SearchNodelist(f.files, name, table, 0, {}));
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        lookup += s;
        state.SetIterationTime(s);
        for (size_t i = 0; i < f.names.size(); ++i)
            path += ReadPath(f.files.nameIndex.path, f.pathBlocks[i], f.blockSize);
    }
    if (results < f.names.size() * size_t(state.iterations()))
        state.SkipWithError("names not found");
    state.counters["lookups"] = double(f.names.size());
    state.counters["lookup_vs_path"] = path > 0 ? lookup / path : 0;
}
BENCHMARK(BM_NameLookup40k)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Large buffers come fresh from the system and go back when freed, on both
// sides, as in a program that builds an index once: otherwise the memory
// one side happens to find freed by the other decides how many pages each
// must first fault in.
const int g_freshBuffers = ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);

// Page faults of this process so far (fresh memory touched for the first
// time costs one each).
long MinorFaults() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// One read of the list: open, fstat, a fresh buffer of the file's size (not
// zero-filled first), filled by read() calls, closed.
double ReadList(const std::string& list) {
    const auto r0 = Clock::now();
    int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
    const size_t size = size_t(st.st_size);
    auto bytes = std::make_unique_for_overwrite<char[]>(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, bytes.get() + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.get());
    if (got != size) std::abort();
    return std::chrono::duration<double>(Clock::now() - r0).count();
}

// The first lookup in a new plain list waits for the list to be read,
// parsed and compiled (the index answers from memory); writing it, the
// flush to disk and the rename follow after that lookup's answer and are
// measured apart. The list is in the page cache for both sides: it was
// just written and is read in every iteration. The reference read and the
// build take turns in going first, both after the index directory is made
// anew and neither right after the flush (a processor that waited for the
// disk starts slower).
void BM_PlainIndexBuild40k(benchmark::State& state) {
    Fixture& f = F();
    const std::string list = TempRoot() + "/NODELIST.123";
    const std::string dir = TempRoot() + "/index";
    test::WriteBytes(list, test::PlainNodelistText(f.nodes));
    ReadList(list);
    double build = 0, read = 0, flush = 0;
    long buildFaults = 0, readFaults = 0;
    bool readFirst = false;
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        readFirst = !readFirst;
        long faults = MinorFaults();
        if (readFirst) read += ReadList(list);
        readFaults += MinorFaults() - faults;
        PlainIndex idx;
        std::string error;
        bool rebuilt = false;
        faults = MinorFaults();
        const auto start = Clock::now();
        if (!EnsurePlainIndex(list, dir, &idx, &error, &rebuilt, /*deferFlush=*/true) || !rebuilt) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        build += s;
        state.SetIterationTime(s);
        buildFaults += MinorFaults() - faults;
        faults = MinorFaults();
        if (!readFirst) read += ReadList(list);
        readFaults += MinorFaults() - faults;
        const auto f0 = Clock::now();
        if (!CommitPlainIndex(&idx, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        flush += std::chrono::duration<double>(Clock::now() - f0).count();
    }
    state.counters["list_bytes"] = double(std::filesystem::file_size(list));
    state.counters["build_vs_read"] = read > 0 ? build / read : 0;
    state.counters["with_flush_vs_read"] = read > 0 ? (build + flush) / read : 0;
    // Page faults per build and per reference read.
    state.counters["build_faults"] = double(buildFaults) / double(state.iterations());
    state.counters["read_faults"] = double(readFaults) / double(state.iterations());
}
BENCHMARK(BM_PlainIndexBuild40k)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where a build's time goes: reading the list, building the index parts
// from the text in memory, writing them to a temporary file (milliseconds
// per build, averaged). The argument is the number of build threads (0: as
// the program chooses).
void BM_PlainIndexBuildSteps40k(benchmark::State& state) {
    Fixture& f = F();
    const std::string list = TempRoot() + "/NODELIST.124";
    test::WriteBytes(list, test::PlainNodelistText(f.nodes));
    const std::string text = test::ReadBytes(list);
    PlainBuildOptions options;
    options.threads = unsigned(state.range(0));
    double read = 0, parts = 0, write = 0;
    for (auto _ : state) {
        read += ReadList(list);
        const auto p0 = Clock::now();
        const PlainIndexParts built = BuildPlainIndexParts(text, list, 1, 2, options);
        const auto p1 = Clock::now();
        const std::string_view pieces[] = {built.header, built.addressIndex, built.nameIndex,
                                           built.records};
        PendingReplacement pending;
        if (!BeginReplacement(TempRoot() + "/steps.idx", pieces, &pending).ok()) {
            state.SkipWithError("cannot write");
            break;
        }
        const auto p2 = Clock::now();
        AbandonReplacement(pending);
        parts += std::chrono::duration<double>(p1 - p0).count();
        write += std::chrono::duration<double>(p2 - p1).count();
        state.SetIterationTime(std::chrono::duration<double>(p2 - p0).count());
    }
    const double n = double(state.iterations()) / 1000;
    state.counters["read_ms"] = read / n;
    state.counters["parts_ms"] = parts / n;
    state.counters["write_ms"] = write / n;
}
BENCHMARK(BM_PlainIndexBuildSteps40k)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
