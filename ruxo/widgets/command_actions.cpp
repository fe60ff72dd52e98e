#include "widgets/command_actions.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace ruxo {

CommandActions::CommandActions(QWidget* window, std::function<void(Cmd)> run)
    : QObject(window), window_(window), run_(std::move(run)) {}

QAction* CommandActions::Get(Cmd command) {
    QAction*& a = actions_[command];
    if (a) return a;
    a = new QAction(window_);
    const int id = CommandId(command);
    a->setData(id);
    a->setObjectName(QString::number(id));
    connect(a, &QAction::triggered, this, [this, command] {
        if (run_) run_(command);
    });
    return a;
}

QAction* CommandActions::Find(Cmd command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

void CommandActions::Activate(Cmd command) {
    QAction* a = Get(command);
    if (a->isEnabled())
        a->trigger();
    else if (run_)
        run_(command);
}

void CommandActions::InstallKeys(const std::vector<AccelEntry>& table) {
    for (QShortcut* s : keys_) delete s;
    keys_.clear();
    for (const AccelEntry& e : table) {
        const Cmd command = e.command;
        Get(command);
        auto* s = new QShortcut(
            QKeySequence(QString::fromLatin1(e.key.data(), static_cast<qsizetype>(e.key.size()))),
            window_);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, command] { Activate(command); });
        keys_.push_back(s);
    }
}

}  // namespace ruxo
