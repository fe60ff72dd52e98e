#pragma once
// The docked layout: the area list and the message list as panes of the
// main window (dock widgets) beside the message window, one three-pane
// window instead of three. The lists keep all they do; only their frame
// changes. Off, they are windows of their own again, at their own places.
#include <QDockWidget>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

namespace ruxo {

class ListWindow;
class MainWindow;
struct ListWindowSet;

class DockedLayout {
public:
    DockedLayout(MainWindow& main, ListWindowSet& lists);

    bool Docked() const { return docked_; }
    // Docks or undocks both lists; each stays shown or hidden as it was.
    void SetDocked(bool docked);
    // The user chose the layout: docking shows both panes, the three-pane
    // window asked for.
    void Choose(bool docked);
    // The check item of the View menu that switches the layout.
    QAction* ToggleAction() const { return toggle_; }
    QDockWidget* AreaDock() const { return areaDock_; }
    QDockWidget* MessageDock() const { return messageDock_; }

    // The panes' sizes and places in the main window, kept with the window
    // positions (key "MainDocks").
    void SaveState() const;
    void RestoreState();

private:
    void Dock(ListWindow* list, QDockWidget* dock);
    void Undock(ListWindow* list, QDockWidget* dock);

    MainWindow& main_;
    ListWindowSet& lists_;
    QPointer<QDockWidget> areaDock_;
    QPointer<QDockWidget> messageDock_;
    QAction* toggle_ = nullptr;
    bool docked_ = false;
};

// The View menu of the main window: the one holding the kludge switch.
QMenu* ViewMenu(MainWindow& main);

// Shows a window and gives it the focus; a list docked as a pane is shown
// with its pane.
void ActivateListWindow(QWidget* list);
// Shows or hides a list window, or the pane holding it.
void SetListWindowShown(QWidget* list, bool shown);

}  // namespace ruxo
