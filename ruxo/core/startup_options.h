#pragma once
// Command-line switches and the start directory of the program.
#include <string>
#include <vector>

namespace ruxo {

struct StartupOptions {
    bool swapXY = false;       // -SWAPXY: cursor display shows line/column
    bool noXX2 = false;        // -NOXX2: read-marker mask 0 instead of 0x400
    bool os2Ini = false;       // -OS2INI: window positions stay in the user profile
    bool lazyPostMsg = false;  // -LAZYPOSTMSG: post to the object window once, no retry
};

// Each argument after the program name is compared case-insensitively with
// the whole switch; anything else is ignored.
StartupOptions ParseSwitches(const std::vector<std::string>& args);
StartupOptions ParseSwitches(int argc, const char* const* argv);

// The read-marker attribute mask that the switches select.
unsigned MarkReadBits(const StartupOptions& o);

// The current directory with a trailing '/'. Empty when it cannot be read.
std::string StartDirectory();

}  // namespace ruxo
