#pragma once
// One QAction per command of a window, created once and shared by its
// menus, its accelerator keys and (later) its toolbar: a command is enabled,
// checked and carried out in one place, whichever way it is asked for.
#include <QAction>
#include <QObject>
#include <functional>
#include <map>
#include <vector>

#include "core/accelerators.h"
#include "core/commands.h"

class QShortcut;
class QWidget;

namespace ruxo {

class CommandActions : public QObject {
    Q_OBJECT
public:
    // Every action triggered, by menu or key, calls run with its command.
    // The actions belong to `window`; their keys work while it is active.
    CommandActions(QWidget* window, std::function<void(Cmd)> run);

    // The action of a command, created at the first call.
    QAction* Get(Cmd command);
    // The action of a command, or null when none was created.
    QAction* Find(Cmd command) const;
    const std::map<Cmd, QAction*>& All() const { return actions_; }

    // Carries out a command through its action. A disabled action still
    // hands the command on: a key always reaches its command, which decides
    // itself whether it can be carried out (and the key is not passed on to
    // the focused widget either way).
    void Activate(Cmd command);

    // Binds the keys of an accelerator table to their commands' actions;
    // the keys of the table bound before are released.
    void InstallKeys(const std::vector<AccelEntry>& table);

private:
    QWidget* window_;
    std::function<void(Cmd)> run_;
    std::map<Cmd, QAction*> actions_;
    std::vector<QShortcut*> keys_;
};

}  // namespace ruxo
