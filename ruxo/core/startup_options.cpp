#include "core/startup_options.h"

#include <strings.h>
#include <unistd.h>

#include <climits>

namespace ruxo {

StartupOptions ParseSwitches(const std::vector<std::string>& args) {
    StartupOptions o;
    for (const std::string& a : args) {
        const char* s = a.c_str();
        if (strcasecmp(s, "-X") == 0) continue;  // accepted, no effect
        if (strcasecmp(s, "-SWAPXY") == 0)
            o.swapXY = true;
        else if (strcasecmp(s, "-NOXX2") == 0)
            o.noXX2 = true;
        else if (strcasecmp(s, "-OS2INI") == 0)
            o.os2Ini = true;
        else if (strcasecmp(s, "-LAZYPOSTMSG") == 0)
            o.lazyPostMsg = true;
    }
    return o;
}

StartupOptions ParseSwitches(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        if (argv[i]) args.emplace_back(argv[i]);
    return ParseSwitches(args);
}

unsigned MarkReadBits(const StartupOptions& o) { return o.noXX2 ? 0u : 0x400u; }

std::string StartDirectory() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return {};
    std::string d(buf);
    if (d.empty() || d.back() != '/') d += '/';
    return d;
}

}  // namespace ruxo
