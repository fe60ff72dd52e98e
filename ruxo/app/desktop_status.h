#pragma once
// The texts of the main window's title and status bar: which area is open,
// where the shown message stands and how long it is, and the area's counts
// as the area list shows them.
#include <QString>

#include "core/area_record.h"

namespace ruxo {

// Language strings of these texts (the English ones are the fallbacks).
inline constexpr int kStrMessageOfCount = 4241;  // "Message %1 of %2"
inline constexpr int kStrLineCount = 4242;       // "%1 lines"
inline constexpr int kStrOneLine = 4243;         // "1 line"

// "FIDO.TEST - Ruxo/32"; "Ruxo/32" while no area is open.
QString MainWindowTitle(const AreaRecord* openArea);

// "Message 5 of 17 - 42 lines" for the message at `position` (from 0) of
// `count`, `lines` lines long; empty when no message is shown.
QString MessageStatusText(int position, int count, int lines);

// "FIDO.TEST: Unread 3, Total 17" with the area list's column titles and
// cell texts; before the area was counted only "Total ?".
QString AreaStatusText(const AreaRecord& area);

}  // namespace ruxo
