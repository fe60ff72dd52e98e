#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <functional>
#include <set>

#include "app/about_dialog.h"
#include "app/app_event.h"
#include "app/app_state.h"
#include "app/object_window.h"
#include "app/raw_text_window.h"
#include "app/settings_dialog.h"
#include "app/startup_checks.h"
#include "app/status_dialog.h"
#include "compose/ui/address_book_window.h"
#include "compose/ui/message_form.h"
#include "compose/ui/template_window.h"
#include "core/accelerators.h"
#include "core/area_record.h"
#include "core/language.h"
#include "core/settings.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {
namespace {

// Commands carried out in this build; the others stay in the menus, disabled.
const std::set<int>& AvailableCommands() {
    static const std::set<int> ids = {
        1501, 1504, 2005, 2012, 2015, 2022, 2023, 2024, 2025, 2026, 2028, 2029, 2042, 2045, 2048,
        2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2261, 2262, 2263, 2264, 2265, 2266, 2506,
        2507, 2508, 2509, 3100, 3110, 3610, 3850,
        // writing mail
        1502, 2007, 2010, 2011, 2013, 2014, 2016, 2018, 2020, 2035, 2036, 2037, 2039, 2060, 2061,
        2062, 2063, 2064, 2065, 2066, 2067, 2068, 2069, 2280, 2281, 2545, 2546, 2940};
    return ids;
}

bool IsToggle(int id) { return id == 2024 || id == 2025 || id == 2026 || id == 2028 || id == 3610; }

// The view toggles (kludges, PATH, SEEN-BY, ROT13) leave their menu open, so
// that several can be switched in one go.
bool KeepsMenuOpen(int id) { return id >= 2024 && id <= 2028; }

// Carries out a kept-open toggle itself instead of letting the menu close.
class KeepMenuOpenFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu) return false;
        QAction* a = nullptr;
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton) return false;
            a = menu->actionAt(me->position().toPoint());
        } else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
            a = menu->activeAction();
        } else {
            return false;
        }
        if (!a || !a->isEnabled() || a->menu() || !KeepsMenuOpen(a->data().toInt())) return false;
        a->trigger();
        return true;
    }
};

}  // namespace

bool MainWindow::Available(int command) const {
    if (command == 2496 || command == 2703) return help_ != nullptr;
    return AvailableCommands().count(command) != 0 || registered_.count(command) != 0;
}

void MainWindow::RegisterCommand(int command, std::function<void()> handler) {
    registered_[command] = std::move(handler);
    UpdateMenus();
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Ruxo/32"));
    setWindowTitle(QStringLiteral("Ruxo/32"));
    form_ = new MessageForm(this);
    setCentralWidget(form_);
    auto& st = form_->State();
    st.showKludges = g_settings.config1.showKludges != 0;
    st.showSeenBy = g_settings.config1.showSeenBy != 0;
    st.showPath = g_settings.config1.showPath != 0;
    st.plainView = g_settings.config2.plainView != 0;
    st.reflowQuotes = g_settings.config1.reflowQuotes != 0;
    st.markReadBits = g_settings.readMarkerMask;
    form_->askText = [this](const QString& title) {
        QInputDialog dlg(this);
        dlg.setObjectName(QStringLiteral("2003"));
        dlg.setWindowTitle(title);
        dlg.setLabelText(title);
        if (CurrentPrompter().RunDialog(dlg) != QDialog::Accepted) return QString();
        return dlg.textValue();
    };
    // One help instance; without its pages the program runs without help.
    help_ = new HelpWindow(HelpDirectory(), this);
    if (!help_->Ready()) {
        delete help_;
        help_ = nullptr;
    }
    SetHelpHandler([](void* self, int panel) { static_cast<MainWindow*>(self)->ShowHelp(panel); },
                   this);
    BuildMenus();
    InstallAccelerators(kAccelReading);
    // F1: help on the message window.
    auto* f1 = new QAction(this);
    f1->setShortcut(QKeySequence(Qt::Key_F1));
    f1->setShortcutContext(Qt::WindowShortcut);
    connect(f1, &QAction::triggered, this, [this] { ShowHelp(kHelpPanelMainWindow); });
    addAction(f1);
    connect(form_, &MessageForm::menusNeedUpdate, this, &MainWindow::UpdateMenus);
    connect(form_, &MessageForm::editingChanged, this, &MainWindow::EditingChanged);
    connect(form_, &MessageForm::composedChanged, this,
            [](bool composed) { Flags().composed = composed; });
    connect(form_, &MessageForm::editorContextMenu, this, [this] { Command(1501); });
    form_->askOpenFile = [this](const QString& title, const QString& preset) {
        return QFileDialog::getOpenFileName(this, title, preset);
    };
    form_->askAttachFiles = [this](const QString& title, const QString& preset) {
        return QFileDialog::getOpenFileNames(this, title, preset).join(QLatin1Char(' '));
    };
    form_->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_->View(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint&) { Command(1501); });
    connect(form_, &MessageForm::areaChosen, this, [this](int area) {
        if (onSelectArea) onSelectArea(area);
    });
    closeTimer_.setInterval(100);
    connect(&closeTimer_, &QTimer::timeout, this, &MainWindow::CheckQuit);
    resize(760, 560);
    // Foreign settings place the window at the screen centre at 500 x 300.
    if (g_settings.version == SettingsVersion::Foreign || !RestoreWindowPlace(*this, "Main")) {
        if (g_settings.version == SettingsVersion::Foreign) resize(500, 300);
    }
    // The first time only, the logo for the system's logo time (0: none,
    // -1: until closed); it does not hold up the start.
    static bool logoShown = false;
    if (!logoShown) {
        logoShown = true;
        const int ms = LogoDisplayTime();
        if (ms != 0) {
            auto* about = new AboutDialog(this, ms);
            about->setAttribute(Qt::WA_DeleteOnClose);
            QTimer::singleShot(0, about, &QWidget::show);
        }
    }
    ReadColours& c = form_->View()->Delegate()->colours;
    c.quote = g_settings.colors.rgb[kColorQuote];
    c.kludge = g_settings.colors.rgb[kColorKludge];
    c.seenBy = g_settings.colors.rgb[kColorSeenBy];
    c.path = g_settings.colors.rgb[kColorPath];
    c.text = g_settings.colors.rgb[kColorText];
    UpdateMenus();
}

MainWindow::~MainWindow() { SetHelpHandler(nullptr, nullptr); }

void MainWindow::ShowHelp(int panel) {
    if (!help_) return;
    if (HelpPageForPanel(panel).isEmpty()) panel = kHelpPanelIndex;
    // A modal dialog blocks every other window: help asked for from inside
    // it opens in a window of the dialog's own, which goes with the dialog.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        auto* own = modal->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
        if (!own) {
            own = new HelpWindow(HelpDirectory(), modal);
            own->setAttribute(Qt::WA_DeleteOnClose);
        }
        if (own->ShowPanel(panel)) return;
        own->close();
    } else if (help_->ShowPanel(panel)) {
        return;
    }
    // The help cannot go on: it is removed, everything else keeps running.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ruxo/32 Help Manager"),
                    QStringLiteral("Help terminated due to error"), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("helpError"));
    help_->hide();
    help_->deleteLater();
    help_ = nullptr;
    UpdateMenus();
    CurrentPrompter().RunDialog(box);
}

QAction* MainWindow::Action(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::BuildMenus() {
    // Menus come from the language file: the action bar 2434 and the pop-up
    // menu of the reading mode 2232.
    auto makeAction = [this](const MenuEntry& e) {
        const int id = e.id;
        QAction*& a = actions_[id];
        if (a) return a;
        a = new QAction(QString::fromStdString(e.text), this);
        a->setData(id);
        a->setObjectName(QString::number(id));
        a->setEnabled(Available(id));
        if (IsToggle(id)) a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, id] { Command(id); });
        return a;
    };
    auto* keepOpen = new KeepMenuOpenFilter(this);
    std::function<void(QMenu*, const std::vector<MenuEntry>&)> fill =
        [&](QMenu* menu, const std::vector<MenuEntry>& entries) {
            for (const MenuEntry& e : entries) {
                switch (e.kind) {
                    case MenuEntry::Kind::Separator: menu->addSeparator(); break;
                    case MenuEntry::Kind::Item:
                        menu->addAction(makeAction(e));
                        if (KeepsMenuOpen(e.id)) menu->installEventFilter(keepOpen);
                        break;
                    case MenuEntry::Kind::Popup: {
                        QMenu* sub = menu->addMenu(QString::fromStdString(e.text));
                        if (e.id != 0) sub->setObjectName(QString::number(e.id));
                        fill(sub, e.children);
                        // The reply and forward cascades: their first item is
                        // the default one.
                        if ((e.id == 2038 || e.id == 2040) && !sub->actions().isEmpty())
                            sub->setDefaultAction(sub->actions().front());
                        break;
                    }
                }
            }
        };
    std::shared_ptr<const LanguageResources> lang = ProgramLanguage();
    if (const std::vector<MenuEntry>* bar = lang ? LanguageMenu(*lang, 2434) : nullptr) {
        for (const MenuEntry& e : *bar) {
            if (e.kind != MenuEntry::Kind::Popup) continue;
            QMenu* m = menuBar()->addMenu(QString::fromStdString(e.text));
            fill(m, e.children);
        }
    }
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("2232"));
    if (const std::vector<MenuEntry>* pop = lang ? LanguageMenu(*lang, 2232) : nullptr)
        fill(popup_, *pop);
    popupEdit_ = new QMenu(this);
    popupEdit_->setObjectName(QStringLiteral("2233"));
    if (const std::vector<MenuEntry>* pop = lang ? LanguageMenu(*lang, 2233) : nullptr)
        fill(popupEdit_, *pop);
}

void MainWindow::InstallAccelerators(int table) {
    for (QAction* a : accels_) {
        removeAction(a);
        delete a;
    }
    accels_.clear();
    for (const AccelEntry& e : AccelTable(table)) {
        auto* a = new QAction(this);
        a->setShortcut(
            QKeySequence(QString::fromLatin1(e.key.data(), static_cast<qsizetype>(e.key.size()))));
        a->setShortcutContext(Qt::WindowShortcut);
        const int cmd = e.command;
        connect(a, &QAction::triggered, this, [this, cmd] { Command(cmd); });
        addAction(a);
        accels_.push_back(a);
    }
}

void MainWindow::EditingChanged(bool editing) {
    Flags().editing = editing;
    if (!editing) Flags().composed = false;
    InstallAccelerators(editing ? kAccelEditing : kAccelReading);
    // The list windows wait while a message is written.
    for (ListWindowEntry& e : listWindows_)
        if (e.window) e.window->setEnabled(!editing);
    UpdateMenus();
}

void MainWindow::ShowExtrasWindows() {
    if (!templates_) {
        templates_ = new TemplateWindow(this);
        templates_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    if (!addressBook_) addressBook_ = new AddressBookWindow(this);
    templates_->show();
    templates_->raise();
    addressBook_->show();
    addressBook_->raise();
    addressBook_->activateWindow();
}

void MainWindow::UpdateMenus() {
    const bool present = form_->State().messagePresent;
    for (auto& [id, a] : actions_) a->setEnabled(Available(id));
    for (int id : MessageForm::MessageCommands())
        if (QAction* a = Action(id)) a->setEnabled(present && Available(id));
    if (QAction* a = Action(2018)) a->setEnabled(false);
    if (form_->Editing().editing) {
        for (int id : MessageForm::EditingOnlyCommands())
            if (QAction* a = Action(id)) a->setEnabled(Available(id));
        for (int id : MessageForm::ReadingOnlyCommands())
            if (QAction* a = Action(id)) a->setEnabled(false);
    } else {
        for (int id : MessageForm::EditingOnlyCommands())
            if (QAction* a = Action(id)) a->setEnabled(false);
    }
    const auto& st = form_->State();
    if (QAction* a = Action(2024)) a->setChecked(st.showKludges);
    if (QAction* a = Action(2025)) a->setChecked(st.showPath);
    if (QAction* a = Action(2026)) a->setChecked(st.showSeenBy);
    if (QAction* a = Action(2028)) a->setChecked(st.decodeView);
    if (QAction* a = Action(3610)) a->setChecked(st.plainView);
}

void MainWindow::Command(int command) {
    if (!Available(command)) return;
    if (auto it = registered_.find(command); it != registered_.end()) {
        if (it->second) it->second();
        return;
    }
    auto& st = form_->State();
    switch (command) {
        case 1501: (form_->Editing().editing ? popupEdit_ : popup_)->popup(QCursor::pos()); return;
        case 2007: ShowExtrasWindows(); return;
        case 1504: form_->View()->setFocus(); return;
        case 2005: OpenSettingsDialog(); return;
        case 2012: close(); return;
        case 2022:
        case 2023: {
            const int n = static_cast<int>(AreaCount());
            if (n == 0 || !onSelectArea) return;
            int a = st.currentArea + (command == 2022 ? 1 : -1);
            if (a >= n) a = 0;
            if (a < 0) a = n - 1;
            onSelectArea(a);
            return;
        }
        case 2029:
            if (st.currentArea >= 0 && onSelectArea) onSelectArea(st.currentArea);
            return;
        case 2042: {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Ruxo/32"), LangString(2042),
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("2282"));
            CurrentPrompter().RunDialog(box);
            return;
        }
        case 2496: ShowHelp(kHelpPanelReadingKeys); return;
        case 2703: ShowHelp(kHelpPanelIndex); return;
        case 2045: {
            AboutDialog about(this);
            CurrentPrompter().RunDialog(about);
            return;
        }
        default: break;
    }
    if (command >= 2048 && command <= 2056) {
        const int count = form_->MessageCount();
        if (count <= 0) return;
        QInputDialog dlg(this);
        dlg.setObjectName(QStringLiteral("2057"));
        dlg.setInputMode(QInputDialog::IntInput);
        dlg.setIntRange(1, count);
        dlg.setIntValue(std::min(command - 2047, count));
        dlg.setWindowTitle(DialogLabel(2057, 0));
        dlg.setLabelText(DialogLabel(2057, 9001));
        RestoreWindowPlace(dlg, "Numbers");
        const bool ok = CurrentPrompter().RunDialog(dlg) == QDialog::Accepted;
        StoreWindowPlace(dlg, "Numbers");
        if (ok) form_->RequestShow(dlg.intValue() - 1);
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
    if (CurrentPrompter().RunDialog(dlg) == QDialog::Accepted) dlg.Store();
    PostToObjectWindow(kMsgSaveSettings);
}

void MainWindow::FixSettings() {
    Command(2005);
    PostMessage(this, kMsgRunStatus);
}

bool MainWindow::event(QEvent* e) {
    const int type = static_cast<int>(e->type());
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
    dlg.setWindowTitle(DialogLabel(3010, 0, "Ruxo/32"));
    // Wait for the object window, keeping the windows alive meanwhile.
    while (!Flags().objectWindowReady) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(1);
    }
    PostToObjectWindow(kMsgObjectInit, 0, &dlg);
    dlg.exec();
}

void MainWindow::FinishStartup() {
    if (!rawText_) {
        rawText_ = new RawTextWindow(this);
        RestoreWindowPlace(*rawText_, "Pure");
    }
    form_->controlLinesChanged = [this](const std::string& text) {
        if (rawText_) rawText_->SetText(ToWidgetText(text));
    };
    QComboBox* sel = form_->AreaSelector();
    sel->clear();
    for (size_t i = 0; i < AreaCount(); ++i) sel->addItem(ToWidgetText(AreaAt(i)->tag));
    if (onFinishStartup) onFinishStartup();
}

void MainWindow::ShowFromWorker(int area, int position, const QString& pattern) {
    if (Flags().editing || area != form_->State().currentArea) return;
    form_->ShowMessage(position);
    if (!pattern.isEmpty()) form_->SelectFirstMatch(pattern);
}

void MainWindow::AreaOpened(int area, bool ok) {
    QComboBox* sel = form_->AreaSelector();
    if (area >= 0 && area < sel->count()) sel->setCurrentIndex(area);
    form_->State().currentArea = area;
    form_->ClearWindow();
    if (onAreaOpened) onAreaOpened(area, ok);
    if (!rawText_) return;
    rawText_->hide();
    rawText_->SetText({});
    const AreaRecord* rec = ok ? AreaAt(static_cast<size_t>(area)) : nullptr;
    if (rec && (((rec->flags & KIND_BAD) && g_settings.config1.rawInBad) ||
                ((rec->flags & KIND_DUPE) && g_settings.config1.rawInDupe)))
        rawText_->show();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
    // Positions go into the settings before they are saved.
    StoreWindowPlace(*this, "Main");
    if (onClosing) onClosing();
    if (rawText_) {
        StoreWindowPlace(*rawText_, "Pure");
        rawText_->hide();
    }
    Flags().settingsSaved = false;
    g_settings.settingsSaved = false;
    PostToObjectWindow(kMsgSaveSettings);
    if (!TheObjectWindow()) Flags().settingsSaved = true;
    closeTimer_.start();
}

void MainWindow::RegisterListWindow(QWidget* window, std::uint32_t* visibleField) {
    listWindows_.push_back({window, visibleField});
}

void MainWindow::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    const bool minimized = isMinimized();
    if (minimized == minimized_) return;
    minimized_ = minimized;
    for (ListWindowEntry& w : listWindows_) {
        if (!w.window) continue;
        if (minimized) {
            *w.visible = w.window->isVisible() ? 1 : 0;
            w.window->hide();
        } else if (*w.visible != 0) {
            w.window->show();
        }
    }
}

void MainWindow::CheckQuit() {
    const bool exitSet = Flags().exitCode != 0;
    if (!exitSet && !Flags().settingsSaved) return;  // the save is still running
    closeTimer_.stop();
    switch (DecideQuit(exitSet, Flags().editing, Flags().composed, Flags().settingsSaved)) {
        case QuitAction::Leave:
            if (rawText_) rawText_->hide();
            QCoreApplication::exit(0);
            return;
        case QuitAction::AskKeepEdit:
            if (AskYesNo(LangString(1010))) QCoreApplication::exit(0);
            return;
        case QuitAction::Continue: return;
    }
}

}  // namespace ruxo
