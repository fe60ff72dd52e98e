#include "core/dos_path.h"
#include "core/guarded.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace ruxo {
namespace {

Mutex g_driveMutex;
std::array<std::string, 26> g_driveDirs RUXO_GUARDED_BY(g_driveMutex);

int DriveIndex(char drive) {
    if (drive >= 'a' && drive <= 'z') return drive - 'a';
    if (drive >= 'A' && drive <= 'Z') return drive - 'A';
    return -1;
}

bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && DriveIndex(path[0]) >= 0 && path[1] == ':';
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Entries of `dir` whose names equal `name` ignoring ASCII case: the exact
// spelling first, then the others in byte order, so the choice does not
// depend on the order of the directory.
std::vector<std::string> MatchesIgnoringCase(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d))
        if (::strcasecmp(e->d_name, name.c_str()) == 0) out.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(out.begin(), out.end(), [&](const std::string& x, const std::string& y) {
        if ((x == name) != (y == name)) return x == name;
        return x < y;
    });
    return out;
}

// Depth-first: several directories may match one component ("squish" and
// "Squish"); the first combination under which the whole path exists wins.
bool ResolveFrom(const std::string& cur, const std::vector<std::string>& parts, size_t k,
                 std::string* out) {
    if (k == parts.size()) {
        *out = cur;
        return true;
    }
    const std::string sep = (k + 1 < parts.size()) ? "/" : "";
    const std::string& part = parts[k];
    if (part == "." || part == "..") return ResolveFrom(cur + part + sep, parts, k + 1, out);
    for (const std::string& m : MatchesIgnoringCase(cur, part))
        if (ResolveFrom(cur + m + sep, parts, k + 1, out)) return true;
    return false;
}

}  // namespace

bool IsDosPath(std::string_view path) {
    return path.find('\\') != std::string_view::npos || HasDriveLetter(path);
}

std::string DosToPosix(std::string_view path) {
    if (!IsDosPath(path)) return std::string(path);
    std::string out;
    std::string_view rest = path;
    if (HasDriveLetter(path)) {
        std::string dir = DriveDirectory(path[0]);
        if (dir.empty()) dir = "/";
        out = dir;
        rest.remove_prefix(2);
        // "C:FOO" and "C:\FOO" both name FOO inside the drive's directory.
        if (out.back() != '/') out += '/';
        while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
            rest.remove_prefix(1);
    }
    for (char c : rest) out += (c == '\\') ? '/' : c;
    return out;
}

std::string ResolveCaseInsensitive(const std::string& posixPath) {
    if (posixPath.empty() || Exists(posixPath)) return posixPath;
    // Split into components; keep whether the path was absolute and whether it
    // ended with a slash.
    bool absolute = posixPath.front() == '/';
    bool trailing = posixPath.size() > 1 && posixPath.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < posixPath.size()) {
        size_t j = posixPath.find('/', i);
        if (j == std::string::npos) j = posixPath.size();
        if (j > i) parts.emplace_back(posixPath.substr(i, j - i));
        i = j + 1;
    }
    std::string cur;
    if (!ResolveFrom(absolute ? "/" : "", parts, 0, &cur)) {
        // Not found in any spelling: resolve the longest existing prefix and keep
        // the rest as written, so the path can serve to create the file.
        cur = absolute ? "/" : "";
        bool resolving = true;
        for (size_t k = 0; k < parts.size(); ++k) {
            std::string next = parts[k];
            if (resolving && next != "." && next != "..") {
                auto m = MatchesIgnoringCase(cur, next);
                if (m.empty())
                    resolving = false;
                else
                    next = m.front();
            }
            cur += next;
            if (k + 1 < parts.size()) cur += '/';
        }
    }
    if (trailing && (cur.empty() || cur.back() != '/')) cur += '/';
    return cur;
}

std::string ResolvePath(std::string_view path) {
    if (!IsDosPath(path)) return std::string(path);
    return ResolveCaseInsensitive(DosToPosix(path));
}

void SetDriveDirectory(char drive, std::string_view directory) {
    int idx = DriveIndex(drive);
    if (idx < 0) return;
    Lock<Mutex> lock(g_driveMutex);
    g_driveDirs[idx] = std::string(directory);
}

std::string DriveDirectory(char drive) {
    int idx = DriveIndex(drive);
    if (idx < 0) return {};
    Lock<Mutex> lock(g_driveMutex);
    return g_driveDirs[idx];
}

void ClearDriveDirectories() {
    Lock<Mutex> lock(g_driveMutex);
    for (auto& d : g_driveDirs) d.clear();
}

}  // namespace ruxo
