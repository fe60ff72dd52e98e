#include "reminders/reminder_entry.h"

#include <cstring>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/little_endian.h"
#include "lists/header_reader.h"

namespace ruxo {
namespace {

std::string FieldString(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string KeyOf(std::size_t i) { return "#" + std::to_string(i); }

}  // namespace

ReminderEntry MakeReminderEntry(std::string_view tag, std::uint32_t uid) {
    ReminderEntry e{};
    CopyField(e.tag, tag);
    e.uid = uid;
    e.state = kReminderUnchecked;
    return e;
}

std::string ReminderTag(const ReminderEntry& e) { return FieldString(e.tag, sizeof e.tag); }
std::string ReminderSubject(const ReminderEntry& e) {
    return FieldString(e.subject, sizeof e.subject);
}

TextSet ReminderSubjectSet(const ReminderEntry& e) {
    const int area = ReminderAreaOfTag(ReminderTag(e));
    return AreaMessageTextSet(
        area < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(area),
        static_cast<TextSet>(e.subject_set));
}

std::string EncodeReminderEntry(const ReminderEntry& e) {
    std::string out(sizeof(ReminderEntry), '\0');
    char* p = out.data();
    CopyField(p + offsetof(ReminderEntry, tag), kReminderTagSize, ReminderTag(e));
    CopyField(p + offsetof(ReminderEntry, subject), kReminderSubjectSize, ReminderSubject(e));
    PutLe32(p + offsetof(ReminderEntry, uid), e.uid);
    PutLe32(p + offsetof(ReminderEntry, replies), e.replies);
    PutLe32(p + offsetof(ReminderEntry, state), e.state);
    PutLe32(p + offsetof(ReminderEntry, window), 0);
    p[offsetof(ReminderEntry, subject_set)] = static_cast<char>(e.subject_set);
    return out;
}

std::optional<ReminderEntry> DecodeReminderEntry(std::string_view bytes) {
    if (bytes.size() != sizeof(ReminderEntry)) return std::nullopt;
    ReminderEntry e{};
    const char* p = bytes.data();
    CopyField(e.tag, std::string_view(p + offsetof(ReminderEntry, tag), kReminderTagSize));
    CopyField(e.subject,
              std::string_view(p + offsetof(ReminderEntry, subject), kReminderSubjectSize));
    e.uid = GetLe32(p + offsetof(ReminderEntry, uid));
    e.replies = GetLe32(p + offsetof(ReminderEntry, replies));
    e.state = GetLe32(p + offsetof(ReminderEntry, state));
    e.window = GetLe32(p + offsetof(ReminderEntry, window));
    // A value no set has (a damaged or foreign record) counts as none named.
    const auto set = static_cast<std::uint8_t>(p[offsetof(ReminderEntry, subject_set)]);
    e.subject_set = set <= static_cast<std::uint8_t>(TextSet::Utf8) ? set : 0;
    return e;
}

std::vector<ReminderEntry> LoadReminderEntries(HINI h, std::size_t* skipped) {
    std::vector<ReminderEntry> entries;
    if (skipped) *skipped = 0;
    if (h == nullptr) return entries;
    std::string value;
    if (!PrfGet(h, kReminderApp, "Count", &value) || value.size() != 4) return entries;
    // A damaged count can name no more entries than there are keys besides
    // "Count" itself.
    const std::size_t count = GetLe32(value, 0);
    const std::size_t keys = PrfKeys(h, kReminderApp).size() - 1;
    for (std::size_t i = 0; i < count && i < keys; ++i) {
        std::optional<ReminderEntry> e;
        if (PrfGet(h, kReminderApp, KeyOf(i), &value)) e = DecodeReminderEntry(value);
        if (!e) {
            if (skipped) ++*skipped;
            continue;
        }
        e->state = kReminderUnchecked;
        e->replies = 0;
        e->window = 0;
        entries.push_back(*e);
    }
    return entries;
}

Status SaveReminderEntries(HINI h, const std::vector<ReminderEntry>& entries) {
    if (h == nullptr) return Status::Error("no profile to save the reminder list in");
    // Held writes turn the delete and the new keys into one rewrite of the
    // file, so the list on disk is always either the old or the new one.
    PrfHoldWrites(h, true);
    Status result = PrfWriteProfileData(h, kReminderApp, nullptr, nullptr, 0);
    std::string count;
    AppendLe32(count, static_cast<std::uint32_t>(entries.size()));
    if (result) result = PrfWriteProfileData(h, kReminderApp, "Count", count.data(), 4);
    for (std::size_t i = 0; result && i < entries.size(); ++i) {
        const std::string bytes = EncodeReminderEntry(entries[i]);
        result = PrfWriteProfileData(h, kReminderApp, KeyOf(i).c_str(), bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size()));
    }
    PrfHoldWrites(h, false);
    return result;
}

int ReminderAreaOfTag(std::string_view tag) {
    const std::size_t n = AreaCount();
    for (std::size_t i = 0; i < n; ++i) {
        const AreaRecord* rec = AreaAt(i);
        if (rec && FieldString(rec->tag, sizeof rec->tag) == tag) return static_cast<int>(i);
    }
    return -1;
}

bool CheckReminderEntry(ReminderEntry& e) {
    const int index = ReminderAreaOfTag(ReminderTag(e));
    if (index < 0) return false;
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(index));
    AreaHandle* area =
        OpenArea(AreaOpenPath(static_cast<std::size_t>(index)).c_str(), AREA_OPEN, rec->type);
    if (area == nullptr) return false;
    const ReminderEntry before = e;
    const std::uint32_t number = e.uid != 0 ? UidToNum(area, e.uid, UID_EXACT) : 0;
    if (number == 0 || number == static_cast<std::uint32_t>(-1)) {
        e.state = kReminderOrphaned;
    } else {
        MessageHeader header{};
        TextSet set = TextSet::None;
        AreaHandleReader reader(area);
        if (reader.ReadHeaderAndSet(number, header, set)) {
            std::uint32_t replies = 0;
            for (std::size_t k = 0; k < kReminderCountedLinks; ++k) {
                const std::uint32_t link = header.replies[k];
                if (link == 0) continue;
                const std::uint32_t n = UidToNum(area, link, UID_EXACT);
                if (n != 0 && n != static_cast<std::uint32_t>(-1)) ++replies;
            }
            e.replies = replies;
            CopyField(e.subject, std::string_view(header.subject, sizeof header.subject));
            e.subject_set = static_cast<std::uint8_t>(set);
            e.state = kReminderFound;
        }
    }
    AreaClose(area);
    return std::memcmp(&before, &e, sizeof e) != 0;
}

}  // namespace ruxo
