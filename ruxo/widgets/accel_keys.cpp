#include "widgets/accel_keys.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "core/accelerators.h"

namespace ruxo {

std::vector<QAction*> InstallAccelTable(QWidget& window, int table, std::function<void(int)> run) {
    std::vector<QAction*> out;
    for (const AccelEntry& e : AccelTable(table)) {
        auto* a = new QAction(&window);
        a->setShortcut(
            QKeySequence(QString::fromLatin1(e.key.data(), static_cast<qsizetype>(e.key.size()))));
        a->setShortcutContext(Qt::WindowShortcut);
        a->setData(e.command);
        const int cmd = e.command;
        QObject::connect(a, &QAction::triggered, &window, [run, cmd] { run(cmd); });
        window.addAction(a);
        out.push_back(a);
    }
    return out;
}

void RemoveAccelTable(QWidget& window, std::vector<QAction*>& actions) {
    for (QAction* a : actions) {
        window.removeAction(a);
        delete a;
    }
    actions.clear();
}

bool IsAccelKey(const std::vector<QAction*>& actions, const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const QKeySequence exact(QKeyCombination(mods, static_cast<Qt::Key>(key.key())));
    const QKeySequence unshifted(
        QKeyCombination(mods & ~Qt::ShiftModifier, static_cast<Qt::Key>(key.key())));
    for (const QAction* a : actions) {
        if (!a->isEnabled()) continue;
        const QKeySequence s = a->shortcut();
        if (s == exact) return true;
        // "+" and "*" are typed with Shift on most keyboards.
        if ((mods & Qt::ShiftModifier) && key.key() < 0x80 &&
            !QChar(key.key()).isLetterOrNumber() && s == unshifted)
            return true;
    }
    return false;
}

}  // namespace ruxo
