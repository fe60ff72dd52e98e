// Tests of the *.MSG stored header conversion, date texts and file names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fenrix_int.h"
#include "sdm_int.h"

namespace {

using fenrix::StoredMsgHeader;

DosStamp Stamp(int y, int mo, int d, int h, int mi, int s) {
    DosStamp st;
    st.date = static_cast<uint16_t>(d | (mo << 5) | ((y - 1980) << 9));
    st.time = static_cast<uint16_t>((s / 2) | (mi << 5) | (h << 11));
    return st;
}

std::string Show(DosStamp s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (s.date >> 9),
                  (s.date >> 5) & 15, s.date & 31, s.time >> 11, (s.time >> 5) & 63,
                  (s.time & 31) * 2);
    return buf;
}

uint16_t U16At(const void* base, size_t off) {
    uint16_t v;
    std::memcpy(&v, static_cast<const char*>(base) + off, 2);
    return v;
}

class SdmFormatTest : public ::testing::Test {
protected:
    void SetZone(uint16_t zone) {
        FenrixInit init{};
        init.default_zone = zone;
        MsgOpenApi(&init);
    }
    void TearDown() override { SetZone(1); }
};

TEST_F(SdmFormatTest, ParseDateTextKnowsEveryFormAndTheCentury) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"01 Jan 96  02:34:56", "1996-01-01 02:34:56"},
        {"1 jan 96 02:34", "1996-01-01 02:34:00"},      // no seconds, lower case
        {"Mon 1 Jan 96 02:34", "1996-01-01 02:34:00"},  // weekday first
        {"Tue  5 FEB 97 13:45", "1997-02-05 13:45:00"},
        {"12/31/99 23:59:58", "1999-12-31 23:59:58"},  // numeric: month/day/year
        {"07/04/26 08:00:00", "2026-07-04 08:00:00"},
        {"17 dEc 26  10:00:00", "2026-12-17 10:00:00"},
        {"17 Dec 00  10:00:00", "2000-12-17 10:00:00"},
        {"17 Dec 79  10:00:00", "2079-12-17 10:00:00"},
        {"17 Dec 80  10:00:00", "1980-12-17 10:00:00"},
        {"17 Dec 2026 10:00:00", "2026-12-17 10:00:00"},  // four-digit year as written
        {"17 Dec 1999 10:00:00", "1999-12-17 10:00:00"},
        {"17 Dec 100 10:00:00", "2000-12-17 10:00:00"},  // years since 1900
        {"01 Foo 96 02:34:56", "1996-01-01 02:34:56"},   // unknown month -> January
        {"01 Sept 96 02:34", "1996-01-01 02:34:00"},     // longer name does not match
        {"garbage", "1980-01-01 00:00:00"},
        {"01/02/96 10:20", "1980-01-01 00:00:00"},        // not read as a year 2010
        {"17 Dec 1970 10:00:00", "1980-01-01 00:00:00"},  // before a stamp can hold
        {"17 Dec 2200 10:00:00", "1980-01-01 00:00:00"},
        {"-3 Jan 96 10:00:00", "1980-01-01 00:00:00"},
        {"99999999999 Jan 96 1:2:3", "1980-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[20] = {0};
        std::strncpy(text, c.text, 19);
        EXPECT_EQ(Show(fenrix::ParseDateText(text)), c.want);
    }
}

TEST_F(SdmFormatTest, EmptyDateTextGetsTheCurrentTimeAndTheEpochStamp) {
    char text[20] = {0};
    DosStamp s = fenrix::ParseDateText(text);
    EXPECT_EQ(Show(s), "1980-01-01 00:00:00");
    ASSERT_NE(text[0], '\0');
    EXPECT_LE(std::strlen(text), 18u);
    // The text written is itself a date text of the first form.
    char again[20];
    std::memcpy(again, text, 20);
    DosStamp now = fenrix::NowStamp();
    DosStamp back = fenrix::ParseDateText(again);
    EXPECT_EQ(back.date, now.date) << text;
}

TEST_F(SdmFormatTest, FormatDateTextWritesTheFidoForm) {
    struct Case {
        DosStamp s;
        const char* want;
    };
    const Case cases[] = {
        {Stamp(1996, 1, 1, 2, 34, 56), "01 Jan 96  02:34:56"},
        {Stamp(2026, 12, 17, 23, 59, 58), "17 Dec 26  23:59:58"},
        {Stamp(2000, 2, 29, 0, 0, 0), "29 Feb 00  00:00:00"},
        {{0, 0}, "01 Jan 80  00:00:00"},                                     // day 0, month 0
        {{static_cast<uint16_t>(5 | (13 << 5)), 0}, "05 Jan 80  00:00:00"},  // month 13
    };
    for (const auto& c : cases) {
        char out[20];
        fenrix::FormatDateText(c.s, out);
        EXPECT_STREQ(out, c.want);
    }
}

TEST_F(SdmFormatTest, DateTextRoundTripsForEveryTwoDigitYear) {
    for (int y = 1980; y < 2080; ++y) {
        DosStamp s = Stamp(y, (y % 12) + 1, (y % 28) + 1, y % 24, y % 60, (y % 30) * 2);
        char text[20];
        fenrix::FormatDateText(s, text);
        DosStamp back = fenrix::ParseDateText(text);
        EXPECT_EQ(Show(back), Show(s)) << text;
    }
}

TEST_F(SdmFormatTest, StampPlausibility) {
    EXPECT_TRUE(fenrix::StampPlausible(Stamp(1996, 1, 1, 23, 59, 0)));
    EXPECT_TRUE(fenrix::StampPlausible(Stamp(2030, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(fenrix::StampPlausible(Stamp(1986, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(fenrix::StampPlausible(Stamp(2031, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(fenrix::StampPlausible(Stamp(1996, 1, 0, 0, 0, 0)));
    EXPECT_FALSE(fenrix::StampPlausible(Stamp(1996, 1, 1, 24, 0, 0)));
    EXPECT_FALSE(fenrix::StampPlausible(Stamp(1996, 1, 1, 0, 60, 0)));
}

TEST_F(SdmFormatTest, StoredHeaderFieldsSitAtTheirOffsets) {
    MessageHeader h{};
    std::memset(h.from, 'F', sizeof h.from);  // unterminated: cut to 35 + NUL
    std::strcpy(h.to, "Sysop");
    std::strcpy(h.subject, "Subj");
    h.origin = {2, 240, 5, 7};
    h.destination = {2, 241, 6, 0};
    h.written = Stamp(2026, 12, 17, 10, 20, 30);
    h.arrived = Stamp(2026, 12, 18, 11, 21, 32);
    h.reply_to = 0x12345;
    h.replies[0] = 0x10007;
    h.attributes = 0x00030181;
    StoredMsgHeader s;
    fenrix::StoredFromHeader(&h, &s);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&s);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 35), std::string(35, 'F'));
    EXPECT_EQ(b[35], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 36), "Sysop");
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 72), "Subj");
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 144), "17 Dec 26  10:20:30");
    EXPECT_EQ(U16At(b, 164), 7);       // times read = origin point
    EXPECT_EQ(U16At(b, 166), 6);       // destination node
    EXPECT_EQ(U16At(b, 168), 5);       // origin node
    EXPECT_EQ(U16At(b, 170), 0xFFF8);  // cost = complement of the point
    EXPECT_EQ(U16At(b, 172), 240);
    EXPECT_EQ(U16At(b, 174), 241);
    EXPECT_EQ(std::memcmp(b + 176, &h.written, 4), 0);
    EXPECT_EQ(std::memcmp(b + 180, &h.arrived, 4), 0);
    EXPECT_EQ(U16At(b, 184), 0x2345);
    EXPECT_EQ(U16At(b, 186), 0x0181);
    EXPECT_EQ(U16At(b, 188), 0x0007);

    // A header's own text date is kept; no point means times read/cost 0.
    std::strcpy(h.text_date, "01 Jan 96  02:34:56");
    h.origin.point = 0;
    fenrix::StoredFromHeader(&h, &s);
    EXPECT_STREQ(s.date_text, "01 Jan 96  02:34:56");
    EXPECT_EQ(s.times_read, 0);
    EXPECT_EQ(s.cost, 0);
}

TEST_F(SdmFormatTest, HeaderFromStoredReadsWhatOtherProgramsWrite) {
    SetZone(2);
    struct Case {
        const char* name;
        uint16_t times_read, cost;
        uint16_t want_point;
    };
    const Case cases[] = {
        {"point in times read", 5, 0xFFFA, 5},
        {"times read without check", 5, 0, 0},
        {"cost without times read", 0, 0xFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoredMsgHeader s{};
        std::memset(s.from, 'A', 36);  // no NUL anywhere
        std::strcpy(s.to, "To\x01Me\tX");
        std::strcpy(s.subject, "Re: x");
        std::strcpy(s.date_text, "01 Jan 96  02:34:56");
        s.orig_net = 240;
        s.orig_node = 5;
        s.dest_net = 241;
        s.dest_node = 6;
        s.times_read = c.times_read;
        s.cost = c.cost;
        s.written = Stamp(2026, 12, 17, 10, 20, 30);
        s.arrived = {0, 0};  // not plausible: taken from the date text
        s.reply_to = 9;
        s.attributes = 0x0181;
        s.next_reply = 11;
        MessageHeader h;
        fenrix::HeaderFromStored(&s, &h);
        EXPECT_EQ(std::string(h.from), std::string(35, 'A'));
        EXPECT_STREQ(h.to, "To Me X");
        EXPECT_EQ(h.origin.zone, 2);
        EXPECT_EQ(h.origin.net, 240);
        EXPECT_EQ(h.origin.node, 5);
        EXPECT_EQ(h.origin.point, c.want_point);
        EXPECT_EQ(h.destination.zone, 2);
        EXPECT_EQ(h.destination.net, 241);
        EXPECT_EQ(h.destination.node, 6);
        EXPECT_EQ(h.destination.point, 0);
        EXPECT_EQ(Show(h.written), "2026-12-17 10:20:30");
        EXPECT_EQ(Show(h.arrived), "1996-01-01 02:34:56");
        EXPECT_STREQ(h.text_date, "01 Jan 96  02:34:56");
        EXPECT_EQ(h.reply_to, 9u);
        EXPECT_EQ(h.replies[0], 11u);
        EXPECT_EQ(h.attributes, 0x0181u);
        EXPECT_EQ(h.utc_offset, 0);
    }
}

TEST_F(SdmFormatTest, MessageNumbersComeOnlyFromCanonicalNames) {
    struct Case {
        const char* name;
        uint32_t want;
    };
    const Case cases[] = {
        {"1.msg", 1},
        {"12.msg", 12},
        {"12.MSG", 12},
        {"4294967292.msg", 0xFFFFFFFCu},
        {"4294967293.msg", 0},
        {"99999999999999999999.msg", 0},
        {"0.msg", 0},
        {"007.msg", 0},
        {"abc.msg", 0},
        {"12abc.msg", 0},
        {" 12.msg", 0},
        {"12.msg.tmp", 0},
        {"12.ms", 0},
        {"12", 0},
        {"", 0},
        {"../1.msg", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(fenrix::MsgNumberFromName(c.name), c.want) << c.name;
    char out[16];
    fenrix::MsgFileName(4294967292u, out);
    EXPECT_STREQ(out, "4294967292.msg");
    EXPECT_EQ(fenrix::MsgNumberFromName(out), 4294967292u);
}

}  // namespace
