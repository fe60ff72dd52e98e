#include "core/net_address.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace ruxo {
namespace {

std::atomic<uint16_t> g_mainZone{0};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%d" conversion: blanks, an optional sign, at least one digit. The
// value saturates at the int range and is then stored into 16 bits the way
// an int assigned to an unsigned short is.
bool ReadNumber(std::string_view text, size_t* pos, uint16_t* out) {
    size_t p = *pos;
    while (p < text.size() && IsBlank(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
    long long value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        if (value <= INT_MAX) value = value * 10 + (text[p] - '0');
        ++p;
    }
    if (value > INT_MAX) value = negative ? (long long)INT_MAX + 1 : INT_MAX;
    if (negative) value = -value;
    *out = static_cast<uint16_t>(static_cast<int>(value));
    *pos = p;
    return true;
}

bool ReadLiteral(std::string_view text, size_t* pos, char c) {
    if (*pos < text.size() && text[*pos] == c) {
        ++*pos;
        return true;
    }
    return false;
}

}  // namespace

void SetMainZone(uint16_t zone) { g_mainZone.store(zone); }
uint16_t MainZone() { return g_mainZone.load(); }

void FormatNetAddress(const NetAddress& addr, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    if (addr.net == 0 && addr.node == 0) {
        out[0] = '\0';
        return;
    }
    unsigned zone = addr.zone ? addr.zone : MainZone();
    if (addr.point)
        std::snprintf(out, outSize, "%u:%u/%u.%u", zone, unsigned(addr.net), unsigned(addr.node),
                      unsigned(addr.point));
    else
        std::snprintf(out, outSize, "%u:%u/%u", zone, unsigned(addr.net), unsigned(addr.node));
}

std::string FormatNetAddress(const NetAddress& addr) {
    char buf[24];
    FormatNetAddress(addr, buf, sizeof buf);
    return buf;
}

NetAddress ParseNetAddress(std::string_view text) {
    // A NUL ends the text as it would for a C string.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    // Fields are read into aligned locals: the record is packed.
    uint16_t f[4] = {MainZone(), 0, 0, 0};
    size_t pos = 0;
    auto done = [&]() { return NetAddress{f[0], f[1], f[2], f[3]}; };
    if (text.find(':') != std::string_view::npos) {
        if (!ReadNumber(text, &pos, &f[0]) || !ReadLiteral(text, &pos, ':')) return done();
    }
    if (!ReadNumber(text, &pos, &f[1]) || !ReadLiteral(text, &pos, '/')) return done();
    if (!ReadNumber(text, &pos, &f[2]) || !ReadLiteral(text, &pos, '.')) return done();
    ReadNumber(text, &pos, &f[3]);
    return done();
}

std::optional<NetAddress> ParseWholeNetAddress(std::string_view word) {
    const std::size_t at = word.find('@');
    if (at != std::string_view::npos) {
        // The domain is a plain name.
        std::string_view domain = word.substr(at + 1);
        if (domain.empty()) return std::nullopt;
        for (char c : domain)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
                return std::nullopt;
        word = word.substr(0, at);
    }
    // Digits only between the separators, each part a 16-bit number.
    std::uint32_t parts[4] = {MainZone(), 0, 0, 0};
    const bool zoned = word.find(':') != std::string_view::npos;
    int index = zoned ? 0 : 1;
    const char* separators = zoned ? ":/." : "/.";
    std::size_t pos = 0;
    for (int field = 0;; ++field) {
        std::size_t start = pos;
        std::uint32_t value = 0;
        while (pos < word.size() && word[pos] >= '0' && word[pos] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(word[pos] - '0');
            if (value > 0xFFFF) return std::nullopt;
            ++pos;
        }
        if (pos == start) return std::nullopt;
        parts[index++] = value;
        if (pos == word.size()) break;
        if (separators[field] == '\0' || word[pos] != separators[field]) return std::nullopt;
        ++pos;
    }
    // At least net and node.
    if (index < 3) return std::nullopt;
    return NetAddress{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                      static_cast<uint16_t>(parts[2]), static_cast<uint16_t>(parts[3])};
}

std::optional<NetAddress> KludgeValueAddress(std::string_view value) {
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    std::size_t end = 0;
    while (end < value.size() && !IsBlank(value[end]) && value[end] != '\0') ++end;
    return ParseWholeNetAddress(value.substr(0, end));
}

}  // namespace ruxo
