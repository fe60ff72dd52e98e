#include "widgets/prompter.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <atomic>

namespace ruxo {

int Prompter::RunDialog(QDialog& dialog) { return dialog.exec(); }

QWidget* BoxParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

void Prompter::Info(const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Ruxo/32"), text, QMessageBox::Ok,
                    BoxParent());
    RunDialog(box);
}

namespace {

class BoxPrompter : public Prompter {
public:
    void Error(const QString& text) override {
        QMessageBox::critical(BoxParent(), QStringLiteral("Ruxo/32"), text);
    }
    bool AskYesNo(const QString& text) override {
        return QMessageBox::question(BoxParent(), QStringLiteral("Ruxo/32"), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void Alarm() override { QApplication::beep(); }
};

BoxPrompter g_box;
std::atomic<Prompter*> g_prompter{nullptr};

// Runs fn on the GUI thread and waits for it.
template <typename Fn>
void OnGuiThread(Fn fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace

Prompter& CurrentPrompter() {
    Prompter* p = g_prompter.load();
    return p ? *p : g_box;
}

void SetPrompter(Prompter* p) { g_prompter = p; }

void ReportError(const QString& text) {
    OnGuiThread([&] { CurrentPrompter().Error(text); });
}

bool AskYesNo(const QString& text) {
    bool yes = false;
    OnGuiThread([&] { yes = CurrentPrompter().AskYesNo(text); });
    return yes;
}

void SoundAlarm() {
    OnGuiThread([] { CurrentPrompter().Alarm(); });
}

}  // namespace ruxo
