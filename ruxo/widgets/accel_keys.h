#pragma once
// Accelerator tables on windows: one window-wide action per key of a table,
// and the check whether a key press is a key of a table (so that a control
// holding the focus cannot keep it for itself).
#include <functional>
#include <vector>

#include "core/accelerators.h"

class QAction;
class QKeyEvent;
class QWidget;

namespace ruxo {

// Adds one action per key of table `table` to `window`, each running
// `run(command)`; returns them so that they can be removed again.
std::vector<QAction*> InstallAccelTable(QWidget& window, int table, std::function<void(int)> run);
// Removes and deletes the actions of a table installed before.
void RemoveAccelTable(QWidget& window, std::vector<QAction*>& actions);
// Whether the key of this press is one of the table's keys. A symbol typed
// with Shift ("+", "*") counts with and without the Shift.
bool IsAccelKey(const std::vector<AccelEntry>& table, const QKeyEvent& key);

}  // namespace ruxo
