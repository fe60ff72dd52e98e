#include "core/time_zone.h"

#include <cstdio>
#include <cstdlib>

namespace ruxo {

DosStamp PackDosStamp(const std::tm& t) {
    DosStamp s{};
    s.date = static_cast<std::uint16_t>(((t.tm_year + 1900 - 1980) & 0x7F) << 9 |
                                        ((t.tm_mon + 1) & 0x0F) << 5 | (t.tm_mday & 0x1F));
    s.time = static_cast<std::uint16_t>((t.tm_hour & 0x1F) << 11 | (t.tm_min & 0x3F) << 5 |
                                        ((t.tm_sec / 2) & 0x1F));
    return s;
}

int LocalUtcOffset(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

std::string TzutcValue(int minutesEast) {
    const int magnitude = std::abs(minutesEast);
    char out[16];
    std::snprintf(out, sizeof out, "%s%02d%02d", minutesEast < 0 ? "-" : "", (magnitude / 60) % 100,
                  magnitude % 60);
    return out;
}

std::string TzutcKludge(int minutesEast) { return "\x01TZUTC: " + TzutcValue(minutesEast); }

std::optional<int> ParseTzutc(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n'))
        value.remove_suffix(1);
    int sign = 1;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        sign = value.front() == '-' ? -1 : 1;
        value.remove_prefix(1);
    }
    if (value.size() != 4) return std::nullopt;
    for (char c : value)
        if (c < '0' || c > '9') return std::nullopt;
    const int hours = (value[0] - '0') * 10 + (value[1] - '0');
    const int minutes = (value[2] - '0') * 10 + (value[3] - '0');
    if (minutes > 59 || hours > 14 || (hours == 14 && minutes != 0)) return std::nullopt;
    return sign * (hours * 60 + minutes);
}

std::optional<int> TzutcOfKludges(std::string_view bytes) {
    constexpr std::string_view kName = "\x01TZUTC:";
    for (std::size_t at = bytes.find(kName); at != std::string_view::npos;
         at = bytes.find(kName, at + 1)) {
        std::size_t start = at + kName.size();
        std::size_t end = bytes.find_first_of(std::string_view("\x01\r\n\0", 4), start);
        if (auto offset = ParseTzutc(bytes.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start)))
            return offset;
    }
    return std::nullopt;
}

DosStamp WrittenInLocalTime(DosStamp written, int writerMinutesEast) {
    unsigned year = written.date >> 9, month = (written.date >> 5) & 0x0F;
    const unsigned day = written.date & 0x1F;
    if (year > 80) {
        year -= 80;
        month += 1;
    }
    if (month < 1 || month > 12 || day < 1) return written;
    std::tm t{};
    t.tm_year = static_cast<int>(year) + 80;
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = written.time >> 11;
    t.tm_min = (written.time >> 5) & 0x3F;
    t.tm_sec = (written.time & 0x1F) * 2;
    const std::time_t utc = timegm(&t) - static_cast<std::time_t>(writerMinutesEast) * 60;
    std::tm local{};
    if (localtime_r(&utc, &local) == nullptr || local.tm_year + 1900 < 1980 ||
        local.tm_year + 1900 > 2107)
        return written;
    return PackDosStamp(local);
}

}  // namespace ruxo
