#pragma once
// Shared by the whole-program tests: a prompter that answers the first-start
// settings dialog, a wait that keeps the event loop running, an operation
// dialog run to its end, and the widget that has the keyboard focus.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/main_window.h"
#include "core/settings.h"
#include "testing/notebook_pages.h"
#include "widgets/operation_dialog.h"
#include "widgets/prompter.h"

namespace ruxo::test {

class SetupPrompter : public Prompter {
public:
    std::string cfgPath, echotoss;
    std::vector<QString> errors, questions;
    void Error(const QString& t) override { errors.push_back(t); }
    bool AskYesNo(const QString& t) override {
        questions.push_back(t);
        return false;
    }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        if (auto* s = SettingsFirstPage(d)) {
            s->PathField()->setText(QString::fromStdString(cfgPath));
            s->AddName(QStringLiteral("Point User"));
            g_settings.echotossPath = echotoss;
            g_settings.config1.addRe = 1;
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

inline bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

#ifdef RUXO_BIN_DIR  // the tests' build directory
// Options that start the program in `dir` (ending in '/') with the library
// and the language file of this build.
inline AppOptions BuildAppOptions(const std::string& dir) {
    AppOptions o;
    o.startDir = dir;
    o.libraryDir = RUXO_BIN_DIR "/";
    o.languageDir = RUXO_BIN_DIR "/";
    return o;
}

// A point's setup in `dir`: Squish.Cfg with the address 2:240/5832.1 and one
// echo area FIDO.TEST (Squish base "fidotest") holding one message from
// Alice Example to All, "Question", MSGID 2:240/1 00000001. False when the
// base cannot be written.
inline bool WriteQuestionSetup(const std::string& dir) {
    const std::string base = dir + "/fidotest";
    if (!FenrixBound() && !BindFenrix(RUXO_BIN_DIR "/").ok()) return false;
    InitFenrix(2);
    AreaHandle* area = OpenArea(base.c_str(), AREA_CREATE, TYPE_SQUISH | TYPE_ECHO);
    bool ok = area != nullptr;
    if (ok) {
        MessageHeader h{};
        std::strcpy(h.from, "Alice Example");
        std::strcpy(h.to, "All");
        std::strcpy(h.subject, "Question");
        h.origin = {2, 240, 1, 0};
        const char* text = "Does anyone know?\r";
        const char* ctrl = "\x01MSGID: 2:240/1 00000001";
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        ok = msg != nullptr && MsgWrite(msg, 0, &h, text, 18, 18,
                                        static_cast<int32_t>(std::strlen(ctrl) + 1), ctrl) == 0;
        if (msg != nullptr) MsgClose(msg);
        AreaClose(area);
    }
    CloseFenrix();
    std::ofstream(dir + "/squish.cfg")
        << "Address 2:240/5832.1\nEchoArea FIDO.TEST " << base << " -$\n";
    return ok;
}
#endif

// Calls `ready` once the main window shows its first message. Without that
// within `ms` the window is closed and *timedOut set.
inline void OnFirstMessage(MainWindow& w, bool* timedOut, int ms, std::function<void()> ready) {
    QTimer::singleShot(ms, &w, [&w, timedOut] {
        *timedOut = true;
        w.close();
    });
    auto* poll = new QTimer(&w);
    poll->setInterval(10);
    poll->start();
    QObject::connect(poll, &QTimer::timeout, &w, [&w, poll, ready = std::move(ready)] {
        if (!w.Form()->State().messagePresent) return;
        poll->stop();
        ready();
    });
}

// Runs a copy, move, delete or export dialog as a user who accepts what it
// shows (or watches it work) and waits until it closes.
inline int RunOperationDialog(OperationDialog& op) {
    op.show();
    if (!op.Working()) op.OkButton()->click();
    WaitFor([&op] { return !op.isVisible(); }, 60000);
    return op.result();
}

// Keys go to the widget that has the focus, as from the keyboard.
inline QWidget* Focus(MainWindow& w) {
    QWidget* f = QApplication::focusWidget();
    return f != nullptr ? f : &w;
}

}  // namespace ruxo::test
