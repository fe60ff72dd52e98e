// The bundled demo point: a small, realistic point setup that the editor can
// be started on when the user has none. Written into one directory:
// Squish.Cfg (netmail, echo, local, bad and dupe areas, Squish and *.MSG),
// an included area file, Areas.Bbs, the message bases with sample messages
// (kludges, quotes of several depths, CHRS in all four character sets,
// replies linked to their originals), RUXO.INI and SQUISH.INI. Squish.Cfg
// cannot name JAM bases, so a second setup in crashmail/ reads its areas from
// a crashmail configuration: *.MSG netmail and JAM echo, local and bad areas,
// with RUXO.INI and SQUISH.INI of its own (start the editor in that
// directory to use it).
//
// All paths in the configuration are relative to that directory, which is
// the directory the editor is started in; the setup can be moved as a whole.
#pragma once

#include <string>

namespace ruxo {

inline constexpr const char* kDemoUserName = "Demo Point";
inline constexpr const char* kDemoAddress = "2:240/5832.1";

enum class DemoResult {
    Written,       // the setup was written
    AlreadyThere,  // the directory already holds a setup; left as it is
    Failed,        // see the error text
};

// Writes the demo setup into `directory` (created when missing). An existing
// setup (a RUXO.INI in the directory) is left untouched unless `regenerate`
// is set, in which case the demo's own files are written again. The message
// library must be bound (BindFenrix) beforehand.
DemoResult WriteDemoPoint(const std::string& directory, bool regenerate, std::string* error);

}  // namespace ruxo
