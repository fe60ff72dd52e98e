#pragma once
// What the area list and the message list windows have in common: a
// top-level window created once, which closing only hides (bringing the
// message window to the front); its place kept in the settings; its views
// not drawn while it is minimised; the hooks toward the main window.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "widgets/app_context.h"

class QAbstractScrollArea;
class QAction;

namespace ruxo {

class ListWindow : public QWidget {
    Q_OBJECT
public:
    // `placeKey` names the window's place in the settings; the window works
    // with the settings, tables and prompter of `context`, which outlives it.
    ListWindow(std::string placeKey, AppContext& context, QWidget* parent);
    ~ListWindow() override;

    AppContext& Context() const { return context_; }

    // Hooks the program connects (all optional).
    std::function<void()> onShowMessageWindow;       // bring the message window to the front
    std::function<void(int command)> onMainCommand;  // a command for the main window
    std::function<bool()> isEditing;                 // the message window is in editing mode
    // Switching away: activate the next window of the program (another
    // list, the query or reminder window); unset: the message window.
    std::function<void()> onSwitchAway;

    // Stores the window's place and whether it is shown with the settings.
    // A docked list keeps the place it had as a window of its own.
    void SavePosition() const;
    // Puts the window back at its stored place (as a window of its own).
    void RestorePlace();

    // Docked into another window: the list's own keys and plain typing
    // (quick search, Space, digits) act in the list while it has the focus;
    // other keys reach the window around it. Undocked: the window's keys
    // act wherever its focus is.
    void SetDocked(bool docked);
    bool Docked() const { return docked_; }
    // True while the window is minimised and its views are not drawn.
    bool DrawingSuspended() const { return drawing_suspended_; }

protected:
    // Puts the window where it was left (with its title bar on a screen),
    // else gives it this size in the middle of the screen.
    void RestorePosition(int width, int height);
    // The list windows' accelerator table, Esc (back to the message window)
    // and F1 (help panel `helpPanel`); each key runs `run(command)`.
    void InstallListKeys(std::function<void(int)> run, int helpPanel);
    // Switch away (the list stays shown).
    void SwitchAway();
    // The views that are not drawn while the window is minimised.
    void SetDrawnViews(std::initializer_list<QAbstractScrollArea*> views);
    // The window was restored and its views are drawn again.
    virtual void DrawingResumed() {}

    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Watches the keys of the whole program while the list is docked.
    class DockedKeys : public QObject {
    public:
        explicit DockedKeys(ListWindow* list) : QObject(list), list_(list) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        ListWindow* list_;
    };
    bool DockedKey(QObject* watched, QEvent* event);

    AppContext& context_;
    std::string place_key_;
    std::vector<QPointer<QAbstractScrollArea>> views_;
    bool drawing_suspended_ = false;
    std::vector<QAction*> accels_;
    bool docked_ = false;
    std::vector<QPointer<QAction>> window_keys_;  // window-wide keys narrowed while docked
    QPointer<DockedKeys> docked_keys_;
};

}  // namespace ruxo
