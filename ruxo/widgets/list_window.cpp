#include "widgets/list_window.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include "core/accelerators.h"
#include "core/settings.h"
#include "widgets/accel_keys.h"
#include "widgets/help_window.h"
#include "widgets/window_pos.h"

namespace ruxo {

ListWindow::ListWindow(std::string placeKey, AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context), place_key_(std::move(placeKey)) {}

// The key watcher goes first: the events of the window's own teardown must
// not reach a list that is no longer whole.
ListWindow::~ListWindow() { delete docked_keys_; }

void ListWindow::RestorePosition(int width, int height) {
    RestoreOrCentre(*this, place_key_.c_str(), QSize(width, height));
}

void ListWindow::InstallListKeys(std::function<void(int)> run, int helpPanel) {
    accels_ = InstallAccelTable(*this, kAccelLists, run);
    auto* esc = new QAction(this);
    esc->setShortcut(QKeySequence(Qt::Key_Escape));
    esc->setShortcutContext(Qt::WindowShortcut);
    connect(esc, &QAction::triggered, this, [run] { run(CommandId(Cmd::ShowMessageWindow)); });
    addAction(esc);
    accels_.push_back(esc);
    InstallHelpKey(*this, helpPanel);
}

void ListWindow::SwitchAway() {
    if (onSwitchAway)
        onSwitchAway();
    else if (onShowMessageWindow)
        onShowMessageWindow();
    show();
}

void ListWindow::SavePosition() const {
    if (docked_) return;
    WindowPos pos{};
    pos.x = geometry().x();
    pos.y = geometry().y();
    pos.cx = width();
    pos.cy = height();
    pos.flags = isVisible() ? 0 : kWindowHidden;
    StoreWindowPos("Ruxo/32", place_key_.c_str(), pos);
}

void ListWindow::RestorePlace() { RestoreWindowPlace(*this, place_key_.c_str()); }

void ListWindow::SetDocked(bool docked) {
    if (docked == docked_) return;
    docked_ = docked;
    // Docked, the window's keys (Esc, F1) act only while the focus is in the
    // list: the window around it has keys of its own.
    if (docked) {
        for (QAction* a : actions()) {
            if (a->shortcut().isEmpty() || a->shortcutContext() != Qt::WindowShortcut) continue;
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            window_keys_.push_back(a);
        }
    } else {
        for (const QPointer<QAction>& a : window_keys_)
            if (a) a->setShortcutContext(Qt::WindowShortcut);
        window_keys_.clear();
    }
    if (docked) {
        docked_keys_ = new DockedKeys(this);
        qApp->installEventFilter(docked_keys_);
    } else {
        delete docked_keys_;
    }
}

bool ListWindow::DockedKeys::eventFilter(QObject* watched, QEvent* event) {
    return list_->DockedKey(watched, event);
}

bool ListWindow::DockedKey(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (!docked_ || (t != QEvent::ShortcutOverride && t != QEvent::KeyPress)) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != this && !isAncestorOf(w))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (QAction* a : accels_) {
        if (!a->isEnabled() || a->shortcut() != pressed) continue;
        // The list's own key: taken from the shortcuts of the window around
        // it and run here.
        if (t == QEvent::ShortcutOverride) {
            event->accept();
        } else {
            a->trigger();
        }
        return true;
    }
    // Plain typing goes to the list's controls, not to the single-key
    // commands of the window around it.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool functionKey = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
    if (t == QEvent::ShortcutOverride && mods == Qt::NoModifier && !functionKey &&
        key->key() != Qt::Key_Escape) {
        // Taken here: the key then comes to the list as a key press.
        event->accept();
        return true;
    }
    return false;
}

void ListWindow::SetDrawnViews(std::initializer_list<QAbstractScrollArea*> views) {
    views_.assign(views.begin(), views.end());
}

void ListWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const bool minimised = isMinimized();
        if (minimised != drawing_suspended_) {
            drawing_suspended_ = minimised;
            for (QAbstractScrollArea* v : views_)
                if (v) v->setUpdatesEnabled(!minimised);
            if (!minimised) {
                for (QAbstractScrollArea* v : views_)
                    if (v) v->viewport()->update();
                DrawingResumed();
            }
        }
    }
    QWidget::changeEvent(event);
}

void ListWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    if (onShowMessageWindow) onShowMessageWindow();
}

}  // namespace ruxo
