#include "core/install_layout.h"

#include <sys/stat.h>

namespace ruxo {
namespace {

std::string WithSlash(std::string dir) {
    if (dir.empty()) dir = "./";
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::vector<std::string> SearchDirectories(const std::string& programDir, InstallPart part) {
    const std::string own = WithSlash(programDir);
    const char* installed = part == InstallPart::Library ? "../lib/ruxo/" : "../share/ruxo/";
    return {own, own + installed};
}

std::string FirstDirectoryHolding(const std::vector<std::string>& dirs, const std::string& name) {
    for (const std::string& dir : dirs) {
        struct stat st {};
        if (stat((dir + name).c_str(), &st) == 0) return dir;
    }
    return {};
}

std::string LocateDirectory(const std::string& programDir, InstallPart part,
                            const std::string& name) {
    const std::vector<std::string> dirs = SearchDirectories(programDir, part);
    std::string found = FirstDirectoryHolding(dirs, name);
    return found.empty() ? dirs.front() : found;
}

std::string SearchedPaths(const std::string& programDir, InstallPart part,
                          const std::string& name) {
    std::string text;
    for (const std::string& dir : SearchDirectories(programDir, part)) {
        if (!text.empty()) text += '\n';
        text += dir + name;
    }
    return text;
}

}  // namespace ruxo
