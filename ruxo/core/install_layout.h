#pragma once
// Where the program finds the files it loads by name. It runs from its build
// directory, with everything beside it, and installed, with the libraries in
// PREFIX/lib/ruxo/ and its data in PREFIX/share/ruxo/ beside PREFIX/bin/.
// Every lookup goes through the search order below.
#include <string>
#include <vector>

namespace ruxo {

enum class InstallPart {
    Library,  // shared libraries loaded by name (libfenrix32.so, libruxorexx.so)
    Data,     // the language file, help pages, example scripts
};

// The directories searched for a part, in order, each ending with '/':
// the program's own directory first, then the installed place relative to
// it (programDir/../lib/ruxo/ or programDir/../share/ruxo/).
std::vector<std::string> SearchDirectories(const std::string& programDir, InstallPart part);

// The first of `dirs` that holds `name` (a file or a directory); empty when
// none does.
std::string FirstDirectoryHolding(const std::vector<std::string>& dirs, const std::string& name);

// The directory of `part` that holds `name`; when none does, the first one
// searched (so that an error names a place where the file belongs).
std::string LocateDirectory(const std::string& programDir, InstallPart part,
                            const std::string& name);

// Each directory searched with `name` appended, one per line, for the text
// of an error that says where a missing file was looked for.
std::string SearchedPaths(const std::string& programDir, InstallPart part, const std::string& name);

}  // namespace ruxo
