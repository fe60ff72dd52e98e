// The command the settings name to run after the program wrote mail, so
// that a tosser without an echotoss log of its own exports it (for crashmail
// e.g. "crashmail SCAN", or "crashmail SCANLIST [ECHOTOSS]" to scan only the
// areas written). It runs once when the program ends, when mail was written
// during the run. The text is split like an area tool's parameters (blanks
// separate, double quotes group, no shell); [ECHOTOSS] becomes the echotoss
// log's path.
#pragma once

#include <string>

#include "core/settings.h"

namespace ruxo {

// Starts the command in a session of its own and does not wait for it. The
// process id; 0 when no command is set; -1 when it cannot be started, with
// the reason in `error`.
int StartAfterWriteCommand(const Settings& settings, std::string* error);

}  // namespace ruxo
