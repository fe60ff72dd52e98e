#pragma once
// Shared by the whole-program tests: a prompter that answers the first-start
// settings dialog, a wait that keeps the event loop running, an operation
// dialog run to its end, and the widget that has the keyboard focus.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "testing/notebook_pages.h"
#include "core/settings.h"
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
