#include "lists/code_page_case.h"

#include <array>
#include <cstring>

namespace ruxo {
namespace {

constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
    // Code page 437 pairs: ü->Ü, é->É, ä->Ä, å->Å, ç->Ç, æ->Æ, ö->Ö, ñ->Ñ.
    t[0x81] = 0x9A;
    t[0x82] = 0x90;
    t[0x84] = 0x8E;
    t[0x86] = 0x8F;
    t[0x87] = 0x80;
    t[0x91] = 0x92;
    t[0x94] = 0x99;
    t[0xA4] = 0xA5;
    return t;
}

constexpr auto kUpper = MakeUpperTable();

}  // namespace

unsigned char CpUpper(unsigned char c) { return kUpper[c]; }

int CpCompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = CpUpper(static_cast<unsigned char>(a[i]));
        const int cb = CpUpper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool CpEqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CpCompareNoCase(a, b) == 0;
}

bool CpStartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           CpCompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool CpContainsNoCase(std::string_view hay, std::string_view needle) {
    if (needle.empty() || needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (CpCompareNoCase(hay.substr(i, needle.size()), needle) == 0) return true;
    }
    return false;
}

std::string_view FieldText(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, 0, size);
    return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}

}  // namespace ruxo
