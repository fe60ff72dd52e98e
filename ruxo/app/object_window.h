#pragma once
// The object window: an invisible receiver on a thread of its own that loads
// the settings and the areas at start-up and saves the settings, so that the
// windows never wait for the disk.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include "app/app_state.h"

namespace ruxo {

class StatusDialog;

class ObjectWindow : public QObject {
    Q_OBJECT
public:
    explicit ObjectWindow(QObject* mainWindow) : mainWindow_(mainWindow) {}
    bool event(QEvent* e) override;

private:
    void InitialLoad(StatusDialog* status);    // AppMessage::ObjectInit
    void FinishStartup(StatusDialog* status);  // AppMessage::FinishStartup
    // A failed check: show the error, ask whether to fix the settings.
    void ReportAndAsk(StatusDialog* status, int errorString, int exitCode,
                      const QString& detail = QString());
    // Opens the settings on the main window, then runs the load again.
    void AskMainToFixSettings();

    QObject* mainWindow_;
};

// The object window's thread: creates the window, sets the ready flag, runs
// its loop until stopped.
class ObjectWindowThread : public QThread {
    Q_OBJECT
public:
    explicit ObjectWindowThread(QObject* mainWindow) : mainWindow_(mainWindow) {}
    ObjectWindow* Window() const { return window_; }

protected:
    void run() override;

private:
    QObject* mainWindow_;
    ObjectWindow* window_ = nullptr;
};

// Ends a thread whose calls into this (the GUI) thread may block: asks its
// loop to quit and, while waiting, carries out what it asks of this thread,
// so a thread inside such a call always comes back and ends by itself.
void StopThreadServingCalls(QThread& thread);

// Posts to the object window: once with the lazy switch, otherwise retried
// every millisecond while the object window exists and refuses the post.
void PostToObjectWindow(AppMessage message, long long value = 0, QObject* object = nullptr);
// The object window of the run, or null.
ObjectWindow* TheObjectWindow();

}  // namespace ruxo
