#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <functional>
#include <set>

#include "app/about_dialog.h"
#include "app/app_event.h"
#include "app/app_state.h"
#include "app/desktop_status.h"
#include "app/docked_layout.h"
#include "app/notebooks.h"
#include "app/object_window.h"
#include "app/raw_text_window.h"
#include "app/startup_checks.h"
#include "app/status_dialog.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/accelerators.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "core/language.h"
#include "core/settings.h"
#include "widgets/accel_keys.h"
#include "widgets/app_context.h"
#include "widgets/command_actions.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {
namespace {

// Resources of the language file that this window uses.
constexpr std::uint16_t kMenuActionBar = 2434;
constexpr std::uint16_t kMenuReadingPopup = 2232;
constexpr std::uint16_t kMenuEditingPopup = 2233;
constexpr int kDialogAskText = 2003;
constexpr int kDialogGoToNumber = 2057;
constexpr int kDialogProductInfo = 2282;
constexpr int kDialogStatus = 3010;
constexpr int kLabelNumber = 9001;
constexpr int kStrQuitWhileEditing = 1010;
constexpr int kStrProductInfo = 2042;

// Commands carried out in this build; the others stay in the menus, disabled.
const std::set<Cmd>& AvailableCommands() {
    static const std::set<Cmd> ids = {
        Cmd::PopupMenu, Cmd::SwitchWindow, Cmd::Settings, Cmd::Exit, Cmd::Copy, Cmd::NextArea,
        Cmd::PreviousArea, Cmd::ShowKludges, Cmd::ShowPath, Cmd::ShowSeenBy, Cmd::Rot13,
        Cmd::RefreshArea, Cmd::ProductInfo, Cmd::About, GoToNumber(1), GoToNumber(2), GoToNumber(3),
        GoToNumber(4), GoToNumber(5), GoToNumber(6), GoToNumber(7), GoToNumber(8), GoToNumber(9),
        Cmd::FirstMessage, Cmd::LastMessage, Cmd::GoToReply, Cmd::GoToParent, Cmd::NextMessage,
        Cmd::PreviousMessage, Cmd::HeaderInfo, Cmd::PreviousSibling, Cmd::NextSibling,
        Cmd::MarkUnread, Cmd::Find, Cmd::FindNext, Cmd::PlainText, Cmd::GoToOriginal,
        // writing mail
        Cmd::CtrlY, Cmd::ReformatAllQuotes, Cmd::ReformatQuote, Cmd::Undo, Cmd::Cut, Cmd::Paste,
        Cmd::InsertFile, Cmd::InsertFileAgain, Cmd::NewMessage, Cmd::Reply, Cmd::QuoteReply,
        Cmd::Change, CtrlDigit(1), CtrlDigit(2), CtrlDigit(3), CtrlDigit(4), CtrlDigit(5),
        CtrlDigit(6), CtrlDigit(7), CtrlDigit(8), CtrlDigit(9), CtrlDigit(0), Cmd::Save,
        Cmd::Cancel, Cmd::Forward, Cmd::QuoteForward, Cmd::RecipientLookup};
    return ids;
}

bool IsToggle(Cmd c) {
    return c == Cmd::ShowKludges || c == Cmd::ShowPath || c == Cmd::ShowSeenBy || c == Cmd::Rot13 ||
           c == Cmd::PlainText;
}

// The view toggles (kludges, PATH, SEEN-BY, ROT13) leave their menu open, so
// that several can be switched in one go.
bool KeepsMenuOpen(Cmd c) {
    return c == Cmd::ShowKludges || c == Cmd::ShowPath || c == Cmd::ShowSeenBy || c == Cmd::Rot13;
}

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
        if (!a || !a->isEnabled() || a->menu() || !KeepsMenuOpen(CommandOf(a->data().toInt())))
            return false;
        a->trigger();
        return true;
    }
};

// While reading, the keys of the reading table act wherever the focus is in
// the message window: a read-only field that would keep Left, Right or
// Ctrl+A for its own text does not get them.
class ReadingKeysFilter : public QObject {
public:
    ReadingKeysFilter(QWidget* window, const std::vector<AccelEntry>* keys, const int* table)
        : QObject(window), window_(window), keys_(keys), table_(table) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride || *table_ != kAccelReading) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->window() != window_) return false;
        if (!IsAccelKey(*keys_, *static_cast<QKeyEvent*>(e))) return false;
        e->ignore();
        return true;
    }

private:
    QWidget* window_;
    const std::vector<AccelEntry>* keys_;
    const int* table_;
};

}  // namespace

bool MainWindow::Available(Cmd command) const {
    if (command == Cmd::KeysHelp || command == Cmd::HelpIndex) return help_ != nullptr;
    return AvailableCommands().count(command) != 0 || registered_.count(command) != 0;
}

void MainWindow::RegisterCommand(Cmd command, std::function<void()> handler) {
    registered_[command] = std::move(handler);
    UpdateMenus();
}

void MainWindow::UnregisterCommand(Cmd command) {
    if (registered_.erase(command) != 0) UpdateMenus();
}

MainWindow::MainWindow(QWidget* parent) : MainWindow(ProcessContext(), parent) {}

MainWindow::MainWindow(AppContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context) {
    Settings& settings = context_.Config();
    setObjectName(QStringLiteral("Ruxo/32"));
    setWindowTitle(QStringLiteral("Ruxo/32"));
    actions_ = new CommandActions(this, [this](Cmd c) { Command(c); });
    form_ = new MessageForm(this);
    form_->SetContext(context_);
    setCentralWidget(form_);
    auto& st = form_->State();
    st.showKludges = settings.config1.showKludges != 0;
    st.showSeenBy = settings.config1.showSeenBy != 0;
    st.showPath = settings.config1.showPath != 0;
    st.plainView = settings.config2.plainView != 0;
    st.reflowQuotes = settings.config1.reflowQuotes != 0;
    st.markReadBits = settings.readMarkerMask;
    form_->askText = [this](const QString& title) {
        QInputDialog dlg(this);
        dlg.setObjectName(QString::number(kDialogAskText));
        dlg.setWindowTitle(title);
        dlg.setLabelText(title);
        if (context_.Prompt().RunDialog(dlg) != QDialog::Accepted) return QString();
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
    // View: dates of messages that name their zone in the reader's zone.
    auto* localTimes = new QAction(LangString(kStrLocalTimes, "Local t&imes"), this);
    localTimes->setObjectName(QStringLiteral("localTimes"));
    localTimes->setCheckable(true);
    localTimes->setChecked(settings.localTimeDates);
    connect(localTimes, &QAction::triggered, this, [this](bool on) {
        context_.Config().localTimeDates = on;
        if (form_->State().messagePresent && !form_->Editing().editing)
            form_->RequestShow(form_->State().position);
    });
    // Placed with the other switches of the view, after plain text.
    if (QMenu* view = ViewMenu(*this)) {
        const QList<QAction*> items = view->actions();
        const qsizetype plain = items.indexOf(Action(Cmd::PlainText));
        if (plain >= 0 && plain + 1 < items.size())
            view->insertAction(items[plain + 1], localTimes);
        else
            view->addAction(localTimes);
    }
    InstallAccelerators(kAccelReading);
    qApp->installEventFilter(new ReadingKeysFilter(this, &keys_, &accelTable_));
    // Reading starts in the read view, not in the first header field.
    form_->View()->setFocus();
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
    connect(form_, &MessageForm::editorContextMenu, this, [this] { Command(Cmd::PopupMenu); });
    form_->askOpenFile = [this](const QString& title, const QString& preset) {
        return QFileDialog::getOpenFileName(this, title, preset);
    };
    form_->askAttachFiles = [this](const QString& title, const QString& preset) {
        return QFileDialog::getOpenFileNames(this, title, preset).join(QLatin1Char(' '));
    };
    form_->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_->View(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint&) { Command(Cmd::PopupMenu); });
    connect(form_, &MessageForm::areaChosen, this, [this](int area) {
        if (onSelectArea) onSelectArea(area);
    });
    messageStatus_ = new QLabel(this);
    messageStatus_->setObjectName(QStringLiteral("messageStatus"));
    areaStatus_ = new QLabel(this);
    areaStatus_->setObjectName(QStringLiteral("areaStatus"));
    statusBar()->addWidget(messageStatus_, 1);
    statusBar()->addPermanentWidget(areaStatus_);
    closeTimer_.setInterval(100);
    connect(&closeTimer_, &QTimer::timeout, this, &MainWindow::CheckQuit);
    // Where it was left, on a screen; the first time in the middle of it.
    // Foreign settings place the window at the screen centre at 500 x 300.
    if (settings.version == SettingsVersion::Foreign)
        CentreOnScreen(*this, QSize(500, 300));
    else
        RestoreOrCentre(*this, "Main", QSize(760, 560));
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
    c.quote = settings.colors.rgb[kColorQuote];
    c.kludge = settings.colors.rgb[kColorKludge];
    c.seenBy = settings.colors.rgb[kColorSeenBy];
    c.path = settings.colors.rgb[kColorPath];
    c.text = settings.colors.rgb[kColorText];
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
    context_.Prompt().RunDialog(box);
}

QAction* MainWindow::Action(Cmd command) const { return actions_->Find(command); }

void MainWindow::BuildMenus() {
    // Menus come from the language file: the action bar and the pop-up menu
    // of the reading mode. A command met twice shares its action; the first
    // text names it.
    auto makeAction = [this](const MenuEntry& e) {
        const Cmd id = CommandOf(e.id);
        QAction* a = actions_->Get(id);
        if (a->text().isEmpty()) {
            // The key shown beside an item is that of the table in force
            // (ShowKeysOfTable); the language text's own hint is dropped.
            QString text = QString::fromStdString(e.text);
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            if (tab >= 0) text.truncate(tab);
            labels_[id] = text;
            a->setText(text);
        }
        a->setEnabled(Available(id));
        if (IsToggle(id)) a->setCheckable(true);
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
                        if (KeepsMenuOpen(CommandOf(e.id))) menu->installEventFilter(keepOpen);
                        break;
                    case MenuEntry::Kind::Popup: {
                        QMenu* sub = menu->addMenu(QString::fromStdString(e.text));
                        if (e.id != 0) sub->setObjectName(QString::number(e.id));
                        fill(sub, e.children);
                        // The reply and forward cascades: their first item is
                        // the default one.
                        const Cmd cascade = CommandOf(e.id);
                        if ((cascade == Cmd::ReplyMenu || cascade == Cmd::ForwardMenu) &&
                            !sub->actions().isEmpty())
                            sub->setDefaultAction(sub->actions().front());
                        break;
                    }
                }
            }
        };
    std::shared_ptr<const LanguageResources> lang = ProgramLanguage();
    if (const std::vector<MenuEntry>* bar = lang ? LanguageMenu(*lang, kMenuActionBar) : nullptr) {
        for (const MenuEntry& e : *bar) {
            if (e.kind != MenuEntry::Kind::Popup) continue;
            QMenu* m = menuBar()->addMenu(QString::fromStdString(e.text));
            fill(m, e.children);
        }
    }
    popup_ = new QMenu(this);
    popup_->setObjectName(QString::number(kMenuReadingPopup));
    if (const std::vector<MenuEntry>* pop = lang ? LanguageMenu(*lang, kMenuReadingPopup) : nullptr)
        fill(popup_, *pop);
    popupEdit_ = new QMenu(this);
    popupEdit_->setObjectName(QString::number(kMenuEditingPopup));
    if (const std::vector<MenuEntry>* pop = lang ? LanguageMenu(*lang, kMenuEditingPopup) : nullptr)
        fill(popupEdit_, *pop);

    // Character set of the shown message, chosen by hand (display only), in
    // the menu that holds ROT13.
    QAction* rot13 = Action(Cmd::Rot13);
    for (QAction* barItem : menuBar()->actions()) {
        QMenu* view = barItem->menu();
        if (view == nullptr || rot13 == nullptr || !view->actions().contains(rot13)) continue;
        QMenu* sets = new QMenu(LangString(4170, "&Character set"), view);
        sets->setObjectName(QStringLiteral("characterSets"));
        // Right after ROT13 (at the end when ROT13 is last).
        view->insertMenu(view->actions().value(view->actions().indexOf(rot13) + 1), sets);
        auto* group = new QActionGroup(sets);
        auto add = [&](TextSet set, const QString& text) {
            QAction* a = sets->addAction(text);
            a->setCheckable(true);
            a->setData(static_cast<int>(set));
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, set] { form_->ShowInTextSet(set); });
        };
        add(TextSet::None, LangString(4171, "As the message names it"));
        sets->addSeparator();
        for (TextSet set : AllTextSets()) add(set, QString::fromLatin1(TextSetName(set)));
        // The shown set is ticked; the first item while none was chosen.
        // While writing the menu picks the set the message is written in.
        connect(sets, &QMenu::aboutToShow, this, [this, sets] {
            const bool writing = form_->Editing().editing;
            const TextSet chosen = writing ? form_->Editing().chosenSet : form_->State().chosenSet;
            for (QAction* a : sets->actions())
                if (a->isCheckable()) a->setChecked(a->data().toInt() == static_cast<int>(chosen));
            sets->setEnabled(writing || form_->State().messagePresent);
        });
        break;
    }
}

void MainWindow::InstallAccelerators(int table) {
    keys_ = AccelTable(table);
    // Ctrl+Ins, the platform's copy key, copies the selected lines.
    if (table == kAccelReading) keys_.push_back({"Ctrl+Ins", Cmd::Copy});
    actions_->InstallKeys(keys_);
    accelTable_ = table;
    ShowKeysOfTable();
}

void MainWindow::ShowKeysOfTable() {
    // Each menu item shows the key that gives its command in the table in
    // force, or none: a key is shown only where it works.
    for (const auto& [id, a] : actions_->All()) {
        auto label = labels_.find(id);
        if (label == labels_.end()) continue;  // not a menu item
        QString key;
        for (const AccelEntry& e : keys_) {
            if (e.command != id) continue;
            key = QKeySequence(
                      QString::fromLatin1(e.key.data(), static_cast<qsizetype>(e.key.size())))
                      .toString(QKeySequence::NativeText);
            break;
        }
        if (id == GoToNumber(1) && !key.isEmpty()) key = QStringLiteral("1..9");
        a->setText(key.isEmpty() ? label->second : label->second + QLatin1Char('\t') + key);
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

void MainWindow::UpdateMenus() {
    const bool present = form_->State().messagePresent;
    for (auto& [id, a] : actions_->All()) a->setEnabled(Available(id));
    for (int id : MessageForm::MessageCommands())
        if (QAction* a = Action(CommandOf(id))) a->setEnabled(present && Available(CommandOf(id)));
    if (QAction* a = Action(Cmd::InsertFile)) a->setEnabled(false);
    if (form_->Editing().editing) {
        for (int id : MessageForm::EditingOnlyCommands())
            if (QAction* a = Action(CommandOf(id))) a->setEnabled(Available(CommandOf(id)));
        for (int id : MessageForm::ReadingOnlyCommands())
            if (QAction* a = Action(CommandOf(id))) a->setEnabled(false);
    } else {
        for (int id : MessageForm::EditingOnlyCommands())
            if (QAction* a = Action(CommandOf(id))) a->setEnabled(false);
    }
    const auto& st = form_->State();
    if (QAction* a = Action(Cmd::ShowKludges)) a->setChecked(st.showKludges);
    if (QAction* a = Action(Cmd::ShowPath)) a->setChecked(st.showPath);
    if (QAction* a = Action(Cmd::ShowSeenBy)) a->setChecked(st.showSeenBy);
    if (QAction* a = Action(Cmd::Rot13)) a->setChecked(st.decodeView);
    if (QAction* a = Action(Cmd::PlainText)) a->setChecked(st.plainView);
    UpdateStatus();
}

void MainWindow::UpdateStatus() {
    if (!messageStatus_) return;  // still being built
    const auto& st = form_->State();
    const AreaRecord* area =
        st.currentArea >= 0 ? context_.Area(static_cast<size_t>(st.currentArea)) : nullptr;
    setWindowTitle(MainWindowTitle(area));
    messageStatus_->setText(
        st.messagePresent && !form_->Editing().editing
            ? MessageStatusText(st.position, form_->MessageCount(), form_->View()->ItemCount())
            : QString());
    areaStatus_->setText(area ? AreaStatusText(*area) : QString());
}

void MainWindow::Command(Cmd command) {
    if (!Available(command)) return;
    if (auto it = registered_.find(command); it != registered_.end()) {
        if (it->second) it->second();
        return;
    }
    auto& st = form_->State();
    switch (command) {
        case Cmd::PopupMenu:
            (form_->Editing().editing ? popupEdit_ : popup_)->popup(QCursor::pos());
            return;
        case Cmd::SwitchWindow: form_->View()->setFocus(); return;
        case Cmd::Settings: OpenNotebook(true); return;
        case Cmd::Exit: close(); return;
        case Cmd::NextArea:
        case Cmd::PreviousArea: {
            const int n = static_cast<int>(context_.AreaCount());
            if (n == 0 || !onSelectArea) return;
            int a = st.currentArea + (command == Cmd::NextArea ? 1 : -1);
            if (a >= n) a = 0;
            if (a < 0) a = n - 1;
            onSelectArea(a);
            return;
        }
        case Cmd::RefreshArea:
            if (st.currentArea >= 0 && onSelectArea) onSelectArea(st.currentArea);
            return;
        case Cmd::ProductInfo: {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Ruxo/32"),
                            LangString(kStrProductInfo), QMessageBox::Ok, this);
            box.setObjectName(QString::number(kDialogProductInfo));
            context_.Prompt().RunDialog(box);
            return;
        }
        case Cmd::KeysHelp: ShowHelp(kHelpPanelReadingKeys); return;
        case Cmd::HelpIndex: ShowHelp(kHelpPanelIndex); return;
        case Cmd::About: {
            AboutDialog about(this);
            context_.Prompt().RunDialog(about);
            return;
        }
        default: break;
    }
    if (int number = 0; IsGoToNumber(command, &number)) {
        const int count = form_->MessageCount();
        if (count <= 0) return;
        QInputDialog dlg(this);
        dlg.setObjectName(QString::number(kDialogGoToNumber));
        dlg.setInputMode(QInputDialog::IntInput);
        dlg.setIntRange(1, count);
        dlg.setIntValue(std::min(number, count));
        dlg.setWindowTitle(DialogLabel(kDialogGoToNumber, 0));
        dlg.setLabelText(DialogLabel(kDialogGoToNumber, kLabelNumber));
        RestoreWindowPlace(dlg, "Numbers");
        const bool ok = context_.Prompt().RunDialog(dlg) == QDialog::Accepted;
        StoreWindowPlace(dlg, "Numbers");
        if (ok) form_->RequestShow(dlg.intValue() - 1);
        return;
    }
    form_->Execute(CommandId(command));
    // The toggles are settings.
    context_.Config().config1.showKludges = st.showKludges;
    context_.Config().config1.showSeenBy = st.showSeenBy;
    context_.Config().config1.showPath = st.showPath;
    context_.Config().config2.plainView = st.plainView;
}

void MainWindow::OpenNotebook(bool settings, int page) {
    std::unique_ptr<Notebook> nb =
        settings ? MakeSettingsNotebook(*this) : MakeExtrasNotebook(*this);
    if (page) nb->PageOf(page);
    const bool editing = form_->Editing().editing;
    auto enableLists = [this](bool on) {
        for (ListWindowEntry& e : listWindows_)
            if (e.window) e.window->setEnabled(on);
        if (rawText_) rawText_->setEnabled(on);
    };
    enableLists(false);
    context_.Prompt().RunDialog(*nb);
    // However the dialog ended, its pages write back now (once).
    nb->accept();
    // The list windows stay disabled while a message is written.
    enableLists(!editing);
    if (editing)
        form_->Editor()->setFocus();
    else
        form_->View()->setFocus();
    if (onNotebookClosed) onNotebookClosed(settings);
    if (settings && !editing && form_->State().messagePresent)
        form_->RequestShow(form_->State().position);
    PostToObjectWindow(AppMessage::SaveSettings);
}

void MainWindow::FixSettings() {
    Command(Cmd::Settings);
    PostMessage(this, AppMessage::RunStatus);
}

bool MainWindow::event(QEvent* e) {
    // Qt's own events may share a message's number (Command is the timer's).
    if (AppEvent* ae = AsAppEvent(e)) {
        switch (ae->Message()) {
            case AppMessage::RunStatus: RunStatusDialog(); return true;
            case AppMessage::Command: Command(static_cast<int>(ae->value)); return true;
            case AppMessage::Quit: CheckQuit(); return true;
            default: break;
        }
    }
    return QMainWindow::event(e);
}

void MainWindow::RunStatusDialog() {
    StatusDialog dlg(this);
    dlg.setWindowTitle(DialogLabel(kDialogStatus, 0, "Ruxo/32"));
    // Wait for the object window, keeping the windows alive meanwhile.
    while (!Flags().objectWindowReady) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(1);
    }
    PostToObjectWindow(AppMessage::ObjectInit, 0, &dlg);
    dlg.exec();
}

void MainWindow::FinishStartup() {
    if (!rawText_) {
        rawText_ = new RawTextWindow(this);
        RestoreOrCentre(*rawText_, "Pure", rawText_->size());
    }
    form_->controlLinesChanged = [this](const std::string& text, TextSet set) {
        if (rawText_) rawText_->SetText(ToDisplayLines(text, set));
    };
    QComboBox* sel = form_->AreaSelector();
    sel->clear();
    for (size_t i = 0; i < context_.AreaCount(); ++i)
        sel->addItem(ToDisplayText(context_.Area(i)->tag));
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
    UpdateStatus();
    if (!rawText_) return;
    rawText_->hide();
    rawText_->SetText({});
    const AreaRecord* rec = ok ? context_.Area(static_cast<size_t>(area)) : nullptr;
    if (rec && (((rec->flags & KIND_BAD) && context_.Config().config1.rawInBad) ||
                ((rec->flags & KIND_DUPE) && context_.Config().config1.rawInDupe)))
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
    context_.Config().settingsSaved = false;
    PostToObjectWindow(AppMessage::SaveSettings);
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
            if (context_.Prompt().AskYesNo(LangString(kStrQuitWhileEditing)))
                QCoreApplication::exit(0);
            return;
        case QuitAction::Continue: return;
    }
}

}  // namespace ruxo
