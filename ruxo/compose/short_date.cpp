/*
 * Unpacks a DOS date and time stamp into three date numbers, a separator, hours and minutes, then
 * prints them with either the fixed short form or a caller's format. SplitShortDate decodes and
 * orders the fields once, and both printers start from its result, so for the fixed format the two
 * give the same text. FormatShortDate reads the format itself and hands each conversion it accepts
 * to snprintf one at a time, filling the values strictly in order.
 */
#include "compose/short_date.h"

#include <cstdio>

namespace ruxo {

ShortDateFields SplitShortDate(DosStamp stamp, int order, char separator) {
    // Bits 0–4 hold the day, 5–8 the month and 9–15 the year offset from 1980, so the year field
    // runs from 0 to 127.
    unsigned day = stamp.date & 0x1F;
    unsigned month = (stamp.date >> 5) & 0x0F;
    unsigned year_field = (stamp.date >> 9) & 0x7F;
    if (year_field > 80) {  // counted from 1900, month from 0
        // Example: a year field of 99 with month 11 becomes 19 and 12, giving 1999 and the printed
        // year 99. A field of exactly 80 is left alone and reads as 2060.
        year_field -= 80;
        month += 1;
    }
    const unsigned year = (1980 + year_field) % 100;
    ShortDateFields f{};
    switch (order) {
        case kDateOrderDayMonthYear: f.first = day, f.second = month, f.third = year; break;
        case kDateOrderYearMonthDay: f.first = year, f.second = month, f.third = day; break;
        default: f.first = month, f.second = day, f.third = year; break;
    }
    f.separator = separator != '\0' ? separator : '/';
    f.hours = (stamp.time >> 11) & 0x1F;
    f.minutes = (stamp.time >> 5) & 0x3F;
    return f;
}

std::string ShortDate(DosStamp stamp, int order, char separator) {
    const ShortDateFields f = SplitShortDate(stamp, order, separator);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02u%c%02u%c%02u %02d:%02d", f.first, f.separator, f.second,
                  f.separator, f.third, f.hours, f.minutes);
    return buf;
}

std::string FormatShortDate(DosStamp stamp, int order, char separator, std::string_view format) {
    const ShortDateFields f = SplitShortDate(stamp, order, separator);
    // The separator goes in twice, as its unsigned byte value, so %c prints the character and %u
    // or %x print its code without sign extension.
    const long long values[7] = {f.first,  static_cast<unsigned char>(f.separator),
                                 f.second, static_cast<unsigned char>(f.separator),
                                 f.third,  f.hours,
                                 f.minutes};
    std::string out;
    int next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Parse "%[flags][width]type" without trusting the text any further.
        std::size_t j = i + 1;
        std::string flags;
        while (j < format.size() &&
               std::string_view("-0 +#").find(format[j]) != std::string_view::npos) {
            flags += format[j++];
        }
        int width = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            width = width * 10 + (format[j++] - '0');
            // Width is capped at 64 so one conversion of these small values stays inside the
            // 96-byte buffer; %999999999u prints as 62 blanks and 24.
            if (width > 64) width = 64;
        }
        const char type = j < format.size() ? format[j] : '\0';
        const bool numeric =
            type == 'd' || type == 'i' || type == 'u' || type == 'x' || type == 'X';
        // A foreign type, a format ending right after '%', or an eighth conversion copies only '%'
        // with its flags and width here; the type character then follows as plain text.
        if ((!numeric && type != 'c') || next >= 7) {
            out.append(format.substr(i, j - i));  // not ours: copy as it stands
            i = j;
            continue;
        }
        // Only the flags each conversion defines are passed on.
        const std::string_view allowed = type == 'c'                  ? "-"
                                         : type == 'u'                ? "-0"
                                         : type == 'x' || type == 'X' ? "-0#"
                                                                      : "-0 +";
        std::string conversion = "%";
        for (const char f : flags) {
            if (allowed.find(f) != std::string_view::npos) conversion += f;
        }
        if (width > 0) conversion += std::to_string(width);
        char buf[96];
        if (numeric) {
            conversion += "ll";
            conversion += type == 'i' ? 'd' : type;
            std::snprintf(buf, sizeof buf, conversion.c_str(), values[next]);
        } else {
            conversion += 'c';
            std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<int>(values[next]));
        }
        ++next;
        out += buf;
        i = j + 1;
    }
    return out;
}

}  // namespace ruxo
