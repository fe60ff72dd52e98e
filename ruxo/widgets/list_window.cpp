#include "widgets/list_window.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QEvent>

#include <QAction>
#include <QKeySequence>

#include "core/accelerators.h"
#include "core/settings.h"
#include "widgets/accel_keys.h"
#include "widgets/help_window.h"
#include "widgets/window_pos.h"

namespace ruxo {

ListWindow::ListWindow(std::string placeKey, AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context), place_key_(std::move(placeKey)) {}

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
    WindowPos pos{};
    pos.x = geometry().x();
    pos.y = geometry().y();
    pos.cx = width();
    pos.cy = height();
    pos.flags = isVisible() ? 0 : kWindowHidden;
    StoreWindowPos("Ruxo/32", place_key_.c_str(), pos);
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
