#pragma once
// Window places and sizes kept in the settings ("Ruxo/32" application, one
// key per window: "Main", "Pure", "XInfo", ...).
class QWidget;

namespace ruxo {

// Restores a window's place and size; false when none is stored or the
// stored one is unusable (the window keeps its default place).
bool RestoreWindowPlace(QWidget& window, const char* key);
// Stores a window's place and size.
void StoreWindowPlace(const QWidget& window, const char* key);

}  // namespace ruxo
