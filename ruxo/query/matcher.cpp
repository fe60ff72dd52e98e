#include "query/matcher.h"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstring>

namespace ruxo {
namespace {

constexpr char16_t kAnyChar = kAnyUnit;

locale_t UnicodeLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0))
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// Byte -> folded character, one table per single-byte set, built on first use.
using FoldTable = std::array<char16_t, 256>;
constexpr std::size_t kSetCount = static_cast<std::size_t>(TextSet::Utf8) + 1;

const FoldTable& FoldTableOf(TextSet set) {
    static const std::array<FoldTable, kSetCount> tables = [] {
        std::array<FoldTable, kSetCount> t{};
        for (std::size_t s = 0; s < kSetCount; ++s)
            for (int b = 0; b < 256; ++b)
                t[s][static_cast<std::size_t>(b)] =
                    FoldChar(ByteToUnicode(static_cast<TextSet>(s), static_cast<unsigned char>(b)));
        return t;
    }();
    return tables[static_cast<std::size_t>(set) < kSetCount ? static_cast<std::size_t>(set) : 0];
}

// The field's bytes up to the first NUL, folded, into `out`.
void FoldField(std::string_view bytes, TextSet set, std::u16string& out) {
    if (const void* nul = std::memchr(bytes.data(), 0, bytes.size()))
        bytes =
            bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
    if (set == TextSet::Utf8) {
        out = TextToUnicode(set, bytes);
        for (char16_t& c : out) c = FoldChar(c);
        return;
    }
    const FoldTable& t = FoldTableOf(set);
    out.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = t[static_cast<unsigned char>(bytes[i])];
}

// Position of the first place at or after `from` where `seg` matches ("?"
// matching any one unit); npos when none.
std::size_t FindSegment(std::u16string_view hay, std::u16string_view seg, std::size_t from) {
    if (seg.find(kAnyChar) == std::u16string_view::npos) return hay.find(seg, from);
    if (seg.size() > hay.size()) return std::u16string_view::npos;
    for (std::size_t at = from; at + seg.size() <= hay.size(); ++at) {
        std::size_t i = 0;
        while (i < seg.size() && (seg[i] == kAnyChar || seg[i] == hay[at + i])) ++i;
        if (i == seg.size()) return at;
    }
    return std::u16string_view::npos;
}

}  // namespace

std::u16string FoldedField(std::string_view bytes, TextSet set) {
    std::u16string out;
    FoldField(bytes, set, out);
    return out;
}

char16_t FoldChar(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;  // surrogate halves stay
    locale_t loc = UnicodeLocale();
    if (loc == static_cast<locale_t>(0)) return c;
    const wint_t up = towupper_l(static_cast<wint_t>(c), loc);
    // Only mappings that stay inside the basic plane, one unit to one.
    return up <= 0xFFFF ? static_cast<char16_t>(up) : c;
}

TextSet MessageTextSet(std::string_view control, std::uint32_t area_charset) {
    TextSet named = TextSet::None;
    std::size_t pos = 0;
    while (pos < control.size()) {
        if (control[pos] != '\x01') {
            ++pos;
            continue;
        }
        std::size_t end = control.find('\x01', pos + 1);
        if (end == std::string_view::npos) end = control.size();
        std::string_view kludge = control.substr(pos, end - pos);
        if (const std::size_t nul = kludge.find('\0'); nul != std::string_view::npos)
            kludge = kludge.substr(0, nul);
        if (TextSet s = TextSetFromKludge(kludge); s != TextSet::None) named = s;
        pos = end;
    }
    return ShownTextSet(TextSet::None, named, area_charset, DefaultTextSet());
}

QueryMatcher::QueryMatcher(const std::vector<QueryCriterion>& criteria) {
    for (const QueryCriterion& c : criteria) {
        const std::size_t n = strnlen(c.text, sizeof c.text);
        Add(static_cast<CriterionKind>(c.kind),
            TextToUnicode(TextSet::Cp437, std::string_view(c.text, n)));
    }
}

QueryMatcher QueryMatcher::FromUnicode(
    const std::vector<std::pair<CriterionKind, std::u16string>>& criteria) {
    QueryMatcher m;
    for (const auto& [kind, text] : criteria) m.Add(kind, text);
    return m;
}

void QueryMatcher::Add(CriterionKind kind, std::u16string_view text) {
    Compiled c{kind, {}};
    std::u16string run;
    for (char16_t ch : text) {
        if (ch == u'*') {
            if (!run.empty()) c.segments.push_back(std::move(run));
            run.clear();
        } else {
            run.push_back(ch == u'?' ? kAnyChar : FoldChar(ch));
        }
    }
    if (!run.empty()) c.segments.push_back(std::move(run));
    if (kind == CriterionKind::Text) needs_text_ = true;
    criteria_.push_back(std::move(c));
}

int QueryMatcher::Match(const MessageFields& m) const {
    // Each field is folded once, when the first criterion of its kind asks.
    thread_local std::u16string folded[4];
    bool ready[4] = {false, false, false, false};
    for (std::size_t i = 0; i < criteria_.size(); ++i) {
        const Compiled& c = criteria_[i];
        std::string_view field;
        switch (c.kind) {
            case CriterionKind::Sender: field = m.from; break;
            case CriterionKind::Recipient: field = m.to; break;
            case CriterionKind::Subject: field = m.subject; break;
            case CriterionKind::Text: field = m.text; break;
            default: continue;
        }
        const std::size_t k = static_cast<std::size_t>(c.kind) - 1;
        if (!ready[k]) {
            FoldField(field, m.set, folded[k]);
            ready[k] = true;
        }
        const std::u16string_view hay = folded[k];
        if (hay.empty()) continue;
        std::size_t at = 0;
        bool all = true;
        for (const std::u16string& seg : c.segments) {
            const std::size_t found = FindSegment(hay, seg, at);
            if (found == std::u16string_view::npos) {
                all = false;
                break;
            }
            at = found + seg.size();
        }
        if (all) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace ruxo
