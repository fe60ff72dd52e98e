#pragma once
// The program's entry: start-up, the message loop and shutdown.
#include <QString>
#include <functional>
#include <string>

namespace ruxo {

class MainWindow;

struct AppOptions {
    std::string startDir;     // empty: the current directory
    std::string libraryDir;   // where libfenrix32.so is; empty: the program's directory
    std::string languageDir;  // where ruxo.lng is; empty: the program's directory
    std::string searchIndex;  // the search index file; empty: in the user's data directory
    // Called once the main window exists (tests drive the window from here).
    std::function<void(MainWindow&)> onWindow;
};

// The box shown when RUXO.INI cannot be read; reason names the file.
QString DamagedSettingsText(const std::string& reason);

// Runs the program in an existing QApplication; returns the exit code.
int RunRuxo(int argc, const char* const* argv, const AppOptions& options = {});

}  // namespace ruxo
