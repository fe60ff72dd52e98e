#include "app/program_files.h"

#include <unistd.h>

#include "access/fenrix_binding.h"
#include "core/install_layout.h"
#include "core/language.h"
#include "rexx/rexx_bridge.h"
#include "ruxotlbr.h"
#include "widgets/help_window.h"

namespace ruxo {

ModulePlaces FindModules(const AppOptions& options) {
    const std::string program = ProgramDirectory();
    ModulePlaces places;
    places.libraryDir = !options.libraryDir.empty()
                            ? options.libraryDir
                            : LocateDirectory(program, InstallPart::Library, kFenrixLibraryName);
    places.languageDir = !options.languageDir.empty()
                             ? options.languageDir
                             : LocateDirectory(program, InstallPart::Data, kLanguageFileName);
    // Where the files were looked for, when one is missing: the directory
    // given, or each place of the search order.
    auto searched = [&](const std::string& given, InstallPart part, const char* name) {
        return given.empty() ? SearchedPaths(program, part, name) : given + name;
    };
    places.librarySearched = searched(options.libraryDir, InstallPart::Library, kFenrixLibraryName);
    places.languageSearched = searched(options.languageDir, InstallPart::Data, kLanguageFileName);
    return places;
}

int RunInfoOption(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            out << "Ruxo/32 " << kLanguageVersion << "\n";
            return 0;
        }
        if (arg == "--help") {
            out << "usage: ruxo [-X] [-SWAPXY] [-NOXX2] [-OS2INI] [-LAZYPOSTMSG]\n"
                   "       ruxo --version | --help | --paths\n"
                   "Starts the editor on the setup of the current directory (RUXO.INI).\n"
                   "See ruxo(1).\n";
            return 0;
        }
        if (arg != "--paths") continue;
        const ModulePlaces places = FindModules({});
        auto exists = [](const std::string& path) { return access(path.c_str(), R_OK) == 0; };
        bool complete = true;
        auto line = [&](const char* what, const std::string& path, bool found, bool needed,
                        const std::string& note = {}) {
            out << what << path << (found ? note : std::string(" (missing)")) << "\n";
            if (needed && !found) complete = false;
        };
        out << "program:  " << ProgramDirectory() << "\n";
        const std::string library = places.libraryDir + kFenrixLibraryName;
        line("library:  ", library, exists(library), true);
        const std::string language = places.languageDir + kLanguageFileName;
        const LanguageLoad lang = LoadLanguage(places.languageDir);
        line("language: ", language, lang.ok(), true, std::string(" (") + kLanguageVersion + ")");
        const std::string help = HelpDirectory().toStdString();
        line("help:     ", help + "/", exists(help + "/index.html"), true);
        const std::string rexx =
            LocateDirectory(ProgramDirectory(), InstallPart::Library, kRexxBridgeName) +
            kRexxBridgeName;
        line("rexx:     ", rexx, exists(rexx), false);
        const std::string toolbar =
            LocateDirectory(ProgramDirectory(), InstallPart::Library, kTbrLibraryName) +
            kTbrLibraryName;
        line("toolbar:  ", toolbar, exists(toolbar), false);
        return complete ? 0 : 1;
    }
    return -1;
}

}  // namespace ruxo
