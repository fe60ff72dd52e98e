#pragma once
// The main window: the message window as client, the action-bar menu and
// the pop-up menu, the accelerator table of the reading mode, the start-up
// handshake on the windows side and the closing sequence.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>

#include "core/accelerators.h"
#include "core/commands.h"

class QMenu;
class QAction;
class QLabel;

namespace ruxo {

struct AppContext;
class CommandActions;
class HelpWindow;
class MessageForm;
class RawTextWindow;

// Text of the View menu's switch for dates in the reader's own zone.
inline constexpr int kStrLocalTimes = 4300;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window works with the settings, tables and prompter of `context`,
    // which outlives it; without one, those of the running program.
    explicit MainWindow(QWidget* parent = nullptr);
    explicit MainWindow(AppContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppContext& Context() const { return context_; }

    MessageForm* Form() const { return form_; }
    RawTextWindow* RawText() const { return rawText_; }
    // The help instance; null when the program runs without help.
    HelpWindow* Help() const { return help_; }
    // Shows a help panel; an unknown panel shows the index. A page that
    // cannot be shown ends the help with an error box.
    void ShowHelp(int panel);
    // The action of a command, shared by its menu entries and keys; null
    // for a command that neither a menu nor a key names.
    QAction* Action(Cmd command) const;
    QAction* Action(int command) const { return Action(CommandOf(command)); }
    // Runs a command as a menu, key or other window would. The number form
    // takes a command from outside the program (a profile, a script).
    void Command(Cmd command);
    void Command(int command) { Command(CommandOf(command)); }
    // Whether a command is one that this build carries out.
    bool Available(Cmd command) const;
    bool Available(int command) const { return Available(CommandOf(command)); }

    // Lets another window carry out a command (the list windows show
    // themselves on AreaList, MessageList, ...); the command is then enabled
    // in the menus.
    void RegisterCommand(Cmd command, std::function<void()> handler);
    // Takes a registered command back; it is disabled in the menus again.
    void UnregisterCommand(Cmd command);

    // A modeless list window that is hidden while the main window is
    // minimised and shown again on restore when it was visible; the settings
    // field keeps whether it was.
    void RegisterListWindow(QWidget* window, std::uint32_t* visibleField);

    // Hooks the program sets up (worker, library); empty in a bare window.
    std::function<void(int area, bool ok)> onAreaOpened;
    // The window is closing: other windows store their state with the settings.
    std::function<void()> onClosing;
    std::function<void()> onFinishStartup;
    std::function<void(int area)> onSelectArea;
    // A notebook closed (true: Settings) and an area's record edited on the
    // area page: the lists follow.
    std::function<void(bool settings)> onNotebookClosed;
    std::function<void(int area)> onAreaEdited;

public slots:
    void FinishStartup();
    void UpdateMenus();
    // The title names the open area; the status bar shows where the shown
    // message stands, its length and the area's counts.
    void UpdateStatus();
    // The worker's show request: shows the message when the area is
    // still the current one, then selects the first line matching pattern.
    void ShowFromWorker(int area, int position, const QString& pattern);
    // The worker opened an area for browsing (or failed to).
    void AreaOpened(int area, bool ok);
    // Start-up could not go on: the settings dialog (Cmd::Settings), and once
    // it is closed the status dialog runs again and the load repeats.
    void FixSettings();
    // Runs the Settings (true, command 2005) or Extras notebook to its close:
    // the list windows wait meanwhile, the settings are saved after it. It
    // opens at the page of template `page` when one is given.
    void OpenNotebook(bool settings, int page = 0);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void BuildMenus();
    void InstallAccelerators(int table);
    void ShowKeysOfTable();
    void RunStatusDialog();
    void CheckQuit();
    void EditingChanged(bool editing);

    AppContext& context_;
    MessageForm* form_;
    RawTextWindow* rawText_ = nullptr;
    HelpWindow* help_ = nullptr;
    QMenu* popup_ = nullptr;
    QLabel* messageStatus_ = nullptr;
    QLabel* areaStatus_ = nullptr;
    QMenu* popupEdit_ = nullptr;
    CommandActions* actions_;
    std::map<Cmd, QString> labels_;  // menu texts without their keys
    std::vector<AccelEntry> keys_;   // the accelerator table in force
    int accelTable_ = 0;
    std::map<Cmd, std::function<void()>> registered_;
    QTimer closeTimer_;
    bool statusRunning_ = false;
    struct ListWindowEntry {
        QPointer<QWidget> window;
        std::uint32_t* visible;
    };
    std::vector<ListWindowEntry> listWindows_;
    bool minimized_ = false;
};

}  // namespace ruxo
