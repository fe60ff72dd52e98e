// The short date form of a packed DOS date and time, as lists and windows
// show it: three two-digit date numbers in the national order, joined by the
// national date separator, then hours and minutes ("24.12.99 18:30").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fenrix32.h"

namespace ruxo {

// Date orders of the national settings ("iDate").
inline constexpr int kDateOrderMonthDayYear = 0;
inline constexpr int kDateOrderDayMonthYear = 1;
inline constexpr int kDateOrderYearMonthDay = 2;

inline constexpr std::string_view kShortDateFormat = "%02u%c%02u%c%02u %02d:%02d";

// The seven values a short-date format is filled with, in order: first date
// number, separator, second date number, separator, third date number,
// hours, minutes.
struct ShortDateFields {
    unsigned first, second, third;
    char separator;
    int hours, minutes;
};

// Splits the stamp into the seven values. A stamp whose year field is above
// 80 counts its year from 1900 and its month from 0 (written that way by
// some tools); it is corrected first. The year is shown modulo 100. An order
// other than 1 or 2 gives month, day, year; a NUL separator becomes "/".
ShortDateFields SplitShortDate(DosStamp stamp, int order, char separator);

// Formats the stamp with the short date form.
std::string ShortDate(DosStamp stamp, int order, char separator);

// Formats the stamp with another format taking the same seven values (the
// export and print headers take theirs from the language file). The format
// is interpreted safely: only %d, %i, %u, %x, %X and %c with flags "-0 +#"
// and a width take the values in order; "%%" is a percent sign; any other
// conversion, or one beyond the seventh, is copied as it stands.
std::string FormatShortDate(DosStamp stamp, int order, char separator, std::string_view format);

// Packs a date and time the way the message header stores them.
constexpr DosStamp MakeDosStamp(unsigned year, unsigned month, unsigned day, unsigned hours,
                                unsigned minutes, unsigned seconds = 0) {
    DosStamp s{};
    s.date = static_cast<std::uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 |
                                        (day & 0x1F));
    s.time = static_cast<std::uint16_t>((hours & 0x1F) << 11 | (minutes & 0x3F) << 5 |
                                        ((seconds / 2) & 0x1F));
    return s;
}

}  // namespace ruxo
