/*
 * Checks the short date for packed stamps in every date order, with and without a separator,
 * across the century wrap and for the corrected 1900-based stamps. It also checks that other
 * formats are filled in order, with unknown conversions left as text.
 */
#include "compose/short_date.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

// Packs the raw fields without subtracting 1980 or masking, so cases can give year fields above 80
// and a month of 0.
DosStamp Raw(unsigned year_field, unsigned month_field, unsigned day, unsigned hours,
             unsigned minutes) {
    DosStamp s{};
    s.date = static_cast<std::uint16_t>(year_field << 9 | month_field << 5 | day);
    s.time = static_cast<std::uint16_t>(hours << 11 | minutes << 5);
    return s;
}

TEST(ShortDate, OrdersSeparatorsAndCenturies) {
    // Seconds are stored in two-second units and never appear in the short date.
    const DosStamp eve1999 = MakeDosStamp(1999, 12, 24, 18, 30, 58);
    const DosStamp eve2026 = MakeDosStamp(2026, 12, 24, 18, 30);
    struct Case {
        DosStamp stamp;
        int order;
        char separator;
        const char* text;
    } cases[] = {
        {eve1999, 1, '.', "24.12.99 18:30"},
        {eve2026, 1, '.', "24.12.26 18:30"},
        {eve1999, 0, '/', "12/24/99 18:30"},
        {eve1999, 2, '-', "99-12-24 18:30"},
        {eve1999, 7, '/', "12/24/99 18:30"},   // unknown order: month first
        {eve1999, 1, '\0', "24/12/99 18:30"},  // no separator set
        {MakeDosStamp(1980, 1, 1, 0, 0), 1, '.', "01.01.80 00:00"},
        {MakeDosStamp(2000, 2, 29, 9, 5), 2, '.', "00.02.29 09:05"},
        {Raw(99, 11, 24, 18, 30), 1, '.', "24.12.99 18:30"},  // year from 1900, month from 0
        {Raw(81, 0, 1, 0, 0), 1, '.', "01.01.81 00:00"},
        {Raw(80, 5, 1, 0, 0), 1, '.', "01.05.60 00:00"},       // 80 itself is 2060
        {Raw(127, 15, 31, 31, 63), 1, '.', "31.16.27 31:63"},  // every field at its maximum
    };
    // Every case runs through both ShortDate and FormatShortDate with the fixed format, so the two
    // paths must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(ShortDate(c.stamp, c.order, c.separator), c.text) << c.text;
        EXPECT_EQ(FormatShortDate(c.stamp, c.order, c.separator, kShortDateFormat), c.text)
            << c.text;
    }
}

TEST(ShortDate, OtherFormatsAreFilledSafely) {
    const DosStamp eve = MakeDosStamp(1999, 12, 24, 18, 30);
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"Date: %02u%c%02u%c%02u, %02d:%02d", "Date: 24.12.99, 18:30"},
        {"%u%c%u%c%u", "24.12.99"},
        {"100%% %02u", "100% 24"},
        {"%s %n %02u", "%s %n 24"},  // foreign conversions stay text
        {"%u %c %u %c %u %d %d %d %s", "24 . 12 . 99 18 30 %d %s"},  // no eighth value
        {"%-4u|%c|%4u|", "24  |.|  12|"},
        {"%999999999u|", "                                                              24|"},
        {"%#u|%+u|%0c|%#x|%+d",
         "24|46|\f|0x2e|+99"},  // flags a conversion does not define are dropped
        {"ends with %", "ends with %"},
        {"ends with %02", "ends with %02"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Order 1 and '.' fill the values 24, '.', 12, '.', 99, 18, 30. In the flags case, %+u
        // prints the separator's code 46 and %0c prints the month as byte 12.
        EXPECT_EQ(FormatShortDate(eve, 1, '.', c.format), c.text) << c.format;
    }
}

}  // namespace
}  // namespace ruxo
