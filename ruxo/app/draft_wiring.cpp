#include "app/draft_wiring.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <memory>

#include "app/main_window.h"
#include "compose/draft.h"
#include "compose/ui/message_form.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace ruxo {
namespace {

// SIGTERM (the machine shuts down) and SIGHUP (the session ends) first let
// the message window keep its draft, then end the program as they always
// did. A second signal before that ends it at once.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signalPending = 0;
struct sigaction g_oldTerm {
}, g_oldHup{};

void OnEndSignal(int sig) {
    if (g_signalPending) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    g_signalPending = 1;
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

void KeepDraftOnEndSignals(MessageForm* form) {
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signalPending = 0;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, form);
    QObject::connect(notifier, &QSocketNotifier::activated, form, [form] {
        char c = 0;
        if (::read(g_signalPipe[0], &c, 1) != 1) return;
        form->KeepDraftNow();
        ::signal(c, SIG_DFL);
        ::raise(c);
    });
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, &g_oldTerm);
    sigaction(SIGHUP, &sa, &g_oldHup);
    // Without the window the signals act as before.
    QObject::connect(form, &QObject::destroyed, [] {
        sigaction(SIGTERM, &g_oldTerm, nullptr);
        sigaction(SIGHUP, &g_oldHup, nullptr);
    });
}

}  // namespace

void WireDrafts(MainWindow& window) {
    const std::string path = DraftPath();
    if (path.empty()) return;
    window.Form()->SetDraftPath(path);
    KeepDraftOnEndSignals(window.Form());
    auto asked = std::make_shared<bool>(false);
    window.onAreaOpened = [rest = window.onAreaOpened, &window, path, asked](int area, bool ok) {
        if (rest) rest(area, ok);
        if (*asked || !ok) return;
        *asked = true;
        // Asked once the area's first message is on its way, so that the
        // window is up behind the question.
        QTimer::singleShot(0, &window, [&window, path] {
            DraftKeeper kept(path);
            std::optional<Draft> draft = kept.Load();
            if (!draft) return;
            MessageForm* form = window.Form();
            if (form->Editing().editing) return;
            if (!ProcessContext().Prompt().AskYesNo(
                    LangString(kStrContinueDraft,
                               "A message you were writing was kept when Ruxo/32 last ended. "
                               "Continue writing it?"))) {
                kept.Remove();
                return;
            }
            form->ResumeDraft(*draft);
        });
    };
}

}  // namespace ruxo
