#include "app/object_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <atomic>
#include <filesystem>

#include "access/text_sets.h"
#include "app/app_event.h"
#include "app/app_state.h"
#include "app/startup_checks.h"
#include "app/status_dialog.h"
#include "core/area_load.h"
#include "core/area_record.h"
#include "core/crashmail_cfg.h"
#include "core/dos_path.h"
#include "core/settings.h"
#include "core/squish_cfg.h"
#include "widgets/ui_strings.h"

namespace ruxo {
namespace {

std::atomic<ObjectWindow*> g_objectWindow{nullptr};

void ShowStatus(StatusDialog* s, int id) {
    if (s) QMetaObject::invokeMethod(s, "ShowStatus", Qt::BlockingQueuedConnection, Q_ARG(int, id));
}
void CloseStatus(StatusDialog* s) {
    if (s) QMetaObject::invokeMethod(s, "CloseStatus", Qt::BlockingQueuedConnection);
}

}  // namespace

ObjectWindow* TheObjectWindow() { return g_objectWindow.load(); }

void PostToObjectWindow(AppMessage message, long long value, QObject* object) {
    // A posted event cannot be refused in Qt, so the retry of the lazy-less
    // form reduces to posting while the window exists.
    if (ObjectWindow* w = g_objectWindow.load()) PostMessage(w, message, value, object);
}

void ObjectWindowThread::run() {
    ObjectWindow w(mainWindow_);
    window_ = &w;
    g_objectWindow = &w;
    Flags().objectWindowReady = true;
    exec();
    Flags().objectWindowReady = false;
    g_objectWindow = nullptr;
    window_ = nullptr;
}

void StopThreadServingCalls(QThread& thread) {
    thread.quit();
    while (!thread.wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

bool ObjectWindow::event(QEvent* e) {
    AppEvent* ae = AsAppEvent(e);
    if (!ae) return QObject::event(e);
    auto* status = qobject_cast<StatusDialog*>(ae->object.data());
    switch (ae->Message()) {
        case AppMessage::ObjectInit: InitialLoad(status); return true;
        case AppMessage::FinishStartup: FinishStartup(status); return true;
        case AppMessage::SaveSettings:
            SaveSettings();
            Flags().settingsSaved = true;
            return true;
        default: return QObject::event(e);
    }
}

void ObjectWindow::AskMainToFixSettings() {
    // One step of the main window: the settings first, and the load runs
    // again only once they are closed. Two separate posts would let the
    // rerun start inside the settings dialog's own loop.
    QMetaObject::invokeMethod(mainWindow_, "FixSettings", Qt::QueuedConnection);
}

void ObjectWindow::ReportAndAsk(StatusDialog* status, int errorString, int exitCode,
                                const QString& detail) {
    bool fix = false;
    if (status) {
        QMetaObject::invokeMethod(status, "ShowError", Qt::BlockingQueuedConnection,
                                  Q_ARG(int, errorString), Q_ARG(QString, detail));
        QMetaObject::invokeMethod(status, "Ask", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, fix), Q_ARG(int, kStrFixSettings));
    }
    CloseStatus(status);
    if (fix) {
        AskMainToFixSettings();
        return;
    }
    // The program ends; what was loaded and set so far is kept, except when
    // there was no configuration to load at all: then nothing is written.
    if (exitCode != kExitNoSquishCfg) SaveSettings();
    Flags().exitCode = exitCode;
    Flags().settingsSaved = true;
    PostMessage(mainWindow_, AppMessage::Quit);
}

void ObjectWindow::InitialLoad(StatusDialog* status) {
    ShowStatus(status, kStrLoading);
    LoadSettings();
    SetDefaultTextSet(TextSetFromName(g_settings.defaultCharset));
    const bool crashmail = g_settings.areaSource == static_cast<int>(AreaSource::Crashmail);
    const std::string cfg =
        crashmail ? g_settings.crashmailPath : g_settings.squishCfgPath.value_or(std::string());
    const bool set = !cfg.empty();
    std::error_code ec;
    const bool exists = set && std::filesystem::is_regular_file(ResolvePath(cfg), ec);
    HandshakeDecision d = DecideConfigPresence(set, exists, g_settings.firstStart);
    if (crashmail) d.errorString = CrashmailText(d.errorString);
    if (d.action == HandshakeDecision::OpenSettings) {
        g_settings.firstStart = false;
        CloseStatus(status);
        AskMainToFixSettings();
        return;
    }
    if (d.action == HandshakeDecision::ReportAndAsk) {
        // Say where the configuration was looked for.
        QString detail;
        if (set) detail = LangFormat(kStrLookedFor, QString::fromStdString(ResolvePath(cfg)));
        ReportAndAsk(status, d.errorString, d.exitCode, detail);
        return;
    }
    LoadAreaConfig([status](int id) { ShowStatus(status, id); });
    // Entries that were not read are named; the start goes on without them.
    if (!ParseContext().skipped.empty() && status) {
        QString detail;
        for (const std::string& s : ParseContext().skipped)
            detail += QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())) +
                      QLatin1Char('\n');
        QMetaObject::invokeMethod(
            status, "ShowError", Qt::BlockingQueuedConnection,
            Q_ARG(int, crashmail ? CrashmailText(kStrConfigSkipped) : int{kStrConfigSkipped}),
            Q_ARG(QString, detail.trimmed()));
    }
    d = CheckLoadedCounts(AreaCount(), static_cast<size_t>(g_settings.userNameCount), AkaCount());
    if (crashmail) d.errorString = CrashmailText(d.errorString);
    if (d.action == HandshakeDecision::ReportAndAsk) {
        ReportAndAsk(status, d.errorString, d.exitCode);
        return;
    }
    PostMessage(this, AppMessage::FinishStartup, 0, status);
}

void ObjectWindow::FinishStartup(StatusDialog* status) {
    if (!g_settings.tempPath) g_settings.tempPath = "TempFile";
    if (!g_settings.tempImpPath) g_settings.tempImpPath = "TempImp";
    if (!g_settings.tempExpPath) g_settings.tempExpPath = "TempExp";
    if (!g_settings.echotossPath) g_settings.echotossPath = "Echotoss.Log";
    if (g_settings.config1.defaultZone == 0 && AkaCount() > 0)
        g_settings.config1.defaultZone = AkaAt(0)->zone;
    // The windows side: modeless windows, the library, the area selector and
    // the first area (the main window carries these out in order).
    QMetaObject::invokeMethod(mainWindow_, "FinishStartup", Qt::BlockingQueuedConnection);
    CloseStatus(status);
}

}  // namespace ruxo
