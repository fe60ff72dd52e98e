// The user profile and the window positions kept in it or in RUXO.INI.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/guarded.h"
#include "core/settings.h"

namespace ruxo {
namespace {

Mutex g_userMutex;
std::string g_userPath RUXO_GUARDED_BY(g_userMutex);  // empty: derived from the environment
HINI g_userProfile RUXO_GUARDED_BY(g_userMutex) = nullptr;
bool g_userOpenFailed RUXO_GUARDED_BY(g_userMutex) = false;

bool MakeDirectories(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The user profile's directory is made only when something is written there.
void EnsureUserProfileDirectory() {
    std::string path = UserProfilePath();
    if (!path.empty()) MakeDirectories(path.substr(0, path.find_last_of('/')));
}

bool ValidPos(const WindowPos& p) { return p.cx > 0 && p.cy > 0; }

}  // namespace

std::string UserProfilePath() {
    Lock<Mutex> lock(g_userMutex);
    if (!g_userPath.empty()) return g_userPath;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/ruxo/OS2.INI";
}

void SetUserProfilePath(const std::string& path) {
    CloseUserProfile();
    Lock<Mutex> lock(g_userMutex);
    g_userPath = path;
}

HINI UserProfile() {
    std::string path = UserProfilePath();
    Lock<Mutex> lock(g_userMutex);
    if (g_userProfile || g_userOpenFailed) return g_userProfile;
    if (path.empty()) {
        g_userOpenFailed = true;
        return nullptr;
    }
    g_userProfile = PrfOpenProfile(path);
    // A damaged user profile is left alone; positions then live in RUXO.INI.
    if (!g_userProfile) g_userOpenFailed = true;
    return g_userProfile;
}

void CloseUserProfile() {
    Lock<Mutex> lock(g_userMutex);
    if (g_userProfile) PrfCloseProfile(g_userProfile);
    g_userProfile = nullptr;
    g_userOpenFailed = false;
}

bool RestoreWindowData(const char* app, const char* key, std::string* bytes) {
    EnsureUserProfileDirectory();
    HINI user = UserProfile();
    if (g_settings.positionsInUserProfile) return user && PrfGet(user, app, key, bytes);
    if (!user) return g_hiniRuxo && PrfGet(g_hiniRuxo, app, key, bytes);
    // The data passes through the user profile, which keeps nothing.
    std::string value;
    if (g_hiniRuxo && PrfGet(g_hiniRuxo, app, key, &value))
        PrfWriteProfileData(user, app, key, value.data(), uint32_t(value.size()));
    bool ok = PrfGet(user, app, key, bytes);
    PrfWriteProfileData(user, app, key, nullptr, 0);
    return ok;
}

bool RestoreWindowPos(const char* app, const char* key, WindowPos* pos) {
    std::string bytes;
    if (!RestoreWindowData(app, key, &bytes) || bytes.size() != sizeof(WindowPos)) return false;
    WindowPos p{};
    std::memcpy(&p, bytes.data(), sizeof p);
    if (!ValidPos(p)) return false;
    *pos = p;
    return true;
}

bool StoreWindowPos(const char* app, const char* key, const WindowPos& pos) {
    return StoreWindowData(app, key, std::string(reinterpret_cast<const char*>(&pos), sizeof pos));
}

bool StoreWindowData(const char* app, const char* key, const std::string& bytes) {
    EnsureUserProfileDirectory();
    HINI user = UserProfile();
    const auto size32 = static_cast<uint32_t>(bytes.size());
    if (g_settings.positionsInUserProfile)
        return user && PrfWriteProfileData(user, app, key, bytes.data(), size32);
    if (!user) return g_hiniRuxo && PrfWriteProfileData(g_hiniRuxo, app, key, bytes.data(), size32);
    if (!PrfWriteProfileData(user, app, key, bytes.data(), size32)) return false;
    bool ok = false;
    uint32_t size = 0;
    if (g_hiniRuxo && PrfQueryProfileSize(user, app, key, &size)) {
        std::string value(size, '\0');
        if (PrfQueryProfileData(user, app, key, value.data(), &size))
            ok = PrfWriteProfileData(g_hiniRuxo, app, key, value.data(), size).ok();
    }
    PrfWriteProfileData(user, app, key, nullptr, 0);
    return ok;
}

}  // namespace ruxo
