// JAM records: the CRC, attribute and date conversion, and the mapping
// between subfields and a MessageHeader with its control information.
#include <cstdio>
#include <cstring>

#include "fenrix_int.h"
#include "jam_int.h"

namespace fenrix {

namespace {

struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

// FidoNet bit, JAM bit.
constexpr uint32_t kAttrMap[][2] = {
    {0x0001, kJamPrivate}, {0x0002, kJamCrash},       {0x0004, kJamRead},
    {0x0008, kJamSent},    {0x0010, kJamFileAttach},  {0x0020, kJamInTransit},
    {0x0040, kJamOrphan},  {0x0080, kJamKillSent},    {0x0100, kJamLocal},
    {0x0200, kJamHold},    {0x0800, kJamFileRequest}, {0x1000, kJamReceiptReq},
};

// Kludges with a subfield of their own: prefix in the control information,
// subfield id. The prefix includes the separator the kludge line uses.
struct Named {
    const char* prefix;
    uint16_t id;
};
constexpr Named kNamed[] = {
    {"MSGID: ", kJamMsgId},      {"REPLY: ", kJamReplyId}, {"PID: ", kJamPid},
    {"SEEN-BY: ", kJamSeenBy2D}, {"PATH: ", kJamPath2D},   {"FLAGS ", kJamFlags},
    {"TZUTC: ", kJamTzUtc},      {"Via ", kJamTrace},
};

bool Produced(uint16_t id) {
    if (id <= kJamSubject || id == kJamPid || id == kJamTrace || id == kJamFtsKludge) return true;
    for (const Named& n : kNamed)
        if (n.id == id) return true;
    return false;
}

void AddSubfield(JamBuf* out, uint16_t id, const char* data, size_t n) {
    JamSubfieldHead sf{id, 0, static_cast<uint32_t>(n)};
    out->Add(&sf, sizeof sf);
    out->Add(data, n);
}

void AddAddress(JamBuf* out, uint16_t id, const NetAddress& a) {
    if (a.zone == 0 && a.net == 0 && a.node == 0 && a.point == 0) return;
    char text[32];
    int n = a.point
                ? std::snprintf(text, sizeof text, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point)
                : std::snprintf(text, sizeof text, "%u:%u/%u", a.zone, a.net, a.node);
    AddSubfield(out, id, text, static_cast<size_t>(n));
}

void AddName(JamBuf* out, uint16_t id, const char* field, size_t cap) {
    AddSubfield(out, id, field, strnlen(field, cap));
}

// Reads a decimal number of at most five digits at p[*i]; false when none.
bool Number(const uint8_t* p, uint32_t n, uint32_t* i, uint16_t* out) {
    uint32_t v = 0, digits = 0;
    while (*i < n && p[*i] >= '0' && p[*i] <= '9' && digits < 5) {
        v = v * 10 + (p[*i] - '0');
        ++*i;
        ++digits;
    }
    if (digits == 0 || v > 0xFFFF) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// "zone:net/node[.point][@domain]" or "net/node[.point]"; parts left out
// keep the default zone or 0; text that is no address gives the default
// zone and 0/0.
NetAddress ParseAddress(const uint8_t* p, uint32_t n) {
    NetAddress a{DefaultZone(), 0, 0, 0};
    uint16_t first = 0, net = 0, node = 0, pt = 0;
    uint32_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    if (!Number(p, n, &i, &first)) return a;
    if (i < n && p[i] == ':') {
        ++i;
        if (!Number(p, n, &i, &net) || i >= n || p[i] != '/') return a;
        ++i;
        if (!Number(p, n, &i, &node)) return a;
        a.zone = first;
    } else if (i < n && p[i] == '/') {
        ++i;
        net = first;
        if (!Number(p, n, &i, &node)) return a;
    } else {
        return a;
    }
    if (i < n && p[i] == '.') {
        ++i;
        Number(p, n, &i, &pt);
    }
    a.net = net;
    a.node = node;
    a.point = pt;
    return a;
}

// Index of the first byte below 0x20 in p[0, n), or n. Eight bytes at a
// time: names, subjects and kludges rarely hold any.
size_t FirstControl(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if ((x - 0x2020202020202020ull) & ~x & 0x8080808080808080ull) break;
    }
    for (; i < n; ++i)
        if (p[i] < 0x20) return i;
    return n;
}

// A TZUTC value ("[-]hhmm", some writers add '+') as the header's UTC
// offset: minutes to add to local time for UTC, so east of Greenwich is
// negative (TZUTC 0100 -> -60), as the program stores it. False when it is
// no such value.
bool ParseTzUtc(const uint8_t* p, uint32_t n, int16_t* out) {
    uint32_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    int sign = 1;
    if (i < n && (p[i] == '-' || p[i] == '+')) sign = p[i++] == '-' ? -1 : 1;
    uint32_t v = 0, digits = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9' && digits < 5; ++i, ++digits)
        v = v * 10 + (p[i] - '0');
    while (i < n && p[i] == ' ') ++i;
    if (digits < 3 || digits > 4 || i != n || v % 100 >= 60 || v / 100 > 23) return false;
    *out = static_cast<int16_t>(-sign * static_cast<int>(v / 100 * 60 + v % 100));
    return true;
}

void CopyField(char* dst, size_t cap, const uint8_t* p, uint32_t n) {
    size_t k = n < cap - 1 ? n : cap - 1;
    // Control characters would break the header lines of readers; a NUL
    // ends the field. Copied eight bytes at a time while none is seen.
    size_t i = 0;
    for (; i + 8 <= k; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if ((x - 0x2020202020202020ull) & ~x & 0x8080808080808080ull) break;
        std::memcpy(dst + i, &x, 8);
    }
    for (; i < k; ++i) {
        const uint8_t c = p[i];
        dst[i] = static_cast<char>(c >= 0x20 || c == 0 ? c : ' ');
    }
    dst[k] = '\0';
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

uint32_t JamCrc(const char* data, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        c = kCrc.t[(c ^ b) & 0xFF] ^ (c >> 8);
    }
    return c;
}

uint32_t JamAttrFromFido(uint32_t fido, uint32_t keep) {
    uint32_t j = keep;
    for (const auto& m : kAttrMap) {
        j &= ~m[1];
        if (fido & m[0]) j |= m[1];
    }
    return j;
}

uint32_t FidoAttrFromJam(uint32_t jam) {
    uint32_t f = 0;
    for (const auto& m : kAttrMap)
        if (jam & m[1]) f |= m[0];
    return f;
}

uint32_t JamTimeFromStamp(DosStamp s) {
    unsigned day = s.date & 31, month = (s.date >> 5) & 15, years = s.date >> 9;
    unsigned hour = s.time >> 11, min = (s.time >> 5) & 63, sec = (s.time & 31) * 2;
    if (day == 0 || month == 0 || month > 12) return 0;
    int64_t t = DaysFromCivil(1980 + years, month, day) * 86400 + hour * 3600 + min * 60 + sec;
    return t < 0 || t > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(t);
}

DosStamp StampFromJamTime(uint32_t t) {
    if (t == 0) return DosStamp{0, 0};
    // Civil date from days (inverse of DaysFromCivil); every value fits 32
    // bits for times after 1970.
    const uint32_t days = t / 86400 + 719468, rest = t % 86400;
    const uint32_t era = days / 146097;
    const uint32_t doe = days - era * 146097;
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    uint32_t y = yoe + era * 400;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    const uint32_t d = doy - (153 * mp + 2) / 5 + 1;
    const uint32_t m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    if (y < 1980) return DosStamp{0, 0};
    if (y > 1980 + 127) y = 1980 + 127;
    DosStamp s;
    s.date = static_cast<uint16_t>(d | (m << 5) | ((y - 1980) << 9));
    s.time = static_cast<uint16_t>(((rest % 60) / 2) | (((rest / 60) % 60) << 5) |
                                   ((rest / 3600) << 11));
    return s;
}

void JamBuf::Add(const void* p, size_t n) {
    if (failed || n == 0) return;
    if (len + n > cap) {
        size_t want = cap ? cap * 2 : 256;
        while (want < len + n) want *= 2;
        void* grown = Resize(data, want);
        if (!grown) {
            failed = true;
            return;
        }
        data = static_cast<uint8_t*>(grown);
        cap = want;
    }
    std::memcpy(data + len, p, n);
    len += n;
}

bool JamBuf::Reserve(size_t total) {
    if (failed) return false;
    if (total <= cap) return true;
    void* grown = Resize(data, total);
    if (!grown) {
        failed = true;
        return false;
    }
    data = static_cast<uint8_t*>(grown);
    cap = total;
    return true;
}

void JamBuf::Free() {
    Release(data);
    data = nullptr;
    len = cap = 0;
    failed = false;
}

void JamBuildSubfields(const MessageHeader& h, const char* ctrl, JamBuf* out) {
    AddAddress(out, kJamOAddress, h.origin);
    AddAddress(out, kJamDAddress, h.destination);
    AddName(out, kJamSenderName, h.from, sizeof h.from);
    AddName(out, kJamReceiverName, h.to, sizeof h.to);
    AddName(out, kJamSubject, h.subject, sizeof h.subject);
    bool zone = false;
    const char* p = ctrl ? ctrl : "";
    while (*p) {
        if (*p == '\x01') {
            ++p;
            continue;
        }
        const char* end = std::strchr(p, '\x01');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        uint16_t id = kJamFtsKludge;
        size_t skip = 0;
        for (const Named& k : kNamed) {
            size_t pl = std::strlen(k.prefix);
            if (n >= pl && std::memcmp(p, k.prefix, pl) == 0) {
                id = k.id;
                skip = pl;
                break;
            }
        }
        if (!(n >= 5 && std::memcmp(p, "AREA:", 5) == 0) && n > 0)
            AddSubfield(out, id, p + skip, n - skip);
        zone = zone || id == kJamTzUtc;
        p += n;
    }
    // The header's UTC offset travels as a TZUTC kludge when the control
    // information names none (a kludge given there is the message's own).
    const int off = h.utc_offset;
    if (!zone && off != 0 && off > -24 * 60 && off < 24 * 60) {
        const int minutes = off > 0 ? off : -off;  // west of UTC when off > 0
        char text[16];
        const int len = std::snprintf(text, sizeof text, "%s%02d%02d", off > 0 ? "-" : "",
                                      minutes / 60, minutes % 60);
        AddSubfield(out, kJamTzUtc, text, static_cast<size_t>(len));
    }
}

void JamKeepForeignSubfields(const uint8_t* raw, uint32_t len, JamBuf* out) {
    uint32_t at = 0;
    while (len - at >= sizeof(JamSubfieldHead)) {
        JamSubfieldHead sf;
        std::memcpy(&sf, raw + at, sizeof sf);
        if (sf.datlen > len - at - sizeof sf) return;
        uint32_t whole = static_cast<uint32_t>(sizeof sf) + sf.datlen;
        if (!Produced(sf.lo_id) || sf.hi_id != 0) out->Add(raw + at, whole);
        at += whole;
    }
}

bool JamParseSubfields(const uint8_t* raw, uint32_t len, MessageHeader* h, JamBuf* ctrl) {
    uint32_t at = 0;
    bool have_orig = false, have_dest = false, have_zone = false;
    // Each subfield gives at most its data, 0x01 and a prefix of nine bytes:
    // two more than its eight-byte head. Room for all of it at once.
    if (!ctrl->Reserve(ctrl->len + len + len / 4 + 2)) return true;  // the caller sees `failed`
    while (at < len) {
        if (len - at < sizeof(JamSubfieldHead)) return false;
        JamSubfieldHead sf;
        std::memcpy(&sf, raw + at, sizeof sf);
        at += static_cast<uint32_t>(sizeof sf);
        if (sf.datlen > len - at) return false;
        const uint8_t* d = raw + at;
        at += sf.datlen;
        if (sf.hi_id != 0) continue;
        const char* prefix = nullptr;
        switch (sf.lo_id) {
            case kJamOAddress:
                if (!have_orig) h->origin = ParseAddress(d, sf.datlen);
                have_orig = true;
                continue;
            case kJamDAddress:
                if (!have_dest) h->destination = ParseAddress(d, sf.datlen);
                have_dest = true;
                continue;
            case kJamSenderName: CopyField(h->from, sizeof h->from, d, sf.datlen); continue;
            case kJamReceiverName: CopyField(h->to, sizeof h->to, d, sf.datlen); continue;
            case kJamSubject: CopyField(h->subject, sizeof h->subject, d, sf.datlen); continue;
            case kJamFtsKludge: prefix = ""; break;
            case kJamTzUtc:
                if (!have_zone) {
                    int16_t off = 0;
                    have_zone = ParseTzUtc(d, sf.datlen, &off);
                    h->utc_offset = off;
                }
                prefix = "TZUTC: ";
                break;
            default:
                for (const Named& k : kNamed)
                    if (k.id == sf.lo_id) {
                        prefix = k.prefix;
                        break;
                    }
                break;
        }
        if (!prefix) continue;  // attached files, binary data: not control information
        // A kludge ends at the next 0x01; bytes that would break the
        // string form (NUL, 0x01, line ends) become blanks.
        const size_t pl = std::strlen(prefix), n = sf.datlen;
        uint8_t* q = ctrl->data + ctrl->len;
        *q++ = 0x01;
        std::memcpy(q, prefix, pl);
        q += pl;
        std::memcpy(q, d, n);
        ctrl->len += 1 + pl + n;
        for (size_t i = FirstControl(q, n); i < n; i += 1 + FirstControl(q + i + 1, n - i - 1))
            if (q[i] == 0 || q[i] == 1 || q[i] == '\r' || q[i] == '\n') q[i] = ' ';
    }
    if (!have_orig) h->origin = NetAddress{DefaultZone(), 0, 0, 0};
    if (!have_dest) h->destination = NetAddress{DefaultZone(), 0, 0, 0};
    ctrl->data[ctrl->len++] = 0;
    return true;
}

bool JamCtrlValue(const char* ctrl, const char* name, char* out, size_t cap) {
    if (!ctrl || cap == 0) return false;
    size_t nl = std::strlen(name);
    for (const char* p = std::strchr(ctrl, '\x01'); p; p = std::strchr(p + 1, '\x01')) {
        if (std::strncmp(p + 1, name, nl) == 0 && p[1 + nl] == ':') {
            const char* v = p + 1 + nl + 1;
            while (*v == ' ') ++v;
            const char* end = std::strchr(v, '\x01');
            size_t n = end ? static_cast<size_t>(end - v) : std::strlen(v);
            if (n >= cap) n = cap - 1;
            std::memcpy(out, v, n);
            out[n] = '\0';
            return true;
        }
    }
    return false;
}

}  // namespace fenrix
