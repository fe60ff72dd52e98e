#pragma once
// The program's entry: start-up, the message loop and shutdown.
#include <QString>
#include <functional>
#include <ostream>
#include <string>

namespace ruxo {

class MainWindow;

struct AppOptions {
    std::string startDir;     // empty: the current directory
    std::string libraryDir;   // where libfenrix32.so is; empty: the program's directory
    std::string languageDir;  // where ruxo.lng is; empty: the program's directory
    // Called once the main window exists (tests drive the window from here).
    std::function<void(MainWindow&)> onWindow;
};

// Where the program takes its library and language file from: the
// directories of AppOptions, else the first place of the search order that
// holds each file (core/install_layout.h); and, for an error, where each was
// looked for.
struct ModulePlaces {
    std::string libraryDir;
    std::string languageDir;
    std::string librarySearched;
    std::string languageSearched;
};
ModulePlaces FindModules(const AppOptions& options);

// The options a Linux user expects of a program, answered without a window:
// --version, --help, and --paths (where the program finds its library,
// language file, help pages and Rexx bridge; exit code 1 when one it needs
// is missing). -1 when argv holds none of them and the program starts.
int RunInfoOption(int argc, const char* const* argv, std::ostream& out);

// The box shown when RUXO.INI cannot be read; reason names the file.
QString DamagedSettingsText(const std::string& reason);

// Runs the program in an existing QApplication; returns the exit code.
int RunRuxo(int argc, const char* const* argv, const AppOptions& options = {});

}  // namespace ruxo
