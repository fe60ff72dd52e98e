// Time zones of written messages: the TZUTC kludge ("TZUTC: [-]hhmm", the
// writer's offset from UTC, positive offsets without a sign), the local
// zone's offset at a given time, and a written date moved from the writer's
// zone into the reader's.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fenrix32.h"

namespace ruxo {

// Packed DOS date and time of a broken-down time.
DosStamp PackDosStamp(const std::tm& t);

// Minutes the local zone lies east of UTC at `when` (its daylight saving
// time included).
int LocalUtcOffset(std::time_t when);

// The value of a TZUTC kludge for an offset in minutes east of UTC: "0100",
// "-0500", "0000", "0545".
std::string TzutcValue(int minutesEast);
// The whole kludge with its 0x01: "\x01TZUTC: 0100".
std::string TzutcKludge(int minutesEast);

// The offset in minutes east of UTC that a TZUTC value gives: "[-]hhmm"
// (a '+' is taken too), blanks around it ignored. Anything else (wrong
// number of digits, minutes above 59, more than 14 hours, text after it)
// gives nothing.
std::optional<int> ParseTzutc(std::string_view value);

// The offset named by the first well-formed TZUTC kludge among kludges as
// stored (each after a 0x01, as control information or as lines of text);
// nothing when there is none.
std::optional<int> TzutcOfKludges(std::string_view bytes);

// A date written at `writerMinutesEast` shown in the local zone (as it is
// at that moment). A stamp whose year field counts from 1900 and month from
// 0 (some tools wrote them) is read as such. A stamp that names no valid
// date is returned unchanged.
DosStamp WrittenInLocalTime(DosStamp written, int writerMinutesEast);

}  // namespace ruxo
