/*
 * Tests the settings store against real profile files in a scratch directory. Each case writes raw
 * keys with Put or PutString, opens and loads into the global g_settings, then checks the loaded
 * fields or the bytes that saving and closing leave in the file. The fixture points the user
 * profile into the scratch tree and resets g_settings and the drive directories both before and
 * after every test, so no state carries over. Helpers compare packed records byte by byte and
 * whole profile images by content. FillEverything sets every group to seeded random values for the
 * round-trip and save-order cases.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "core/dos_path.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

// Reads the file's raw bytes, used to compare the images left by two saves or by a save that must
// change nothing.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies a field of a packed record: binding a reference to it directly
// would be misaligned.
template <typename T>
T Val(T v) {
    return v;
}

template <typename T>
bool SameBytes(const T& a, const T& b) {
    // Compares the whole object, including padding and bytes after a string's NUL, so records
    // under test must have every byte set deterministically.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Same applications, keys and values, in any order.
bool SameContent(const std::string& imageA, const std::string& imageB) {
    std::vector<PrfAppData> a, b;
    std::string reason;
    // Either image failing to parse counts as a mismatch.
    if (!PrfParse(imageA, &a, &reason) || !PrfParse(imageB, &b, &reason)) return false;
    // Flattens to a map keyed by (application, key), so the order of applications and keys does
    // not matter.
    auto flat = [](const std::vector<PrfAppData>& apps) {
        std::map<std::pair<std::string, std::string>, std::string> m;
        for (const auto& app : apps)
            for (const auto& k : app.keys) m[{app.name, k.name}] = k.value;
        return m;
    };
    // Two empty or empty-parsing images are not counted as the same content.
    return flat(a) == flat(b) && !a.empty();
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // OpenSettings gets the directory with a trailing slash, and RUXO.INI is expected inside
        // it.
        start_ = dir_.string() + "/";
        ini_ = start_ + "RUXO.INI";
        // The user profile is placed under config/ruxo, which does not exist yet;
        // VersionMigratesFromUserProfile checks that opening does not create it.
        SetUserProfilePath((dir_ / "config" / "ruxo" / "OS2.INI").string());
        ClearDriveDirectories();
        ResetSettings(&g_settings);
    }
    void TearDown() override {
        CloseSettings();
        ClearDriveDirectories();
        ResetSettings(&g_settings);
        // After closing, the user profile path is pointed at a location no test creates.
        SetUserProfilePath((dir_ / "gone" / "OS2.INI").string());
    }
    // Writes values straight into RUXO.INI before the settings open it.
    void Put(const char* app, const char* key, const void* data, uint32_t size) {
        // Each Put opens and closes the profile, so the value is in the file before OpenSettings
        // reads it. A failed ASSERT here returns only from this helper, not from the test.
        HINI h = PrfOpenProfile(ini_);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(PrfWriteProfileData(h, app, key, data, size));
        PrfCloseProfile(h);
    }
    void PutString(const char* app, const char* key, const char* s) {
        // The length includes the terminating NUL, as profile strings are stored.
        Put(app, key, s, uint32_t(std::strlen(s) + 1));
    }
    void OpenAndLoad() {
        ASSERT_TRUE(OpenSettings(start_));
        LoadSettings();
    }
    // scratch_ is declared before dir_, so it is built first and dir_ can take its path;
    // reordering these members would read an unbuilt object.
    ScratchDir scratch_{"ruxo-settings"};
    const fs::path dir_ = scratch_.Path();
    std::string start_, ini_;
};

TEST_F(SettingsTest, FreshStartDefaults) {
    OpenAndLoad();
    const Settings& s = g_settings;
    EXPECT_EQ(s.version, SettingsVersion::FirstStart);
    EXPECT_TRUE(s.firstStart);
    // Default visibility flags for the message and area list columns.
    const uint32_t msgL[6] = {1, 1, 1, 1, 0, 1};
    const uint32_t areaL[4] = {0, 1, 1, 1};
    EXPECT_EQ(std::memcmp(s.msgL.column, msgL, sizeof msgL), 0);
    EXPECT_EQ(std::memcmp(s.areaL.column, areaL, sizeof areaL), 0);
    EXPECT_TRUE(SameBytes(s.config1, DefaultConfig1()));
    EXPECT_EQ(Val(s.config1.quoteWidth), 70);
    EXPECT_EQ(Val(s.config1.areaListOrder), 2218u);
    EXPECT_STREQ(s.config1.exportPattern, "*");
    EXPECT_EQ(Val(s.config2.reminderOption), 1u);
    EXPECT_EQ(Val(s.colors.rgb[kColorQuote]), 0xFF0000u);
    EXPECT_EQ(Val(s.colors.rgb[kColorPath]), 0xFF00FFu);
    EXPECT_EQ(s.tempPath, "TempFile");
    EXPECT_EQ(s.tempImpPath, "TempImp");
    EXPECT_EQ(s.tempExpPath, "TempExp");
    EXPECT_EQ(s.echotossPath, "Echotoss.Log");
    EXPECT_FALSE(s.squishCfgPath.has_value());
    EXPECT_EQ(s.areasBbsPath, "");
    EXPECT_STREQ(s.nodeFlags.name[0], "Flag 0");
    EXPECT_STREQ(s.nodeFlags.name[7], "Flag 7");
    EXPECT_EQ(s.userNameCount, 0);
    EXPECT_TRUE(s.rexxEntries.empty());

    // Key remapping: identity but for the seven German replacements, marked
    // changed so the first save writes it.
    struct Repl {
        unsigned char c;
        const char* text;
    } german[] = {
        {0x84, "ae"}, {0x8E, "Ae"}, {0x94, "oe"}, {0x99, "Oe"},
        {0x81, "ue"}, {0x9A, "Ue"}, {0xE1, "ss"},
    };
    EXPECT_TRUE(s.keyRemapChanged);
    // Index 0 is not checked. Every other entry maps to its own character, and its replacement is
    // that character alone unless it is one of the seven above.
    for (int c = 1; c < 256; ++c) {
        EXPECT_EQ((unsigned char)s.keyRemap[c].ch, c);
        const char* want = nullptr;
        for (const auto& g : german)
            if (g.c == c) want = g.text;
        if (want)
            EXPECT_STREQ(s.keyRemap[c].replacement, want) << c;
        else
            EXPECT_EQ(std::string(s.keyRemap[c].replacement), std::string(1, char(c))) << c;
    }
    // Saving clears the changed flag and marks the settings as saved.
    SaveSettings();
    EXPECT_FALSE(g_settings.keyRemapChanged);
    EXPECT_TRUE(g_settings.settingsSaved);
    CloseSettings();
    HINI h = PrfOpenProfile(ini_);
    ASSERT_NE(h, nullptr);
    std::string data;
    ASSERT_TRUE(PrfGet(h, "KeyboardRemapping", "Data", &data));
    // 2816 bytes is 256 entries of 11 bytes, so character c's entry starts at c*11. The four bytes
    // checked are the character, two replacement letters and a NUL.
    ASSERT_EQ(data.size(), 2816u);
    EXPECT_EQ(data.substr(0x84 * 11, 4), std::string("\x84"
                                                     "ae\0",
                                                     4));
    EXPECT_EQ(data.substr(0xE1 * 11, 4), std::string("\xE1"
                                                     "ss\0",
                                                     4));
    ASSERT_TRUE(PrfGet(h, "Ruxo/32", "Version", &data));
    // The version is stored with its NUL: five bytes.
    EXPECT_EQ(data, std::string("1.01\0", 5));
    // Only the groups always written, plus the remapping, reached the file.
    EXPECT_EQ(PrfApplications(h),
              (std::vector<std::string>{"KeyboardRemapping", "Initdata", "Paths", "Ruxo/32"}));
    // Initdata holds exactly these five keys after a first save.
    EXPECT_EQ(PrfKeys(h, "Initdata"),
              (std::vector<std::string>{"Config1", "Config2", "Colors", "MsgL", "AreaL"}));
    PrfCloseProfile(h);
}

// With no Count key, every key from #0 to #49 is tried and missing keys are skipped, not treated
// as the end. So #0, #7 and #49 load as three entries, and #50 is ignored.
TEST_F(SettingsTest, RexxKeysTriedWithoutCount) {
    int present[] = {0, 7, 49, 50};
    for (int i : present) {
        RexxEntry e{};
        std::snprintf(e.description, sizeof e.description, "script %d", i);
        Put("Rexx", ("#" + std::to_string(i)).c_str(), &e, sizeof e);
    }
    OpenAndLoad();
    ASSERT_EQ(g_settings.rexxEntries.size(), 3u);  // "#50" is beyond the table
    EXPECT_STREQ(g_settings.rexxEntries[0].description, "script 0");
    EXPECT_STREQ(g_settings.rexxEntries[1].description, "script 7");
    EXPECT_STREQ(g_settings.rexxEntries[2].description, "script 49");
}

// Count 2 limits the read to #0 and #1 although three entries are stored. Entry 1 has trigger 2,
// from i+1.
TEST_F(SettingsTest, RexxCountLimitsKeys) {
    for (int i = 0; i < 3; ++i) {
        RexxEntry e{};
        e.trigger = uint16_t(i + 1);
        Put("Rexx", ("#" + std::to_string(i)).c_str(), &e, sizeof e);
    }
    uint16_t count = 2;
    Put("Rexx", "Count", &count, sizeof count);
    OpenAndLoad();
    ASSERT_EQ(g_settings.rexxEntries.size(), 2u);
    EXPECT_EQ(Val(g_settings.rexxEntries[1].trigger), 2);
}

TEST_F(SettingsTest, VersionOutcomes) {
    struct Case {
        const char* version;  // null: no key
        SettingsVersion outcome;
        bool recordsRead;
    } cases[] = {
        {"1.01", SettingsVersion::Current, true},  {"1.00", SettingsVersion::Current, true},
        {"0.99", SettingsVersion::Upgraded, true}, {"2.00", SettingsVersion::Foreign, false},
        {"1.1", SettingsVersion::Foreign, false},  {nullptr, SettingsVersion::FirstStart, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        // Each case starts from a deleted file and reset settings, so no earlier case leaks in.
        fs::remove(ini_);
        ResetSettings(&g_settings);
        if (c.version) PutString("Ruxo/32", "Version", c.version);
        Config1 c1 = DefaultConfig1();
        c1.quoteWidth = 55;
        Put("Initdata", "Config1", &c1, sizeof c1);
        Config2 c2 = DefaultConfig2();
        c2.plainView = 1;
        Put("Initdata", "Config2", &c2, sizeof c2);
        PutString("Paths", "Temp", "MyTemp");
        UserName names[1] = {};
        std::strcpy(names[0].name, "Joe Point");
        uint32_t one = 1;
        Put("Names", "Count", &one, 4);
        Put("Names", "Names", names, sizeof names);
        PutString("RemapFrom", "#0", "C:");
        PutString("RemapTo", "#0", "D:");
        // Only the first color is set; the other fourteen are zero.
        uint32_t colors[15] = {0x123456};
        Put("Initdata", "Colors", colors, sizeof colors);
        PutString("OldParams", "#0", "-x");
        // Read whatever the version.
        PutString("Macros", "#1", "macro one");
        AreaTool tools[10] = {};
        std::strcpy(tools[0].program, "/bin/tool");
        Put("AreaTools", "AreaTools", tools, sizeof tools);
        AliasRecord alias{};
        std::strcpy(alias.key, "bob");
        Put("Alias", "Count", &one, 4);
        Put("Alias", "Data", &alias, sizeof alias);

        ASSERT_TRUE(OpenSettings(start_));
        EXPECT_EQ(g_settings.version, c.outcome);
        EXPECT_EQ(g_settings.firstStart, c.outcome == SettingsVersion::FirstStart);
        LoadSettings();
        const Settings& s = g_settings;
        EXPECT_EQ(Val(s.config1.quoteWidth), c.recordsRead ? 55 : 70);
        EXPECT_EQ(Val(s.config2.plainView), c.recordsRead ? 1u : 0u);
        // tempPath is dereferenced here, so it is compared as the string it holds.
        EXPECT_EQ(*s.tempPath, c.recordsRead ? "MyTemp" : "TempFile");
        EXPECT_EQ(s.userNameCount, c.recordsRead ? 1 : 0);
        EXPECT_EQ(s.driveRemapCount, c.recordsRead ? 1 : 0);
        EXPECT_EQ(Val(s.colors.rgb[0]), c.recordsRead ? 0x123456u : 0xFF0000u);
        EXPECT_EQ(s.oldParams.size(), c.recordsRead ? 1u : 0u);
        EXPECT_EQ(s.macros[0], "macro one");
        EXPECT_STREQ(s.areaTools[0].program, "/bin/tool");
        ASSERT_EQ(s.aliases.size(), 1u);
        EXPECT_STREQ(s.aliases[0].key, "bob");
        CloseSettings();
        // Closing brings the version up to date.
        HINI h = PrfOpenProfile(ini_);
        std::string v;
        ASSERT_TRUE(PrfGet(h, "Ruxo/32", "Version", &v));
        EXPECT_EQ(v, std::string("1.01\0", 5));
        PrfCloseProfile(h);
    }
}

// The first open, with no user profile directory present, must leave that directory uncreated.
TEST_F(SettingsTest, VersionMigratesFromUserProfile) {
    // Opening the settings looks into the user profile without creating it.
    ASSERT_TRUE(OpenSettings(start_));
    EXPECT_FALSE(fs::exists(dir_ / "config"));
    CloseSettings();
    fs::remove(ini_);
    fs::create_directories(dir_ / "config" / "ruxo");
    HINI user = UserProfile();
    ASSERT_NE(user, nullptr);
    // A 0.99 version found only in the user profile makes the open report Upgraded.
    ASSERT_TRUE(PrfWriteProfileString(user, "Ruxo/32", "Version", "0.99"));
    ASSERT_TRUE(OpenSettings(start_));
    EXPECT_EQ(g_settings.version, SettingsVersion::Upgraded);
    uint32_t size;
    // The size query fails because the version key was already deleted from the open user profile.
    EXPECT_FALSE(PrfQueryProfileSize(UserProfile(), "Ruxo/32", "Version", &size));
    CloseSettings();
    // The deletion reached the user profile's file.
    HINI h = PrfOpenProfile((dir_ / "config" / "ruxo" / "OS2.INI").string());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(PrfApplications(h).empty());
    PrfCloseProfile(h);
}

// Macros live under keys #1 to #10 and load into macros[0] to macros[9]. #0 and #11 are written
// but never read.
TEST_F(SettingsTest, MacrosUseKeysOneToTen) {
    for (int i = 0; i <= 11; ++i)
        PutString("Macros", ("#" + std::to_string(i)).c_str(), ("m" + std::to_string(i)).c_str());
    OpenAndLoad();
    for (int i = 0; i < kMacroCount; ++i)
        EXPECT_EQ(g_settings.macros[i], "m" + std::to_string(i + 1));
    CloseSettings();

    fs::remove(ini_);
    ResetSettings(&g_settings);
    ASSERT_TRUE(OpenSettings(start_));
    for (int i = 0; i < kMacroCount; ++i) g_settings.macros[i] = "x" + std::to_string(i);
    // Without this flag the save would leave Macros alone.
    g_settings.macrosChanged = true;
    SaveSettings();
    EXPECT_FALSE(g_settings.macrosChanged);
    std::vector<std::string> keys;
    for (int i = 1; i <= 10; ++i) keys.push_back("#" + std::to_string(i));
    // The save writes exactly #1 to #10, in that order.
    EXPECT_EQ(PrfKeys(g_hiniRuxo, "Macros"), keys);
}

TEST_F(SettingsTest, ShortAndOversizedValues) {
    // A short Config1 fills its first bytes; the rest keeps its defaults.
    uint16_t reflow = 1;
    // Two bytes cover only reflowQuotes; quoteWidth keeps its default of 70.
    Put("Initdata", "Config1", &reflow, sizeof reflow);
    // A name count larger than the names stored, and one beyond the table.
    UserName names[2] = {};
    std::strcpy(names[0].name, "A");
    std::strcpy(names[1].name, "B");
    // A count of 5 with only two names stored loads two names.
    uint32_t count = 5;
    Put("Names", "Count", &count, 4);
    Put("Names", "Names", names, sizeof names);
    // A pattern without its NUL and a remap pair without "RemapTo".
    Config2 c2{};
    // Three zero bytes cover only the start of Config2; reminderOption lies beyond them and keeps
    // its default of 1.
    Put("Initdata", "Config2", &c2, 3);
    // #3 has no RemapTo and is dropped, so the #4 pair becomes the only remap, at index 0.
    PutString("RemapFrom", "#3", "X:");
    PutString("RemapFrom", "#4", "Y:");
    PutString("RemapTo", "#4", "Z:");
    std::string longMacro(5000, 'm');
    // A 5000-character macro comes back cut to kMacroMax characters.
    PutString("Macros", "#2", longMacro.c_str());
    OpenAndLoad();
    const Settings& s = g_settings;
    EXPECT_EQ(Val(s.config1.reflowQuotes), 1);
    EXPECT_EQ(Val(s.config1.quoteWidth), 70);
    EXPECT_EQ(Val(s.config2.reminderOption), 1u);
    EXPECT_EQ(s.userNameCount, 2);
    EXPECT_STREQ(s.userNames[1].name, "B");
    ASSERT_EQ(s.driveRemapCount, 1);
    EXPECT_STREQ(s.driveRemaps[0].from, "Y:");
    EXPECT_STREQ(s.driveRemaps[0].to, "Z:");
    EXPECT_EQ(s.macros[1].size(), kMacroMax);

    CloseSettings();
    ResetSettings(&g_settings);
    // The count far exceeds the table and is clamped to kMaxUserNames. 300 names of 36 bytes is
    // 10800 bytes, below the 65535 cap in the ternary.
    count = 100000;
    Put("Names", "Count", &count, 4);
    std::vector<UserName> many(300);
    for (auto& n : many) std::memset(n.name, 'n', sizeof n.name);  // no NULs
    Put("Names", "Names", many.data(), 300 * 36 > 65535 ? 65535 : uint32_t(300 * 36));
    OpenAndLoad();
    EXPECT_LE(g_settings.userNameCount, kMaxUserNames);
    // A name stored with no NUL comes back one byte short of its field: its last byte becomes the
    // terminator.
    EXPECT_EQ(std::strlen(g_settings.userNames[0].name), 35u);
}

// Count 3 covers groups 0 to 2. Group 0 reads #0 and #1 and stops at the missing #2, so #3 is
// never read. Group 1 has no Names key and is skipped, so Group 2 moves to index 1. A named group
// with no members loads with an empty list.
TEST_F(SettingsTest, CcGroupsSkipMissingAndStopAtGap) {
    uint32_t count = 3;
    Put("CCGroups", "Count", &count, 4);
    CcMember m{};
    std::strcpy(m.name, "Member");
    m.address = NetAddress{2, 240, 5, 0};
    char name[36] = "Group 0";
    Put("CCGroup#0", "Names", name, sizeof name);
    Put("CCGroup#0", "#0", &m, sizeof m);
    Put("CCGroup#0", "#1", &m, sizeof m);
    Put("CCGroup#0", "#3", &m, sizeof m);  // after a gap: not read
    Put("CCGroup#1", "#0", &m, sizeof m);  // no "Names": group skipped
    std::strcpy(name, "Group 2");
    Put("CCGroup#2", "Names", name, sizeof name);
    OpenAndLoad();
    ASSERT_EQ(g_settings.ccGroups.size(), 2u);
    EXPECT_STREQ(g_settings.ccGroups[0].name, "Group 0");
    EXPECT_EQ(g_settings.ccGroups[0].members.size(), 2u);
    EXPECT_EQ(Val(g_settings.ccGroups[0].members[1].address.node), 5);
    EXPECT_STREQ(g_settings.ccGroups[1].name, "Group 2");
    EXPECT_TRUE(g_settings.ccGroups[1].members.empty());
}

// Fills a record with random bytes; the caller terminates text fields.
template <typename T>
void Randomize(T* rec, std::mt19937& rng) {
    auto* p = reinterpret_cast<unsigned char*>(rec);
    // Bytes are 1 to 255, never zero, so every text field stays unterminated until RandomText
    // overwrites it.
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = (unsigned char)(rng() % 255 + 1);
}
template <size_t N>
void RandomText(char (&field)[N], std::mt19937& rng) {
    // The length is 0 to N-1 and the rest is zero-filled, so the field always ends in a NUL and
    // its tail compares equal byte for byte.
    size_t len = rng() % N;
    for (size_t i = 0; i < N; ++i) field[i] = i < len ? char('a' + rng() % 26) : '\0';
}
std::string RandomString(std::mt19937& rng, size_t maxLen) {
    // The length ranges from 0 to maxLen inclusive, so empty strings occur too.
    std::string s(rng() % (maxLen + 1), ' ');
    for (auto& c : s) c = char('A' + rng() % 26);
    return s;
}

// Sets every group to random but valid values and raises every changed flag, so one SaveSettings
// writes all applications.
void FillEverything(Settings& s, std::mt19937& rng) {
    Randomize(&s.config1, rng);
    s.config1.chooseReply = 1;
    RandomText(s.config1.exportPattern, rng);
    RandomText(s.config1.importPattern, rng);
    RandomText(s.config1.attachPattern, rng);
    Randomize(&s.config2, rng);
    Randomize(&s.colors, rng);
    Randomize(&s.msgL, rng);
    Randomize(&s.areaL, rng);
    s.tempPath = RandomString(rng, 259);
    s.tempImpPath = RandomString(rng, 259);
    s.tempExpPath = RandomString(rng, 259);
    s.echotossPath = RandomString(rng, 259);
    s.squishCfgPath = RandomString(rng, 259);
    s.areasBbsPath = RandomString(rng, 259);
    // Seventeen names and three remaps with distinct drives: C, D and E map to M, N and O.
    s.userNameCount = 17;
    for (int i = 0; i < s.userNameCount; ++i) RandomText(s.userNames[i].name, rng);
    s.driveRemapCount = 3;
    for (int i = 0; i < 3; ++i) {
        s.driveRemaps[i] = DriveRemap{{char('C' + i), ':', 0}, {char('M' + i), ':', 0}};
    }
    s.oldParams = {"one", "two", RandomString(rng, 255)};
    s.queries.resize(4);
    for (auto& q : s.queries) Randomize(&q, rng);
    s.rexxEntries.resize(5);
    for (auto& r : s.rexxEntries) {
        Randomize(&r, rng);
        RandomText(r.description, rng);
        RandomText(r.path, rng);
        r.reserved524 = 0;
    }
    s.aliases.resize(9);
    for (auto& a : s.aliases) {
        RandomText(a.name, rng);
        RandomText(a.subject, rng);
        RandomText(a.address, rng);
        RandomText(a.key, rng);
    }
    for (auto& k : s.keyRemap) {
        k.ch = char(rng());
        RandomText(k.replacement, rng);
    }
    for (auto& t : s.tokens) t = RandomString(rng, 1023);
    for (auto& m : s.macros) m = RandomString(rng, 4095);
    for (auto& t : s.areaTools) {
        Randomize(&t, rng);
        RandomText(t.program, rng);
        RandomText(t.parameters, rng);
        RandomText(t.title, rng);
    }
    for (auto& t : s.msgTools) {
        Randomize(&t, rng);
        RandomText(t.program, rng);
        RandomText(t.parameters, rng);
        RandomText(t.title, rng);
    }
    s.nodelists.resize(3);
    for (auto& n : s.nodelists) {
        RandomText(n.baseName, rng);
        RandomText(n.directory, rng);
        RandomText(n.description, rng);
        RandomText(n.nameIndex, rng);
    }
    for (auto& f : s.nodeFlags.name) RandomText(f, rng);
    for (auto& e : s.addressBook) {
        Randomize(&e, rng);
        RandomText(e.name, rng);
        RandomText(e.comment, rng);
    }
    s.ccGroups.resize(3);
    for (size_t g = 0; g < s.ccGroups.size(); ++g) {
        RandomText(s.ccGroups[g].name, rng);
        // Group g gets 2*g members, so the three groups have 0, 2 and 4, covering the empty case.
        s.ccGroups[g].members.resize(g * 2);
        for (auto& m : s.ccGroups[g].members) {
            Randomize(&m, rng);
            RandomText(m.name, rng);
        }
    }
    s.watchWords[0] = "first";
    s.watchWords[1] = RandomString(rng, 259);
    s.defaultCharset = "CP866";
    s.dockedLayout = true;
    s.localTimeDates = true;    // off by default
    s.checkBeforeSave = false;  // on by default
    // Every group's changed flag is raised so the save writes it.
    s.userNamesChanged = s.queriesChanged = s.rexxChanged = s.aliasesChanged = true;
    s.keyRemapChanged = s.tokensChanged = s.macrosChanged = s.toolsChanged = true;
    s.nodelistsChanged = s.addressBookChanged = s.ccGroupsChanged = s.watchWordsChanged = true;
}

// The ASSERTs on sizes return only from this helper, which keeps the element loops from indexing
// past the shorter vector. Queries are not compared here; RoundTripEveryGroup checks their stored
// bytes instead.
void ExpectSameSettings(const Settings& a, const Settings& b) {
    EXPECT_TRUE(SameBytes(a.config1, b.config1));
    EXPECT_TRUE(SameBytes(a.config2, b.config2));
    EXPECT_TRUE(SameBytes(a.colors, b.colors));
    EXPECT_TRUE(SameBytes(a.msgL, b.msgL));
    EXPECT_TRUE(SameBytes(a.areaL, b.areaL));
    EXPECT_EQ(a.tempPath, b.tempPath);
    EXPECT_EQ(a.tempImpPath, b.tempImpPath);
    EXPECT_EQ(a.tempExpPath, b.tempExpPath);
    EXPECT_EQ(a.echotossPath, b.echotossPath);
    EXPECT_EQ(a.squishCfgPath, b.squishCfgPath);
    EXPECT_EQ(a.defaultCharset, b.defaultCharset);
    EXPECT_EQ(a.dockedLayout, b.dockedLayout);
    EXPECT_EQ(a.localTimeDates, b.localTimeDates);
    EXPECT_EQ(a.checkBeforeSave, b.checkBeforeSave);
    EXPECT_EQ(a.areasBbsPath, b.areasBbsPath);
    EXPECT_EQ(a.userNameCount, b.userNameCount);
    EXPECT_TRUE(SameBytes(a.userNames, b.userNames));
    EXPECT_EQ(a.driveRemapCount, b.driveRemapCount);
    // Only the first driveRemapCount entries are compared, since the rest of the table is not
    // saved.
    for (int i = 0; i < a.driveRemapCount; ++i)
        EXPECT_TRUE(SameBytes(a.driveRemaps[i], b.driveRemaps[i]));
    EXPECT_EQ(a.oldParams, b.oldParams);
    ASSERT_EQ(a.rexxEntries.size(), b.rexxEntries.size());
    for (size_t i = 0; i < a.rexxEntries.size(); ++i)
        EXPECT_TRUE(SameBytes(a.rexxEntries[i], b.rexxEntries[i]));
    ASSERT_EQ(a.aliases.size(), b.aliases.size());
    for (size_t i = 0; i < a.aliases.size(); ++i)
        EXPECT_TRUE(SameBytes(a.aliases[i], b.aliases[i]));
    EXPECT_TRUE(SameBytes(a.keyRemap, b.keyRemap));
    EXPECT_EQ(a.tokens, b.tokens);
    EXPECT_EQ(a.macros, b.macros);
    EXPECT_TRUE(SameBytes(a.areaTools, b.areaTools));
    EXPECT_TRUE(SameBytes(a.msgTools, b.msgTools));
    ASSERT_EQ(a.nodelists.size(), b.nodelists.size());
    for (size_t i = 0; i < a.nodelists.size(); ++i)
        EXPECT_TRUE(SameBytes(a.nodelists[i], b.nodelists[i]));
    EXPECT_TRUE(SameBytes(a.nodeFlags, b.nodeFlags));
    EXPECT_TRUE(SameBytes(a.addressBook, b.addressBook));
    ASSERT_EQ(a.ccGroups.size(), b.ccGroups.size());
    for (size_t g = 0; g < a.ccGroups.size(); ++g) {
        EXPECT_TRUE(SameBytes(a.ccGroups[g].name, b.ccGroups[g].name));
        ASSERT_EQ(a.ccGroups[g].members.size(), b.ccGroups[g].members.size());
        for (size_t m = 0; m < a.ccGroups[g].members.size(); ++m)
            EXPECT_TRUE(SameBytes(a.ccGroups[g].members[m], b.ccGroups[g].members[m]));
    }
    EXPECT_EQ(a.watchWords, b.watchWords);
}

TEST_F(SettingsTest, RoundTripEveryGroup) {
    // A fixed seed makes every run fill the same values.
    std::mt19937 rng(1234);
    ASSERT_TRUE(OpenSettings(start_));
    LoadSettings();
    FillEverything(g_settings, rng);
    // The drive directory is saved with the settings and must come back after
    // ClearDriveDirectories.
    SetDriveDirectory('C', "/srv/fido");
    // Snapshot taken before SaveSettings, which clears the changed flags.
    const Settings saved = g_settings;
    SaveSettings();
    CloseSettings();
    const std::string firstImage = ReadFile(ini_);

    // Everything in memory is cleared, so the values that follow can only come from the file.
    ResetSettings(&g_settings);
    ClearDriveDirectories();
    OpenAndLoad();
    EXPECT_EQ(g_settings.version, SettingsVersion::Current);
    // Watch words are not part of LoadSettings and are loaded here separately.
    LoadWatchWords();
    ExpectSameSettings(saved, g_settings);
    EXPECT_EQ(DriveDirectory('C'), "/srv/fido");
    // Queries are read by the area load; their stored bytes are checked here.
    std::string v;
    ASSERT_TRUE(PrfGet(g_hiniRuxo, "Queries", "Count", &v));
    // The count of 4 is stored as a two-byte value.
    EXPECT_EQ(v, std::string("\x04\x00", 2));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(PrfGet(g_hiniRuxo, "Queries", "#" + std::to_string(i), &v));
        EXPECT_EQ(
            v, std::string(reinterpret_cast<const char*>(&saved.queries[i]), sizeof(SavedQuery)));
    }

    // Saving what was loaded stores the same values again (applications that
    // are deleted and rewritten move to the end, so compare by name).
    g_settings.queries = saved.queries;
    // All flags are raised again so every group is rewritten from the loaded values.
    Settings& s = g_settings;
    s.userNamesChanged = s.queriesChanged = s.rexxChanged = s.aliasesChanged = true;
    s.keyRemapChanged = s.tokensChanged = s.macrosChanged = s.toolsChanged = true;
    s.nodelistsChanged = s.addressBookChanged = s.ccGroupsChanged = s.watchWordsChanged = true;
    SaveSettings();
    CloseSettings();
    // The image must match the first save by content; its order may differ.
    EXPECT_TRUE(SameContent(ReadFile(ini_), firstImage));
}

// Taglines, reading on and area groups: kept in applications of their own,
// written only when set, read back as saved; bad values fall back.
TEST_F(SettingsTest, ExtrasRoundTripAndStayOutOfUntouchedProfiles) {
    // The extras start at their defaults.
    OpenAndLoad();
    EXPECT_TRUE(g_settings.taglineFile.empty());
    EXPECT_EQ(g_settings.taglineMode, 0u);
    EXPECT_FALSE(g_settings.nextUnreadArea);
    EXPECT_FALSE(g_settings.groupAreas);
    SaveSettings();
    CloseSettings();
    {
        HINI h = PrfOpenProfile(ini_);
        ASSERT_NE(h, nullptr);
        // Saving defaults creates no keys in either application.
        EXPECT_TRUE(PrfKeys(h, "Extras").empty());
        EXPECT_TRUE(PrfKeys(h, "AreaGroups").empty());
        PrfCloseProfile(h);
    }

    OpenAndLoad();
    // A path containing a space and mode 2, the highest valid mode.
    g_settings.taglineFile = "/home/point/tag lines.txt";
    g_settings.taglineMode = 2;
    g_settings.nextUnreadArea = true;
    g_settings.groupAreas = true;
    g_settings.areaGroups = {{"FIDO.GER", "German"}, {"R50.SYSOP", "Region 50"}};
    g_settings.areaGroupsChanged = true;
    SaveSettings();
    // The save clears the group flag.
    EXPECT_FALSE(g_settings.areaGroupsChanged);
    CloseSettings();
    ResetSettings(&g_settings);
    OpenAndLoad();
    EXPECT_EQ(g_settings.taglineFile, "/home/point/tag lines.txt");
    EXPECT_EQ(g_settings.taglineMode, 2u);
    EXPECT_TRUE(g_settings.nextUnreadArea);
    EXPECT_TRUE(g_settings.groupAreas);
    EXPECT_EQ(g_settings.areaGroups, (std::map<std::string, std::string>{
                                         {"FIDO.GER", "German"}, {"R50.SYSOP", "Region 50"}}));

    // A group taken away is gone from the file; unchanged groups are not
    // written again (a key added meanwhile by hand stays).
    g_settings.areaGroups.erase("FIDO.GER");
    g_settings.areaGroupsChanged = true;
    SaveSettings();
    CloseSettings();
    // Written after close, straight into the file. Because nothing rewrites AreaGroups on the next
    // load, this key is read back alongside the saved group.
    PutString("AreaGroups", "BY.HAND", "Manual");
    // Mode 7 is out of range and loads as 0.
    Put("Extras", "TaglineMode", "\x07\0\0\0", 4);  // no such mode
    ResetSettings(&g_settings);
    OpenAndLoad();
    EXPECT_EQ(g_settings.areaGroups, (std::map<std::string, std::string>{
                                         {"BY.HAND", "Manual"}, {"R50.SYSOP", "Region 50"}}));
    EXPECT_EQ(g_settings.taglineMode, 0u);
}

TEST_F(SettingsTest, SaveOrderShowsInTheFile) {
    // On an empty profile each application lands where it is first written.
    std::mt19937 rng(99);
    ASSERT_TRUE(OpenSettings(start_));
    LoadSettings();
    FillEverything(g_settings, rng);
    SaveSettings();
    EXPECT_EQ(
        PrfApplications(g_hiniRuxo),
        (std::vector<std::string>{
            "Notify",    "Queries",     "CCGroups", "CCGroup#0", "CCGroup#1", "CCGroup#2",
            "Macros",    "Token",       "Nodelist", "AreaTools", "MsgTools",  "KeyboardRemapping",
            "Alias",     "Initdata",    "Paths",    "Names",     "RemapFrom", "RemapTo",
            "OldParams", "QuickLookup", "Rexx"}));
    // One key for every watch-word slot, although only two words were set.
    EXPECT_EQ(PrfKeys(g_hiniRuxo, "Notify").size(), size_t(kMaxWatchWords));
    // Unchanged groups are not written again; the flags were cleared.
    const Settings& s = g_settings;
    EXPECT_FALSE(s.userNamesChanged || s.queriesChanged || s.rexxChanged || s.aliasesChanged ||
                 s.keyRemapChanged || s.tokensChanged || s.macrosChanged || s.toolsChanged ||
                 s.nodelistsChanged || s.addressBookChanged || s.ccGroupsChanged ||
                 s.watchWordsChanged);
    // Changed without raising macrosChanged, so the next save must not write it.
    g_settings.macros[0] = "changed but not flagged";
    SaveSettings();
    std::string v;
    // macros[0] is stored under #1.
    ASSERT_TRUE(PrfGet(g_hiniRuxo, "Macros", "#1", &v));
    // The 24 bytes are the 23 characters plus the NUL.
    EXPECT_NE(v, std::string("changed but not flagged\0", 24));
}

// Old parameters and drive remaps are rewritten on every save without a flag, while Rexx entries
// and CC groups need their flags. Shrinking each one removes the keys beyond the new size.
TEST_F(SettingsTest, DeletingGroupsShrinksTheirApplications) {
    std::mt19937 rng(7);
    ASSERT_TRUE(OpenSettings(start_));
    LoadSettings();
    FillEverything(g_settings, rng);
    SaveSettings();
    g_settings.oldParams.resize(1);
    g_settings.driveRemapCount = 1;
    g_settings.rexxEntries.resize(2);
    g_settings.rexxChanged = true;
    g_settings.ccGroups.resize(1);
    g_settings.ccGroupsChanged = true;
    SaveSettings();
    EXPECT_EQ(PrfKeys(g_hiniRuxo, "OldParams"), (std::vector<std::string>{"#0"}));
    EXPECT_EQ(PrfKeys(g_hiniRuxo, "RemapTo"), (std::vector<std::string>{"#0"}));
    EXPECT_EQ(PrfKeys(g_hiniRuxo, "Rexx"), (std::vector<std::string>{"Count", "#0", "#1"}));
    // The group dropped from the list has its application emptied.
    EXPECT_TRUE(PrfKeys(g_hiniRuxo, "CCGroup#1").empty());
}

TEST_F(SettingsTest, DamagedProfileGoesOnWithDefaults) {
    // A file that cannot be parsed as a profile.
    std::ofstream(ini_, std::ios::binary)
        << std::string("\xFF\xFF\xFF\xFF\x14\0\0\0\xFF\0\0\0", 12);
    const std::string before = ReadFile(ini_);
    const Status opened = OpenSettings(start_);
    EXPECT_FALSE(opened.ok());
    // The failure message names the file.
    EXPECT_NE(opened.message().find(ini_), std::string::npos);
    // No handle is kept, so the later save and close have nothing to write to.
    EXPECT_EQ(g_hiniRuxo, nullptr);
    LoadSettings();
    EXPECT_TRUE(SameBytes(g_settings.config1, DefaultConfig1()));
    EXPECT_EQ(g_settings.tempPath, "TempFile");
    SaveSettings();
    CloseSettings();
    // The unreadable file is left byte for byte unchanged.
    EXPECT_EQ(ReadFile(ini_), before);  // left for the user to inspect
}

TEST_F(SettingsTest, WindowPositionsMoveBetweenProfiles) {
    ASSERT_TRUE(OpenSettings(start_));
    const std::string userPath = (dir_ / "config" / "ruxo" / "OS2.INI").string();
    // The first four values are later checked as sizes (see BadWindowPositionIgnored);
    // kWindowMaximized is a state flag.
    WindowPos pos{10, 20, 640, 480, kWindowMaximized, 0};
    WindowPos got{};

    // Kept in RUXO.INI: the user profile holds no window keys afterwards.
    ASSERT_TRUE(StoreWindowPos("Ruxo/32", "Main", pos));
    std::string v;
    ASSERT_TRUE(PrfGet(g_hiniRuxo, "Ruxo/32", "Main", &v));
    EXPECT_EQ(v, std::string(reinterpret_cast<const char*>(&pos), sizeof pos));
    // Storing into RUXO.INI leaves no window keys in the user profile.
    EXPECT_TRUE(PrfKeys(UserProfile(), "Ruxo/32").empty());
    ASSERT_TRUE(RestoreWindowPos("Ruxo/32", "Main", &got));
    EXPECT_TRUE(SameBytes(got, pos));
    EXPECT_TRUE(PrfKeys(UserProfile(), "Ruxo/32").empty());
    EXPECT_FALSE(RestoreWindowPos("Ruxo/32", "Settings", &got));

    // With the switch, positions go to the user profile only.
    g_settings.positionsInUserProfile = true;
    WindowPos other{1, 2, 300, 200, 0, 0};
    ASSERT_TRUE(StoreWindowPos("Ruxo/32", "Extras", other));
    EXPECT_FALSE(PrfGet(g_hiniRuxo, "Ruxo/32", "Extras", &v));
    EXPECT_TRUE(PrfGet(UserProfile(), "Ruxo/32", "Extras", &v));
    // With the switch on, positions are read only from the user profile, so Main, stored in
    // RUXO.INI, is not found.
    EXPECT_FALSE(RestoreWindowPos("Ruxo/32", "Main", &got));  // only RUXO.INI has it
    // Closing writes the user profile to disk, so the reopened file holds the key.
    CloseUserProfile();
    HINI h = PrfOpenProfile(userPath);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(PrfGet(h, "Ruxo/32", "Extras", &v));
    PrfCloseProfile(h);

    // Without the switch again: the user profile's position is used once and
    // leaves it; the next store puts it into RUXO.INI.
    g_settings.positionsInUserProfile = false;
    // With the switch off, a position found only in the user profile is still returned, and its
    // key is removed there.
    ASSERT_TRUE(RestoreWindowPos("Ruxo/32", "Extras", &got));
    EXPECT_TRUE(SameBytes(got, other));
    EXPECT_TRUE(PrfKeys(UserProfile(), "Ruxo/32").empty());
    ASSERT_TRUE(StoreWindowPos("Ruxo/32", "Extras", other));
    EXPECT_TRUE(PrfGet(g_hiniRuxo, "Ruxo/32", "Extras", &v));
    EXPECT_TRUE(PrfKeys(UserProfile(), "Ruxo/32").empty());
}

// Each stored value must be rejected, leaving RestoreWindowPos false: a value of the wrong size,
// and values whose third or fourth field (640 and 480 in the valid position above) is zero or
// negative.
TEST_F(SettingsTest, BadWindowPositionIgnored) {
    ASSERT_TRUE(OpenSettings(start_));
    WindowPos got{};
    struct Case {
        std::string bytes;
    } cases[] = {
        {std::string(10, '\1')},  // wrong size
        {std::string(
            reinterpret_cast<const char*>(std::array<int32_t, 6>{0, 0, 0, 10, 0, 0}.data()), 24)},
        {std::string(
            reinterpret_cast<const char*>(std::array<int32_t, 6>{0, 0, 10, -5, 0, 0}.data()), 24)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(PrfWriteProfileData(g_hiniRuxo, "Ruxo/32", "Main", c.bytes.data(),
                                        uint32_t(c.bytes.size())));
        EXPECT_FALSE(RestoreWindowPos("Ruxo/32", "Main", &got));
    }
}

TEST_F(SettingsTest, NationalDateFormat) {
    struct Case {
        const char* pattern;
        int order;
        char sep;
    } cases[] = {
        {"%m/%d/%y", 0, '/'}, {"%d.%m.%Y", 1, '.'}, {"%Y-%m-%d", 2, '-'}, {"%D", 0, '/'},
        {"%F", 2, '-'},       {"%d/%m/%Y", 1, '/'}, {"%e-%b-%Y", 1, '-'}, {"%Y.%m.%d.", 2, '.'},
    };
    for (const auto& c : cases) {
        // With no user profile, only the pattern decides. "%e-%b-%Y" counts %e as day and %b as
        // month, so it gives 1 with '-'; in "%Y.%m.%d." the trailing '.' plays no part.
        DateFormat f = ComputeDateFormat(nullptr, c.pattern);
        EXPECT_EQ(f.order, c.order) << c.pattern;
        EXPECT_EQ(f.separator, c.sep) << c.pattern;
    }
    // The user profile's national settings win over the locale.
    HINI user = PrfOpenProfile((dir_ / "national.ini").string());
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(user, "PM_National", "iDate", "1"));
    ASSERT_TRUE(PrfWriteProfileString(user, "PM_National", "sDate", "."));
    DateFormat f = ComputeDateFormat(user, "%m/%d/%y");
    EXPECT_EQ(f.order, 1);
    EXPECT_EQ(f.separator, '.');
    // An iDate out of range is ignored, and deleting sDate leaves the pattern's '-' as the
    // separator.
    ASSERT_TRUE(PrfWriteProfileString(user, "PM_National", "iDate", "7"));  // out of range
    ASSERT_TRUE(PrfWriteProfileString(user, "PM_National", "sDate", nullptr));
    f = ComputeDateFormat(user, "%Y-%m-%d");
    EXPECT_EQ(f.order, 2);
    EXPECT_EQ(f.separator, '-');
    PrfCloseProfile(user);
    EXPECT_FALSE(LocaleDatePattern().empty());
}

}  // namespace
}  // namespace ruxo
