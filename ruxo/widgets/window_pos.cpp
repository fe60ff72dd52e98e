#include "widgets/window_pos.h"

#include <QWidget>

#include "core/settings.h"

namespace ruxo {

bool RestoreWindowPlace(QWidget& window, const char* key) {
    WindowPos pos{};
    if (!RestoreWindowPos("Ruxo/32", key, &pos)) return false;
    // A stored size below 64 x 64 pixels is treated as none.
    if (pos.cx < 64 || pos.cy < 64 || pos.cx > 32767 || pos.cy > 32767) return false;
    window.setGeometry(pos.x, pos.y, pos.cx, pos.cy);
    if (pos.flags & kWindowMaximized) window.setWindowState(Qt::WindowMaximized);
    return true;
}

void StoreWindowPlace(const QWidget& window, const char* key) {
    const QRect r = window.isMaximized() ? window.normalGeometry() : window.geometry();
    WindowPos pos{};
    pos.x = r.x();
    pos.y = r.y();
    pos.cx = r.width();
    pos.cy = r.height();
    pos.flags = (window.isMaximized() ? kWindowMaximized : 0u) |
                (window.isMinimized() ? kWindowMinimized : 0u) |
                (window.isVisible() ? 0u : kWindowHidden);
    StoreWindowPos("Ruxo/32", key, pos);
}

}  // namespace ruxo
