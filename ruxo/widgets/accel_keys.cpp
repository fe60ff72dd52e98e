#include "widgets/accel_keys.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace ruxo {
namespace {

QKeySequence SequenceOf(const AccelEntry& e) {
    return QKeySequence(QString::fromLatin1(e.key.data(), static_cast<qsizetype>(e.key.size())));
}

}  // namespace

std::vector<QAction*> InstallAccelTable(QWidget& window, int table, std::function<void(int)> run) {
    std::vector<QAction*> out;
    for (const AccelEntry& e : AccelTable(table)) {
        auto* a = new QAction(&window);
        a->setShortcut(SequenceOf(e));
        // The window and every control in it (a top-level window's whole).
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        const int cmd = CommandId(e.command);
        a->setData(cmd);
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

bool IsAccelKey(const std::vector<AccelEntry>& table, const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const QKeySequence exact(QKeyCombination(mods, static_cast<Qt::Key>(key.key())));
    const QKeySequence unshifted(
        QKeyCombination(mods & ~Qt::ShiftModifier, static_cast<Qt::Key>(key.key())));
    // "+" and "*" are typed with Shift on most keyboards.
    const bool shiftedSymbol =
        (mods & Qt::ShiftModifier) && key.key() < 0x80 && !QChar(key.key()).isLetterOrNumber();
    for (const AccelEntry& e : table) {
        const QKeySequence s = SequenceOf(e);
        if (s == exact || (shiftedSymbol && s == unshifted)) return true;
    }
    return false;
}

}  // namespace ruxo
