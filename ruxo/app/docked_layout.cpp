/*
 * Moves the area list and the message list between top-level windows of their own and dock panes
 * of the main window. The constructor makes one hidden dock per list and a checkable View-menu
 * action. That action stores the choice in the config and calls Choose, which goes through
 * SetDocked to Dock or Undock each list. Both moves carry each list's shown or hidden state across
 * the change of frame. SaveState and RestoreState act only while docked.
 */
#include "app/docked_layout.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>

#include "app/list_windows.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/settings.h"
#include "widgets/ui_strings.h"

namespace ruxo {
namespace {

constexpr int kStrDockedLayout = 4240;
constexpr const char* kDockStateKey = "MainDocks";
// Bumped when the panes change, so that an older stored layout is ignored.
constexpr int kDockStateVersion = 1;

// A list counts as docked only when its direct parent is a QDockWidget; a null or top-level list
// gives nullptr, and callers then treat it as a window.
QDockWidget* DockOf(QWidget* list) {
    return list ? qobject_cast<QDockWidget*>(list->parentWidget()) : nullptr;
}

}  // namespace

// The View menu is found as the menu-bar menu holding the ShowKludges action; without that action
// no menu matches, and the toggle is then never added to a menu.
QMenu* ViewMenu(MainWindow& main) {
    QAction* kludges = main.Action(Cmd::ShowKludges);
    for (QAction* item : main.menuBar()->actions())
        if (QMenu* m = item->menu(); m && kludges && m->actions().contains(kludges)) return m;
    return nullptr;
}

void ActivateListWindow(QWidget* list) {
    if (QDockWidget* dock = DockOf(list)) {
        dock->show();
        dock->raise();
        list->show();
        list->activateWindow();  // the main window, or the pane when it floats
        list->setFocus();
        return;
    }
    list->show();
    list->raise();
    list->activateWindow();
}

void SetListWindowShown(QWidget* list, bool shown) {
    if (QDockWidget* dock = DockOf(list)) {
        // The list itself stays shown inside the pane, so only the pane's visibility decides
        // whether it is seen.
        list->show();
        dock->setVisible(shown);
        return;
    }
    list->setVisible(shown);
}

DockedLayout::DockedLayout(MainWindow& main, ListWindowSet& lists) : main_(main), lists_(lists) {
    auto makeDock = [&](QWidget* list, const char* name) {
        auto* dock = new QDockWidget(list->windowTitle(), &main_);
        dock->setObjectName(QString::fromLatin1(name));
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
        // The pane is titled as the window would be ("Messages: FIDO.TEST").
        QObject::connect(list, &QWidget::windowTitleChanged, dock, &QWidget::setWindowTitle);
        // The panes stay hidden and outside every dock area until SetDocked(true) adds them.
        dock->hide();
        return dock;
    };
    areaDock_ = makeDock(lists_.areas.get(), "areaDock");
    messageDock_ = makeDock(lists_.messages.get(), "messageDock");
    // The area list runs down the whole left side, the message list above
    // the message window.
    main_.setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    main_.setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);

    toggle_ = new QAction(LangString(kStrDockedLayout, "&Docked windows"), &main_);
    toggle_->setObjectName(QStringLiteral("dockedLayout"));
    toggle_->setCheckable(true);
    QObject::connect(toggle_, &QAction::triggered, &main_, [this](bool on) {
        main_.Context().Config().dockedLayout = on;
        Choose(on);
    });
    if (QMenu* view = ViewMenu(main_)) {
        view->addSeparator();
        view->addAction(toggle_);
    }
}

void DockedLayout::SetDocked(bool docked) {
    // The check mark is set even when nothing changes, so the menu always matches; the early
    // return keeps a list from being docked twice.
    toggle_->setChecked(docked);
    if (docked == docked_) return;
    docked_ = docked;
    if (docked) {
        Dock(lists_.areas.get(), areaDock_);
        Dock(lists_.messages.get(), messageDock_);
        main_.addDockWidget(Qt::LeftDockWidgetArea, areaDock_);
        main_.addDockWidget(Qt::TopDockWidgetArea, messageDock_);
    } else {
        Undock(lists_.areas.get(), areaDock_);
        Undock(lists_.messages.get(), messageDock_);
    }
    // The message window changed its width: the shown message is laid out
    // again for it.
    MessageForm* form = main_.Form();
    // Only a shown message that is not being edited is laid out again; a message being written is
    // left alone.
    if (form->State().messagePresent && !form->Editing().editing)
        form->RequestShow(form->State().position);
}

void DockedLayout::Choose(bool docked) {
    const bool was = docked_;
    SetDocked(docked);
    // Both panes are shown only on the change from undocked to docked; SetDocked alone keeps each
    // list's earlier visibility.
    if (docked && !was) {
        SetListWindowShown(lists_.areas.get(), true);
        SetListWindowShown(lists_.messages.get(), true);
    }
}

void DockedLayout::Dock(ListWindow* list, QDockWidget* dock) {
    // Read before setWindowFlags, which hides the widget as it reparents it.
    const bool shown = list->isVisible();
    // A plain child widget now; it keeps its place as a window for later.
    list->SavePosition();
    list->SetDocked(true);
    list->setWindowFlags(Qt::Widget);
    dock->setWidget(list);
    list->show();
    dock->setVisible(shown);
}

void DockedLayout::Undock(ListWindow* list, QDockWidget* dock) {
    // Read from the pane, because the list inside it is always kept shown.
    const bool shown = dock->isVisible();
    dock->setWidget(nullptr);
    main_.removeDockWidget(dock);
    dock->hide();
    list->SetDocked(false);
    // Made a top-level window again, which Qt leaves hidden; its visibility is set back only after
    // its place is restored.
    list->setParent(nullptr, Qt::Window);
    list->RestorePlace();
    list->setVisible(shown);
}

void DockedLayout::SaveState() const {
    // The arrangement is stored only while docked, so a state saved earlier survives an undocked
    // session.
    if (!docked_) return;
    const QByteArray state = main_.saveState(kDockStateVersion);
    StoreWindowData("Ruxo/32", kDockStateKey, state.toStdString());
}

void DockedLayout::RestoreState() {
    if (!docked_) return;
    std::string bytes;
    if (!RestoreWindowData("Ruxo/32", kDockStateKey, &bytes)) return;
    // Qt's restoreState rejects data stored under another version number; a failed restore is
    // ignored here and the current layout stays.
    main_.restoreState(QByteArray::fromStdString(bytes), kDockStateVersion);
}

}  // namespace ruxo
