// The language file: every user-interface text of the program by numeric
// id (message and label strings, menus, dialog labels), kept in a data file
// beside the program so that a language is exchanged without rebuilding.
// A language is installed by copying its file (named after the language,
// e.g. "english.lng") to "ruxo.lng".
//
// Format (UTF-8 text, one entry per line):
//
//   ; a comment (also "#"); blank lines are ignored
//   [strings]
//   1001 = 2.6                     version of the file; must read "2.6"
//   1002 = English                 name of the language
//   1004 = "No areas in %s.\nCheck the configuration."
//   [menu 2434]                    a menu by id
//   popup = &File                  a submenu, up to its "end"
//     2012 = E&xit                 an item: command id = text
//     separator
//   end
//   popup 2038 = &Reply            a submenu with an id of its own
//     2037 = &Quote reply
//   end
//   [dialog 2501]                  labels of a dialog's controls by id
//   0 = Header information         id 0 is the dialog's title
//   2711 = &Header
//
// A value is the rest of the line with surrounding blanks removed, taken as
// it stands; a value in double quotes keeps its blanks and understands the
// escapes \n, \t, \" and \\. "&" marks a menu or label mnemonic. Ids run
// from 0 to 65535; an id given twice in one section is an error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/exit_codes.h"
#include "core/status.h"

namespace ruxo {

inline constexpr const char* kLanguageFileName = "ruxo.lng";
inline constexpr const char* kLanguageVersion = "2.6";
inline constexpr std::uint16_t kStringLanguageVersion = 1001;
inline constexpr std::uint16_t kStringLanguageName = 1002;
// Largest language file accepted.
inline constexpr std::size_t kLanguageFileLimit = 4 * 1024 * 1024;

struct MenuEntry {
    enum class Kind { Item, Separator, Popup };
    Kind kind = Kind::Item;
    std::uint16_t id = 0;  // command id of an item; optional id of a popup
    std::string text;
    std::vector<MenuEntry> children;  // entries of a popup
};

struct LanguageResources {
    std::map<std::uint16_t, std::string> strings;
    std::map<std::uint16_t, std::vector<MenuEntry>> menus;
    std::map<std::uint16_t, std::map<std::uint16_t, std::string>> dialogs;
};

// Parses the content of a language file into `out`. On an error the Status
// says "line N: what"; `out` is then left unspecified.
Status ParseLanguage(std::string_view content, LanguageResources& out);

// Outcome of loading the program's language at start: the texts, or the
// message box text of why the program must end (with kExitBadModule).
using LanguageLoad = Expected<std::shared_ptr<const LanguageResources>>;

// Loads `directory`/ruxo.lng and checks that string 1001 is exactly "2.6".
// Failures: the file is missing or unreadable ("Can't find ruxo.lng! ..."),
// damaged ("Damaged ruxo.lng! ..."), or of another version ("Outdated
// ruxo.lng! (expected '2.6', found '<1001>', <1002>) Exiting...").
LanguageLoad LoadLanguage(const std::string& directory);

// A string by id; empty when the file has none.
const std::string& LanguageString(const LanguageResources& resources, std::uint16_t id);

// A menu or a dialog's labels by id; null when the file has none.
const std::vector<MenuEntry>* LanguageMenu(const LanguageResources& resources, std::uint16_t id);
const std::map<std::uint16_t, std::string>* LanguageDialog(const LanguageResources& resources,
                                                           std::uint16_t id);

// The language of this run, set once at start and kept for the whole run.
void SetProgramLanguage(std::shared_ptr<const LanguageResources> resources);
std::shared_ptr<const LanguageResources> ProgramLanguage();

// A string of the program's language by id; empty before one is set.
std::string ProgramString(std::uint16_t id);

}  // namespace ruxo
