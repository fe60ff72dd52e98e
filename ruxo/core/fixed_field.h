#pragma once
// Fixed text fields of records and file formats (names, tags, paths): the
// one bounded copy of the program.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace ruxo {

// Copies text into a field of `size` bytes: cut at its first NUL and to fit,
// always NUL-terminated, zero-filled behind the text (so no stale bytes go
// into a file). A field of size 0 is left alone.
inline void CopyField(char* field, std::size_t size, std::string_view text) {
    if (size == 0) return;
    std::size_t n = text.find('\0');
    if (n == std::string_view::npos) n = text.size();
    if (n > size - 1) n = size - 1;
    if (n != 0) std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text) {
    CopyField(field, N, text);
}

}  // namespace ruxo
