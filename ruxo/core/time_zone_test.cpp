#include "core/time_zone.h"

#include <gtest/gtest.h>

#include "testing/time_zone_guard.h"

namespace ruxo {
namespace {

using test::TimeZoneGuard;

// 2026-07-01 12:00:00 UTC and 2026-01-15 12:00:00 UTC.
constexpr std::time_t kSummer = 1782907200;
constexpr std::time_t kWinter = 1768478400;

DosStamp Stamp(unsigned year, unsigned month, unsigned day, unsigned h, unsigned m) {
    DosStamp s{};
    s.date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
    s.time = static_cast<std::uint16_t>(h << 11 | m << 5);
    return s;
}

TEST(TimeZone, ParsesTzutcValues) {
    const struct {
        const char* text;
        std::optional<int> minutes;
    } cases[] = {
        {"0100", 60},
        {"-0500", -300},
        {"0000", 0},
        {"-0000", 0},
        {"+0200", 120},
        {"0545", 345},
        {"-0930", -570},
        {"1400", 840},
        {"  0300 ", 180},
        {"100", std::nullopt},
        {"01000", std::nullopt},
        {"0160", std::nullopt},
        {"1500", std::nullopt},
        {"1430", std::nullopt},
        {"+-0100", std::nullopt},
        {"01:00", std::nullopt},
        {"UTC", std::nullopt},
        {"", std::nullopt},
        {"0100 CET", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTzutc(c.text), c.minutes) << c.text;
}

TEST(TimeZone, WritesTzutcWithoutPlusSign) {
    const struct {
        int minutes;
        const char* value;
    } cases[] = {{60, "0100"}, {-300, "-0500"}, {0, "0000"}, {345, "0545"}, {-570, "-0930"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TzutcValue(c.minutes), c.value);
        EXPECT_EQ(ParseTzutc(TzutcValue(c.minutes)), c.minutes);
    }
    EXPECT_EQ(TzutcKludge(-300), "\x01TZUTC: -0500");
}

TEST(TimeZone, FindsTheFirstWellFormedKludge) {
    const struct {
        std::string bytes;
        std::optional<int> minutes;
    } cases[] = {
        {"\x01MSGID: 2:240/5 1\x01TZUTC: 0200\x01" "CHRS: CP866 2", 120},
        {"\x01TZUTC: -0400\r\x01PID: x\r", -240},
        {"\x01TZUTC: bad\x01TZUTC: 0100", 60},
        {"\x01TZUTC: 25:00", std::nullopt},
        {"\x01MSGID: 2:240/5 1", std::nullopt},
        {"TZUTC: 0100", std::nullopt},  // not a kludge: no 0x01
        {std::string("\x01TZUTC: 0300\0junk", 17), 180},
    };
    for (const auto& c : cases) EXPECT_EQ(TzutcOfKludges(c.bytes), c.minutes) << c.bytes;
}

TEST(TimeZone, LocalOffsetFollowsDaylightSavingTime) {
    const struct {
        const char* zone;
        int winter, summer;
    } cases[] = {{test::kZoneBerlin, 60, 120},
                 {test::kZoneNewYork, -300, -240},
                 {test::kZoneKathmandu, 345, 345},
                 {"UTC0", 0, 0}};
    for (const auto& c : cases) {
        TimeZoneGuard tz(c.zone);
        EXPECT_EQ(LocalUtcOffset(kWinter), c.winter) << c.zone;
        EXPECT_EQ(LocalUtcOffset(kSummer), c.summer) << c.zone;
    }
}

TEST(TimeZone, WrittenDateMovesIntoTheReadersZone) {
    const struct {
        const char* readerZone;
        DosStamp written;
        int writerEast;
        DosStamp shown;
    } cases[] = {
        // Written 18:30 in New York summer (-0400) = 22:30 UTC = 00:30 next
        // day in Berlin summer (+0200).
        {test::kZoneBerlin, Stamp(2026, 7, 1, 18, 30), -240, Stamp(2026, 7, 2, 0, 30)},
        // The same in winter: -0500 and +0100.
        {test::kZoneBerlin, Stamp(2026, 1, 15, 18, 30), -300, Stamp(2026, 1, 16, 0, 30)},
        // Written 10:00 in Berlin winter, read in New York winter.
        {test::kZoneNewYork, Stamp(2026, 1, 15, 10, 0), 60, Stamp(2026, 1, 15, 4, 0)},
        // A 45-minute zone, across a year's end.
        {test::kZoneKathmandu, Stamp(2025, 12, 31, 20, 0), 0, Stamp(2026, 1, 1, 1, 45)},
        // Same zone as the writer: unchanged.
        {"UTC0", Stamp(2026, 3, 5, 7, 8), 0, Stamp(2026, 3, 5, 7, 8)},
    };
    for (const auto& c : cases) {
        TimeZoneGuard tz(c.readerZone);
        const DosStamp got = WrittenInLocalTime(c.written, c.writerEast);
        EXPECT_EQ(got.date, c.shown.date) << c.readerZone;
        EXPECT_EQ(got.time, c.shown.time) << c.readerZone;
    }
}

TEST(TimeZone, OldStyleAndInvalidStamps) {
    TimeZoneGuard tz("UTC0");
    // Year field 99 and month field 11: December 1999 counted from 1900.
    DosStamp old{};
    old.date = static_cast<std::uint16_t>(99 << 9 | 11 << 5 | 24);
    old.time = static_cast<std::uint16_t>(18 << 11 | 30 << 5);
    const DosStamp moved = WrittenInLocalTime(old, 60);
    EXPECT_EQ(moved.date, Stamp(1999, 12, 24, 0, 0).date);
    EXPECT_EQ(moved.time, Stamp(1999, 12, 24, 17, 30).time);
    // Month 0 after correction, day 0: left as they are.
    DosStamp bad{};
    bad.date = static_cast<std::uint16_t>(10 << 9 | 0 << 5 | 3);
    EXPECT_EQ(WrittenInLocalTime(bad, 60).date, bad.date);
    bad.date = static_cast<std::uint16_t>(10 << 9 | 3 << 5 | 0);
    EXPECT_EQ(WrittenInLocalTime(bad, 60).date, bad.date);
}

}  // namespace
}  // namespace ruxo
