// UTF-16 as UTF-8, for comparing decoded text with UTF-8 literals in tests.
#pragma once

#include <string>

#include "core/utf8_text.h"

namespace ruxo::test {

inline std::string Utf8Of(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace ruxo::test
