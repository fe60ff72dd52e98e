// libFuzzer target: arbitrary bytes decoded in every character set, and read
// as a CHRS kludge. Besides memory faults it checks what the decoder
// promises: valid UTF-16 out (no lone surrogates), one character per byte in
// single-byte sets, control bytes kept one to one, pictures only in place of
// control bytes, and valid UTF-8 decoded without a replacement character
// coming back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "access/text_sets.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool ValidUtf16(const std::u16string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) return false;
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

std::string ToUtf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using ruxo::TextSet;
    for (TextSet set : ruxo::AllTextSets()) {
        const std::u16string text = ruxo::TextToUnicode(set, bytes);
        const std::u16string glyphs = ruxo::TextToGlyphs(set, bytes);
        Check(ValidUtf16(text));
        Check(glyphs.size() == text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            Check(glyphs[i] == text[i] || text[i] < 0x20 || text[i] == 0x7F);
        if (ruxo::IsSingleByteSet(set)) {
            Check(text.size() == size);
            for (std::size_t i = 0; i < size; ++i)
                if (data[i] < 0x80) Check(text[i] == data[i]);
        } else {
            Check(text.size() <= size);
            if (text.find(u'\uFFFD') == std::u16string::npos) Check(ToUtf8(text) == bytes);
        }
    }
    const TextSet named = ruxo::TextSetFromKludge(bytes);
    if (named != TextSet::None) Check(ruxo::TextSetName(named)[0] != '\0');
    (void)ruxo::TextSetOfKludgeLines(bytes);
    return 0;
}
