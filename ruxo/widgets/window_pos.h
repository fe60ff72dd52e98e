#pragma once
// Window places and sizes kept in the settings ("Ruxo/32" application, one
// key per window: "Main", "Pure", "XInfo", ...).
#include <QList>
#include <QRect>

class QWidget;

namespace ruxo {

// Restores a window's place and size; false when none is stored or the
// stored one is unusable (the window keeps its default place). A stored
// place whose title bar would not be on a screen (another screen layout, a
// scale factor) is moved onto the nearest screen.
bool RestoreWindowPlace(QWidget& window, const char* key);
// Stores a window's place and size.
void StoreWindowPlace(const QWidget& window, const char* key);

// Gives a window `size` and centres it on the screen the user works on.
void CentreOnScreen(QWidget& window, QSize size);
// Restores the place of a window, or when none is stored centres it.
void RestoreOrCentre(QWidget& window, const char* key, QSize size);

// The place (client rectangle) a window gets so that its title bar, which
// sits `titleHeight` pixels above the client area, lies wholly on one of the
// `available` screen areas: unchanged when it does, else moved (and shrunk
// to fit) onto the screen it overlaps most, or the first one.
QRect KeepTitleBarReachable(const QRect& client, int titleHeight, const QList<QRect>& available);

}  // namespace ruxo
