// Reading the type 2 packets a tosser writes, for tests that run one as a
// black box: the 58-byte packet header, then packed messages (type 2, six
// 16-bit fields, the 20-byte date, three NUL-terminated header strings with
// their size limits, the NUL-terminated text), then a 16-bit 0. Every length
// is checked; a packet that breaks any rule gives an error, not a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ruxo::test {

struct PacketMessage {
    std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0, attr = 0;
    std::string date, to, from, subject, text;
};

struct Packet {
    std::string error;  // empty when the whole packet was read
    std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
    std::vector<PacketMessage> messages;
};

namespace packet_detail {

inline std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// The NUL-terminated string at `at` of at most `limit` bytes with its NUL
// (0: no limit); false when it is longer or runs off the end.
inline bool CString(const std::string& b, std::size_t& at, std::size_t limit, std::string& out) {
    const std::size_t nul = b.find('\0', at);
    if (nul == std::string::npos) return false;
    if (limit != 0 && nul - at + 1 > limit) return false;
    out = b.substr(at, nul - at);
    at = nul + 1;
    return true;
}

}  // namespace packet_detail

inline Packet ParsePacket(const std::string& b) {
    using packet_detail::CString;
    using packet_detail::U16;
    Packet p;
    constexpr std::size_t kHeader = 58, kFixed = 14, kDate = 20;
    if (b.size() < kHeader + 2) {
        p.error = "shorter than a packet header and its end";
        return p;
    }
    if (U16(b, 18) != 2) {
        p.error = "not a type 2 packet";
        return p;
    }
    p.origNode = U16(b, 0);
    p.destNode = U16(b, 2);
    p.origNet = U16(b, 20);
    p.destNet = U16(b, 22);
    std::size_t at = kHeader;
    for (;;) {
        if (at + 2 > b.size()) {
            p.error = "no end mark";
            return p;
        }
        const std::uint16_t type = U16(b, at);
        if (type == 0) break;
        if (type != 2 || at + kFixed + kDate > b.size()) {
            p.error = "bad or cut message at offset " + std::to_string(at);
            return p;
        }
        PacketMessage m;
        m.origNode = U16(b, at + 2);
        m.destNode = U16(b, at + 4);
        m.origNet = U16(b, at + 6);
        m.destNet = U16(b, at + 8);
        m.attr = U16(b, at + 10);
        at += kFixed;
        const std::size_t date_end = b.find('\0', at);
        if (date_end == std::string::npos || date_end - at + 1 > kDate) {
            p.error = "date field is not 20 bytes";
            return p;
        }
        m.date = b.substr(at, date_end - at);
        at += kDate;
        if (!CString(b, at, 36, m.to) || !CString(b, at, 36, m.from) ||
            !CString(b, at, 72, m.subject) || !CString(b, at, 0, m.text)) {
            p.error = "header string too long or message cut";
            return p;
        }
        p.messages.push_back(std::move(m));
    }
    if (at + 2 != b.size()) p.error = "bytes after the end mark";
    return p;
}

}  // namespace ruxo::test
