#include "app/app.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <memory>

#include "access/access_ui.h"
#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "app/app_event.h"
#include "app/app_state.h"
#include "app/list_windows.h"
#include "app/main_window.h"
#include "app/object_window.h"
#include "app/startup_checks.h"
#include "compose/ui/browse_source.h"
#include "compose/ui/message_form.h"
#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/echotoss.h"
#include "core/job_queue_worker.h"
#include "core/language.h"
#include "core/settings.h"
#include "core/startup_options.h"
#include "lists/message_list_logic.h"
#include "lists/ui/message_list_models.h"
#include "widgets/gui_area_counts.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace ruxo {
namespace {

// What the area access layer needs from the windows.
class WindowAccessUi : public AccessUi {
public:
    bool AskRetryOpen(const std::string& tag, int code) override {
        QString text = LangFormat(1119, QString::fromStdString(tag)) +
                       QString::fromStdString(OpenFailureSuffix(code));
        return AskYesNo(text);
    }
    void ShowUnableToUpdateMessage() override {
        ReportError(QString::fromLatin1(kUnableToUpdateMessage));
    }
    void NoteAlarm() override { SoundAlarm(); }
    // The recount of an area (leaving it, a scan) reaches its row in the area
    // list. Called from the worker too, so the row is updated on the GUI
    // thread; the list is looked up there, as it may be gone by then.
    void AreaCountsChanged(std::size_t area) override {
        std::shared_ptr<std::atomic<AreaListWindow*>> list = areaList;
        QMetaObject::invokeMethod(
            qApp,
            [list, area] {
                if (AreaListWindow* w = list->load()) w->AreaUpdate(static_cast<int>(area));
            },
            Qt::QueuedConnection);
    }
    void AreaOpened(std::size_t) override {}

    // The area list of the run; null before it exists and after it closed.
    std::shared_ptr<std::atomic<AreaListWindow*>> areaList =
        std::make_shared<std::atomic<AreaListWindow*>>(nullptr);
};

}  // namespace

QString DamagedSettingsText(const std::string& reason) {
    return QStringLiteral(
               "Unable to read the settings: %1\n\n"
               "Ruxo/32 goes on with the default settings. The file is kept "
               "unchanged for inspection; nothing is saved to it in this session.")
        .arg(QString::fromStdString(reason));
}

namespace {

void ResetRunState() {
    Flags().objectWindowReady = false;
    Flags().settingsSaved = false;
    Flags().editing = false;
    Flags().composed = false;
    Flags().exitCode = 0;
    ClearAreaTable();
    ClearAkaTable();
}

// The message loop's keyboard filter: while an external tool runs, every
// key is dropped.
class KeyFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        const auto t = e->type();
        if (Flags().toolBusy &&
            (t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::ShortcutOverride))
            return true;
        return QObject::eventFilter(watched, e);
    }
};

}  // namespace

int RunRuxo(int argc, const char* const* argv, const AppOptions& options) {
    ResetRunState();
    const StartupOptions sw = ParseSwitches(argc, argv);
    Flags().lazyPost = sw.lazyPostMsg;
    const std::string startDir = options.startDir.empty() ? StartDirectory() : options.startDir;

    std::string err;
    // RUXO.INI and SQUISH.INI live in the start directory.
    SetAreaCacheDirectory(startDir);
    ResetSettings(&g_settings);
    g_settings.readMarkerMask = MarkReadBits(sw);
    g_settings.swapCursorDisplay = sw.swapXY;
    g_settings.positionsInUserProfile = sw.os2Ini;
    g_settings.lazyPostMessage = sw.lazyPostMsg;
    // A damaged profile leaves the defaults in use and is not written to, so
    // that the user can still look into it; the user is told so.
    if (!OpenSettings(startDir, &err)) ReportError(DamagedSettingsText(err));

    const std::string libDir = options.libraryDir.empty() ? ProgramDirectory() : options.libraryDir;
    if (BindFenrix(libDir) != 0) {
        ReportError(QString::fromLatin1(kFenrixLoadFailedText));
        CloseSettings();
        return kExitMissingModule;
    }

    // The language file lives beside the program unless told otherwise.
    {
        const std::string langDir =
            options.languageDir.empty() ? ProgramDirectory() : options.languageDir;
        LanguageLoad lang = LoadLanguage(langDir);
        if (lang.exit_code != 0) {
            ReportError(QString::fromStdString(lang.message));
            UnbindFenrix();
            CloseSettings();
            return lang.exit_code;
        }
        SetProgramLanguage(lang.resources);
    }

    // The toolbar library is optional and not part of this build: the program
    // runs without it and says nothing.

    WindowAccessUi accessUi;
    AccessUi* previousUi = SetAccessUi(&accessUi);
    // Area counters counted on other threads are written on this one.
    AreaCountsSink previousCounts = SetAreaCountsSink(GuiAreaCountsSink());
    BrowseSource source;
    MainWindow window;
    window.Form()->SetSource(&source);
    window.Form()->State().markReadBits = g_settings.readMarkerMask;

    ObjectWindowThread objectThread(&window);
    objectThread.start();
    // The object window is up within moments; the status dialog waits for it
    // too, so this wait only keeps that one short.
    WaitBounded([] { return Flags().objectWindowReady.load(); }, 5000);

    // What the worker's handlers reach. Held by the handlers themselves, so a
    // worker that outlives the bounded stop at shutdown never touches a
    // destroyed window or record.
    struct WorkerLink {
        QPointer<MainWindow> window;
        std::weak_ptr<Worker> worker;
        std::atomic<bool> closing{false};
    };
    auto link = std::make_shared<WorkerLink>();
    link->window = &window;

    WorkerHandlers handlers;
    handlers.show_message = [link](const Job& job) {
        MainWindow* w = link->window.data();
        if (link->closing || w == nullptr) return;
        QMetaObject::invokeMethod(w, "ShowFromWorker", Qt::BlockingQueuedConnection,
                                  Q_ARG(int, job.second), Q_ARG(int, job.third),
                                  Q_ARG(QString, QString::fromStdString(job.pattern)));
    };
    handlers.open_area = [link](const Job& job) {
        const int area = job.first;
        if (link->closing || AreaAt(static_cast<std::size_t>(area)) == nullptr) return;
        if (g_browse.IsOpen()) StoreLastRead();
        FlushEchotossLog();
        const bool ok = OpenAreaForBrowsing(static_cast<std::size_t>(area)) == 1;
        MainWindow* w = link->window.data();
        if (link->closing || w == nullptr) return;
        QMetaObject::invokeMethod(w, "AreaOpened", Qt::BlockingQueuedConnection, Q_ARG(int, area),
                                  Q_ARG(bool, ok));
        std::shared_ptr<Worker> worker = link->worker.lock();
        if (!ok || !worker) return;
        int position = static_cast<int>(g_browse.Position());
        if (job.third == 1) {  // go to the message with this unique id
            std::uint32_t n = g_browse.WithArea([&](AreaHandle* area, long) {
                return UidToNum(area, static_cast<std::uint32_t>(job.second), UID_EXACT);
            });
            int p = (n != 0 && n != static_cast<std::uint32_t>(-1)) ? g_browse.PositionOf(n) : -1;
            if (p >= 0) position = p;
        }
        QueueShowMessage(*worker->queue, {}, area, area, position);
    };
    handlers.area_list_at_end = [link](const Job&) {
        // The area list takes over (command 2021 of the main window).
        if (MainWindow* w = link->window.data(); w && !link->closing)
            PostMessage(w, kMsgCommand, 2021);
    };
    InstallListJobHandlers(handlers);
    std::shared_ptr<Worker> worker = StartWorker(handlers);
    link->worker = worker;

    // The area list and the message list beside the message window.
    std::unique_ptr<ListWindowSet> lists = CreateListWindows(window, worker);
    ListWindowSet* listSet = lists.get();
    accessUi.areaList->store(listSet->areas.get());
    auto activate = [](QWidget* w) {
        w->show();
        w->raise();
        w->activateWindow();
    };
    window.RegisterCommand(2021, [listSet, activate] { activate(listSet->areas.get()); });
    window.RegisterCommand(2031, [listSet, activate] { activate(listSet->messages.get()); });
    window.RegisterCommand(2008, [listSet, &window] {
        if (window.Form()->State().messagePresent)
            listSet->SetBookmarkAt(window.Form()->State().position);
    });
    window.RegisterCommand(2009, [listSet] { listSet->GoToBookmark(); });
    window.RegisterCommand(1504, [listSet, &window, activate] {
        if (listSet->messages->isVisible())
            activate(listSet->messages.get());
        else if (listSet->areas->isVisible())
            activate(listSet->areas.get());
        else
            window.Form()->View()->setFocus();
    });
    window.onAreaOpened = [listSet](int area, bool ok) {
        listSet->AreaOpened(area, ok);
        // The plain list puts its cursor on the message due; that row is not
        // marked by the user, so a new area starts without marks.
        if (QItemSelectionModel* sel = listSet->messages->PlainView()->selectionModel())
            sel->clearSelection();
    };
    // Minimising the main window hides the list windows; restoring brings
    // back those that were visible.
    window.RegisterListWindow(listSet->areas.get(), &g_settings.config2.areaListVisible);
    window.RegisterListWindow(listSet->messages.get(), &g_settings.config2.msgListVisible);
    window.onClosing = [listSet, &window] {
        // Closed while minimised: the lists are hidden only for the time
        // being, so the visibility remembered on minimising is what counts.
        const std::uint32_t areasVisible = g_settings.config2.areaListVisible;
        const std::uint32_t messagesVisible = g_settings.config2.msgListVisible;
        listSet->SavePositions();
        if (window.isMinimized()) {
            g_settings.config2.areaListVisible = areasVisible;
            g_settings.config2.msgListVisible = messagesVisible;
        }
        listSet->areas->hide();
        listSet->messages->hide();
    };

    MessageForm* form = window.Form();
    // Marks of the plain message list: the counter ends in " *" for a marked
    // message, and Space (2470) marks or unmarks the shown one there.
    MessageListWindow* msgList = listSet->messages.get();
    form->isMarked = [msgList](int position) {
        if (msgList->CurrentView() != kViewPlain) return false;
        QItemSelectionModel* sel = msgList->PlainView()->selectionModel();
        return sel && sel->isRowSelected(position, QModelIndex());
    };
    window.RegisterCommand(2470, [msgList, form] {
        if (Flags().editing || !form->State().messagePresent) return;
        if (msgList->CurrentView() != kViewPlain) return;
        QAbstractItemModel* model = msgList->PlainView()->model();
        QItemSelectionModel* sel = msgList->PlainView()->selectionModel();
        const int p = form->State().position;
        if (!model || !sel || p < 0 || p >= model->rowCount()) return;
        sel->select(model->index(p, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        form->UpdateCounter();
    });
    // The message list follows the shown message: in the plain list its row
    // goes to the top; a read state changed in the base is read again there
    // (plain list) or marked in the tree. The area list redraws the area.
    form->shown = [msgList, listSet, form](int position) {
        const int area = form->State().currentArea;
        if (msgList->Area() == area && msgList->CurrentView() == kViewPlain) {
            QAbstractItemModel* model = msgList->PlainView()->model();
            if (model && position >= 0 && position < model->rowCount())
                msgList->PlainView()->scrollTo(model->index(position, 0),
                                               QAbstractItemView::PositionAtTop);
        }
        if (listSet->areas) listSet->areas->AreaUpdate(area);
    };
    form->readStateChanged = [msgList, form](int position, bool unread) {
        if (msgList->Area() != form->State().currentArea) return;
        if (msgList->CurrentView() == kViewPlain) {
            if (auto* model = qobject_cast<PlainListModel*>(msgList->PlainView()->model()))
                model->Refresh();
        } else {
            BrowseSource s;
            if (std::uint32_t n = s.NumberAt(position)) msgList->TreeMarkRead(n, unread);
        }
    };
    if (QItemSelectionModel* sel = msgList->PlainView()->selectionModel())
        QObject::connect(sel, &QItemSelectionModel::selectionChanged, form,
                         [form] { form->UpdateCounter(); });
    form->queueShow = [&worker, form](int area, int position, const QString& pattern) {
        if (AreaRecord* rec = AreaAt(static_cast<std::size_t>(area))) {
            BrowseSource s;
            rec->last_read = static_cast<std::int32_t>(s.NumberAt(position));
        }
        if (worker)
            QueueShowMessage(*worker->queue, pattern.toStdString(), area, form->State().currentArea,
                             position);
    };
    form->areaListAtEnd = [&worker, form]() {
        if (worker) QueueAreaListAtEnd(*worker->queue, form->State().currentArea);
    };
    form->openAreaAt = [&worker](int area, std::uint32_t uid) {
        if (worker) QueueOpenArea(*worker->queue, area, uid);
    };
    window.onSelectArea = [&worker](int area) {
        if (worker) QueueSelectArea(*worker->queue, area, 0);
    };
    window.onFinishStartup = [&worker, listSet]() {
        InitFenrix(g_settings.config1.defaultZone);
        listSet->Fill(g_settings.config1.scanAtStart != 0);
        listSet->ShowAsSaved();
        if (worker && AreaCount() > 0) QueueSelectArea(*worker->queue, 0, 0);
    };

    KeyFilter keyFilter;
    qApp->installEventFilter(&keyFilter);
    window.show();
    PostMessage(&window, kMsgRunStatus);
    if (options.onWindow) options.onWindow(window);
    QApplication::exec();

    qApp->removeEventFilter(&keyFilter);
    accessUi.areaList->store(nullptr);
    // Shutdown: every wait is bounded, so a thread that does not answer
    // cannot keep the program from ending.
    window.hide();
    StopThreadServingCalls(objectThread);
    link->closing = true;
    const bool workerEnded = !worker || StopWorker(*worker);
    // A worker that did not answer may still be inside the library, which is
    // not safe for concurrent use: then the area and the library are left to
    // the end of the process.
    if (workerEnded) {
        if (g_browse.IsOpen()) StoreLastRead();
        CloseBrowsingArea();
        CloseFenrix();
    }
    SetAccessUi(previousUi);
    SetAreaCountsSink(std::move(previousCounts));
    ApplyQueuedAreaCounts();
    int code = Flags().exitCode;
    if (code == 0) code = FinalExitCode(0, static_cast<int>(FlushEchotossLog()));
    CloseSettings();
    return code;
}

}  // namespace ruxo
