// Settings of our own beyond the original records, kept in applications
// the original program never wrote, each key only when it differs from its
// default so that other profiles stay as they were.
#include <cstring>

#include "core/settings.h"

namespace ruxo {
namespace {

constexpr const char* kApp = "Extras";
constexpr const char* kGroupsApp = "AreaGroups";
constexpr std::size_t kGroupNameMax = 64;

// Returns 0 when the key is missing, the query fails or the stored value is not exactly four
// bytes. For example, a two-byte value gives size 2, not 4, so it reads as 0. A short or damaged
// value therefore falls back to the default.
std::uint32_t ReadNumber(HINI h, const char* key) {
    std::uint32_t v = 0;
    std::uint32_t size = sizeof v;
    if (!PrfQueryProfileData(h, kApp, key, &v, &size) || size != sizeof v) return 0;
    return v;
}

// Zero is the default, so it is not stored: the key is deleted instead. LoadExtraSettings reads a
// missing key back as 0, and a profile holding only defaults gets no keys here.
void WriteNumber(HINI h, const char* key, std::uint32_t v) {
    if (v != 0)
        PrfWriteProfileData(h, kApp, key, &v, sizeof v);
    else
        PrfWriteProfileData(h, kApp, key, nullptr, 0);
}

// Cuts the string at its first NUL, dropping the terminator that profile strings carry. For
// example, "abc\0" (size 4) becomes "abc". A value with no NUL is kept whole.
std::string Trimmed(std::string v) {
    v.resize(strnlen(v.data(), v.size()));
    return v;
}

}  // namespace

void LoadExtraSettings(HINI h, Settings& s) {
    std::string file;
    // A missing Taglines key gives an empty path.
    s.taglineFile = PrfGet(h, kApp, "Taglines", &file) ? Trimmed(file) : std::string();
    s.taglineMode = ReadNumber(h, "TaglineMode");
    // Only modes 0 to 2 are known; any other stored value, such as 7, falls back to 0.
    if (s.taglineMode > 2) s.taglineMode = 0;
    s.nextUnreadArea = ReadNumber(h, "NextUnreadArea") != 0;
    s.groupAreas = ReadNumber(h, "GroupAreas") != 0;
    s.areaGroups.clear();
    // Each key is an area tag and its value is the group name. Unreadable keys and empty names are
    // skipped, and names are cut to kGroupNameMax characters.
    for (const std::string& tag : PrfKeys(h, kGroupsApp)) {
        std::string group;
        if (!PrfGet(h, kGroupsApp, tag, &group)) continue;
        group = Trimmed(group);
        if (!group.empty()) s.areaGroups[tag] = group.substr(0, kGroupNameMax);
    }
    // What was just loaded matches the file, so the next save leaves AreaGroups alone unless the
    // map is flagged as changed.
    s.areaGroupsChanged = false;
}

void SaveExtraSettings(HINI h, Settings& s) {
    // The path is cut to 1023 characters. An empty path deletes the key rather than storing an
    // empty string.
    if (!s.taglineFile.empty())
        PrfWriteProfileString(h, kApp, "Taglines", s.taglineFile.substr(0, 1023).c_str());
    else
        PrfWriteProfileData(h, kApp, "Taglines", nullptr, 0);
    WriteNumber(h, "TaglineMode", s.taglineMode);
    WriteNumber(h, "NextUnreadArea", s.nextUnreadArea ? 1 : 0);
    WriteNumber(h, "GroupAreas", s.groupAreas ? 1 : 0);
    // Unless flagged, the groups are not rewritten, so keys added to the file by hand after
    // loading survive.
    if (!s.areaGroupsChanged) return;
    // The whole application is deleted first, so groups removed from the map disappear from the
    // file before the rest are rewritten.
    PrfWriteProfileData(h, kGroupsApp, nullptr, nullptr, 0);
    for (const auto& [tag, group] : s.areaGroups)
        if (!group.empty())
            PrfWriteProfileString(h, kGroupsApp, tag.c_str(),
                                  group.substr(0, kGroupNameMax).c_str());
    s.areaGroupsChanged = false;
}

}  // namespace ruxo
