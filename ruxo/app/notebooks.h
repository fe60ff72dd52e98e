#pragma once
// The Settings (dialog 2930) and Extras (2931) notebooks with every page:
// the settings' own pages and those of the templates, the address book, the
// nodelist, the carbon-copy groups, the tools and the Rexx scripts.
#include <memory>

#include "settings/ui/notebook.h"

namespace ruxo {

class MainWindow;

inline constexpr int kDialogSettingsNotebook = 2930;
inline constexpr int kDialogExtrasNotebook = 2931;

std::unique_ptr<Notebook> MakeSettingsNotebook(MainWindow& window);
std::unique_ptr<Notebook> MakeExtrasNotebook(MainWindow& window);

}  // namespace ruxo
