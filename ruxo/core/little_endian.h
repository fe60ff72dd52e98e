#pragma once
// Little-endian fields of the program's files and records (profiles, side
// files, area caches, message references): read and written byte by byte,
// so neither the host's byte order nor alignment matters. The compiler
// turns these into single loads and stores on a little-endian host. The
// caller checks offsets and lengths before reading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruxo {

inline std::uint16_t GetLe16(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t GetLe32(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline void PutLe16(void* at, std::uint16_t v) {
    auto* p = static_cast<unsigned char*>(at);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutLe32(void* at, std::uint32_t v) {
    auto* p = static_cast<unsigned char*>(at);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The field at byte `offset` of a buffer.
inline std::uint16_t GetLe16(std::string_view bytes, std::size_t offset) {
    return GetLe16(bytes.data() + offset);
}
inline std::uint32_t GetLe32(std::string_view bytes, std::size_t offset) {
    return GetLe32(bytes.data() + offset);
}

// Appends the field to a buffer.
inline void AppendLe16(std::string& out, std::uint16_t v) {
    char b[2];
    PutLe16(b, v);
    out.append(b, 2);
}
inline void AppendLe32(std::string& out, std::uint32_t v) {
    char b[4];
    PutLe32(b, v);
    out.append(b, 4);
}

}  // namespace ruxo
