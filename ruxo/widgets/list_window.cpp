#include "widgets/list_window.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QEvent>

#include "core/settings.h"

namespace ruxo {

ListWindow::ListWindow(std::string placeKey, AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context), place_key_(std::move(placeKey)) {}

void ListWindow::RestorePosition(int width, int height) {
    WindowPos pos{};
    if (RestoreWindowPos("Ruxo/32", place_key_.c_str(), &pos) && pos.cx > 0 && pos.cy > 0) {
        setGeometry(pos.x, pos.y, pos.cx, pos.cy);
    } else {
        resize(width, height);
    }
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
