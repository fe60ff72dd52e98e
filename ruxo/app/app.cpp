#include "app/app.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "access/access_ui.h"
#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "app/app_event.h"
#include "app/app_state.h"
#include "app/docked_layout.h"
#include "app/draft_wiring.h"
#include "app/external_tools.h"
#include "app/list_windows.h"
#include "app/main_window.h"
#include "app/nodelist_wiring.h"
#include "app/object_window.h"
#include "app/operations.h"
#include "app/program_files.h"
#include "app/query_wiring.h"
#include "app/reminder_wiring.h"
#include "app/rexx_wiring.h"
#include "app/startup_checks.h"
#include "app/tool_settings.h"
#include "app/toolbar_link.h"
#include "compose/msgid_serial.h"
#include "compose/ui/browse_source.h"
#include "compose/ui/message_form.h"
#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "core/echotoss.h"
#include "core/install_layout.h"
#include "core/job_queue_worker.h"
#include "core/language.h"
#include "core/settings.h"
#include "core/startup_options.h"
#include "lists/area_list_logic.h"
#include "lists/area_side_ops.h"
#include "lists/message_list_logic.h"
#include "lists/ui/area_list_model.h"
#include "lists/ui/message_list_models.h"
#include "nodelist/ui/file_request_dialog.h"
#include "widgets/app_context.h"
#include "widgets/gui_area_counts.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace ruxo {
namespace {

constexpr int kStrUnableToOpenArea = 1119;
// Bounds of the waits of start-up and shutdown, in milliseconds.
constexpr int kObjectWindowStartMs = 5000;

// What the area access layer needs from the windows.
class WindowAccessUi : public AccessUi {
public:
    bool AskRetryOpen(const std::string& tag, int code) override {
        // The box asks Yes or No: it ends with the question.
        QString text = LangFormat(kStrUnableToOpenArea, QString::fromStdString(tag)) +
                       QString::fromStdString(OpenFailureSuffix(code)) + QStringLiteral("\n\n") +
                       LangString(kStrRetryOpen, "Try to open it again?");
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

// The settings of the run: defaults, the switches, then RUXO.INI of the
// start directory (where SQUISH.INI, the area cache, lives too).
void OpenRunSettings(const StartupOptions& sw, const std::string& startDir) {
    SetAreaCacheDirectory(startDir);
    SetMsgidSerialDirectory(startDir);
    ResetSettings(&g_settings);
    g_settings.readMarkerMask = MarkReadBits(sw);
    g_settings.swapCursorDisplay = sw.swapXY;
    g_settings.positionsInUserProfile = sw.os2Ini;
    g_settings.lazyPostMessage = sw.lazyPostMsg;
    // A damaged profile leaves the defaults in use and is not written to, so
    // that the user can still look into it; the user is told so.
    if (const Status opened = OpenSettings(startDir); !opened)
        ReportError(DamagedSettingsText(opened.message()));
}

// Binds the message-base library and loads the language file (beside the
// program or where it is installed, unless told otherwise). 0 when the
// program can go on; else the exit code, the user told why and nothing left
// bound.
int LoadModules(const AppOptions& options) {
    const ModulePlaces places = FindModules(options);
    // Each box names the places the file was looked for (the language file,
    // whose texts would say so, is not there yet).
    auto lookedFor = [](const std::string& where) {
        return QStringLiteral("\n\nLooked for: ") + QString::fromStdString(where);
    };
    if (!BindFenrix(places.libraryDir)) {
        ReportError(QString::fromLatin1(kFenrixLoadFailedText) + lookedFor(places.librarySearched));
        return kExitMissingModule;
    }
    LanguageLoad lang = LoadLanguage(places.languageDir);
    if (!lang) {
        ReportError(QString::fromStdString(lang.status().message()) +
                    lookedFor(places.languageSearched));
        UnbindFenrix();
        return kExitBadModule;
    }
    SetProgramLanguage(lang.value());
    return 0;
}

// What the worker's handlers reach. Held by the handlers themselves, so a
// worker that outlives the bounded stop at shutdown never touches a
// destroyed window or record.
struct WorkerLink {
    AppContext context;  // a copy: the handlers may outlive the run's
    QPointer<MainWindow> window;
    std::weak_ptr<Worker> worker;
    std::atomic<bool> closing{false};
    // Told when a message asked for by its unique id is not in its area.
    std::atomic<ReminderWindow*> reminders{nullptr};
};

// The area list takes its order again (on the GUI thread); configuration
// order needs no sorting.
void ResortAreaList(const std::shared_ptr<std::atomic<AreaListWindow*>>& areaList) {
    QMetaObject::invokeMethod(
        qApp,
        [areaList] {
            AreaListWindow* w = areaList->load();
            if (w && w->SortOrder() != kSortByConfig) w->Command(w->SortOrder());
        },
        Qt::QueuedConnection);
}

// The worker's handlers: they show messages and open areas through the main
// window (on the GUI thread, waiting for it) and hand over to the area list,
// which is sorted again once an area is open and before it takes over.
WorkerHandlers MakeWorkerHandlers(const std::shared_ptr<WorkerLink>& link,
                                  const std::shared_ptr<std::atomic<AreaListWindow*>>& areaList) {
    WorkerHandlers handlers;
    handlers.show_message = [link](const ShowMessageJob& job) {
        MainWindow* w = link->window.data();
        if (link->closing || w == nullptr) return;
        QMetaObject::invokeMethod(w, "ShowFromWorker", Qt::BlockingQueuedConnection,
                                  Q_ARG(int, job.area), Q_ARG(int, job.position),
                                  Q_ARG(QString, QString::fromStdString(job.pattern)));
    };
    handlers.open_area = [link, areaList](const OpenAreaJob& job) {
        const int area = job.area;
        if (link->closing || link->context.Area(static_cast<std::size_t>(area)) == nullptr) return;
        const int previous = static_cast<int>(g_browse.OpenAreaIndex());
        if (g_browse.IsOpen()) StoreLastRead();
        FlushEchotossLog();
        const bool ok = OpenAreaForBrowsing(static_cast<std::size_t>(area));
        MainWindow* w = link->window.data();
        if (link->closing || w == nullptr) return;
        QMetaObject::invokeMethod(w, "AreaOpened", Qt::BlockingQueuedConnection, Q_ARG(int, area),
                                  Q_ARG(bool, ok));
        std::shared_ptr<Worker> worker = link->worker.lock();
        if (!worker) return;
        if (!ok) {
            // The user gave up on the area: reading goes on in the area that
            // was open before, not on one that cannot be read.
            if (previous >= 0 && previous != area) QueueSelectArea(*worker->queue, previous, 0);
            return;
        }
        ResortAreaList(areaList);
        if (!job.byUniqueId && job.hit != 0) {
            // Opened for a query hit: the hit is shown instead of the last read.
            QueueShowHit(*worker->queue, job.hit - 1, area);
            return;
        }
        int position = static_cast<int>(g_browse.Position());
        if (job.byUniqueId) {
            std::uint32_t n = g_browse.WithArea([&](AreaHandle* handle, long) {
                return UidToNum(handle, job.uniqueId, UID_EXACT);
            });
            int p = (n != 0 && n != static_cast<std::uint32_t>(-1)) ? g_browse.PositionOf(n) : -1;
            if (p >= 0) position = p;
            if (p < 0)
                QMetaObject::invokeMethod(
                    w,
                    [link] {
                        if (ReminderWindow* r = link->reminders.load()) r->MessageNotFound(0);
                    },
                    Qt::QueuedConnection);
        }
        QueueShowMessage(*worker->queue, {}, area, area, position);
    };
    handlers.refresh_area = [](const RefreshAreaJob& job) {
        if (g_browse.AreaIndex() == job.area) ReopenBrowsingHandle();
    };
    handlers.area_list_at_end = [link, areaList](const AreaListAtEndJob&) {
        // The area list, in its order again, takes over.
        if (MainWindow* w = link->window.data(); w && !link->closing) {
            ResortAreaList(areaList);
            PostMessage(w, AppMessage::Command, CommandId(Cmd::AreaList));
        }
    };
    InstallListJobHandlers(handlers);
    return handlers;
}

// The list windows on the main window: the commands they carry out, the
// area opened, minimising and closing.
void WireListWindows(MainWindow& window, ListWindowSet* listSet) {
    Settings& settings = window.Context().Config();
    window.RegisterCommand(Cmd::AreaList, [listSet] { ActivateListWindow(listSet->areas.get()); });
    window.RegisterCommand(Cmd::MessageList,
                           [listSet] { ActivateListWindow(listSet->messages.get()); });
    window.RegisterCommand(Cmd::SetBookmark, [listSet, &window] {
        if (window.Form()->State().messagePresent)
            listSet->SetBookmarkAt(window.Form()->State().position);
    });
    window.RegisterCommand(Cmd::GoToBookmark, [listSet] { listSet->GoToBookmark(); });
    // "+" and "-" step through the areas in the order the area list shows.
    for (Cmd command : {Cmd::NextArea, Cmd::PreviousArea}) {
        window.RegisterCommand(command, [listSet, &window, command] {
            if (Flags().editing || !window.onSelectArea) return;
            const std::vector<int> shown = listSet->areas->ShownAreas();
            if (shown.empty()) return;
            const int n = static_cast<int>(shown.size());
            const bool next = command == Cmd::NextArea;
            const auto at =
                std::find(shown.begin(), shown.end(), window.Form()->State().currentArea);
            int i = at == shown.end() ? (next ? -1 : n) : static_cast<int>(at - shown.begin());
            i = (i + (next ? 1 : -1) + n) % n;
            window.onSelectArea(shown[static_cast<std::size_t>(i)]);
        });
    }
    window.onAreaEdited = [listSet](int area) { listSet->areas->AreaUpdate(area); };
    // After the Settings notebook the area list takes its columns again; after
    // either the message list marks names and watch words anew.
    window.onNotebookClosed = [listSet](bool settings) {
        if (settings) listSet->areas->RebuildColumns();
        if (PlainListModel* m = listSet->messages->PlainModel()) m->Refresh();
    };
    window.onAreaOpened = [listSet](int area, bool ok) {
        listSet->AreaOpened(area, ok);
        // The plain list puts its cursor on the message due; that row is not
        // marked by the user, so a new area starts without marks.
        if (QItemSelectionModel* sel = listSet->messages->PlainView()->selectionModel())
            sel->clearSelection();
    };
    // Minimising the main window hides the list windows; restoring brings
    // back those that were visible.
    window.RegisterListWindow(listSet->areas.get(), &settings.config2.areaListVisible);
    window.RegisterListWindow(listSet->messages.get(), &settings.config2.msgListVisible);
    window.onClosing = [listSet, &window, &settings] {
        // Closed while minimised: the lists are hidden only for the time
        // being, so the visibility remembered on minimising is what counts.
        const std::uint32_t areasVisible = settings.config2.areaListVisible;
        const std::uint32_t messagesVisible = settings.config2.msgListVisible;
        listSet->SavePositions();
        if (window.isMinimized()) {
            settings.config2.areaListVisible = areasVisible;
            settings.config2.msgListVisible = messagesVisible;
        }
        listSet->areas->hide();
        listSet->messages->hide();
    };
}

// The message form and the message list follow each other: marks of the
// plain list, the shown message's row, read states.
void WireFormToMessageList(MainWindow& window, ListWindowSet* listSet) {
    MessageForm* form = window.Form();
    // Marks of the plain message list: the counter ends in " *" for a marked
    // message, and Space (MarkToggle) marks or unmarks the shown one there.
    MessageListWindow* msgList = listSet->messages.get();
    form->isMarked = [msgList](int position) {
        if (msgList->CurrentView() != kViewPlain) return false;
        QItemSelectionModel* sel = msgList->PlainView()->selectionModel();
        return sel && sel->isRowSelected(position, QModelIndex());
    };
    // File request to the sender of the shown message.
    window.RegisterCommand(Cmd::FileRequest, [form, &window] {
        if (!Flags().editing && form->State().messagePresent)
            ShowFileRequest(&window, form->Current());
    });
    window.RegisterCommand(Cmd::MarkToggle, [msgList, form] {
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
}

// What the main window and its form ask of the worker: show a message, open
// an area, hand over at the end; and the rest of start-up once the object
// window has loaded the areas. `worker` is read at each request.
void WireWorkerRequests(MainWindow& window, ListWindowSet* listSet,
                        const std::shared_ptr<Worker>& worker) {
    MessageForm* form = window.Form();
    AppContext& context = window.Context();
    form->queueShow = [&worker, form, &context](int area, int position, const QString& pattern) {
        if (AreaRecord* rec = context.Area(static_cast<std::size_t>(area))) {
            BrowseSource s;
            rec->last_read = static_cast<std::int32_t>(s.NumberAt(position));
        }
        if (worker)
            QueueShowMessage(*worker->queue, pattern.toStdString(), area, form->State().currentArea,
                             position);
    };
    // After a save the lists follow: the message list reads the browsing
    // list again when the message went into the current area (its position
    // moves back when the base dropped old messages), the area list redraws.
    form->saved = [listSet, form](const SaveOutcome& out) {
        if (!out.intoCurrent) return;
        const int area = form->State().currentArea;
        if (out.dropped) form->State().position = static_cast<int>(g_browse.Position());
        listSet->AreaOpened(area, true);
        if (listSet->areas) listSet->areas->AreaUpdate(area);
    };
    form->areaListAtEnd = [&worker, form, listSet, &context]() {
        if (!worker) return;
        const int current = form->State().currentArea;
        // With the setting on, reading goes on in the next area with unread
        // mail in the area list's order; without one the area list comes.
        if (context.Config().nextUnreadArea && listSet != nullptr && listSet->areas) {
            const int next = NextAreaWithUnread(
                listSet->areas->Model()->AreaOrder(), current,
                [](int area) { return CountedUnread(static_cast<std::size_t>(area)); });
            if (next >= 0) {
                QueueSelectArea(*worker->queue, next, 0);
                return;
            }
        }
        QueueAreaListAtEnd(*worker->queue, current);
    };
    form->openAreaAt = [&worker](int area, std::uint32_t uid) {
        if (worker) QueueOpenArea(*worker->queue, area, uid);
    };
    window.onSelectArea = [&worker](int area) {
        if (worker) QueueSelectArea(*worker->queue, area, 0);
    };
    window.onFinishStartup = [&worker, listSet, &context]() {
        // The library takes the zone of the main address as its default;
        // the watch words follow the area load.
        InitFenrix(context.AkaCount() > 0
                       ? context.Aka(0)->zone
                       : static_cast<std::uint16_t>(context.Config().config1.defaultZone));
        LoadWatchWords();
        listSet->Fill(context.Config().config1.scanAtStart != 0);
        listSet->ShowAsSaved();
        if (worker && context.AreaCount() > 0) QueueSelectArea(*worker->queue, 0, 0);
    };
}

// External tools and control: area tools from the area list, message tools
// from the Tools menu, their pages from Extras; the control socket starts
// when start-up has finished (after the rest of it) and stops first at the end.
void WireExternalTools(MainWindow& window, ListWindowSet* listSet, const std::string& startDir,
                       ExternalControl& external,
                       const std::shared_ptr<std::atomic<AreaListWindow*>>& areaList) {
    listSet->areas->onAreaTool = [listSet, &window](int tool, const std::vector<int>& targets,
                                                    bool rows) {
        RunAreaToolCommand(listSet->areas.get(), window.Context(), tool, targets, rows);
    };
    SetToolStartDirectory(startDir);
    auto* messageTools = new MessageTools(&window);
    window.RegisterCommand(Cmd::Extras, [&window] { window.OpenNotebook(false); });
    window.onNotebookClosed = [rest = window.onNotebookClosed, messageTools](bool settings) {
        if (rest) rest(settings);
        if (!settings) messageTools->UpdateMenu();
    };
    // The tools are known once the object window has loaded the settings.
    window.onFinishStartup = [rest = window.onFinishStartup, &external, startDir, areaList,
                              messageTools] {
        if (rest) rest();
        messageTools->UpdateMenu();
        if (!external.Running()) external.Start(startDir, areaList);
    };
}

// The docked layout follows its setting: at start-up before the lists are
// shown, and whenever the Settings notebook closes; the panes' places are
// kept with the window positions.
void WireDockedLayout(MainWindow& window, DockedLayout& docks) {
    const Settings& settings = window.Context().Config();
    window.onFinishStartup = [rest = window.onFinishStartup, &docks, &settings] {
        docks.SetDocked(settings.dockedLayout);
        docks.RestoreState();
        if (rest) rest();
    };
    window.onNotebookClosed = [rest = window.onNotebookClosed, &docks, &settings](bool isSettings) {
        if (rest) rest(isSettings);
        if (isSettings) docks.Choose(settings.dockedLayout);
    };
    window.onClosing = [rest = window.onClosing, &docks] {
        docks.SaveState();
        if (rest) rest();
    };
}

// Shows the main window, starts the status dialog of start-up and runs the
// message loop until the program ends.
void RunMessageLoop(MainWindow& window, const AppOptions& options) {
    KeyFilter keyFilter;
    qApp->installEventFilter(&keyFilter);
    window.show();
    PostMessage(&window, AppMessage::RunStatus);
    if (options.onWindow) options.onWindow(window);
    QApplication::exec();
    qApp->removeEventFilter(&keyFilter);
}

// Ends the threads and closes the library. The object window's thread is
// served until it ends (it may be inside a call to this thread); the
// worker's wait is bounded, so a worker that does not answer cannot keep the
// program from ending.
void StopThreads(MainWindow& window, ObjectWindowThread& objectThread, WorkerLink& link,
                 const std::shared_ptr<Worker>& worker) {
    window.hide();
    StopThreadServingCalls(objectThread);
    link.closing = true;
    const bool workerEnded = !worker || StopWorker(*worker);
    // A worker that did not answer may still be inside the library, which is
    // not safe for concurrent use: then the area and the library are left to
    // the end of the process.
    if (workerEnded) {
        if (g_browse.IsOpen()) StoreLastRead();
        CloseBrowsingArea();
        CloseFenrix();
    }
}

// The exit code: one set during the run, else the echotoss bits of the
// areas written (the log is flushed now).
int ExitCodeOfRun() {
    int code = Flags().exitCode;
    if (code == 0) code = FinalExitCode(0, static_cast<int>(FlushEchotossLog()));
    // The tosser is not told of these areas; say so where a script sees it.
    if (const Status logged = LastEchotossFlush(); !logged.ok())
        std::fprintf(stderr, "ruxo: %s\n", logged.message().c_str());
    return code;
}

}  // namespace

int RunRuxo(int argc, const char* const* argv, const AppOptions& options) {
    ResetRunState();
    const StartupOptions sw = ParseSwitches(argc, argv);
    Flags().lazyPost = sw.lazyPostMsg;
    const std::string startDir = options.startDir.empty() ? StartDirectory() : options.startDir;
    OpenRunSettings(sw, startDir);
    if (const int code = LoadModules(options); code != 0) {
        // A start that fails writes nothing.
        CloseSettingsUnchanged();
        return code;
    }

    WindowAccessUi accessUi;
    AccessUi* previousUi = SetAccessUi(&accessUi);
    // Area counters counted on other threads are written on this one.
    AreaCountsSink previousCounts = SetAreaCountsSink(GuiAreaCountsSink());
    // What the windows and jobs of the run work with: the program's settings
    // and tables, and the prompter in use.
    AppContext context{&g_settings, nullptr};
    BrowseSource source;
    MainWindow window(context);
    window.Form()->SetSource(&source);
    window.Form()->State().markReadBits = context.Config().readMarkerMask;

    ObjectWindowThread objectThread(&window);
    objectThread.start();
    // The object window is up within moments; the status dialog waits for it
    // too, so this wait only keeps that one short.
    WaitBounded([] { return Flags().objectWindowReady.load(); }, kObjectWindowStartMs);

    auto link = std::make_shared<WorkerLink>();
    link->context = context;
    link->window = &window;
    // The query window's search, whose hits the worker shows.
    auto querySearch = std::make_shared<QuerySearch>();
    WorkerHandlers handlers = MakeWorkerHandlers(link, accessUi.areaList);
    InstallQueryJobHandlers(handlers, querySearch, [link]() -> std::shared_ptr<JobQueue> {
        std::shared_ptr<Worker> w = link->worker.lock();
        return w ? w->queue : nullptr;
    });
    std::shared_ptr<Worker> worker = StartWorker(std::move(handlers));
    link->worker = worker;

    // The area list and the message list beside the message window.
    std::unique_ptr<ListWindowSet> lists = CreateListWindows(window, worker);
    accessUi.areaList->store(lists->areas.get());
    WireListWindows(window, lists.get());
    WireFormToMessageList(window, lists.get());
    WireWorkerRequests(window, lists.get(), worker);
    ExternalControl external;
    WireExternalTools(window, lists.get(), startDir, external, accessUi.areaList);
    InstallOperations(window, *lists, [worker](int area) {
        if (worker) QueueRefreshArea(*worker->queue, area);
    });
    std::unique_ptr<QueryWindow> query = CreateQueryWindow(window, *lists, worker, querySearch);
    WireRexx(window);
    // The reminder window, created hidden; it loads its list once the areas are.
    std::unique_ptr<ReminderWindow> reminders =
        CreateReminderWindow(window, *lists, worker, query.get());
    link->reminders.store(reminders.get());
    // The button bar, when its library is there; it uses the menus' actions.
    LoadToolbar(window,
                options.libraryDir.empty()
                    ? LocateDirectory(ProgramDirectory(), InstallPart::Library, kTbrLibraryName)
                    : options.libraryDir,
                startDir);
    WireNodelistLookups(*window.Form());
    DockedLayout docks(window, *lists);
    WireDockedLayout(window, docks);
    WireDrafts(window);

    RunMessageLoop(window, options);

    link->reminders.store(nullptr);
    StopReminders(*reminders);
    reminders.reset();

    external.Stop();
    accessUi.areaList->store(nullptr);
    StopThreads(window, objectThread, *link, worker);
    SetAccessUi(previousUi);
    SetAreaCountsSink(std::move(previousCounts));
    ApplyQueuedAreaCounts();
    const int code = ExitCodeOfRun();
    // Without a Squish.Cfg the user chose to stop: nothing was set up, and
    // the next start there is a first start again.
    if (code == kExitNoSquishCfg)
        CloseSettingsUnchanged();
    else
        CloseSettings();
    return code;
}

}  // namespace ruxo
