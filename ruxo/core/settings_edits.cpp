#include "core/settings_edits.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/fixed_field.h"

namespace ruxo {

namespace {

std::string Upper(std::string_view t) {
    std::string u(t);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The text of a fixed field, up to its NUL or its end.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

bool AddDriveRemap(Settings& s, std::string_view from, std::string_view to) {
    if (from.size() != 2 || to.size() != 2) return false;
    if (s.driveRemapCount < 0 || s.driveRemapCount >= kMaxDriveRemaps) return false;
    DriveRemap& pair = s.driveRemaps[static_cast<size_t>(s.driveRemapCount)];
    pair = DriveRemap{};
    CopyField(pair.from, Upper(from));
    CopyField(pair.to, Upper(to));
    ++s.driveRemapCount;
    return true;
}

bool DeleteDriveRemap(Settings& s, int index) {
    if (index < 0 || index >= s.driveRemapCount || s.driveRemapCount > kMaxDriveRemaps)
        return false;
    for (int i = index; i + 1 < s.driveRemapCount; ++i)
        s.driveRemaps[static_cast<size_t>(i)] = s.driveRemaps[static_cast<size_t>(i) + 1];
    --s.driveRemapCount;
    s.driveRemaps[static_cast<size_t>(s.driveRemapCount)] = DriveRemap{};
    return true;
}

std::string DriveRemapText(const DriveRemap& pair) {
    return FieldText(pair.from) + " -> " + FieldText(pair.to);
}

std::uint32_t DefaultAttrWord(const Config1& c, AttrKind kind) {
    switch (kind) {
        case AttrKind::Netmail: return c.attrNetmail;
        case AttrKind::Echomail: return c.attrEchomail;
        case AttrKind::Local: return c.attrLocal;
        case AttrKind::FileRequest: break;
    }
    return c.attrFileRequest;
}

void SetDefaultAttrWord(Config1& c, AttrKind kind, std::uint32_t word) {
    switch (kind) {
        case AttrKind::Netmail: c.attrNetmail = word; return;
        case AttrKind::Echomail: c.attrEchomail = word; return;
        case AttrKind::Local: c.attrLocal = word; return;
        case AttrKind::FileRequest: c.attrFileRequest = word; return;
    }
}

int DeliveryChoiceOf(std::uint32_t word) {
    if ((word & kAttrHold) && (word & kAttrCrash)) return 2401;
    if (word & kAttrCrash) return 2402;
    if (word & kAttrHold) return 2398;
    return 2400;
}

std::uint32_t AttrWordOf(int deliveryChoice, bool killSent, bool isPrivate) {
    std::uint32_t w = kAttrLocal;
    if (deliveryChoice == 2398) w |= kAttrHold;
    if (deliveryChoice == 2401) w |= kAttrHold | kAttrCrash;
    if (deliveryChoice == 2402) w |= kAttrCrash;
    if (killSent) w |= kAttrKillSent;
    if (isPrivate) w |= kAttrPrivate;
    return w;
}

bool AttrBoxEnabled(AttrKind kind, int box) {
    const bool net = kind == AttrKind::Netmail;
    switch (box) {
        case 2401:
        case 2402: return net || kind == AttrKind::FileRequest;
        case 2398:
        case 2403: return net;
        case 2400:
        case 2404: return kind != AttrKind::FileRequest;
        default: return false;
    }
}

bool StoreMacro(Settings& s, int index, const std::string& text) {
    if (index < 0 || index >= kMacroCount) return false;
    std::string cut = text.substr(0, 1023);
    std::string& stored = s.macros[static_cast<size_t>(index)];
    if (cut == stored) return false;
    stored = std::move(cut);
    s.macrosChanged = true;
    return true;
}

int WatchWordCount(const Settings& s) {
    int n = 0;
    while (n < kMaxWatchWords && !s.watchWords[static_cast<size_t>(n)].empty()) ++n;
    return n;
}

bool AddWatchWord(Settings& s, const std::string& word) {
    const int n = WatchWordCount(s);
    if (word.empty() || n >= kMaxWatchWords) return false;
    s.watchWords[static_cast<size_t>(n)] = word.substr(0, 35);
    s.watchWordsChanged = true;
    return true;
}

bool ReplaceWatchWord(Settings& s, int index, const std::string& word) {
    if (word.empty() || index < 0 || index >= WatchWordCount(s)) return false;
    s.watchWords[static_cast<size_t>(index)] = word.substr(0, 35);
    s.watchWordsChanged = true;
    return true;
}

bool DeleteWatchWord(Settings& s, int index) {
    const int n = WatchWordCount(s);
    if (index < 0 || index >= n) return false;
    for (int i = index; i + 1 < n; ++i)
        s.watchWords[static_cast<size_t>(i)] = std::move(s.watchWords[static_cast<size_t>(i) + 1]);
    s.watchWords[static_cast<size_t>(n) - 1].clear();
    s.watchWordsChanged = true;
    return true;
}

bool AliasValid(const AliasRecord& a) {
    const std::string key = FieldText(a.key), name = FieldText(a.name);
    return !key.empty() && !name.empty() && key != name;
}

bool StoreAlias(Settings& s, int index, const AliasRecord& a) {
    if (!AliasValid(a)) return false;
    if (index < 0) {
        if (s.aliases.size() >= static_cast<size_t>(kMaxAliases)) return false;
        s.aliases.push_back(a);
    } else {
        if (static_cast<size_t>(index) >= s.aliases.size()) return false;
        s.aliases[static_cast<size_t>(index)] = a;
    }
    s.aliasesChanged = true;
    return true;
}

bool DeleteAlias(Settings& s, int index) {
    if (index < 0 || static_cast<size_t>(index) >= s.aliases.size()) return false;
    s.aliases.erase(s.aliases.begin() + index);
    s.aliasesChanged = true;
    return true;
}

bool RenameSavedQuery(Settings& s, int index, const std::string& name) {
    if (name.empty() || index < 0 || static_cast<size_t>(index) >= s.queries.size()) return false;
    CopyField(s.queries[static_cast<size_t>(index)].name, name);
    s.queriesChanged = true;
    return true;
}

bool DeleteSavedQuery(Settings& s, int index) {
    if (index < 0 || static_cast<size_t>(index) >= s.queries.size()) return false;
    s.queries.erase(s.queries.begin() + index);
    s.queriesChanged = true;
    for (std::size_t a = 0; a < AreaCount(); ++a) {
        AreaQueryFlags* f = AreaQueryFlagsAt(a);
        if (!f) continue;
        for (std::size_t q = static_cast<std::size_t>(index); q + 1 < kQueryFlagWords; ++q)
            f->query[q] = f->query[q + 1];
        f->query[kQueryFlagWords - 1] = 0;
    }
    SetAreaCacheDirty(true);
    return true;
}

bool SetKeyRemap(Settings& s, int code, const std::string& replacement) {
    if (code < 128 || code > 255) return false;
    KeyRemapEntry& e = s.keyRemap[static_cast<size_t>(code)];
    const std::string cut = replacement.substr(0, sizeof e.replacement - 1);
    if (FieldText(e.replacement) == cut) return false;
    std::memset(e.replacement, 0, sizeof e.replacement);
    CopyField(e.replacement, cut);
    s.keyRemapChanged = true;
    return true;
}

}  // namespace ruxo
