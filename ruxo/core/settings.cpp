// Opening, loading, saving and closing RUXO.INI, and the version check.
#include "core/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/area_cache.h"
#include "core/dos_path.h"

namespace ruxo {
namespace {

// Written by CloseSettings as "Ruxo/32" "Version"; OpenSettings treats it and "1.00" as current.
constexpr const char* kVersion = "1.01";

// Builds the numbered keys most groups use: Key(3) gives "#3", and "CCGroup" + Key(3) the
// application "CCGroup#3".
std::string Key(int i) { return "#" + std::to_string(i); }

// Copies the stored value into `rec`; a short value leaves the rest as it
// was. False when the key is missing.
bool ReadRecord(HINI h, const char* app, const char* key, void* rec, uint32_t size) {
    // n carries the buffer size in; the size actually read is not passed back to the callers.
    uint32_t n = size;
    return PrfQueryProfileData(h, app, key, rec, &n);
}

// A stored 32-bit count above 0x7FFFFFFF is capped there instead of turning negative as an int;
// callers then clamp it to their table limit.
bool ReadCount(HINI h, const char* app, const char* key, int* count) {
    uint32_t v = 0;
    uint32_t n = sizeof v;
    if (!PrfQueryProfileData(h, app, key, &v, &n)) return false;
    *count = int(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
    return true;
}

// For the groups whose count is stored as 16 bits, Rexx and Queries.
bool ReadCount16(HINI h, const char* app, const char* key, int* count) {
    uint16_t v = 0;
    uint32_t n = sizeof v;
    if (!PrfQueryProfileData(h, app, key, &v, &n)) return false;
    *count = v;
    return true;
}

// A string value cut to `maxBytes` including its NUL.
bool ReadString(HINI h, const char* app, const char* key, size_t maxBytes, std::string* out) {
    // Cuts at the first NUL inside the value, then to maxBytes - 1 characters: with kPathMax 260 a
    // 300-character path keeps 259. maxBytes must be at least 1.
    std::string v;
    if (!PrfGet(h, app, key, &v)) return false;
    v.resize(strnlen(v.data(), v.size()));
    if (v.size() > maxBytes - 1) v.resize(maxBytes - 1);
    *out = v;
    return true;
}

void WriteCount(HINI h, const char* app, const char* key, uint32_t v) {
    PrfWriteProfileData(h, app, key, &v, sizeof v);
}

void WriteCount16(HINI h, const char* app, const char* key, uint16_t v) {
    PrfWriteProfileData(h, app, key, &v, sizeof v);
}

// Forces the last byte of a fixed char field to NUL, so text read from a record whose stored bytes
// lack a terminator still ends inside the field.
template <size_t N>
void Terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

// --- groups --------------------------------------------------------------

struct PathKey {
    const char* key;
    std::optional<std::string> Settings::*field;
    const char* fallback;  // default when absent after loading; null = none
};
// Ties each "Paths" key to its Settings member by member pointer, so loading, defaults and saving
// share one table. Squish.Cfg has no fallback and stays absent until set; Areas.Bbs falls back to
// an empty string, which SaveAlways then writes because the optional holds a value.
const PathKey kPaths[] = {
    {"Temp", &Settings::tempPath, "TempFile"},
    {"TempImp", &Settings::tempImpPath, "TempImp"},
    {"TempExp", &Settings::tempExpPath, "TempExp"},
    {"Echotoss", &Settings::echotossPath, "Echotoss.Log"},
    {"Squish.Cfg", &Settings::squishCfgPath, nullptr},
    {"Areas.Bbs", &Settings::areasBbsPath, ""},
};

void LoadPaths(HINI h, Settings& s) {
    for (const auto& p : kPaths) {
        std::string v;
        // A missing key leaves the member as it was, so ApplyPathDefaults can fill it later.
        if (ReadString(h, "Paths", p.key, kPathMax, &v)) s.*(p.field) = v;
    }
}

// LoadSettings calls this with or without a profile, so every path with a fallback holds a value
// afterwards.
void ApplyPathDefaults(Settings& s) {
    for (const auto& p : kPaths)
        if (!(s.*(p.field)) && p.fallback) s.*(p.field) = std::string(p.fallback);
}

void LoadNames(HINI h, Settings& s) {
    int count = 0;
    // Without a Count key the names in memory are left untouched.
    if (!ReadCount(h, "Names", "Count", &count)) return;
    if (count > kMaxUserNames) count = kMaxUserNames;
    uint32_t bytes = uint32_t(count) * sizeof(UserName);
    // bytes starts as count x 36 and the size left there decides the count: a stored block of 72
    // bytes gives two names even if Count says five. A failed query gives zero names.
    if (!PrfQueryProfileData(h, "Names", "Names", s.userNames.data(), &bytes)) bytes = 0;
    s.userNameCount = int(bytes / sizeof(UserName));
    // All 256 slots are terminated, also those beyond the count.
    for (auto& n : s.userNames) Terminate(n.name);
}

void LoadDriveRemaps(HINI h, Settings& s) {
    s.driveRemapCount = 0;
    // A pair is kept only when its RemapTo key exists, and kept pairs are packed from index 0, so
    // with #2 missing, #3 lands in slot 2. A missing RemapFrom gives an empty source.
    for (int i = 0; i < kMaxDriveRemaps; ++i) {
        DriveRemap pair{};
        std::string to, from;
        if (!ReadString(h, "RemapTo", Key(i).c_str(), sizeof pair.to, &to)) continue;
        ReadString(h, "RemapFrom", Key(i).c_str(), sizeof pair.from, &from);
        CopyField(pair.from, sizeof pair.from, from);
        CopyField(pair.to, sizeof pair.to, to);
        s.driveRemaps[s.driveRemapCount++] = pair;
    }
}

void LoadDriveDirectories(HINI h) {
    // Cleared first, so a drive absent from the profile keeps no directory from an earlier load.
    ClearDriveDirectories();
    for (char d = 'A'; d <= 'Z'; ++d) {
        std::string dir;
        if (ReadString(h, "Drives", std::string(1, d).c_str(), 4096, &dir))
            SetDriveDirectory(d, dir);
    }
}

void LoadConfigRecords(HINI h, Settings& s) {
    // Config1 is read over what the caller had, so a short or missing record keeps the earlier
    // bytes; the three pattern fields are terminated afterwards either way.
    ReadRecord(h, "Initdata", "Config1", &s.config1, sizeof s.config1);
    Terminate(s.config1.exportPattern);
    Terminate(s.config1.importPattern);
    Terminate(s.config1.attachPattern);
    ReadRecord(h, "Initdata", "Config2", &s.config2, sizeof s.config2);
    ReadRecord(h, "Initdata", "Colors", &s.colors, sizeof s.colors);
    // Read into a copy and taken only on success; on failure just the first five columns take the
    // default and the sixth keeps its value.
    MsgL msgL = s.msgL;
    if (ReadRecord(h, "Initdata", "MsgL", &msgL, sizeof msgL)) {
        s.msgL = msgL;
    } else {
        const MsgL d = DefaultMsgL();
        for (int i = 0; i < 5; ++i) s.msgL.column[i] = d.column[i];
    }
    // A missing AreaL is replaced whole by the default, unlike MsgL above.
    if (!ReadRecord(h, "Initdata", "AreaL", &s.areaL, sizeof s.areaL)) s.areaL = DefaultAreaL();
}

void LoadOldParams(HINI h, Settings& s) {
    s.oldParams.clear();
    // Entries are appended in key order and missing numbers are skipped, so keys #0 and #5 alone
    // give two entries.
    for (int i = 0; i < kMaxOldParams; ++i) {
        std::string v;
        if (ReadString(h, "OldParams", Key(i).c_str(), kOldParamMax, &v)) s.oldParams.push_back(v);
    }
}

void LoadNodelists(HINI h, Settings& s) {
    s.nodelists.clear();
    int count = 0;
    // A missing or non-positive count leaves the list empty; the flag names below are loaded
    // either way.
    if (ReadCount(h, "Nodelist", "Count", &count) && count > 0) {
        if (count > kMaxNodelists) count = kMaxNodelists;
        std::vector<NodelistEntry> v(static_cast<size_t>(count));
        // Zeroed so a short stored block gives clean entries; the size reported back then trims
        // the vector to whole entries, so 2500 bytes keeps two.
        std::memset(v.data(), 0, v.size() * sizeof(NodelistEntry));
        uint32_t bytes = uint32_t(v.size() * sizeof(NodelistEntry));
        if (!PrfQueryProfileData(h, "Nodelist", "Nodelist", v.data(), &bytes)) bytes = 0;
        v.resize(bytes / sizeof(NodelistEntry));
        for (auto& e : v) {
            Terminate(e.baseName);
            Terminate(e.directory);
            Terminate(e.description);
            Terminate(e.nameIndex);
        }
        s.nodelists = std::move(v);
    }
    // Missing flag names fall back to the defaults, and each name is terminated in both cases.
    if (!ReadRecord(h, "Nodelist", "Nodeflag", &s.nodeFlags, sizeof s.nodeFlags))
        s.nodeFlags = DefaultNodeFlags();
    for (auto& n : s.nodeFlags.name) Terminate(n);
}

void LoadTokens(HINI h, Settings& s) {
    for (int i = 0; i < kTokenCount; ++i) {
        // Each token is cleared first, so a missing key leaves it empty; maxBytes kTokenMax + 1
        // lets up to 1023 characters through.
        s.tokens[i].clear();
        ReadString(h, "Token", Key(i).c_str(), kTokenMax + 1, &s.tokens[i]);
    }
}

void LoadAddressBook(HINI h, Settings& s) {
    // Entries with no stored record stay all zero, which marks them free (useCount 0).
    std::memset(s.addressBook.data(), 0, sizeof s.addressBook);
    for (int i = 0; i < kAddressBookSize; ++i) {
        char key[8];
        // "#%i" gives the same "#0".."#49" keys as Key; eight bytes hold them with room to spare.
        std::snprintf(key, sizeof key, "#%i", i);
        AddressBookEntry& e = s.addressBook[i];
        ReadRecord(h, "QuickLookup", key, &e, sizeof e);
        Terminate(e.name);
        Terminate(e.comment);
    }
}

void LoadMacros(HINI h, Settings& s) {
    for (int i = 0; i < kMacroCount; ++i) {
        s.macros[i].clear();
        // Macro keys start at "#1": slot 0 holds "#1" and slot 9 "#10".
        ReadString(h, "Macros", Key(i + 1).c_str(), kMacroMax + 1, &s.macros[i]);
    }
}

void LoadCcGroups(HINI h, Settings& s) {
    s.ccGroups.clear();
    int count = 0;
    if (!ReadCount(h, "CCGroups", "Count", &count)) return;
    if (count > kMaxCcGroups) count = kMaxCcGroups;
    for (int g = 0; g < count; ++g) {
        std::string app = "CCGroup" + Key(g);
        CcGroup group{};
        // A group without a Names record is skipped and not counted, so the later groups move down
        // one; its members are not read.
        if (!ReadRecord(h, app.c_str(), "Names", group.name, sizeof group.name)) continue;
        Terminate(group.name);
        for (int m = 0; m < kMaxCcMembers; ++m) {
            CcMember member{};
            // Members are read until the first missing number, so a gap at #4 drops #5 and all
            // later ones.
            if (!ReadRecord(h, app.c_str(), Key(m).c_str(), &member, sizeof member)) break;
            Terminate(member.name);
            group.members.push_back(member);
        }
        s.ccGroups.push_back(std::move(group));
    }
}

void LoadTools(HINI h, Settings& s) {
    // Zeroed first so a missing or short block leaves empty tool entries, not those of an earlier
    // load.
    std::memset(s.areaTools.data(), 0, sizeof s.areaTools);
    std::memset(s.msgTools.data(), 0, sizeof s.msgTools);
    ReadRecord(h, "AreaTools", "AreaTools", s.areaTools.data(), sizeof s.areaTools);
    ReadRecord(h, "MsgTools", "MsgTools", s.msgTools.data(), sizeof s.msgTools);
    for (auto& t : s.areaTools) {
        Terminate(t.program);
        Terminate(t.parameters);
        Terminate(t.title);
    }
    for (auto& t : s.msgTools) {
        Terminate(t.program);
        Terminate(t.parameters);
        Terminate(t.title);
    }
}

// On success only the replacement strings need a terminator; the single ch byte has none to lose.
void LoadKeyRemap(HINI h, Settings& s) {
    if (ReadRecord(h, "KeyboardRemapping", "Data", s.keyRemap.data(), sizeof s.keyRemap)) {
        for (auto& e : s.keyRemap) Terminate(e.replacement);
    } else {
        s.keyRemap = DefaultKeyRemap();
        s.keyRemapChanged = true;  // the default is written at the next save
    }
}

void LoadAliases(HINI h, Settings& s) {
    s.aliases.clear();
    int count = 0;
    // The result is ignored because count stays 0 when the key is missing, which ends the load
    // below.
    ReadCount(h, "Alias", "Count", &count);
    if (count <= 0) return;
    if (count > kMaxAliases) count = kMaxAliases;
    std::vector<AliasRecord> v(static_cast<size_t>(count));
    std::memset(v.data(), 0, v.size() * sizeof(AliasRecord));
    uint32_t bytes = uint32_t(v.size() * sizeof(AliasRecord));
    // Same trimming as the nodelists: the size reported back decides how many whole records are
    // kept.
    if (!PrfQueryProfileData(h, "Alias", "Data", v.data(), &bytes)) bytes = 0;
    v.resize(bytes / sizeof(AliasRecord));
    for (auto& a : v) {
        Terminate(a.name);
        Terminate(a.subject);
        Terminate(a.address);
        Terminate(a.key);
    }
    s.aliases = std::move(v);
}

void LoadRexx(HINI h, Settings& s) {
    s.rexxEntries.clear();
    int count = 0;
    // Without a Count key all 50 numbers are tried; missing entries are skipped, so the list is
    // packed.
    if (!ReadCount16(h, "Rexx", "Count", &count)) count = kMaxRexxEntries;
    if (count > kMaxRexxEntries) count = kMaxRexxEntries;
    for (int i = 0; i < count; ++i) {
        RexxEntry e;
        // Zeroed so that a short stored record leaves zero bytes instead of indeterminate stack
        // contents.
        std::memset(&e, 0, sizeof e);
        if (!ReadRecord(h, "Rexx", Key(i).c_str(), &e, sizeof e)) continue;
        Terminate(e.description);
        Terminate(e.path);
        s.rexxEntries.push_back(e);
    }
}

// --- saving ---------------------------------------------------------------

void SaveWatchWords(HINI h, Settings& s) {
    // Notify is cleared and then all 50 slots are written, empty ones included, so stored keys
    // match the array slot by slot.
    if (!s.watchWordsChanged) return;
    PrfWriteProfileData(h, "Notify", nullptr, nullptr, 0);
    for (int i = 0; i < kMaxWatchWords; ++i) {
        // Cut to 259 characters so it fits kPathMax with its NUL when read back.
        std::string w = s.watchWords[i].substr(0, kPathMax - 1);
        PrfWriteProfileString(h, "Notify", Key(i).c_str(), w.c_str());
    }
    s.watchWordsChanged = false;
}

void SaveQueries(HINI h, Settings& s) {
    if (!s.queriesChanged) return;
    // Cleared first so queries beyond the new count do not survive; the count is stored as 16
    // bits.
    PrfWriteProfileData(h, "Queries", nullptr, nullptr, 0);
    size_t n = std::min<size_t>(s.queries.size(), kMaxQueries);
    WriteCount16(h, "Queries", "Count", uint16_t(n));
    for (size_t i = 0; i < n; ++i)
        PrfWriteProfileData(h, "Queries", Key(int(i)).c_str(), &s.queries[i], sizeof(SavedQuery));
    s.queriesChanged = false;
}

void SaveCcGroups(HINI h, Settings& s) {
    if (!s.ccGroupsChanged) return;
    size_t n = std::min<size_t>(s.ccGroups.size(), kMaxCcGroups);
    WriteCount(h, "CCGroups", "Count", uint32_t(n));
    // Each group's application is rewritten whole so removed members vanish;
    // groups beyond the count are removed too.
    for (int g = 0; g < kMaxCcGroups; ++g)
        PrfWriteProfileData(h, ("CCGroup" + Key(g)).c_str(), nullptr, nullptr, 0);
    // Groups past 100 and members past 256 are dropped; members get keys "#0" upward without gaps,
    // matching how LoadCcGroups stops at the first missing one.
    for (size_t g = 0; g < n; ++g) {
        const CcGroup& group = s.ccGroups[g];
        std::string app = "CCGroup" + Key(int(g));
        PrfWriteProfileData(h, app.c_str(), "Names", group.name, sizeof group.name);
        size_t m = std::min<size_t>(group.members.size(), kMaxCcMembers);
        for (size_t i = 0; i < m; ++i)
            PrfWriteProfileData(h, app.c_str(), Key(int(i)).c_str(), &group.members[i],
                                sizeof(CcMember));
    }
    s.ccGroupsChanged = false;
}

void SaveMacros(HINI h, Settings& s) {
    if (!s.macrosChanged) return;
    for (int i = 0; i < kMacroCount; ++i) {
        // Every slot is written, empty ones too, cut to 4095 characters, the most LoadMacros
        // accepts.
        std::string m = s.macros[i].substr(0, kMacroMax);
        PrfWriteProfileString(h, "Macros", Key(i + 1).c_str(), m.c_str());
    }
    s.macrosChanged = false;
}

void SaveTokens(HINI h, Settings& s) {
    if (!s.tokensChanged) return;
    for (int i = 0; i < kTokenCount; ++i) {
        std::string t = s.tokens[i].substr(0, kTokenMax);
        PrfWriteProfileString(h, "Token", Key(i).c_str(), t.c_str());
    }
    s.tokensChanged = false;
}

void SaveNodelists(HINI h, Settings& s) {
    if (!s.nodelistsChanged) return;
    size_t n = std::min<size_t>(s.nodelists.size(), kMaxNodelists);
    // The count and the block are written from the same n, so on the next load Count and the
    // stored size agree; entries past 20 are dropped.
    WriteCount(h, "Nodelist", "Count", uint32_t(n));
    PrfWriteProfileData(h, "Nodelist", "Nodelist", s.nodelists.data(),
                        uint32_t(n * sizeof(NodelistEntry)));
    // The flag names are saved with the nodelists and share their changed flag.
    PrfWriteProfileData(h, "Nodelist", "Nodeflag", &s.nodeFlags, sizeof s.nodeFlags);
    s.nodelistsChanged = false;
}

void SaveTools(HINI h, Settings& s) {
    if (!s.toolsChanged) return;
    // Both tables are written whole, all ten entries each, under one flag.
    PrfWriteProfileData(h, "AreaTools", "AreaTools", s.areaTools.data(), sizeof s.areaTools);
    PrfWriteProfileData(h, "MsgTools", "MsgTools", s.msgTools.data(), sizeof s.msgTools);
    s.toolsChanged = false;
}

void SaveKeyRemap(HINI h, Settings& s) {
    if (!s.keyRemapChanged) return;
    PrfWriteProfileData(h, "KeyboardRemapping", "Data", s.keyRemap.data(), sizeof s.keyRemap);
    s.keyRemapChanged = false;
}

void SaveAliases(HINI h, Settings& s) {
    if (!s.aliasesChanged) return;
    size_t n = std::min<size_t>(s.aliases.size(), kMaxAliases);
    WriteCount(h, "Alias", "Count", uint32_t(n));
    PrfWriteProfileData(h, "Alias", "Data", s.aliases.data(), uint32_t(n * sizeof(AliasRecord)));
    s.aliasesChanged = false;
}

// An on/off switch of our own under "Initdata": a 32-bit 0 or 1, written
// only when it differs from its default so that untouched profiles stay as
// they were.
void WriteSwitch(HINI h, const char* key, bool on, bool byDefault) {
    // Writing no data removes a key stored earlier, so switching back to the default leaves the
    // profile without the key.
    if (on == byDefault) {
        PrfWriteProfileData(h, "Initdata", key, nullptr, 0);
        return;
    }
    const std::uint32_t value = on ? 1 : 0;
    PrfWriteProfileData(h, "Initdata", key, &value, sizeof value);
}

bool ReadSwitch(HINI h, const char* key, bool byDefault) {
    std::uint32_t value = 0;
    std::uint32_t size = sizeof value;
    // A value of another size counts as absent and gives the default; any nonzero 32-bit value is
    // on.
    if (!PrfQueryProfileData(h, "Initdata", key, &value, &size) || size != sizeof value)
        return byDefault;
    return value != 0;
}

void SaveAlways(HINI h, Settings& s) {
    // chooseReply is forced to 1 before Config1 is written, matching what LoadSettings sets.
    s.config1.chooseReply = 1;
    PrfWriteProfileData(h, "Initdata", "Config1", &s.config1, sizeof s.config1);
    PrfWriteProfileData(h, "Initdata", "Config2", &s.config2, sizeof s.config2);
    PrfWriteProfileData(h, "Initdata", "Colors", &s.colors, sizeof s.colors);
    // Only paths holding a value are written, cut to 259 characters; an absent one leaves whatever
    // key the profile already has.
    for (const auto& p : kPaths) {
        const auto& v = s.*(p.field);
        if (v) PrfWriteProfileString(h, "Paths", p.key, v->substr(0, kPathMax - 1).c_str());
    }
    PrfWriteProfileData(h, "Initdata", "MsgL", &s.msgL, sizeof s.msgL);
    PrfWriteProfileData(h, "Initdata", "AreaL", &s.areaL, sizeof s.areaL);
    // Written only when set, so that profiles of users who never chose one
    // stay as they were.
    if (!s.defaultCharset.empty())
        PrfWriteProfileString(h, "Initdata", "CharacterSet",
                              s.defaultCharset.substr(0, 31).c_str());
    else
        PrfWriteProfileData(h, "Initdata", "CharacterSet", nullptr, 0);
    // Docked is stored as 1 only when on and removed otherwise; LoadSettings reads any nonzero
    // 32-bit value as on. CharacterSet above is cut to 31 characters, the room LoadSettings reads
    // it with.
    if (s.dockedLayout) {
        const std::uint32_t on = 1;
        PrfWriteProfileData(h, "Initdata", "Docked", &on, sizeof on);
    } else {
        PrfWriteProfileData(h, "Initdata", "Docked", nullptr, 0);
    }
    // LocalTimes is stored only when on, CheckSave only when off.
    WriteSwitch(h, "LocalTimes", s.localTimeDates, false);
    WriteSwitch(h, "CheckSave", s.checkBeforeSave, true);
}

void SaveNames(HINI h, Settings& s) {
    if (!s.userNamesChanged) return;
    // The count is clamped to 0..256 and the block written from the same n, so load and save
    // agree.
    int n = std::clamp(s.userNameCount, 0, kMaxUserNames);
    WriteCount(h, "Names", "Count", uint32_t(n));
    PrfWriteProfileData(h, "Names", "Names", s.userNames.data(), uint32_t(n) * sizeof(UserName));
    s.userNamesChanged = false;
}

void SaveDriveRemaps(HINI h, Settings& s) {
    // Both remap applications and Drives are rebuilt at every save, with no changed flag, so
    // removed pairs and drives disappear from the file.
    PrfWriteProfileData(h, "RemapFrom", nullptr, nullptr, 0);
    PrfWriteProfileData(h, "RemapTo", nullptr, nullptr, 0);
    int n = std::clamp(s.driveRemapCount, 0, kMaxDriveRemaps);
    for (int i = 0; i < n; ++i) {
        DriveRemap pair = s.driveRemaps[i];
        // Terminated on a copy, so the strings handed to the write end inside their 3-byte fields
        // while g_settings stays as it is.
        Terminate(pair.from);
        Terminate(pair.to);
        PrfWriteProfileString(h, "RemapFrom", Key(i).c_str(), pair.from);
        PrfWriteProfileString(h, "RemapTo", Key(i).c_str(), pair.to);
    }
    // The drive directories of the path layer travel with the remapping.
    PrfWriteProfileData(h, "Drives", nullptr, nullptr, 0);
    for (char d = 'A'; d <= 'Z'; ++d) {
        // Only drives with a directory are stored; LoadDriveDirectories clears all before reading
        // them back.
        std::string dir = DriveDirectory(d);
        if (!dir.empty())
            PrfWriteProfileString(h, "Drives", std::string(1, d).c_str(), dir.c_str());
    }
}

void SaveOldParams(HINI h, Settings& s) {
    // Rebuilt at each save, with each entry cut to 255 characters, one less than kOldParamMax.
    PrfWriteProfileData(h, "OldParams", nullptr, nullptr, 0);
    size_t n = std::min<size_t>(s.oldParams.size(), kMaxOldParams);
    for (size_t i = 0; i < n; ++i)
        PrfWriteProfileString(h, "OldParams", Key(int(i)).c_str(),
                              s.oldParams[i].substr(0, kOldParamMax - 1).c_str());
}

void SaveAddressBook(HINI h, Settings& s) {
    if (!s.addressBookChanged) return;
    // All 50 entries are written, free ones too, so the keys always cover the whole book.
    for (int i = 0; i < kAddressBookSize; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "#%i", i);
        PrfWriteProfileData(h, "QuickLookup", key, &s.addressBook[i], sizeof(AddressBookEntry));
    }
    s.addressBookChanged = false;
}

void SaveRexx(HINI h, Settings& s) {
    if (!s.rexxChanged) return;
    PrfWriteProfileData(h, "Rexx", nullptr, nullptr, 0);
    size_t n = std::min<size_t>(s.rexxEntries.size(), kMaxRexxEntries);
    WriteCount16(h, "Rexx", "Count", uint16_t(n));
    for (size_t i = 0; i < n; ++i) {
        RexxEntry e = s.rexxEntries[i];
        // reserved524 is zeroed on the copy, so the stored record has 0 there while the entry in
        // memory keeps its value.
        e.reserved524 = 0;
        PrfWriteProfileData(h, "Rexx", Key(int(i)).c_str(), &e, sizeof e);
    }
    s.rexxChanged = false;
}

}  // namespace

Status OpenSettings(const std::string& startDir) {
    Settings& s = g_settings;
    // A profile left open by an earlier call is closed first, so calling this again reopens the
    // file.
    if (g_hiniRuxo) {
        PrfCloseProfile(g_hiniRuxo);
        g_hiniRuxo = nullptr;
    }
    // No separator is added here; startDir must already end with one.
    std::string path = startDir + "RUXO.INI";
    std::string error;
    g_hiniRuxo = PrfOpenProfile(path, &error);
    // On failure the version is FirstStart but firstStart stays false, and g_hiniRuxo is null, so
    // LoadSettings only applies the path fallbacks and SaveSettings writes nothing.
    if (!g_hiniRuxo) {
        s.version = SettingsVersion::FirstStart;
        s.firstStart = false;
        return Status::Error(error);
    }
    char version[32];
    // The empty default means a missing key leaves version[0] at NUL, which the checks below read
    // as no version.
    PrfQueryProfileString(g_hiniRuxo, "Ruxo/32", "Version", "", version, sizeof version);
    if (!version[0]) {
        // Older versions kept it in the user profile: take it from there once.
        if (HINI user = UserProfile()) {
            PrfQueryProfileString(user, "Ruxo/32", "Version", "", version, sizeof version);
            // Nothing is written to RUXO.INI here; CloseSettings stores the current version there.
            if (version[0]) PrfWriteProfileData(user, "Ruxo/32", "Version", nullptr, 0);
        }
    }
    s.firstStart = false;
    // Only a non-empty version that matches none of the three known values is Foreign; firstStart
    // is set only when neither profile had a version.
    if (!std::strcmp(version, "1.00") || !std::strcmp(version, "1.01")) {
        s.version = SettingsVersion::Current;
    } else if (!std::strcmp(version, "0.99")) {
        // The records of 0.99 are read as they are; the version is brought up
        // to date when the profile is closed.
        s.version = SettingsVersion::Upgraded;
    } else if (version[0]) {
        s.version = SettingsVersion::Foreign;
    } else {
        s.version = SettingsVersion::FirstStart;
        s.firstStart = true;
    }
    return Status::Ok();
}

void LoadSettings() {
    Settings& s = g_settings;
    HINI h = g_hiniRuxo;
    if (h) {
        // A Foreign profile loads the groups below but not the paths, names, remaps, drive
        // directories, Initdata records or parameter history; Config1 and Config2 take their
        // defaults instead.
        if (s.version == SettingsVersion::Foreign) {
            s.config1 = DefaultConfig1();
            s.config2 = DefaultConfig2();
        } else {
            LoadPaths(h, s);
            LoadNames(h, s);
            LoadDriveRemaps(h, s);
            LoadDriveDirectories(h);
            LoadConfigRecords(h, s);
            LoadOldParams(h, s);
        }
        LoadNodelists(h, s);
        LoadTokens(h, s);
        LoadAddressBook(h, s);
        LoadMacros(h, s);
        LoadCcGroups(h, s);
        LoadTools(h, s);
        LoadKeyRemap(h, s);
        LoadAliases(h, s);
        LoadRexx(h, s);
        // CharacterSet is read with room for 31 characters, the length SaveAlways cuts it to; a
        // missing key clears it.
        std::string set;
        s.defaultCharset =
            ReadString(h, "Initdata", "CharacterSet", 32, &set) ? set : std::string();
        std::uint32_t docked = 0;
        std::uint32_t size = sizeof docked;
        // Docked needs a nonzero 32-bit value; a missing key or another size reads as not docked.
        s.dockedLayout = PrfQueryProfileData(h, "Initdata", "Docked", &docked, &size) &&
                         size == sizeof docked && docked != 0;
        s.localTimeDates = ReadSwitch(h, "LocalTimes", false);
        s.checkBeforeSave = ReadSwitch(h, "CheckSave", true);
        LoadExtraSettings(h, s);
    }
    // Runs with or without a profile, so a failed open still gets the path fallbacks and
    // chooseReply 1.
    ApplyPathDefaults(s);
    s.config1.chooseReply = 1;
}

void LoadWatchWords() {
    Settings& s = g_settings;
    for (auto& w : s.watchWords) w.clear();
    if (!g_hiniRuxo) return;
    int n = 0;
    // Found words are packed from slot 0 and the rest stay empty: keys #0 and #7 alone fill slots
    // 0 and 1.
    for (int i = 0; i < kMaxWatchWords; ++i) {
        std::string v;
        if (ReadString(g_hiniRuxo, "Notify", Key(i).c_str(), kPathMax, &v)) s.watchWords[n++] = v;
    }
}

void SaveSettings() {
    Settings& s = g_settings;
    HINI h = g_hiniRuxo;
    if (h) {
        // Every group save sits between the two PrfHoldWrites calls; a write added after the
        // release would not be part of the same held batch.
        PrfHoldWrites(h, true);
        SaveWatchWords(h, s);
        SaveQueries(h, s);
        SaveCcGroups(h, s);
        SaveMacros(h, s);
        SaveTokens(h, s);
        SaveNodelists(h, s);
        SaveTools(h, s);
        SaveKeyRemap(h, s);
        SaveAliases(h, s);
        SaveAlways(h, s);
        SaveExtraSettings(h, s);
        SaveNames(h, s);
        SaveDriveRemaps(h, s);
        SaveOldParams(h, s);
        SaveAddressBook(h, s);
        WriteAreaCache();
        SaveRexx(h, s);
        PrfHoldWrites(h, false);
    }
    // Set even when no profile is open and nothing was written.
    s.settingsSaved = true;
}

// Leaves the stored version untouched, unlike CloseSettings.
void CloseSettingsUnchanged() {
    if (g_hiniRuxo) {
        PrfCloseProfile(g_hiniRuxo);
        g_hiniRuxo = nullptr;
    }
    CloseUserProfile();
}

void CloseSettings() {
    if (g_hiniRuxo) {
        // Written at every close, which is what brings a 0.99 profile, and one whose version came
        // from the user profile, up to 1.01.
        PrfWriteProfileString(g_hiniRuxo, "Ruxo/32", "Version", kVersion);
        PrfCloseProfile(g_hiniRuxo);
        g_hiniRuxo = nullptr;
    }
    CloseUserProfile();
}

}  // namespace ruxo
