// Control information: the compact string form of a message's kludges
// (each introduced by 0x01, no line ends, NUL-terminated) and the
// conversions between it, kludge lines in a message body, and the address
// kludges INTL, FMPT and TOPT.
#include "ctrl_info.h"

#include <cstdio>
#include <cstring>

#include "fenrix_int.h"

namespace fenrix {
namespace {

constexpr char kSoh = '\x01';
constexpr unsigned char kSoftCr = 0x8D;

bool IsLineEnd(unsigned char c) { return c == '\r' || c == '\n' || c == kSoftCr; }

// Does the line at p (n bytes available) start a kludge line?
bool IsKludgeLine(const char* p, size_t n) {
    if (n >= 1 && p[0] == kSoh) return true;
    return n >= 5 && std::memcmp(p, "AREA:", 5) == 0;
}

// Does ctrl hold 0x01 immediately followed by name?
bool HasKludge(const char* ctrl, const char* name) {
    if (!ctrl) return false;
    size_t n = std::strlen(name);
    for (const char* p = std::strchr(ctrl, kSoh); p; p = std::strchr(p + 1, kSoh))
        if (std::strncmp(p + 1, name, n) == 0) return true;
    return false;
}

// Reads an unsigned decimal number of at most 65535. Returns the byte after
// it, or nullptr when there are no digits or the value is too large.
const char* ParseU16(const char* p, uint16_t* out) {
    if (*p < '0' || *p > '9') return nullptr;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint32_t>(*p - '0');
        if (v > 0xFFFF) return nullptr;
        ++p;
    }
    *out = static_cast<uint16_t>(v);
    return p;
}

// Finds "0x01 name " in ctrl and returns the byte after the blank.
const char* KludgeValue(const char* ctrl, const char* name) {
    size_t n = std::strlen(name);
    for (const char* p = std::strchr(ctrl, kSoh); p; p = std::strchr(p + 1, kSoh))
        if (std::strncmp(p + 1, name, n) == 0 && p[1 + n] == ' ') return p + 2 + n;
    return nullptr;
}

}  // namespace

const char* ParseAddressInto(const char* p, NetAddress* addr) {
    NetAddress a = *addr;
    uint16_t v = 0;
    const char* q = ParseU16(p, &v);
    if (!q) return nullptr;
    if (*q == ':') {
        a.zone = v;
        q = ParseU16(q + 1, &v);
        if (!q) return nullptr;
    }
    if (*q == '/') {
        a.net = v;
        q = ParseU16(q + 1, &v);
        if (!q) return nullptr;
    }
    a.node = v;
    if (*q == '.') {
        q = ParseU16(q + 1, &v);
        if (!q) return nullptr;
        a.point = v;
    }
    *addr = a;
    return q;
}

size_t BuildZPLines(const MessageHeader* header, const char* ctrl, char* out, size_t cap) {
    size_t used = 0;
    auto add = [&](int n) {
        if (n > 0 && used + static_cast<size_t>(n) < cap)
            used += static_cast<size_t>(n);
        else if (cap)
            out[used] = '\0';
    };
    if (cap) out[0] = '\0';
    const uint16_t zone = DefaultZone();
    if ((zone != header->destination.zone || zone != header->origin.zone) &&
        !HasKludge(ctrl, "INTL")) {
        add(std::snprintf(out + used, cap - used, "\x01INTL %u:%u/%u %u:%u/%u\r",
                          header->destination.zone, header->destination.net,
                          header->destination.node, header->origin.zone, header->origin.net,
                          header->origin.node));
    }
    if (header->origin.point != 0 && !HasKludge(ctrl, "FMPT"))
        add(std::snprintf(out + used, cap - used,
                          "\x01"
                          "FMPT %u\r",
                          header->origin.point));
    if (header->destination.point != 0 && !HasKludge(ctrl, "TOPT"))
        add(std::snprintf(out + used, cap - used, "\x01TOPT %u\r", header->destination.point));
    return used;
}

}  // namespace fenrix

using namespace fenrix;

extern "C" {

FENRIX_API char* CopyToControlBuf(const char* text, const char** next_text, uint32_t* length) {
    const size_t avail = (text && length) ? *length : 0;
    const char* const end = text ? text + avail : nullptr;

    // Walks the kludge lines at the start of the body. With out == nullptr
    // it only counts the bytes the string form needs. A 0x01 inside a line
    // starts another kludge (the string form cannot hold it as text); empty
    // kludges are dropped: they carry nothing and would leave a 0x01 at the
    // end of the string.
    auto walk = [&](char* out, size_t* need) -> const char* {
        auto skip_ends = [&](const char* q) {
            while (q < end && IsLineEnd(static_cast<unsigned char>(*q))) ++q;
            return q;
        };
        size_t n = 0;
        const char* q = text ? skip_ends(text) : nullptr;
        while (q && q < end && IsKludgeLine(q, static_cast<size_t>(end - q))) {
            if (*q == kSoh) ++q;
            while (q < end && *q != '\0' && !IsLineEnd(static_cast<unsigned char>(*q))) {
                const char* s = q;
                while (q < end && *q != '\0' && *q != kSoh &&
                       !IsLineEnd(static_cast<unsigned char>(*q)))
                    ++q;
                if (q > s) {
                    if (out) {
                        out[n] = kSoh;
                        std::memcpy(out + n + 1, s, static_cast<size_t>(q - s));
                    }
                    n += 1 + static_cast<size_t>(q - s);
                }
                if (q < end && *q == kSoh) ++q;
            }
            q = skip_ends(q);
        }
        if (out) out[n] = '\0';
        *need = n;
        return q;
    };

    size_t need = 0;
    walk(nullptr, &need);
    char* buf = static_cast<char*>(AllocZero(need + 22));
    if (!buf) return nullptr;
    const char* q = walk(buf, &need);

    if (text && length) {
        if (next_text) *next_text = q;
        *length = static_cast<uint32_t>(avail - static_cast<size_t>(q - text));
    } else if (next_text) {
        *next_text = text;
    }
    return buf;
}

FENRIX_API char* GetCtrlToken(const char* ctrl, const char* name) {
    if (!ctrl || !name || !*name) return nullptr;
    const char* hit = std::strstr(ctrl, name);
    if (!hit || hit == ctrl || hit[-1] != kSoh) return nullptr;
    const char* stop = std::strchr(hit, kSoh);
    size_t n = stop ? static_cast<size_t>(stop - hit) : std::strlen(hit);
    char* out = static_cast<char*>(Alloc(n + 1));
    if (!out) return nullptr;
    std::memcpy(out, hit, n);
    out[n] = '\0';
    return out;
}

FENRIX_API int32_t NumKludges(const char* ctrl) {
    if (!ctrl) return 0;
    int32_t n = 0;
    for (; *ctrl; ++ctrl)
        if (*ctrl == kSoh) ++n;
    return n;
}

FENRIX_API char* CvtCtrlToKludge(const char* ctrl) {
    size_t len = ctrl ? std::strlen(ctrl) : 0;
    char* out = static_cast<char*>(Alloc(static_cast<size_t>(NumKludges(ctrl)) + len + 20));
    if (!out) return nullptr;
    char* o = out;
    const char* p = ctrl;
    while (p && *p == kSoh && p[1] != '\0') {
        ++p;
        const char* stop = std::strchr(p, kSoh);
        size_t n = stop ? static_cast<size_t>(stop - p) : std::strlen(p);
        if (n > 0) {
            if (std::strncmp(p, "AREA:", 5) != 0) *o++ = kSoh;
            std::memcpy(o, p, n);
            o += n;
            *o++ = '\r';
        }
        p += n;
    }
    *o = '\0';
    return out;
}

FENRIX_API void RemoveFromCtrl(char* ctrl, const char* name) {
    if (!ctrl || !name) return;
    size_t n = std::strlen(name);
    char* p = std::strchr(ctrl, kSoh);
    while (p) {
        if (std::strncmp(p + 1, name, n) == 0) {
            char* stop = std::strchr(p + 1, kSoh);
            if (!stop) {
                *p = '\0';
                return;
            }
            std::memmove(p, stop, std::strlen(stop) + 1);
            // p now holds the next kludge: test it again.
        } else {
            p = std::strchr(p + 1, kSoh);
        }
    }
}

FENRIX_API void ConvertControlInfo(char* ctrl, NetAddress* origin, NetAddress* destination) {
    if (!ctrl || !origin || !destination) return;

    if (const char* v = KludgeValue(ctrl, "INTL")) {
        NetAddress dest = *destination, orig = *origin;
        const char* q = ParseAddressInto(v, &dest);
        if (q && *q == ' ') {
            while (*q == ' ') ++q;
            q = ParseAddressInto(q, &orig);
        } else {
            q = nullptr;
        }
        if (q && dest.net == destination->net && dest.node == destination->node &&
            orig.net == origin->net && orig.node == origin->node) {
            *destination = dest;
            *origin = orig;
            RemoveFromCtrl(ctrl, "INTL");
        }
    }
    if (HasKludge(ctrl, "FMPT")) {
        uint16_t point = 0;
        const char* v = KludgeValue(ctrl, "FMPT");
        if (v && ParseU16(v, &point)) origin->point = point;
        RemoveFromCtrl(ctrl, "FMPT");
    }
    if (HasKludge(ctrl, "TOPT")) {
        uint16_t point = 0;
        const char* v = KludgeValue(ctrl, "TOPT");
        if (v && ParseU16(v, &point)) destination->point = point;
        RemoveFromCtrl(ctrl, "TOPT");
    }
}

FENRIX_API int32_t WriteZPInfo(const MessageHeader* header, FenrixKludgeWriter writer,
                               const char* ctrl) {
    if (!header) return 0;
    char lines[kZPLinesMax];
    size_t n = BuildZPLines(header, ctrl, lines, sizeof lines);
    if (writer) {
        // One call per produced line, each with its 0x01 and CR.
        char one[kZPLinesMax];
        const char* p = lines;
        while (*p) {
            const char* cr = std::strchr(p, '\r');
            size_t len = cr ? static_cast<size_t>(cr - p) + 1 : std::strlen(p);
            std::memcpy(one, p, len);
            one[len] = '\0';
            writer(one);
            p += len;
        }
    }
    return static_cast<int32_t>(n);
}

FENRIX_API void MsgFreeCtrlBuf(char* buf) { Release(buf); }

FENRIX_API void MsgFreeCtrlToken(char* token) { Release(token); }

}  // extern "C"
