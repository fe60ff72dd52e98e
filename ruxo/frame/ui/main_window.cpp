/*
 * The Qt main window. It builds the action bar and the reading pop-up from fixed id tables with
 * one shared QAction per command, and adds a separate set of shortcut actions for the current
 * accelerator table. Every trigger ends in Command, which handles window-level ids itself, runs
 * the jump dialog for 2048 to 2056 and passes the rest to the MessageForm. Closing is a handshake:
 * closeEvent posts a settings save and starts a timer, and CheckQuit exits once the save has
 * finished or an exit code is set.
 */
#include "frame/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <set>

#include "compose/ui/message_form.h"
#include "compose/ui/widget_text.h"
#include "frame/accelerators.h"
#include "frame/area_record.h"
#include "frame/settings.h"
#include "frame/startup_checks.h"
#include "frame/ui/app_event.h"
#include "frame/ui/app_state.h"
#include "frame/ui/object_window.h"
#include "frame/ui/prompter.h"
#include "frame/ui/raw_text_window.h"
#include "frame/ui/settings_dialog.h"
#include "frame/ui/status_dialog.h"
#include "frame/ui/ui_strings.h"

namespace ruxo {
namespace {

// The action bar: each entry a submenu title (string id) and its items;
// 0 is a separator, a negative id a cascade (its title id) whose items follow
// until the next 1.
struct MenuDef {
    // String id passed to LangString for the submenu title.
    int title;
    std::vector<int> items;
};

const std::vector<MenuDef>& ActionBar() {
    // In the second menu, -2038 opens a cascade titled 2038 holding 2036 and 2037. The 1 returns
    // to the top menu, and -2040 opens another cascade holding 2545 and 2546.
    static const std::vector<MenuDef> bar = {
        {24341, {2021, 2031, 2017, 3200, 0, 2022, 2023, 2029, 0, 2008, 2009, 0, 2012}},
        {24342, {2035, -2038, 2036, 2037, 1, -2040, 2545, 2546, 1, 2039, 0, 2043, 2044, 2041,
                 2019, 2941, 0, 2506, 2509, 3340, 3850, 2059}},
        {24343, {2013, 2014, 2015, 2016, 0, 3100, 3110, 0, 2018, 2020, 2010, 2011}},
        {24344, {2024, 2025, 2026, 2028, 3610, 0, 1504}},
        {24345, {2261, 2262, 2265, 2266, 0, 2263, 2264, 2507, 2508, 0, 2048}},
        {24346, {2005, 2007, 3600}},
        {24347, {2912, 2913, 2914, 2915, 2916, 2917, 2918, 2919, 2920, 2921}},
        {24348, {2496, 2703, 0, 2042, 2045}},
    };
    return bar;
}

// The pop-up menu of the reading mode (2232).
const std::vector<int>& ReadingPopup() {
    static const std::vector<int> items = {2036, 2037, 2545, 0, 2015, 0, 2024, 2025, 2026, 2028,
                                           0, 2506, 2509, 3850};
    return items;
}

// Commands carried out in this build; the others stay in the menus, disabled.
const std::set<int>& AvailableCommands() {
    // Sets each action's enabled state, and Command checks it too, so an id outside the set does
    // nothing from a menu, a shortcut or a posted event.
    static const std::set<int> ids = {
        1501, 1504, 2005, 2012, 2015, 2022, 2023, 2024, 2025, 2026, 2028, 2029, 2042, 2045,
        2048, 2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2261, 2262, 2263, 2264, 2265,
        2266, 2506, 2507, 2508, 2509, 3100, 3110, 3610, 3850};
    return ids;
}

bool IsToggle(int id) { return id == 2024 || id == 2025 || id == 2026 || id == 2028 || id == 3610; }

}  // namespace

bool MainWindow::Available(int command) { return AvailableCommands().count(command) != 0; }

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Ruxo/32"));
    setWindowTitle(QStringLiteral("Ruxo/32"));
    form_ = new MessageForm(this);
    setCentralWidget(form_);
    auto& st = form_->State();
    // The form state is loaded from the settings before the menus are built, so the toggle checks
    // start out matching the settings.
    st.showKludges = g_settings.config1.showKludges != 0;
    st.showSeenBy = g_settings.config1.showSeenBy != 0;
    st.showPath = g_settings.config1.showPath != 0;
    st.plainView = g_settings.config2.plainView != 0;
    st.reflowQuotes = g_settings.config1.reflowQuotes != 0;
    st.markReadBits = g_settings.readMarkerMask;
    // Returns an empty QString when the dialog is not accepted.
    form_->askText = [this](const QString& title) {
        QInputDialog dlg(this);
        dlg.setObjectName(QStringLiteral("2003"));
        dlg.setWindowTitle(title);
        dlg.setLabelText(title);
        if (CurrentPrompter().RunDialog(dlg) != QDialog::Accepted) return QString();
        return dlg.textValue();
    };
    BuildMenus();
    InstallAccelerators(kAccelReading);
    connect(form_, &MessageForm::menusNeedUpdate, this, &MainWindow::UpdateMenus);
    connect(form_, &MessageForm::areaChosen, this, [this](int area) {
        if (onSelectArea) onSelectArea(area);
    });
    closeTimer_.setInterval(100);
    connect(&closeTimer_, &QTimer::timeout, this, &MainWindow::CheckQuit);
    resize(760, 560);
    UpdateMenus();
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::Action(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::BuildMenus() {
    // An id that already has an action reuses it. An id in both the action bar and the pop-up,
    // such as 2036, therefore shares one enabled and checked state.
    auto makeAction = [this](int id) {
        auto it = actions_.find(id);
        if (it != actions_.end()) return it->second;
        auto* a = new QAction(LangString(id), this);
        a->setData(id);
        a->setObjectName(QString::number(id));
        a->setEnabled(Available(id));
        if (IsToggle(id)) a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, id] { Command(id); });
        actions_[id] = a;
        return a;
    };
    for (const MenuDef& m : ActionBar()) {
        QMenu* menu = menuBar()->addMenu(LangString(m.title));
        QMenu* target = menu;
        for (int id : m.items) {
            if (id == 0) {
                target->addSeparator();
            } else if (id < 0) {
                // Cascades are always added to the top menu, so they nest only one level deep.
                target = menu->addMenu(LangString(-id));
                target->setObjectName(QString::number(-id));
            } else if (id == 1) {
                target = menu;
            } else {
                target->addAction(makeAction(id));
            }
        }
    }
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("2232"));
    for (int id : ReadingPopup()) {
        if (id == 0)
            popup_->addSeparator();
        else
            popup_->addAction(makeAction(id));
    }
}

void MainWindow::InstallAccelerators(int table) {
    // The previous table's shortcut actions are removed and deleted first, so only one table's
    // shortcuts are ever active. They are kept apart from the menu actions.
    for (QAction* a : accels_) {
        removeAction(a);
        delete a;
    }
    accels_.clear();
    for (const AccelEntry& e : AccelTable(table)) {
        auto* a = new QAction(this);
        a->setShortcut(QKeySequence(QString::fromLatin1(e.key.data(), static_cast<qsizetype>(e.key.size()))));
        a->setShortcutContext(Qt::WindowShortcut);
        const int cmd = e.command;
        connect(a, &QAction::triggered, this, [this, cmd] { Command(cmd); });
        addAction(a);
        accels_.push_back(a);
    }
}

void MainWindow::UpdateMenus() {
    const bool present = form_->State().messagePresent;
    // Availability is reapplied to every action first. The message commands then also need a
    // message to be present, and 2018 is always disabled.
    for (auto& [id, a] : actions_) a->setEnabled(Available(id));
    for (int id : MessageForm::MessageCommands())
        if (QAction* a = Action(id)) a->setEnabled(present && Available(id));
    if (QAction* a = Action(2018)) a->setEnabled(false);
    const auto& st = form_->State();
    if (QAction* a = Action(2024)) a->setChecked(st.showKludges);
    if (QAction* a = Action(2025)) a->setChecked(st.showPath);
    if (QAction* a = Action(2026)) a->setChecked(st.showSeenBy);
    if (QAction* a = Action(2028)) a->setChecked(st.decodeView);
    if (QAction* a = Action(3610)) a->setChecked(st.plainView);
}

void MainWindow::Command(int command) {
    if (!Available(command)) return;
    auto& st = form_->State();
    switch (command) {
        case 1501:
            popup_->popup(QCursor::pos());
            return;
        case 1504:
            form_->View()->setFocus();
            return;
        case 2005:
            OpenSettingsDialog();
            return;
        case 2012:
            close();
            return;
        case 2022:
        case 2023: {
            const int n = static_cast<int>(AreaCount());
            if (n == 0 || !onSelectArea) return;
            // Wraps at both ends. With 5 areas, 2022 from area 4 goes to 0 and 2023 from area 0
            // goes to 4; with no area open (-1), 2022 gives 0 and 2023 gives 4.
            int a = st.currentArea + (command == 2022 ? 1 : -1);
            if (a >= n) a = 0;
            if (a < 0) a = n - 1;
            onSelectArea(a);
            return;
        }
        case 2029:
            // Reopens the current area, but only when one is open.
            if (st.currentArea >= 0 && onSelectArea) onSelectArea(st.currentArea);
            return;
        case 2042:
        case 2045:
            QMessageBox::about(this, QStringLiteral("Ruxo/32"), LangString(command));
            return;
        default:
            break;
    }
    if (command >= 2048 && command <= 2056) {
        const int count = form_->State().currentArea >= 0 ? form_->View()->ItemCount() : 0;
        (void)count;
        QInputDialog dlg(this);
        dlg.setObjectName(QStringLiteral("2057"));
        dlg.setInputMode(QInputDialog::IntInput);
        dlg.setIntRange(1, std::max(1, form_->State().messagePresent ? 1 << 30 : 1));
        // Commands 2048 to 2056 preset the dialog to 1 to 9, and the accepted number is passed on
        // zero-based.
        dlg.setIntValue(command - 2047);
        dlg.setLabelText(LangString(2057));
        if (CurrentPrompter().RunDialog(dlg) == QDialog::Accepted)
            form_->RequestShow(dlg.intValue() - 1);
        return;
    }
    form_->Execute(command);
    // The toggles are settings.
    g_settings.config1.showKludges = st.showKludges;
    g_settings.config1.showSeenBy = st.showSeenBy;
    g_settings.config1.showPath = st.showPath;
    g_settings.config2.plainView = st.plainView;
}

void MainWindow::OpenSettingsDialog() {
    SettingsDialog dlg(this);
    // The save is posted whether the dialog was accepted or cancelled.
    if (CurrentPrompter().RunDialog(dlg) == QDialog::Accepted) dlg.Store();
    PostToObjectWindow(kMsgSaveSettings);
}

bool MainWindow::event(QEvent* e) {
    const int type = static_cast<int>(e->type());
    // Posted events are dispatched by type, and a kMsgCommand carries its command id in
    // AppEvent::value.
    if (type == kMsgRunStatus) {
        RunStatusDialog();
        return true;
    }
    if (type == kMsgCommand) {
        Command(static_cast<int>(static_cast<AppEvent*>(e)->value));
        return true;
    }
    if (type == kMsgQuit) {
        CheckQuit();
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindow::RunStatusDialog() {
    StatusDialog dlg(this);
    // Wait for the object window, keeping the windows alive meanwhile.
    while (!Flags().objectWindowReady) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(1);
    }
    PostToObjectWindow(kMsgObjectInit, 0, &dlg);
    dlg.exec();
}

void MainWindow::FinishStartup() {
    if (!rawText_) rawText_ = new RawTextWindow(this);
    form_->controlLinesChanged = [this](const std::string& text) {
        if (rawText_) rawText_->SetText(ToWidgetText(text));
    };
    QComboBox* sel = form_->AreaSelector();
    sel->clear();
    // Adds one item per area in table order, so a selector index equals an area index, which
    // AreaOpened relies on.
    for (size_t i = 0; i < AreaCount(); ++i) sel->addItem(ToWidgetText(AreaAt(i)->tag));
    if (onFinishStartup) onFinishStartup();
}

void MainWindow::ShowFromWorker(int area, int position, const QString& pattern) {
    // Results are dropped while editing or when they belong to an area other than the current one.
    if (Flags().editing || area != form_->State().currentArea) return;
    form_->ShowMessage(position);
    if (!pattern.isEmpty()) form_->SelectFirstMatch(pattern);
}

void MainWindow::AreaOpened(int area, bool ok) {
    QComboBox* sel = form_->AreaSelector();
    if (area >= 0 && area < sel->count()) sel->setCurrentIndex(area);
    form_->State().currentArea = area;
    form_->ClearWindow();
    if (!rawText_) return;
    // Each open clears and hides the raw text. It is shown again only for a successfully opened
    // area flagged bad or dupe, and only when the matching setting is on.
    rawText_->hide();
    rawText_->SetText({});
    const AreaRecord* rec = ok ? AreaAt(static_cast<size_t>(area)) : nullptr;
    if (rec && (((rec->flags & KIND_BAD) && g_settings.config1.rawInBad) ||
                ((rec->flags & KIND_DUPE) && g_settings.config1.rawInDupe)))
        rawText_->show();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // The close itself is ignored: both saved flags are cleared, a save is posted and the timer
    // polls CheckQuit. Without an object window no save can answer, so the flag is set at once.
    e->ignore();
    Flags().settingsSaved = false;
    g_settings.settingsSaved = false;
    PostToObjectWindow(kMsgSaveSettings);
    if (!TheObjectWindow()) Flags().settingsSaved = true;
    closeTimer_.start();
}

void MainWindow::CheckQuit() {
    const bool exitSet = Flags().exitCode != 0;
    // A set exit code skips the wait for the save.
    if (!exitSet && !Flags().settingsSaved) return;  // the save is still running
    closeTimer_.stop();
    switch (DecideQuit(exitSet, Flags().editing, Flags().composed, Flags().settingsSaved)) {
        case QuitAction::Leave:
            if (rawText_) rawText_->hide();
            QCoreApplication::exit(0);
            return;
        case QuitAction::AskKeepEdit:
            // If the user declines, the timer is already stopped, so the window stays open until
            // the next close.
            if (AskYesNo(LangString(1010))) QCoreApplication::exit(0);
            return;
        case QuitAction::Continue:
            return;
    }
}

}  // namespace ruxo
