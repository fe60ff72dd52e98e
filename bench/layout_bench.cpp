// Laying out a large message for the read view (classifying its lines,
// wrapping them to the view's width with quote reflow, and indexing the
// visible lines), against one memchr pass over the same bytes. The counter
// "x_memchr" is the mean layout time as a multiple of the mean of that pass
// over one contiguous buffer, timed in the same rounds (goal for the 1 MB,
// 20,000-line message: within 10). "x_line_walk" compares with one memchr
// per line over the line list itself (the least any pass over the
// message's lines costs); "walk_x_memchr" is that walk beside the memchr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "compose/text_layout.h"

namespace {

using namespace ruxo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessageBytes = 1 << 20;
constexpr std::size_t kMessageLines = 20000;
constexpr int kCharWidth = 7;
constexpr int kViewWidth = 80 * kCharWidth + 3;

// A deterministic pseudo-random source, so that every run lays out the same text.
struct Rng {
    std::uint32_t state = 12345;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    std::size_t Range(std::size_t lo, std::size_t hi) { return lo + Next() % (hi - lo + 1); }
};

std::string Sentence(Rng& rng, std::size_t length) {
    static const char* const kWords[] = {"the",    "message", "editor",   "reads",
                                         "Squish", "bases",   "and",      "*bold*",
                                         "point",  "node",    "echomail", "/usr/local",
                                         "reply",  "quote",   "of",       "http://example.org/x/",
                                         "2*3*4",  "with",    "text"};
    std::string s;
    while (s.size() < length) {
        if (!s.empty()) s += ' ';
        s += kWords[rng.Next() % std::size(kWords)];
    }
    s.resize(length);
    return s;
}

// About 1 MB in 20,000 lines: kludges at the top, then plain text, quoted
// paragraphs of several depths and some long lines that must wrap, then
// tear line, origin, SEEN-BY and PATH lines.
std::vector<std::string> MakeMessageLines() {
    Rng rng;
    std::vector<std::string> lines;
    lines.push_back("\x01MSGID: 2:240/1.2 1234abcd\n");
    lines.push_back("\x01REPLY: 2:240/5 0badf00d\n");
    lines.push_back("\x01PID: Ruxo/32 2.6\n");
    lines.push_back(
        "\x01"
        "CHRS: IBMPC 2\n");
    const std::size_t body = kMessageLines - 8;
    const std::size_t average = kMessageBytes / kMessageLines;
    std::size_t bytes = 0;
    while (lines.size() < 4 + body) {
        const std::size_t left = 4 + body - lines.size();
        const std::size_t kind = rng.Next() % 100;
        std::size_t length = kind < 8 ? rng.Range(120, 300) : rng.Range(20, 76);
        // Steer the total towards 1 MB.
        const std::size_t target = kMessageBytes - 200 - bytes;
        if (left > 0 && target / left < average - 4) length = std::min(length, target / left);
        std::string line;
        if (kind >= 60 && kind < 75) {
            line = "MK> ";
        } else if (kind >= 75 && kind < 85) {
            line = "MK>> ";
        } else if (kind >= 85 && kind < 88) {
            line = " PB> ";
        } else if (kind == 99) {
            line = "\t";
        }
        line += Sentence(rng, length > line.size() ? length - line.size() : 1);
        line += '\n';
        bytes += line.size();
        lines.push_back(std::move(line));
    }
    lines.push_back("--- Ruxo/32 2.6\n");
    lines.push_back(" * Origin: A point somewhere (2:240/1.2)\n");
    lines.push_back("SEEN-BY: 240/1 5 100 200 300 400 500 600 700 800 900 1000 1100 1200\n");
    lines.push_back("\x01PATH: 240/5 1\n");
    return lines;
}

void Build(OpenMessage& m, const std::vector<std::string>& lines) {
    m.ClearLines();
    for (const auto& text : lines) AppendLine(m, text);
}

void BM_MemchrPass(benchmark::State& state) {
    std::string bytes;
    for (const auto& l : MakeMessageLines()) bytes += l;
    for (auto _ : state) {
        const void* hit = std::memchr(bytes.data(), '\0', bytes.size());
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemchrPass);

// Lays out a message as each show does; args: reflow quotes on or off.
// Every round also times, right before the layout and with the same
// statistic (the mean over the rounds), one memchr pass over the message's
// bytes in one contiguous buffer and the walk over its lines.
void RunLayout(benchmark::State& state, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& l : lines) bytes += l;
    WidthTable widths{};
    widths.fill(kCharWidth);
    DisplayLayout layout;
    layout.reflow = state.range(0) != 0;
    layout.classify = true;
    OpenMessage message;
    double total = 0, memchr_total = 0, walk_total = 0;
    std::size_t visible = 0;
    for (auto _ : state) {
        Build(message, lines);  // the reader's work, not timed
        auto t0 = Clock::now();
        const void* hit = std::memchr(bytes.data(), '\0', bytes.size());
        benchmark::DoNotOptimize(hit);
        memchr_total += std::chrono::duration<double>(Clock::now() - t0).count();
        // The floor of any work on the line list: one memchr over each
        // line's text where it lies, visiting every line once.
        t0 = Clock::now();
        std::size_t found = 0;
        for (const TextLine* l = message.first_line; l != nullptr; l = l->next) {
            found += std::memchr(l->text.data(), '\0', l->text.size()) != nullptr;
        }
        benchmark::DoNotOptimize(found);
        walk_total += std::chrono::duration<double>(Clock::now() - t0).count();
        Build(message, lines);  // fresh lines again, as a show gets them
        t0 = Clock::now();
        const std::vector<TextLine*> index = LayOutForDisplay(message, widths, kViewWidth, layout);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        visible = index.size();
        benchmark::DoNotOptimize(index.data());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["lines_in"] = static_cast<double>(lines.size());
    state.counters["visible_lines"] = static_cast<double>(visible);
    state.counters["x_memchr"] = total / memchr_total;
    state.counters["x_line_walk"] = total / walk_total;
    state.counters["walk_x_memchr"] = walk_total / memchr_total;
}

void BM_LayoutMessage(benchmark::State& state) {
    static const std::vector<std::string> lines = MakeMessageLines();
    RunLayout(state, lines);
}
BENCHMARK(BM_LayoutMessage)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The worst case for wrapping: the whole megabyte as one quoted paragraph
// of short lines, rejoined and re-split with reflow on.
void BM_LayoutOneQuotedParagraph(benchmark::State& state) {
    static const std::vector<std::string> lines = [] {
        Rng rng;
        std::vector<std::string> v;
        // A first line too long for the view starts the rejoining.
        v.push_back("MK> " + Sentence(rng, 200) + "\n");
        std::size_t bytes = v.back().size();
        while (bytes < kMessageBytes) {
            std::string line = "MK> " + Sentence(rng, 46) + "\n";
            bytes += line.size();
            v.push_back(std::move(line));
        }
        return v;
    }();
    RunLayout(state, lines);
}
BENCHMARK(BM_LayoutOneQuotedParagraph)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A megabyte without a single line end (a message whose line ends were lost):
// wrapping must stay linear in its length.
void BM_LayoutOneHugeLine(benchmark::State& state) {
    static const std::vector<std::string> lines = [] {
        Rng rng;
        return std::vector<std::string>{Sentence(rng, kMessageBytes)};
    }();
    RunLayout(state, lines);
}
BENCHMARK(BM_LayoutOneHugeLine)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
