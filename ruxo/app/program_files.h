#pragma once
// Where the program finds the files it loads (its library, the language
// file, help pages, the Rexx bridge), and the command-line options that
// report on them without starting the windows.
#include <ostream>
#include <string>

#include "app/app.h"

namespace ruxo {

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

}  // namespace ruxo
