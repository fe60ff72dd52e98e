#pragma once
// The program's accelerator tables: 1500 (list windows), 1503 (message
// window, reading) and 1505 (message window, editing). Keys are written in
// the portable text form ("Ctrl+F", "Shift+F9") that the window layer turns
// into shortcuts; letters match in either case.
#include <string_view>
#include <vector>

#include "core/commands.h"

namespace ruxo {

enum AccelTableId : int { kAccelLists = 1500, kAccelReading = 1503, kAccelEditing = 1505 };

struct AccelEntry {
    std::string_view key;
    Cmd command;
};

// The entries of a table, or an empty list for an unknown id.
const std::vector<AccelEntry>& AccelTable(int tableId);

// The command a key gives in a table (key compared without regard to the
// case of letters), or 0 when the table has no such key.
int AccelCommand(int tableId, std::string_view key);

}  // namespace ruxo
