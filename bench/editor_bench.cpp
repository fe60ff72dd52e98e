// Typing one character in the middle of a long message while writing it:
// the message window in editing mode takes the character as the keyboard
// gives it (typed phrases, remapping, ROT13), updates the byte count and
// the cursor position, and the editor lays out and paints what is shown.
// Reference: the same keystroke, in the same window, in a message of 10 KB.
// The counter "x_10KB" is the 1 MB time as a multiple of the 10 KB time;
// the goal is at most 2 (editing work does not grow with the length).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextCursor>
#include <chrono>
#include <string>

#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/settings.h"

namespace {

using namespace ruxo;
using Clock = std::chrono::steady_clock;

// Quoted and plain lines of about 70 characters up to `bytes`.
QString MakeText(std::size_t bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes + 80));
    int n = 0;
    while (static_cast<std::size_t>(text.size()) < bytes) {
        if (n % 5 == 0)
            text +=
                QStringLiteral(" MM> a quoted line of the original message, number %1\n").arg(n);
        else
            text += QStringLiteral("A line of the answer with some words in it, line %1.\n").arg(n);
        ++n;
    }
    return text;
}

struct EditingWindow {
    MessageForm form;
    explicit EditingWindow(std::size_t bytes) {
        form.State().currentArea = 0;
        form.resize(800, 600);
        form.show();
        form.StartComposing(ComposeMode::NewMessage);
        form.Editor()->setPlainText(MakeText(bytes));
        QTextCursor c = form.Editor()->textCursor();
        c.setPosition(form.Editor()->document()->characterCount() / 2);
        form.Editor()->setTextCursor(c);
        form.Editor()->centerCursor();
        QApplication::processEvents();
        Keystroke();  // the first paint of the view
    }
    // One character typed and removed again, each followed by the layout
    // and paint of what is shown.
    void Keystroke() {
        form.Editor()->TypeCharacter(QStringLiteral("x"));
        form.Editor()->viewport()->repaint();
        form.Editor()->textCursor().deletePreviousChar();
        form.Editor()->viewport()->repaint();
    }
};

void BM_TypeInTheMiddle(benchmark::State& state) {
    ClearAreaTable();
    AreaRecord a{};
    CopyField(a.tag, sizeof a.tag, "NETMAIL");
    a.type = 0x02;
    a.flags = KIND_NET;
    AppendArea(a);
    EditingWindow large(1 << 20), small(10 * 1024);
    double tLarge = 0, tSmall = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        large.Keystroke();
        auto t1 = Clock::now();
        small.Keystroke();
        auto t2 = Clock::now();
        tLarge += std::chrono::duration<double>(t1 - t0).count();
        tSmall += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["x_10KB"] = tSmall > 0 ? tLarge / tSmall : 0;
    state.counters["us_1MB"] = tLarge * 1e6 / static_cast<double>(state.iterations());
    state.counters["us_10KB"] = tSmall * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TypeInTheMiddle)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ruxo::ResetSettings(&ruxo::g_settings);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
