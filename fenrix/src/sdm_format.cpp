// *.MSG stored header conversion, FidoNet date texts and message file names.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fenrix_int.h"
#include "sdm_int.h"

namespace fenrix {
namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Copies a possibly unterminated field into a field of `cap` bytes whose
// last byte is always NUL.
void CopyField(char* dst, size_t cap, const char* src, size_t src_cap) {
    size_t n = strnlen(src, src_cap);
    if (n > cap - 1) n = cap - 1;
    std::memset(dst, 0, cap);
    std::memcpy(dst, src, n);
}

void BlankControls(char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) < 32) *s = ' ';
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Month 1..12 of an abbreviation compared ignoring ASCII case; 0 when none.
int MonthOfName(const char* w) {
    if (std::strlen(w) != 3) return 0;
    for (int m = 0; m < 12; ++m) {
        const char* k = kMonths[m];
        if (AsciiLower(w[0]) == AsciiLower(k[0]) && AsciiLower(w[1]) == AsciiLower(k[1]) &&
            AsciiLower(w[2]) == AsciiLower(k[2]))
            return m + 1;
    }
    return 0;
}

bool AllLetters(const char* w) {
    if (!*w) return false;
    for (; *w; ++w)
        if (!((*w >= 'A' && *w <= 'Z') || (*w >= 'a' && *w <= 'z'))) return false;
    return true;
}

// Years since 1980 for a year as written in a date text, or -1 when the
// year cannot be held. Two digits: 80..99 = 1980..1999, 00..79 =
// 2000..2079. Three digits 100..227: years since 1900, as some programs
// wrote them after 1999. Four digits: taken as written (1980..2107).
int YearsSince1980(int year) {
    int full;
    if (year < 0) return -1;
    if (year < 80)
        full = 2000 + year;
    else if (year < 100)
        full = 1900 + year;
    else if (year < 228)
        full = 1900 + year;
    else
        full = year;
    if (full < 1980 || full > 1980 + 127) return -1;
    return full - 1980;
}

DosStamp MakeStamp(unsigned day, unsigned month, unsigned years, unsigned hour, unsigned min,
                   unsigned sec) {
    DosStamp s;
    s.date = static_cast<uint16_t>((day % 32) | ((month % 16) << 5) | ((years & 0x7F) << 9));
    s.time = static_cast<uint16_t>(((sec / 2) % 32) | ((min % 64) << 5) | ((hour % 32) << 11));
    return s;
}

const DosStamp kEpochStamp = {static_cast<uint16_t>(1 | (1 << 5)), 0};

}  // namespace

bool StampPlausible(DosStamp s) {
    unsigned day = s.date & 31, years = s.date >> 9;
    unsigned hour = s.time >> 11, min = (s.time >> 5) & 63;
    return day != 0 && years >= 7 && years <= 50 && hour <= 23 && min < 60;
}

DosStamp NowStamp() {
    time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    int years = tm.tm_year + 1900 - 1980;
    if (years < 0) years = 0;
    if (years > 127) years = 127;
    return MakeStamp(static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_mon + 1),
                     static_cast<unsigned>(years), static_cast<unsigned>(tm.tm_hour),
                     static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
}

void FormatDateText(DosStamp stamp, char out[20]) {
    unsigned day = stamp.date & 31, month = (stamp.date >> 5) & 15, years = stamp.date >> 9;
    unsigned hour = stamp.time >> 11, min = (stamp.time >> 5) & 63, sec = (stamp.time & 31) * 2;
    if (day == 0) day = 1;
    // Months without a name (0, 13..15) are written as January.
    const char* mon = (month >= 1 && month <= 12) ? kMonths[month - 1] : kMonths[0];
    // "DD Mon YY  HH:MM:SS": every number is below 100, so two digits each
    // (written by hand: this runs once per header of a list).
    auto two = [](char* at, unsigned v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(out, day);
    out[2] = ' ';
    std::memcpy(out + 3, mon, 3);
    out[6] = ' ';
    two(out + 7, (years + 80) % 100);
    out[9] = out[10] = ' ';
    two(out + 11, hour);
    out[13] = ':';
    two(out + 14, min);
    out[16] = ':';
    two(out + 17, sec);
    out[19] = '\0';
}

DosStamp ParseDateText(char text[20]) {
    text[19] = '\0';
    if (text[0] == '\0') {
        // Same form as the writer, built here so that the process locale
        // cannot change the month name.
        time_t t = time(nullptr);
        struct tm tm {};
        localtime_r(&t, &tm);
        std::snprintf(text, 20, "%02d %s %02d %02d:%02d:%02d", tm.tm_mday,
                      kMonths[(tm.tm_mon % 12 + 12) % 12], tm.tm_year % 100, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        return kEpochStamp;
    }

    int day = 0, year = 0, hour = 0, min = 0, sec = 0, month = 0;
    char word[20] = {0};
    bool matched = false;
    if (std::sscanf(text, "%d %19s %d %d:%d:%d", &day, word, &year, &hour, &min, &sec) == 6 &&
        AllLetters(word)) {
        matched = true;
    } else if (sec = 0;
               std::sscanf(text, "%d %19s %d %d:%d", &day, word, &year, &hour, &min) == 5 &&
               AllLetters(word)) {
        matched = true;
    } else if (std::sscanf(text, "%*s %d %19s %d %d:%d", &day, word, &year, &hour, &min) == 5 &&
               AllLetters(word)) {
        matched = true;
    } else if (std::sscanf(text, "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &min, &sec) ==
               6) {
        if (month < 0) return kEpochStamp;
        matched = true;
        word[0] = '\0';
    }
    if (!matched) return kEpochStamp;
    if (word[0]) {
        month = MonthOfName(word);
        if (month == 0) month = 1;
    }
    int years = YearsSince1980(year);
    if (years < 0 || day < 0 || hour < 0 || min < 0 || sec < 0) return kEpochStamp;
    return MakeStamp(static_cast<unsigned>(day), static_cast<unsigned>(month),
                     static_cast<unsigned>(years), static_cast<unsigned>(hour),
                     static_cast<unsigned>(min), static_cast<unsigned>(sec));
}

void StoredFromHeader(const MessageHeader* h, StoredMsgHeader* s) {
    std::memset(s, 0, sizeof *s);
    CopyField(s->from, sizeof s->from, h->from, sizeof h->from);
    CopyField(s->to, sizeof s->to, h->to, sizeof h->to);
    CopyField(s->subject, sizeof s->subject, h->subject, sizeof h->subject);
    if (h->text_date[0] != '\0')
        CopyField(s->date_text, 20, h->text_date, sizeof h->text_date);
    else
        FormatDateText(h->written, s->date_text);
    s->dest_node = h->destination.node;
    s->dest_net = h->destination.net;
    s->orig_node = h->origin.node;
    s->orig_net = h->origin.net;
    if (h->origin.point != 0) {
        s->times_read = h->origin.point;
        s->cost = static_cast<uint16_t>(~h->origin.point);
    }
    s->written = h->written;
    s->arrived = h->arrived;
    s->reply_to = static_cast<uint16_t>(h->reply_to);
    s->attributes = static_cast<uint16_t>(h->attributes);
    s->next_reply = static_cast<uint16_t>(h->replies[0]);
}

void HeaderFromStored(StoredMsgHeader* s, MessageHeader* h) {
    s->from[35] = s->to[35] = s->subject[71] = s->date_text[19] = '\0';
    std::memset(h, 0, sizeof *h);
    std::memcpy(h->from, s->from, 36);
    std::memcpy(h->to, s->to, 36);
    std::memcpy(h->subject, s->subject, 72);
    BlankControls(h->from);
    BlankControls(h->to);
    BlankControls(h->subject);
    const uint16_t zone = DefaultZone();
    h->origin = {zone, s->orig_net, s->orig_node, 0};
    h->destination = {zone, s->dest_net, s->dest_node, 0};
    if (s->times_read != 0 && s->cost == static_cast<uint16_t>(~s->times_read))
        h->origin.point = s->times_read;

    bool w_ok = StampPlausible(s->written), a_ok = StampPlausible(s->arrived);
    DosStamp parsed = kEpochStamp;
    if (!w_ok || !a_ok) parsed = ParseDateText(s->date_text);
    h->written = w_ok ? s->written : parsed;
    h->arrived = a_ok ? s->arrived : parsed;
    std::memcpy(h->text_date, s->date_text, 20);
    h->utc_offset = 0;
    h->reply_to = s->reply_to;
    h->replies[0] = s->next_reply;
    h->attributes = s->attributes;
}

uint32_t MsgNumberFromName(const char* name) {
    if (!name || name[0] < '1' || name[0] > '9') return 0;
    uint64_t v = 0;
    const char* p = name;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > kMaxMsgNumber) return 0;
        ++p;
    }
    if (p[0] != '.' || AsciiLower(p[1]) != 'm' || AsciiLower(p[2]) != 's' ||
        AsciiLower(p[3]) != 'g' || p[4] != '\0')
        return 0;
    return static_cast<uint32_t>(v);
}

void MsgFileName(uint32_t n, char out[16]) { std::snprintf(out, 16, "%u.msg", n); }

}  // namespace fenrix
