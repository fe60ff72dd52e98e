// Built-in contents of the settings records, used on a fresh start, for
// missing keys and for profiles of a foreign version.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/settings.h"

namespace ruxo {

Settings g_settings = [] {
    Settings s;
    ResetSettings(&s);
    return s;
}();

HINI g_hiniRuxo = nullptr;

Config1 DefaultConfig1() {
    Config1 c;
    std::memset(&c, 0, sizeof c);
    c.kept2 = 1;
    c.aliasSplit = 100;
    c.plainList = 1;
    c.columnTitles = 1;
    c.threadTree = 1;
    c.areaListOrder = 2218;
    c.chooseReply = 1;
    c.rawInBad = 1;
    c.rawInDupe = 1;
    c.confirmCopy = 1;
    c.confirmMove = 1;
    c.confirmDelete = 1;
    c.attrFileRequest = 2;
    c.attrNetmail = 257;
    c.attrEchomail = 256;
    c.attrLocal = 256;
    std::strcpy(c.exportPattern, "*");
    std::strcpy(c.importPattern, "*");
    std::strcpy(c.attachPattern, "*");
    c.quoteWidth = 70;
    c.tearAlways = 1;
    c.scanAtStart = 1;
    return c;
}

Config2 DefaultConfig2() {
    Config2 c;
    std::memset(&c, 0, sizeof c);
    c.reminderOption = 1;
    return c;
}

Colors DefaultColors() {
    Colors c{};
    c.rgb[kColorQuote] = 0xFF0000;
    c.rgb[kColorKludge] = 0x0000FF;
    c.rgb[kColorSeenBy] = 0x00FF00;
    c.rgb[kColorPath] = 0xFF00FF;
    c.rgb[kColorText] = 0;
    return c;
}

// The five used columns when the key is missing; the unused sixth keeps the
// 1 it starts with.
MsgL DefaultMsgL() { return MsgL{{1, 1, 1, 1, 0, 1}}; }

// The area list starts without its tag column.
AreaL DefaultAreaL() { return AreaL{{0, 1, 1, 1}}; }

KeyRemapTable DefaultKeyRemap() {
    KeyRemapTable t;
    std::memset(t.data(), 0, sizeof t);
    for (int c = 0; c < 256; ++c) {
        t[c].ch = char(c);
        t[c].replacement[0] = char(c);
    }
    // German umlauts and sharp s of the IBM PC code page.
    static const struct {
        unsigned char c;
        const char* text;
    } kGerman[] = {
        {0x84, "ae"}, {0x8E, "Ae"}, {0x94, "oe"}, {0x99, "Oe"},
        {0x81, "ue"}, {0x9A, "Ue"}, {0xE1, "ss"},
    };
    for (const auto& g : kGerman) CopyField(t[g.c].replacement, sizeof t[g.c].replacement, g.text);
    return t;
}

NodeFlags DefaultNodeFlags() {
    NodeFlags f;
    std::memset(&f, 0, sizeof f);
    for (long i = 0; i < 8; ++i) std::snprintf(f.name[i], sizeof f.name[i], "Flag %ld", i);
    return f;
}

void ResetSettings(Settings* s) {
    s->config1 = DefaultConfig1();
    s->config2 = DefaultConfig2();
    s->colors = DefaultColors();
    MsgL allOn{{1, 1, 1, 1, 1, 1}};
    s->msgL = allOn;
    s->areaL = DefaultAreaL();
    s->tempPath.reset();
    s->tempImpPath.reset();
    s->tempExpPath.reset();
    s->echotossPath.reset();
    s->squishCfgPath.reset();
    s->areasBbsPath.reset();
    std::memset(s->userNames.data(), 0, sizeof s->userNames);
    s->userNameCount = 0;
    std::memset(s->driveRemaps.data(), 0, sizeof s->driveRemaps);
    s->driveRemapCount = 0;
    s->oldParams.clear();
    s->queries.clear();
    s->rexxEntries.clear();
    s->aliases.clear();
    s->keyRemap = DefaultKeyRemap();
    for (auto& t : s->tokens) t.clear();
    for (auto& m : s->macros) m.clear();
    std::memset(s->areaTools.data(), 0, sizeof s->areaTools);
    std::memset(s->msgTools.data(), 0, sizeof s->msgTools);
    s->nodelists.clear();
    s->nodeFlags = DefaultNodeFlags();
    std::memset(s->addressBook.data(), 0, sizeof s->addressBook);
    s->ccGroups.clear();
    for (auto& w : s->watchWords) w.clear();
    s->defaultCharset.clear();
    s->dockedLayout = false;
    s->localTimeDates = false;
    s->checkBeforeSave = true;
    s->taglineFile.clear();
    s->taglineMode = 0;
    s->nextUnreadArea = false;
    s->groupAreas = false;
    s->areaGroups.clear();
    s->areaGroupsChanged = false;
    s->userNamesChanged = false;
    s->queriesChanged = false;
    s->rexxChanged = false;
    s->aliasesChanged = false;
    s->keyRemapChanged = false;
    s->tokensChanged = false;
    s->macrosChanged = false;
    s->toolsChanged = false;
    s->nodelistsChanged = false;
    s->addressBookChanged = false;
    s->ccGroupsChanged = false;
    s->watchWordsChanged = false;
    s->version = SettingsVersion::FirstStart;
    s->firstStart = false;
    s->settingsSaved = false;
    s->readMarkerMask = 0x400;
    s->swapCursorDisplay = false;
    s->positionsInUserProfile = false;
    s->lazyPostMessage = false;
}

}  // namespace ruxo
