// The settings store: every group the program keeps in RUXO.INI, as the
// byte-exact records stored there, the process-wide settings object and the
// functions that open, load, save and close the profile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/fixed_field.h"
#include "core/profile.h"
#include "core/status.h"
#include "fenrix32.h"

namespace ruxo {

#pragma pack(push, 1)

// "Initdata"/"Config1", 904 bytes. Unnamed bytes are carried as read.
struct Config1 {
    uint16_t reflowQuotes;     //   0  rejoin quoted lines when wrapping
    uint16_t kept2;            //   2  default 1
    uint8_t reserved4[8];      //   4
    uint16_t aliasSplit;       //  12  split position of the alias container
    uint16_t lastMoveArea;     //  14
    uint16_t lastCopyArea;     //  16
    uint32_t plainList;        //  18  message list shows the plain list
    uint32_t columnTitles;     //  22  detail views show column titles
    uint32_t threadTree;       //  26  thread tree variant of the message list
    uint32_t showKludges;      //  30
    uint32_t showSeenBy;       //  34
    uint32_t areaListOrder;    //  38  command id of the area-list order
    uint32_t showPath;         //  42
    uint32_t chooseReply;      //  46  always 1 after loading
    uint8_t reserved50[8];     //  50
    uint32_t rawInBad;         //  58  raw-text window in bad areas
    uint32_t rawInDupe;        //  62  raw-text window in dupe areas
    uint32_t confirmCopy;      //  66
    uint32_t confirmMove;      //  70
    uint32_t confirmDelete;    //  74
    uint32_t attrFileRequest;  //  78  default attribute bits
    uint32_t attrNetmail;      //  82
    uint32_t attrEchomail;     //  86
    uint32_t attrLocal;        //  90
    char exportPattern[256];   //  94
    char importPattern[256];   // 350
    char attachPattern[256];   // 606
    uint32_t noInitials;       // 862  no initials in the quote prefix
    uint8_t reserved866[4];    // 866
    uint16_t quoteWidth;       // 870  30..80
    uint32_t tearAlways;       // 872  tear line also outside echo areas
    uint32_t addRe;            // 876  add "Re: " to reply subjects
    uint32_t pidBareTear;      // 880  PID kludge and a bare "---" tear line
    uint32_t originAlways;     // 884  origin line also outside echo areas
    uint16_t defaultZone;      // 888
    uint32_t scanAtStart;      // 890
    uint32_t kept894;          // 894
    uint16_t userNumber;       // 898  for last-read and bookmark files
    uint32_t dragTargetName;   // 900
};
static_assert(sizeof(Config1) == 904);
static_assert(offsetof(Config1, aliasSplit) == 12);
static_assert(offsetof(Config1, plainList) == 18);
static_assert(offsetof(Config1, areaListOrder) == 38);
static_assert(offsetof(Config1, chooseReply) == 46);
static_assert(offsetof(Config1, rawInBad) == 58);
static_assert(offsetof(Config1, attrLocal) == 90);
static_assert(offsetof(Config1, exportPattern) == 94);
static_assert(offsetof(Config1, importPattern) == 350);
static_assert(offsetof(Config1, attachPattern) == 606);
static_assert(offsetof(Config1, noInitials) == 862);
static_assert(offsetof(Config1, quoteWidth) == 870);
static_assert(offsetof(Config1, tearAlways) == 872);
static_assert(offsetof(Config1, originAlways) == 884);
static_assert(offsetof(Config1, defaultZone) == 888);
static_assert(offsetof(Config1, scanAtStart) == 890);
static_assert(offsetof(Config1, userNumber) == 898);
static_assert(offsetof(Config1, dragTargetName) == 900);

// "Initdata"/"Config2", 1086 bytes.
struct Config2 {
    uint8_t reserved0[52];
    uint32_t reminderOption;     //  52  check box of the reminder window
    uint32_t msgListVisible;     //  56  windows visible at last close
    uint32_t areaListVisible;    //  60
    uint32_t queryVisible;       //  64
    uint32_t reminderVisible;    //  68
    uint32_t plainView;          //  72  no emphasis rendering
    uint32_t quoteSelectedOnly;  //  76
    uint8_t reserved80[1006];
};
static_assert(sizeof(Config2) == 1086);
static_assert(offsetof(Config2, reminderOption) == 52);
static_assert(offsetof(Config2, quoteSelectedOnly) == 76);

// "Initdata"/"Colors": fifteen 0xRRGGBB values.
enum ColorIndex { kColorQuote = 0, kColorKludge, kColorSeenBy, kColorPath, kColorText };
struct Colors {
    uint32_t rgb[15];
};
static_assert(sizeof(Colors) == 60);

// "Initdata"/"MsgL": message list column switches (the sixth unused).
struct MsgL {
    uint32_t column[6];
};
static_assert(sizeof(MsgL) == 24);

// "Initdata"/"AreaL": area list column switches.
struct AreaL {
    uint32_t column[4];
};
static_assert(sizeof(AreaL) == 16);

// One user name ("Names"/"Names" holds count x 36 bytes).
struct UserName {
    char name[36];
};
static_assert(sizeof(UserName) == 36);

// One drive remapping pair ("RemapFrom"/"RemapTo", "#%d"): "C:" with NUL.
struct DriveRemap {
    char from[3];
    char to[3];
};

// "Alias"/"Data": count x 154 bytes.
struct AliasRecord {
    char name[36];
    char subject[72];  // may contain "[PARAMETER]"
    char address[36];
    char key[10];
};
static_assert(sizeof(AliasRecord) == 154);
static_assert(offsetof(AliasRecord, subject) == 36);
static_assert(offsetof(AliasRecord, address) == 108);
static_assert(offsetof(AliasRecord, key) == 144);

// "KeyboardRemapping"/"Data": entry c for character code c.
struct KeyRemapEntry {
    char ch;
    char replacement[10];  // up to 9 characters and a NUL
};
static_assert(sizeof(KeyRemapEntry) == 11);
using KeyRemapTable = std::array<KeyRemapEntry, 256>;
static_assert(sizeof(KeyRemapTable) == 2816);

// "Queries"/"#%d": one saved query, 1540 bytes.
struct QueryCriterion {
    uint8_t kind;
    char text[72];
};
static_assert(sizeof(QueryCriterion) == 73);
struct SavedQuery {
    char name[64];
    uint16_t criteriaCount;
    QueryCriterion criteria[20];
    uint16_t unused1526;
    uint32_t start;       // 0 or 1
    uint32_t areaChoice;  // 0..5
    uint32_t unused1536;  // written 0
};
static_assert(sizeof(SavedQuery) == 1540);
static_assert(offsetof(SavedQuery, criteria) == 66);
static_assert(offsetof(SavedQuery, start) == 1528);
static_assert(offsetof(SavedQuery, areaChoice) == 1532);

// "Rexx"/"#%d": one script entry, 528 bytes.
struct RexxEntry {
    char description[260];
    char path[260];
    uint16_t trigger;
    uint8_t reserved522[2];
    uint32_t reserved524;  // written 0
};
static_assert(sizeof(RexxEntry) == 528);
static_assert(offsetof(RexxEntry, trigger) == 520);

// "AreaTools"/"AreaTools": ten records of 769 bytes in one block.
struct AreaTool {
    char program[256];
    char parameters[256];
    char title[256];
    uint8_t flags;  // 0x01 Squish.Cfg form, 0x02 Areas.Bbs form, 0x04 flush echotoss
};
static_assert(sizeof(AreaTool) == 769);

// "MsgTools"/"MsgTools": ten records of 770 bytes in one block.
struct MsgTool {
    char program[256];
    char parameters[256];
    char title[256];
    uint16_t flags;  // 0x01 export text, 0x02 import, 0x04 delete export, 0x08 delete import
};
static_assert(sizeof(MsgTool) == 770);
static_assert(offsetof(MsgTool, flags) == 768);

// "Nodelist"/"Nodelist": count x 1024 bytes.
struct NodelistEntry {
    char baseName[256];
    char directory[256];
    char description[256];
    char nameIndex[256];
};
static_assert(sizeof(NodelistEntry) == 1024);

// "Nodelist"/"Nodeflag": eight flag names.
struct NodeFlags {
    char name[8][20];
};
static_assert(sizeof(NodeFlags) == 160);

// "QuickLookup"/"#%i": one address book entry, 124 bytes.
struct AddressBookEntry {
    int32_t useCount;   // 0 = free
    uint32_t lastUsed;  // seconds since 1970
    char name[36];
    NetAddress address;
    char comment[72];
};
static_assert(sizeof(AddressBookEntry) == 124);
static_assert(offsetof(AddressBookEntry, address) == 44);
static_assert(offsetof(AddressBookEntry, comment) == 52);

// "CCGroup#%d"/"#%d": one member, 44 bytes.
struct CcMember {
    char name[36];
    NetAddress address;
};
static_assert(sizeof(CcMember) == 44);

#pragma pack(pop)

// Limits of the tables.
inline constexpr int kMaxUserNames = 256;
inline constexpr int kMaxDriveRemaps = 26;
inline constexpr int kMaxOldParams = 20;
inline constexpr int kMaxQueries = 25;
inline constexpr int kMaxRexxEntries = 50;
inline constexpr int kMaxAliases = 100;
inline constexpr int kTokenCount = 6;
inline constexpr int kMacroCount = 10;  // keys "#1".."#10"
inline constexpr int kToolCount = 10;
inline constexpr int kMaxNodelists = 20;
inline constexpr int kAddressBookSize = 50;
inline constexpr int kMaxCcGroups = 100;
inline constexpr int kMaxCcMembers = 256;
inline constexpr int kMaxWatchWords = 50;
inline constexpr size_t kPathMax = 260;      // path strings incl. NUL
inline constexpr size_t kTokenMax = 1023;    // characters
inline constexpr size_t kMacroMax = 4095;    // characters
inline constexpr size_t kOldParamMax = 256;  // bytes incl. NUL

// One carbon-copy group.
struct CcGroup {
    char name[36];
    std::vector<CcMember> members;  // at most kMaxCcMembers
};

// Outcome of the version check in OpenSettings.
enum class SettingsVersion {
    Current,     // "1.00" or "1.01"
    Upgraded,    // "0.99": converted, then read normally
    Foreign,     // any other non-empty version: Config1/2 and their group take defaults
    FirstStart,  // no version in either profile
};

// Everything loaded from RUXO.INI, process-wide for the whole run. Written by
// one owner at a time (the object window's load and save, the dialogs).
struct Settings {
    Config1 config1;
    Config2 config2;
    Colors colors;
    MsgL msgL;
    AreaL areaL;

    // "Paths": each an owned copy, or absent.
    std::optional<std::string> tempPath;       // "Temp"
    std::optional<std::string> tempImpPath;    // "TempImp"
    std::optional<std::string> tempExpPath;    // "TempExp"
    std::optional<std::string> echotossPath;   // "Echotoss"
    std::optional<std::string> squishCfgPath;  // "Squish.Cfg"
    std::optional<std::string> areasBbsPath;   // "Areas.Bbs"

    // User names: the area record's name index points here.
    std::array<UserName, kMaxUserNames> userNames;
    int userNameCount;

    std::array<DriveRemap, kMaxDriveRemaps> driveRemaps;
    int driveRemapCount;

    std::vector<std::string> oldParams;  // parameter history, at most 20
    std::vector<SavedQuery> queries;     // at most 25; read by the area load
    std::vector<RexxEntry> rexxEntries;  // at most 50
    std::vector<AliasRecord> aliases;    // at most 100
    KeyRemapTable keyRemap;
    std::array<std::string, kTokenCount> tokens;
    std::array<std::string, kMacroCount> macros;  // [0] is key "#1"
    std::array<AreaTool, kToolCount> areaTools;
    std::array<MsgTool, kToolCount> msgTools;
    std::vector<NodelistEntry> nodelists;  // at most 20
    NodeFlags nodeFlags;
    std::array<AddressBookEntry, kAddressBookSize> addressBook;
    std::vector<CcGroup> ccGroups;                       // at most 100
    std::array<std::string, kMaxWatchWords> watchWords;  // "Notify"; empty = unused
    // "Initdata" "CharacterSet": name of the set for messages that name none
    // in areas with no set configured ("CP866"); empty = IBMPC.
    std::string defaultCharset;
    // "Initdata" "Docked": the area list and the message list docked into
    // the main window instead of windows of their own (off by default).
    bool dockedLayout;
    // "Initdata" "LocalTimes": the reading window shows the dates of
    // messages with a TZUTC kludge in the reader's own zone (off by default).
    bool localTimeDates;
    // "Initdata" "CheckSave": a message is checked before it is saved (on by
    // default; stored only when switched off).
    bool checkBeforeSave;
    // Reading and writing additions of our own, application "Extras":
    // "Taglines" the tagline file (empty: none), "TaglineMode" how one is
    // added (0 none, 1 random, 2 the user picks); "NextUnreadArea": next at
    // the end of an area goes on in the next area with unread mail (off:
    // the area list is shown, as always); "GroupAreas": the area list shows
    // its areas under group headings. Application "AreaGroups": area tag ->
    // the group the user put it in.
    std::string taglineFile;
    uint32_t taglineMode;
    bool nextUnreadArea;
    bool groupAreas;
    std::map<std::string, std::string> areaGroups;
    bool areaGroupsChanged;

    // Changed flags: a group is written only when its flag is set. Config1,
    // Config2, Colors, the paths, MsgL and AreaL, drive remapping and the
    // parameter history are written at every save.
    bool userNamesChanged;
    bool queriesChanged;
    bool rexxChanged;
    bool aliasesChanged;
    bool keyRemapChanged;
    bool tokensChanged;
    bool macrosChanged;
    bool toolsChanged;
    bool nodelistsChanged;
    bool addressBookChanged;
    bool ccGroupsChanged;
    bool watchWordsChanged;
    // The area cache has its own flag, AreaCacheDirty() of the area model.

    // Run-time state and options that are not stored.
    SettingsVersion version;
    bool firstStart;
    bool settingsSaved;           // set at the end of SaveSettings
    uint32_t readMarkerMask;      // 0x400, or 0 with the switch that disables it
    bool swapCursorDisplay;       // order of the cursor-position display
    bool positionsInUserProfile;  // keep window positions in the user profile
    bool lazyPostMessage;         // unchecked posting to the object window
};

// The process-wide settings and the open profiles.
extern Settings g_settings;
extern HINI g_hiniRuxo;  // RUXO.INI, open from OpenSettings to CloseSettings

// Default record contents.
Config1 DefaultConfig1();
Config2 DefaultConfig2();
Colors DefaultColors();
MsgL DefaultMsgL();
AreaL DefaultAreaL();
KeyRemapTable DefaultKeyRemap();
NodeFlags DefaultNodeFlags();
// Everything at its built-in state (as before any profile was read).
void ResetSettings(Settings* s);

// Opens startDir + "RUXO.INI" (startDir ends with '/') and checks the version.
// Fails when the profile cannot be opened (damaged), with the reason naming
// the file; the caller may go on with defaults (g_hiniRuxo then stays null
// and saving does nothing).
Status OpenSettings(const std::string& startDir);
// Reads every group except the queries and the area cache (read by the area
// load) and the watch words (read after it, LoadWatchWords).
void LoadSettings();
void LoadWatchWords();
// Writes the groups (changed ones, and those always written), the area cache
// among them, then sets settingsSaved. Writes reach the file once, at the end.
void SaveSettings();
// Writes "Ruxo/32"/"Version" = "1.01" and closes the profiles.
void CloseSettings();
// Closes the profiles without writing anything (a start that failed leaves
// RUXO.INI as it found it, or absent).
void CloseSettingsUnchanged();

// The additions of application "Extras" and "AreaGroups" (see Settings).
void LoadExtraSettings(HINI h, Settings& s);
void SaveExtraSettings(HINI h, Settings& s);

// The user profile ($XDG_CONFIG_HOME/ruxo/OS2.INI), opened on first use.
// Tests may point it elsewhere before first use.
std::string UserProfilePath();
void SetUserProfilePath(const std::string& path);
HINI UserProfile();
void CloseUserProfile();

// A window's place, size and state; stored as this 24-byte record.
#pragma pack(push, 1)
struct WindowPos {
    int32_t x, y, cx, cy;
    uint32_t flags;  // kWindowMaximized, kWindowMinimized, kWindowHidden
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(WindowPos) == 24);
inline constexpr uint32_t kWindowMaximized = 1;
inline constexpr uint32_t kWindowMinimized = 2;
inline constexpr uint32_t kWindowHidden = 4;

// False when no position is stored (the window keeps its default place).
bool RestoreWindowPos(const char* app, const char* key, WindowPos* pos);
bool StoreWindowPos(const char* app, const char* key, const WindowPos& pos);
// Other window layout data (the docked panes), kept where the positions are.
bool RestoreWindowData(const char* app, const char* key, std::string* bytes);
bool StoreWindowData(const char* app, const char* key, const std::string& bytes);

// National date settings: order 0 month-day-year, 1 day-month-year,
// 2 year-month-day, and the separator; from the user profile's
// "PM_National" "iDate"/"sDate" when present, else from the locale.
struct DateFormat {
    int order;
    char separator;
};
DateFormat NationalDateFormat();  // looked up once, then cached
// The lookup itself: `userProfile` may be null; `dateFormat` is a strftime
// pattern such as the locale's "%d.%m.%Y".
DateFormat ComputeDateFormat(HINI userProfile, const char* dateFormat);
// The locale's date pattern (LC_TIME from the environment).
std::string LocaleDatePattern();

}  // namespace ruxo
