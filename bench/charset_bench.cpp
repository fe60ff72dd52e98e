// Loading and laying out a 1 MB Cyrillic message written in UTF-8 against the
// same for a 1 MB message in CP866: decoding line ends, building and
// classifying the lines, wrapping them to the view and turning every shown
// line into Unicode as the read view does. The counter "x_cp866" of the
// UTF-8 run is its time as a multiple of the CP866 run's; the goal is to
// stay within 2.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <string>
#include <vector>

#include "access/message_load.h"
#include "access/text_sets.h"
#include "compose/text_layout.h"

namespace {

using namespace ruxo;

constexpr std::size_t kMessageBytes = 1 << 20;
constexpr int kCharWidth = 7;
constexpr int kViewWidth = 80 * kCharWidth + 3;

struct Rng {
    std::uint32_t state = 12345;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Russian text in UTF-8, `bytes` long, in lines of 40 to 110 characters,
// some of them quoted.
std::string Utf8Text(std::size_t bytes) {
    static const char* const kWords[] = {"Привет",  "всем",   "сообщение", "редактор", "читает",
                                         "базы",    "Squish", "и",         "пишет",    "ответы",
                                         "цитаты",  "эхо",    "почта",     "узел",     "поинт",
                                         "сегодня", "вчера",  "ещё",       "этих",     "булок"};
    Rng rng;
    // Kludge lines as the loader puts them before the text.
    std::string text =
        "\x01MSGID: 2:5020/1 1234abcd\n\x01"
        "CHRS: UTF-8 4\n";
    while (text.size() < bytes) {
        std::string line = (rng.Next() % 5 == 0) ? " ИП> " : "";
        const std::size_t chars = 40 + rng.Next() % 70;
        std::size_t n = 0;
        while (n < chars) {
            const char* w = kWords[rng.Next() % std::size(kWords)];
            line += w;
            line += ' ';
            n += std::string_view(w).size() / 2 + 1;
        }
        text += line + "\r";
    }
    return text;
}

std::string ToCp866(const std::string& utf8) {
    iconv_t cd = iconv_open("CP866", "UTF-8");
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    char* op = out.data();
    std::size_t il = utf8.size(), ol = out.size();
    iconv(cd, &in, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// Cut to `bytes` at a line end.
std::string CutAtLine(std::string text, std::size_t bytes) {
    std::size_t end = text.rfind('\r', bytes);
    text.resize(end + 1);
    return text;
}

const std::string& Message(bool utf8) {
    static const std::string u = CutAtLine(Utf8Text(kMessageBytes + 4096), kMessageBytes);
    static const std::string c = [] {
        std::string s = ToCp866(Utf8Text(2 * kMessageBytes + 8192));
        const std::string kludge = "CHRS: UTF-8 4";
        s.replace(s.find(kludge), kludge.size(), "CHRS: CP866 2");
        return CutAtLine(s, kMessageBytes);
    }();
    return utf8 ? u : c;
}

WidthTable Widths(TextSet set) {
    WidthTable t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<std::size_t>(b)] =
            (IsSingleByteSet(set) || b < 0x80 || b >= 0xC0) ? kCharWidth : 0;
    return t;
}

double g_cp866_seconds = 0;

void LoadAndLayOut(benchmark::State& state, bool utf8) {
    const std::string& stored = Message(utf8);
    std::size_t shown = 0;
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string text = stored;
        const TextSet set = TextSetOfKludgeLines(text);  // stops at the first text line
        DecodeText(text, kDecodeOff, !SoftCrIsBreak(set));
        OpenMessage m;
        BuildLines(m, text, LoadRules{});
        DisplayLayout layout;
        std::vector<TextLine*> lines = LayOutForDisplay(m, Widths(set), kViewWidth, layout);
        for (const TextLine* l : lines) shown += TextToUnicode(set, l->text).size();
        benchmark::DoNotOptimize(shown);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(stored.size()) * runs);
    const double per_run = seconds / static_cast<double>(runs);
    if (!utf8)
        g_cp866_seconds = per_run;
    else if (g_cp866_seconds > 0)
        state.counters["x_cp866"] = per_run / g_cp866_seconds;
}

void BM_Cp866(benchmark::State& state) { LoadAndLayOut(state, false); }
void BM_Utf8(benchmark::State& state) { LoadAndLayOut(state, true); }

BENCHMARK(BM_Cp866)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
