#pragma once
// The reminder list's entries: messages the user follows, each named by the
// tag of its area and its unique id there, with what the last check found
// (subject, number of replies, whether the message still exists). The list
// lives in the program's profile under "Links#0000": "Count" and one 204-byte
// record per entry ("#0", "#1", ...).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/text_sets.h"
#include "core/profile.h"
#include "core/status.h"

namespace ruxo {

// Entry states (bits).
inline constexpr std::uint32_t kReminderUnchecked = 1;
inline constexpr std::uint32_t kReminderOrphaned = 2;
inline constexpr std::uint32_t kReminderFound = 4;

inline constexpr std::size_t kReminderTagSize = 100;
inline constexpr std::size_t kReminderSubjectSize = 72;
// Reply links a check counts.
inline constexpr std::size_t kReminderCountedLinks = 9;

// Every field sits at its natural alignment, so the record needs no packing
// (the assertions below hold it to the stored layout); it is read and
// written field by field all the same.
struct ReminderEntry {
    char tag[kReminderTagSize];          // area tag, NUL-terminated
    char subject[kReminderSubjectSize];  // empty until checked
    std::uint32_t uid;                   // unique id of the message in its area
    std::uint32_t replies;               // replies found at the last check
    std::uint32_t state;                 // kReminder* bits
    std::uint32_t window;                // id of the open entry window in this run, 0 none
    // The set the subject's bytes are in (a TextSet, as the message's
    // kludges name it); 0 for none named and in lists written before it was
    // kept, which then show the subject in the area's set.
    std::uint8_t subject_set;
    std::uint8_t unused[15];
};
static_assert(sizeof(ReminderEntry) == 204, "a reminder entry is 204 bytes");
static_assert(offsetof(ReminderEntry, subject) == 100);
static_assert(offsetof(ReminderEntry, uid) == 172);
static_assert(offsetof(ReminderEntry, replies) == 176);
static_assert(offsetof(ReminderEntry, state) == 180);
static_assert(offsetof(ReminderEntry, window) == 184);
static_assert(offsetof(ReminderEntry, subject_set) == 188);
static_assert(offsetof(ReminderEntry, unused) == 189);

inline constexpr const char* kReminderApp = "Links#0000";

// A new entry: state unchecked, no subject, no replies, no window. A tag
// longer than the field is cut.
ReminderEntry MakeReminderEntry(std::string_view tag, std::uint32_t uid);
std::string ReminderTag(const ReminderEntry& e);
std::string ReminderSubject(const ReminderEntry& e);
// The set the entry's subject is in: the one its message names, else its
// area's, else the default set.
TextSet ReminderSubjectSet(const ReminderEntry& e);

// The 204 stored bytes, little-endian. The window field is written as 0: a
// window of this run means nothing to the next one.
std::string EncodeReminderEntry(const ReminderEntry& e);
// Nothing when the bytes are not 204 long. The text fields come back
// NUL-terminated whatever the bytes held.
std::optional<ReminderEntry> DecodeReminderEntry(std::string_view bytes);

// The list stored in a profile, every entry unchecked with no replies and no
// window. A missing application is an empty list; a key missing or of the
// wrong size is skipped (and counted in *skipped when given).
std::vector<ReminderEntry> LoadReminderEntries(HINI h, std::size_t* skipped = nullptr);
// Replaces the application with the list, in one rewrite of the file.
Status SaveReminderEntries(HINI h, const std::vector<ReminderEntry>& entries);

// Index of the configured area whose tag is exactly `tag` (letter case
// counts); -1 when none.
int ReminderAreaOfTag(std::string_view tag);

// Checks one entry against its area: orphaned when the message is gone;
// else found, with its subject (and the set its kludges name) and the number of its first nine
// reply links that still exist. An area that is not configured or cannot be opened leaves the entry
// as it is. True when the entry changed.
bool CheckReminderEntry(ReminderEntry& e);

}  // namespace ruxo
