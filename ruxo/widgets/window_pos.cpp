#include "widgets/window_pos.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "core/settings.h"

namespace ruxo {
namespace {

QList<QRect> AvailableScreens() {
    QList<QRect> out;
    for (QScreen* s : QGuiApplication::screens()) out << s->availableGeometry();
    return out;
}

int TitleHeight(const QWidget& window) {
    return window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
}

// The title bar is reachable when it lies wholly inside one screen area
// from top to bottom and at least this much of its width is on it.
constexpr int kGrip = 100;

}  // namespace

QRect KeepTitleBarReachable(const QRect& client, int titleHeight, const QList<QRect>& available) {
    if (available.isEmpty() || client.isEmpty()) return client;
    const QRect title(client.left(), client.top() - titleHeight, client.width(), titleHeight);
    for (const QRect& screen : available) {
        const QRect on = title.intersected(screen);
        if (on.height() == titleHeight && on.width() >= std::min(kGrip, client.width()))
            return client;
    }
    // The screen the window overlaps most, else the first.
    const QRect* best = &available.front();
    long long most = 0;
    for (const QRect& screen : available) {
        const QRect on = client.intersected(screen);
        const long long area = static_cast<long long>(on.width()) * on.height();
        if (area > most) {
            most = area;
            best = &screen;
        }
    }
    const QRect& s = *best;
    const int w = std::min(client.width(), s.width());
    const int h = std::min(client.height(), std::max(1, s.height() - titleHeight));
    const int x = std::clamp(client.left(), s.left(), s.left() + s.width() - w);
    const int y = std::clamp(client.top(), s.top() + titleHeight, s.top() + s.height() - h);
    return QRect(x, y, w, h);
}

bool RestoreWindowPlace(QWidget& window, const char* key) {
    WindowPos pos{};
    if (!RestoreWindowPos("Ruxo/32", key, &pos)) return false;
    // A stored size below 64 x 64 pixels is treated as none.
    if (pos.cx < 64 || pos.cy < 64 || pos.cx > 32767 || pos.cy > 32767) return false;
    window.setGeometry(KeepTitleBarReachable(QRect(pos.x, pos.y, pos.cx, pos.cy),
                                             TitleHeight(window), AvailableScreens()));
    if (pos.flags & kWindowMaximized) window.setWindowState(Qt::WindowMaximized);
    return true;
}

void RestoreOrCentre(QWidget& window, const char* key, QSize size) {
    if (!RestoreWindowPlace(window, key)) CentreOnScreen(window, size);
}

void CentreOnScreen(QWidget& window, QSize size) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
    if (!screen) {
        window.resize(size);
        return;
    }
    const QRect s = screen->availableGeometry();
    QRect r(QPoint(0, 0), size.boundedTo(s.size()));
    r.moveCenter(s.center());
    window.setGeometry(KeepTitleBarReachable(r, TitleHeight(window), {s}));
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
