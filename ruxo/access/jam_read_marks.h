// The read marker (attribute 0x0400) of JAM messages. A JAM header has no
// bit for it, so the binding keeps it in a small file of this program's own
// beside the base, <base>.rxr, which other JAM software never opens. Each
// record is 8 bytes, little-endian: the message number and the message's
// written stamp (DOS date in the high half, time in the low half), sorted by
// number. A record counts only while the stamp still matches, so a base that
// a tosser's maintenance renumbered never shows stale marks.
//
// The binding calls these around the library's operations; everything else
// sees the bit in MessageHeader::attributes as with the other formats.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fenrix32.h"

namespace ruxo {

inline constexpr std::uint32_t kJamReadMarker = 0x0400;

// Name of the marks file of a base path (without extension).
std::string JamReadMarksFile(const std::string& base);

// The records of a marks file; empty when missing. A trailing partial
// record is ignored.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ReadJamReadMarks(const std::string& file);

// Bookkeeping of open JAM handles (called by the binding only).
void JamAreaOpened(AreaHandle* area, const char* base);
void JamAreaClosing(AreaHandle* area);
// `number` is the opened message's number, 0 for a new one.
void JamMessageOpened(MessageHandle* msg, std::uint32_t number);
// Adds the marker to a header just read when the marks file holds it.
void JamApplyReadMark(MessageHandle* msg, MessageHeader* header);
// Remembers the marker of a header about to be written; `current_before`
// is the area's current message before the write, so that a new message's
// number is known once the library stored it.
void JamNoteWrite(MessageHandle* msg, const MessageHeader* header);
void JamWriteDone(MessageHandle* msg, std::uint32_t current_before, bool ok);
// Around the library's close (which may store a new message): the first
// takes the handle's entry out, the second records its mark.
struct JamClosingMark {
    AreaHandle* area = nullptr;
    std::uint32_t number = 0;
    bool pending = false;
    bool want = false;
    std::uint32_t stamp = 0;
};
JamClosingMark JamMessageClosing(MessageHandle* msg);
void JamMessageClosed(JamClosingMark mark, std::uint32_t current_before);
// A killed message loses its mark.
void JamMessageKilled(AreaHandle* area, std::uint32_t number);

}  // namespace ruxo
