#pragma once
// The program's side of the toolbar library: the actions a user may put on
// the bar, the default buttons, their images, and loading the library.
#include <QIcon>
#include <string>
#include <vector>

#include "ruxotlbr.h"

namespace ruxo {

class MainWindow;

// The action list (group headings with command -1) and the default
// buttons, each ended by a record whose command is 0.
const std::vector<TbrAction>& ToolbarActions();
const std::vector<TbrButton>& ToolbarDefaultButtons();

// The image of one of the program's bitmap ids: the desktop theme's icon
// where one fits, else the style's, else a tile with the action's initials.
// False for an id and command the program does not know.
bool ToolbarImage(std::uint16_t bitmap, std::uint16_t command, QIcon* out);

// The box shown when the library is there but cannot be used.
inline constexpr char kToolbarOutdatedText[] = "Outdated libruxotlbr.so...";

// Loads the toolbar library from `libDir` and registers the bar on the main
// window with the profile TOOLBAR.INI of `startDir`. Without the library
// there is no bar and nothing is said; a library without the entry, or one
// that refuses, is reported and unloaded. True when the bar exists.
bool LoadToolbar(MainWindow& window, const std::string& libDir, const std::string& startDir);

}  // namespace ruxo
