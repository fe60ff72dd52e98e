#pragma once
// Edits the settings pages make that are more than copying a field: the
// drive remapping pairs, the default attribute words, the text macros, the
// watch words, the aliases and the key remapping table. Each marks what it
// changed so the next save writes it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace ruxo {

// Appends a remapping pair; both sides must be exactly two characters and
// are stored upper-cased. False when the table is full or a side is not two
// characters.
bool AddDriveRemap(Settings& s, std::string_view from, std::string_view to);
// Removes pair `index`; the later pairs move down. False when out of range.
bool DeleteDriveRemap(Settings& s, int index);
// A pair as listed: "N: -> D:".
std::string DriveRemapText(const DriveRemap& pair);

// Default attributes of the four kinds of message.
enum class AttrKind { Netmail = 0, Echomail = 1, Local = 2, FileRequest = 3 };
inline constexpr std::uint32_t kAttrCrash = 0x02, kAttrHold = 0x200, kAttrKillSent = 0x80,
                               kAttrPrivate = 0x01, kAttrLocal = 0x100;
// The stored word of a kind (Config1 offsets 82, 86, 90, 78). By value: the
// record is packed, so its fields are not aligned for references.
std::uint32_t DefaultAttrWord(const Config1& c, AttrKind kind);
void SetDefaultAttrWord(Config1& c, AttrKind kind, std::uint32_t word);
// The exclusive delivery choice of a word: one of the box ids 2398 (hold),
// 2400 (normal), 2401 (crash and hold, i.e. direct), 2402 (crash).
int DeliveryChoiceOf(std::uint32_t word);
// The word the boxes give: the delivery choice, kill/sent (0x80) and
// private (0x01); the local bit is always set.
std::uint32_t AttrWordOf(int deliveryChoice, bool killSent, bool isPrivate);
// Which boxes a kind offers (the others are disabled).
bool AttrBoxEnabled(AttrKind kind, int box);

// Stores macro `index` (0..9), cut to 1023 characters, when it differs
// from the stored one; true when it changed.
bool StoreMacro(Settings& s, int index, const std::string& text);

// Watch words: at most 50 of up to 35 characters, the used ones first.
int WatchWordCount(const Settings& s);
bool AddWatchWord(Settings& s, const std::string& word);
bool ReplaceWatchWord(Settings& s, int index, const std::string& word);
bool DeleteWatchWord(Settings& s, int index);

// Aliases: a new one is appended (at most 100); deleting moves the later
// ones down. Invalid: empty key or name, or key equal to the name.
bool AliasValid(const AliasRecord& a);
bool StoreAlias(Settings& s, int index, const AliasRecord& a);  // index -1 appends
bool DeleteAlias(Settings& s, int index);

// Saved queries: renaming keeps the criteria; deleting query q moves the
// later ones down, and with them the per-area selection words of every area
// (word q of an area's query flags belongs to query q).
bool RenameSavedQuery(Settings& s, int index, const std::string& name);
bool DeleteSavedQuery(Settings& s, int index);

// The replacement typed for character code `code` (128..255), cut to what
// the record holds (9 characters).
bool SetKeyRemap(Settings& s, int code, const std::string& replacement);

}  // namespace ruxo
