// Reader of a crashmail configuration (its "prefs" file) as the second
// source of areas. AKA lines fill the aka table (the first is the main
// address); NETMAIL, AREA and LOCALAREA lines with a message base (JAM or
// MSG) append one AreaRecord each to the area table, as the Squish.Cfg
// reader does: NETMAIL netmail, AREA echomail, the area tagged BAD (or a
// BADAREA line) the bad area, LOCALAREA local. DESCRIPTION after an area
// names it; UNCONFIRMED drops it, as the tosser ignores such areas.
// Pass-through areas (no base) and the DEFAULT templates are not areas one
// can read. SYSOP gives the sysop's name.
//
// Words are separated by blanks or tabs; a word in double quotes may hold
// blanks; ';' starts a comment line. A line that cannot be used (a format
// other than JAM or MSG, a missing path, an unterminated quote, a bad
// address) is skipped and named in `problems` with the file and its line.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace ruxo {

// The profile value of the area source: which configuration the areas come
// from.
enum class AreaSource : int { SquishCfg = 0, Crashmail = 1 };

struct CrashmailLoad {
    std::string sysop;
    int areas = 0;
    // "<file>, line <n>: <why>" for every line that was skipped.
    std::vector<std::string> problems;
};

// Reads the prefs file at `path`. An error (naming the file) when it cannot
// be read at all: missing, not a regular file, unreadable or too large.
Status ParseCrashmailCfg(const std::string& path, CrashmailLoad* out);

// The words of one line: quotes removed, false when a quote is not closed.
bool SplitCrashmailLine(const std::string& line, std::vector<std::string>* words);

}  // namespace ruxo
