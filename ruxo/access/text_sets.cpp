/*
 * Maps the character-set names found in message kludges and area flags to TextSet values, and
 * converts text between those sets and Unicode. kSets is the one table of names, iconv names, CHRS
 * levels and converter codes. Lookups scan it linearly, and a row's index also picks that set's
 * decoding table (TableOf) and its sorted reverse (ReverseOf), each built on first use under
 * std::call_once so that any thread may decode. Single-byte text decodes through those tables and
 * UTF-8 through a per-thread iconv converter, while EncodeText goes back through the reverse
 * tables. Area codes, the process-wide default set and the stored-text helpers are built on these
 * conversions.
 */
#include "access/text_sets.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "access/cp437_unicode.h"
#include "core/charset_codes.h"
#include "core/utf8_text.h"

namespace ruxo {
namespace {

// One row of kSets per set; the row's position is also the index of that set's decoding and
// reverse tables.
struct SetInfo {
    TextSet set;
    const char* name;   // as written in CHRS
    const char* iconv;  // glibc's name; null where the table is code page 437's
    // The number written after the name in a CHRS kludge: 2 for every single-byte row, 4 for
    // UTF-8.
    int level;
    std::uint32_t code;  // code of the in-place converter, 0 none
};

// Row order is the order AllTextSets gives menus. Cp437 must stay first, because TableOf and
// ReverseOf fall back to index 0 for code page 437. None has no row, so every lookup by None finds
// nothing.
constexpr SetInfo kSets[] = {
    {TextSet::Cp437, "IBMPC", nullptr, 2, CHARSET_IBMPC},
    {TextSet::Cp850, "CP850", "CP850", 2, 0},
    {TextSet::Cp852, "CP852", "CP852", 2, 0},
    {TextSet::Cp866, "CP866", "CP866", 2, 0},
    {TextSet::Cp1250, "CP1250", "CP1250", 2, 0},
    {TextSet::Cp1251, "CP1251", "CP1251", 2, 0},
    {TextSet::Cp1252, "CP1252", "CP1252", 2, 0},
    {TextSet::Koi8R, "KOI8-R", "KOI8-R", 2, 0},
    {TextSet::Koi8U, "KOI8-U", "KOI8-U", 2, 0},
    {TextSet::Iso8859_1, "LATIN-1", "ISO-8859-1", 2, CHARSET_LATIN1},
    {TextSet::Iso8859_2, "LATIN-2", "ISO-8859-2", 2, 0},
    {TextSet::Iso8859_3, "LATIN-3", "ISO-8859-3", 2, 0},
    {TextSet::Iso8859_4, "LATIN-4", "ISO-8859-4", 2, 0},
    {TextSet::Iso8859_5, "ISO-8859-5", "ISO-8859-5", 2, 0},
    {TextSet::Iso8859_6, "ISO-8859-6", "ISO-8859-6", 2, 0},
    {TextSet::Iso8859_7, "ISO-8859-7", "ISO-8859-7", 2, 0},
    {TextSet::Iso8859_8, "ISO-8859-8", "ISO-8859-8", 2, 0},
    {TextSet::Iso8859_9, "LATIN-5", "ISO-8859-9", 2, 0},
    {TextSet::Iso8859_10, "LATIN-6", "ISO-8859-10", 2, 0},
    {TextSet::Iso8859_11, "ISO-8859-11", "ISO-8859-11", 2, 0},
    {TextSet::Iso8859_13, "LATIN-7", "ISO-8859-13", 2, 0},
    {TextSet::Iso8859_14, "LATIN-8", "ISO-8859-14", 2, 0},
    {TextSet::Iso8859_15, "LATIN-9", "ISO-8859-15", 2, 0},
    {TextSet::Mac, "MAC", "MACINTOSH", 2, CHARSET_MAC},
    {TextSet::Ascii, "ASCII", nullptr, 2, CHARSET_ASCII},
    {TextSet::Utf8, "UTF-8", "UTF-8", 4, 0},
};
constexpr std::size_t kSetCount = std::size(kSets);

// Copies the set column of kSets at compile time, so AllTextSets hands out a span with no second
// list to keep in step.
constexpr std::array<TextSet, kSetCount> MakeAll() {
    std::array<TextSet, kSetCount> all{};
    for (std::size_t i = 0; i < kSetCount; ++i) all[i] = kSets[i].set;
    return all;
}
constexpr std::array<TextSet, kSetCount> kAll = MakeAll();

// Linear scan over kSets. It returns null for None or any value without a row, which the public
// getters turn into "" or 0.
const SetInfo* Info(TextSet set) {
    for (const SetInfo& s : kSets)
        if (s.set == set) return &s;
    return nullptr;
}

// Other names in use for the sets.
struct Alias {
    const char* name;
    TextSet set;
};
// These are checked only after the names and iconv names of kSets, so "IBMPC" here never decides a
// match.
constexpr Alias kAliases[] = {
    {"IBMPC", TextSet::Cp437},
    {"CP437", TextSet::Cp437},
    {"IBM437", TextSet::Cp437},
    {"PC-8", TextSet::Cp437},
    {"IBM850", TextSet::Cp850},
    {"IBM852", TextSet::Cp852},
    {"IBM866", TextSet::Cp866},
    {"+7_FIDO", TextSet::Cp866},
    {"+7", TextSet::Cp866},
    {"ALT", TextSet::Cp866},
    {"WINDOWS-1250", TextSet::Cp1250},
    {"WINDOWS-1251", TextSet::Cp1251},
    {"WINDOWS-1252", TextSet::Cp1252},
    {"KOI8", TextSet::Koi8R},
    {"LATIN1", TextSet::Iso8859_1},
    {"LATIN2", TextSet::Iso8859_2},
    {"LATIN3", TextSet::Iso8859_3},
    {"LATIN4", TextSet::Iso8859_4},
    {"LATIN5", TextSet::Iso8859_9},
    {"LATIN6", TextSet::Iso8859_10},
    {"LATIN7", TextSet::Iso8859_13},
    {"LATIN8", TextSet::Iso8859_14},
    {"LATIN9", TextSet::Iso8859_15},
    {"MACINTOSH", TextSet::Mac},
    {"US-ASCII", TextSet::Ascii},
    {"UTF8", TextSet::Utf8},
};

// The lengths are compared first so that a prefix never matches: "koi8-r" matches "KOI8-R", but
// "KOI8" does not. strncasecmp is bounded by a.size() because a string_view need not end in a NUL.
bool SameName(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Returns true only for a non-empty run of ASCII digits, so an empty name is never retried as
// "CP".
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Case-insensitive prefix test bounded by the prefix length; a string shorter than the prefix
// never matches.
bool StartsWithNoCase(std::string_view s, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

// ---- decoding tables -------------------------------------------------------

using ByteTable = std::array<char16_t, 256>;

// Fills the table of a single-byte set through iconv, one byte at a time, so
// that a byte the set lacks gives U+FFFD and nothing else.
void FillTable(ByteTable& t, const SetInfo& info) {
    // Bytes below 0x80 are their own code point in every set. High bytes start as U+FFFD and stay
    // so unless a conversion below succeeds.
    for (int b = 0; b < 256; ++b)
        t[static_cast<std::size_t>(b)] = b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
    // Rows with no iconv name are filled from the program's own code page 437 table instead.
    if (info.iconv == nullptr) {
        for (int b = 0x80; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = Cp437ToUnicode(static_cast<unsigned char>(b));
        return;
    }
    iconv_t cd = iconv_open("UTF-32LE", info.iconv);
    // If glibc cannot open the set, every high byte keeps U+FFFD. This is not retried, since
    // call_once has already run for this table.
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (int b = 0x80; b < 256; ++b) {
        // Resetting before each byte keeps a failed or stateful earlier byte from affecting the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        std::size_t il = 1, ol = sizeof out;
        // Exactly four output bytes mean one UTF-32LE character. An error or any other count
        // leaves U+FFFD.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || ol != 4) continue;
        // Little-endian assembly: out[0] is the lowest byte, matching the "UTF-32LE" target.
        char32_t c = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        // A char16_t entry can hold only basic-plane characters that are not surrogates; anything
        // else stays U+FFFD.
        if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF))
            t[static_cast<std::size_t>(b)] = static_cast<char16_t>(c);
    }
    iconv_close(cd);
}

// The set's index in kSets picks both its table and its once_flag. None, UTF-8, ASCII and any
// value without a row all share index 0, the code page 437 table. That is why ByteToUnicode and
// TextToUnicode decode their high bytes as code page 437. The first caller builds the table, and
// concurrent callers wait inside call_once.
const ByteTable& TableOf(TextSet set) {
    static std::array<ByteTable, kSetCount> tables;
    static std::array<std::once_flag, kSetCount> once;
    std::size_t i = 0;
    while (i < kSetCount && kSets[i].set != set) ++i;
    if (i == kSetCount || set == TextSet::Utf8 || set == TextSet::Ascii) i = 0;  // code page 437
    std::call_once(once[i], [i] { FillTable(tables[i], kSets[i]); });
    return tables[i];
}

// Example: U+1F600 minus 0x10000 is 0xF600. 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600 &
// 0x3FF is 0x200, giving 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// UTF-8 through iconv; each byte iconv refuses (malformed, or a sequence cut
// off at the end) gives U+FFFD and decoding goes on after it.
std::u16string Utf8ToUnicode(std::string_view bytes) {
    std::u16string out;
    // bytes.size() units always suffice: each byte gives at most one unit, and a four-byte
    // sequence gives only two.
    out.reserve(bytes.size());
    std::size_t i = 0;
    // Plain ASCII needs no converter.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        out += static_cast<char16_t>(bytes[i++]);
    if (i == bytes.size()) return out;

    // One converter a thread, closed when the thread ends (search, tree and
    // reminder threads come and go).
    struct Decoder {
        iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
        ~Decoder() {
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    };
    // thread_local: each thread opens its own converter on first use here, and the destructor
    // closes it when the thread exits, so iconv state is never shared between threads.
    thread_local Decoder decoder;
    const iconv_t cd = decoder.cd;
    // Without a converter, ASCII passes through and each high byte becomes U+FFFD.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (; i < bytes.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            out += b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
        }
        return out;
    }
    // Clears any shift state left over from an earlier call on this thread.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[4096];
    // iconv's C interface takes char* although it only reads the input, hence the const_cast.
    char* in = const_cast<char*>(bytes.data() + i);
    std::size_t left = bytes.size() - i;
    while (left > 0) {
        char* op = buf;
        std::size_t ol = sizeof buf;
        // iconv advances in, left, op and ol. After it returns, op - buf bytes of UTF-32LE are
        // ready, whether or not it stopped on an error.
        std::size_t r = iconv(cd, &in, &left, &op, &ol);
        // errno is saved at once because the appends below may allocate and change it before it is
        // tested.
        const int err = errno;
        const std::size_t got = static_cast<std::size_t>(op - buf);
        // k + 4 <= got reads only whole four-byte units.
        for (std::size_t k = 0; k + 4 <= got; k += 4) {
            const auto* u = reinterpret_cast<const unsigned char*>(buf + k);
            char32_t c = static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
            // Nothing beyond Unicode's range and no surrogates, whatever the
            // converter lets through.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
            AppendUtf16(out, c);
        }
        // Any result other than -1 means all remaining input was converted.
        if (r != static_cast<std::size_t>(-1)) break;
        // E2BIG means the output buffer was full. It has just been emptied into out, so the next
        // call resumes where this one stopped.
        if (err == E2BIG) continue;
        // EILSEQ or EINVAL: this byte starts no character.
        out += u'\uFFFD';
        // Skipping one byte at a time resynchronises decoding. For "\xE6\x97z", E6 fails, then 97
        // fails as a stray continuation byte, then z decodes: the result is two U+FFFD and z. The
        // reset below drops any partial state.
        ++in;
        --left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

// kAll has one entry per kSets row, so None never appears in it.
std::span<const TextSet> AllTextSets() { return kAll; }

// Matching runs in this order: kSets names and iconv names, then aliases, then two rewrites that
// call back in. The rewritten names start with "ISO-8859-" or "CP", so neither rewrite applies to
// them again and the recursion is at most one level deep.
TextSet TextSetFromName(std::string_view name) {
    for (const SetInfo& s : kSets)
        if (SameName(name, s.name) || (s.iconv != nullptr && SameName(name, s.iconv))) return s.set;
    for (const Alias& a : kAliases)
        if (SameName(name, a.name)) return a.set;
    // LATIN-n and ISO8859-n / ISO_8859-n spellings, and bare code page numbers.
    if (StartsWithNoCase(name, "ISO8859-") || StartsWithNoCase(name, "ISO_8859-")) {
        // The prefix has no earlier dash, so find('-') lands on the dash after "8859".
        // "ISO_8859-15" and "iso8859-15" both become "ISO-8859-15".
        std::string iso = "ISO-8859-" + std::string(name.substr(name.find('-') + 1));
        return TextSetFromName(iso);
    }
    // At most five digits are accepted, so "99999999" gives None without any lookup. A digit
    // string with no CP row, such as "1234", gives None from the retry.
    if (AllDigits(name) && name.size() <= 5) return TextSetFromName("CP" + std::string(name));
    return TextSet::None;
}

// Example: "\x01CHRS: CP866 2\r\n" loses its 0x01 and line end, then splits at the colon into
// "CHRS" and " CP866 2". The blank is skipped, and only "CP866" is looked up; the level after the
// next blank or tab is ignored.
TextSet TextSetFromKludge(std::string_view line) {
    if (!line.empty() && line.front() == '\x01') line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::size_t colon = line.find(':');
    // A line without a colon, such as plain text, names no set.
    if (colon == std::string_view::npos) return TextSet::None;
    std::string_view kludge = line.substr(0, colon);
    if (!SameName(kludge, "CHRS") && !SameName(kludge, "CHARSET") && !SameName(kludge, "CODEPAGE"))
        return TextSet::None;
    std::string_view value = line.substr(colon + 1);
    std::size_t start = value.find_first_not_of(" \t");
    // "CHRS:" and "CHRS: " have no value, so they give None.
    if (start == std::string_view::npos) return TextSet::None;
    value = value.substr(start);
    // When there is no blank or tab, npos makes substr take the rest, so "CHRS:UTF8" works with
    // neither a leading blank nor a level.
    return TextSetFromName(value.substr(0, value.find_first_of(" \t")));
}

// Scans only the run of lines at the start that each begin with 0x01. The first line without it
// ends the scan, so a CHRS in the body is never read. A later kludge overwrites an earlier one, so
// the last named set wins.
TextSet TextSetOfKludgeLines(std::string_view lines) {
    TextSet found = TextSet::None;
    std::size_t pos = 0;
    while (pos < lines.size() && lines[pos] == '\x01') {
        std::size_t lf = lines.find('\n', pos);
        std::size_t end = lf == std::string_view::npos ? lines.size() : lf;
        TextSet s = TextSetFromKludge(lines.substr(pos, end - pos));
        if (s != TextSet::None) found = s;
        // When the last line has no LF, pos becomes lines.size() + 1 and the loop ends.
        pos = end + 1;
    }
    return found;
}

// Each kludge runs from one 0x01 to the next, or to the end, and is cut at its first NUL. Bytes
// before the first 0x01 are skipped. The last kludge that names a known set wins.
TextSet TextSetOfControl(std::string_view control) {
    TextSet found = TextSet::None;
    for (std::size_t at = control.find('\x01'); at != std::string_view::npos;) {
        const std::size_t next = control.find('\x01', at + 1);
        const std::string_view kludge =
            control.substr(at, next == std::string_view::npos ? next : next - at);
        if (TextSet s = TextSetFromKludge(kludge.substr(0, kludge.find('\0'))); s != TextSet::None)
            found = s;
        at = next;
    }
    return found;
}

// None or a value without a row gives "", as TextSetLevel and TextSetCode give 0.
const char* TextSetName(TextSet set) {
    const SetInfo* i = Info(set);
    return i != nullptr ? i->name : "";
}

int TextSetLevel(TextSet set) {
    const SetInfo* i = Info(set);
    return i != nullptr ? i->level : 0;
}

std::uint32_t TextSetCode(TextSet set) {
    const SetInfo* i = Info(set);
    return i != nullptr ? i->code : 0;
}

TextSet TextSetOfCode(std::uint32_t code) {
    // Most rows carry code 0, so without this check 0 would match the first such row instead of
    // giving None.
    if (code == 0) return TextSet::None;
    for (const SetInfo& s : kSets)
        if (s.code == code) return s.set;
    return TextSet::None;
}

namespace {

// Values of the charset bits that no single bit takes, and their sets.
struct AreaCode {
    std::uint32_t code;
    TextSet set;
};
// Row order is the order AreaTextSets gives menus. Each code fits the four charset bits; the four
// converter codes come first.
constexpr AreaCode kAreaCodes[] = {
    {CHARSET_IBMPC, TextSet::Cp437}, {CHARSET_LATIN1, TextSet::Iso8859_1},
    {CHARSET_ASCII, TextSet::Ascii}, {CHARSET_MAC, TextSet::Mac},
    {0x300, TextSet::Cp866},         {0x500, TextSet::Koi8R},
    {0x600, TextSet::Cp1251},        {0x700, TextSet::Utf8},
    {0x900, TextSet::Cp850},         {0xA00, TextSet::Cp852},
    {0xB00, TextSet::Koi8U},         {0xC00, TextSet::Cp1250},
    {0xD00, TextSet::Cp1252},        {0xE00, TextSet::Iso8859_2},
    {0xF00, TextSet::Iso8859_15},
};

// Built the same way as MakeAll, so AreaTextSets needs no second list.
constexpr std::array<TextSet, std::size(kAreaCodes)> MakeAreaSets() {
    std::array<TextSet, std::size(kAreaCodes)> sets{};
    for (std::size_t i = 0; i < sets.size(); ++i) sets[i] = kAreaCodes[i].set;
    return sets;
}
constexpr auto kAreaSets = MakeAreaSets();

}  // namespace

// Linear scan; returns 0 for a set without a row, such as Iso8859_11, which an area cannot be
// given.
std::uint32_t AreaSetCode(TextSet set) {
    for (const AreaCode& a : kAreaCodes)
        if (a.set == set) return a.code;
    return 0;
}

// 0, and any value not in the table such as 0x1234, give None.
TextSet TextSetOfAreaCode(std::uint32_t code) {
    for (const AreaCode& a : kAreaCodes)
        if (a.code == code) return a.set;
    return TextSet::None;
}

std::span<const TextSet> AreaTextSets() { return kAreaSets; }

// None counts as single-byte here.
bool IsSingleByteSet(TextSet set) { return set != TextSet::Utf8; }

// Order matters here. Mac carries a converter code, so it must be settled before the code test,
// which makes None and the converter's other sets a break. For the remaining sets the decoded byte
// decides: U+FFFD or a C1 control (0x80–0x9F) means the set has no printable character there.
// Cp866, for example, decodes 0x8D to a letter and keeps it.
bool SoftCrIsBreak(TextSet set) {
    if (set == TextSet::Mac) return false;  // c cedilla
    if (set == TextSet::None || TextSetCode(set) != 0) return true;
    if (set == TextSet::Utf8) return false;
    char16_t c = TableOf(set)[0x8D];
    return c == u'\uFFFD' || (c >= 0x80 && c <= 0x9F);
}

// Goes through TableOf, so None and UTF-8 use the code page 437 table.
char16_t ByteToUnicode(TextSet set, unsigned char byte) { return TableOf(set)[byte]; }

// Single-byte sets give exactly one UTF-16 unit per byte, so the output is sized once and filled
// by index.
std::u16string TextToUnicode(TextSet set, std::string_view bytes) {
    if (set == TextSet::Utf8) return Utf8ToUnicode(bytes);
    const ByteTable& t = TableOf(set);
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = t[static_cast<unsigned char>(bytes[i])];
    return out;
}

// Decodes first, then replaces each unit below 0x20, or equal to 0x7F, with Cp437ToGlyph of that
// value. The narrowing cast loses nothing, because only such small units are passed to it.
std::u16string TextToGlyphs(TextSet set, std::string_view bytes) {
    std::u16string out = TextToUnicode(set, bytes);
    // Control bytes pass every decoder unchanged and one to one.
    for (char16_t& c : out)
        if (c < 0x20 || c == 0x7F) c = Cp437ToGlyph(static_cast<unsigned char>(c));
    return out;
}

std::string TextToUtf8(TextSet set, std::string_view bytes) {
    const std::u16string u = TextToUnicode(set, bytes);
    std::string out;
    // Reserves 1.5 times the unit count as a first guess; the string grows if the characters need
    // more bytes.
    out.reserve(u.size() + u.size() / 2);
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        // Rejoins a surrogate pair from the UTF-8 decoder: 0xD83D followed by 0xDE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        AppendUtf8(out, c);
    }
    return out;
}

namespace {

// Unicode to byte for one single-byte set: the decoding table reversed,
// sorted by character.
struct ReverseTable {
    // Holds (character, byte) for every byte from 0x80 up that decodes to something other than
    // U+FFFD, so lower_bound on the character finds its byte.
    std::vector<std::pair<char32_t, unsigned char>> pairs;
};

// None, and any value without a row, use index 0 (code page 437). If two bytes decode to the same
// character, sorting puts the lower byte first and lower_bound returns that one.
const ReverseTable& ReverseOf(TextSet set) {
    static std::array<ReverseTable, kSetCount> tables;
    static std::array<std::once_flag, kSetCount> once;
    std::size_t i = 0;
    while (i < kSetCount && kSets[i].set != set) ++i;
    if (i == kSetCount) i = 0;  // None writes code page 437
    std::call_once(once[i], [i] {
        const ByteTable& t = TableOf(kSets[i].set);
        auto& pairs = tables[i].pairs;
        // Bytes below 0x80 are left out, because EncodeText writes those characters directly.
        for (int b = 0x80; b < 256; ++b)
            if (t[static_cast<std::size_t>(b)] != u'\uFFFD')
                pairs.emplace_back(t[static_cast<std::size_t>(b)], static_cast<unsigned char>(b));
        std::sort(pairs.begin(), pairs.end());
    });
    return tables[i];
}

}  // namespace

// Each character is decoded with DecodeUtf8At and handled by the first rule that fits. Below 0x80
// it is written as is in every set; for UTF-8 it is re-encoded; otherwise it is looked up in the
// reverse table. ASCII gets no reverse table, so every character from 0x80 up is missing there and
// written as '?'.
EncodedText EncodeText(TextSet set, std::string_view utf8) {
    EncodedText out;
    out.bytes.reserve(utf8.size());
    auto missing = [&out](char32_t c) {
        // The linear search keeps each missing character once, in first-seen order: "Zoë, Zoë" in
        // CP866 gives missing "ë" and two '?'.
        if (out.missing.find(c) == std::u32string::npos) out.missing += c;
    };
    const bool ascii = set == TextSet::Ascii;
    const ReverseTable* reverse = set == TextSet::Utf8 || ascii ? nullptr : &ReverseOf(set);
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char ch = DecodeUtf8At(utf8, i);
        i += ch.length;
        if (ch.code < 0x80) {
            out.bytes += static_cast<char>(ch.code);
            continue;
        }
        if (set == TextSet::Utf8) {
            AppendUtf8(out.bytes, ch.code);
            continue;
        }
        int byte = -1;
        // U+FFFD from malformed input is never in a reverse table, so it goes straight to missing.
        if (reverse != nullptr && ch.code != 0xFFFD) {
            auto it = std::lower_bound(reverse->pairs.begin(), reverse->pairs.end(),
                                       std::pair<char32_t, unsigned char>{ch.code, 0});
            if (it != reverse->pairs.end() && it->first == ch.code) byte = it->second;
        }
        if (byte < 0) {
            missing(ch.code);
            out.bytes += '?';
        } else {
            out.bytes += static_cast<char>(byte);
        }
    }
    return out;
}

std::string ChrsKludgeOf(TextSet set) {
    // None is written as IBMPC, matching the code page 437 it decodes as.
    if (set == TextSet::None) set = TextSet::Cp437;
    // The literal is split because "\x01CHRS" would be read as a single hex escape that swallows
    // the C.
    return std::string(
               "\x01"
               "CHRS: ") +
           TextSetName(set) + " " + std::to_string(TextSetLevel(set));
}

namespace {
// Loads and stores are relaxed: this one value orders no other memory.
std::atomic<TextSet> g_default_set{TextSet::Cp437};
}  // namespace

TextSet DefaultTextSet() { return g_default_set.load(std::memory_order_relaxed); }

// None is stored as Cp437, so DefaultTextSet never returns None.
void SetDefaultTextSet(TextSet set) {
    g_default_set.store(set == TextSet::None ? TextSet::Cp437 : set, std::memory_order_relaxed);
}

// Example: with chosen and named None, area code CHARSET_IBMPC and default Cp1251 give Cp1251,
// while Koi8R's area code gives Koi8R. An unknown code such as 0x1234 falls through to the
// default.
TextSet ShownTextSet(TextSet chosen, TextSet named, std::uint32_t area_code, TextSet default_set) {
    if (chosen != TextSet::None) return chosen;
    if (named != TextSet::None) return named;
    // IBMPC is what the area table holds for every area the configuration
    // gives no set, so it yields to the user's default.
    if (TextSet area = TextSetOfAreaCode(area_code);
        area != TextSet::None && area != TextSet::Cp437)
        return area;
    // A None default still yields Cp437, so the result is never None.
    return default_set != TextSet::None ? default_set : TextSet::Cp437;
}

// The mark is tested first, so marked text is decoded as UTF-8 even when malformed, with U+FFFD
// for each bad byte. Unmarked text is kept as it is when it is ASCII or valid UTF-8. Any other
// unmarked bytes are read as code page 437.
std::string StoredTextToUtf8(std::string_view stored) {
    if (stored.substr(0, kUtf8Mark.size()) == kUtf8Mark)
        return TextToUtf8(TextSet::Utf8, stored.substr(kUtf8Mark.size()));
    const bool ascii = std::all_of(stored.begin(), stored.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || IsValidUtf8(stored)) return std::string(stored);
    return TextToUtf8(TextSet::Cp437, stored);
}

// ASCII is cut byte for byte, which never splits a character. Other text needs room for the
// three-byte mark, and gets an empty result when the limit is smaller. Example: "Привет" with
// max_bytes 8 leaves 5 bytes after the mark; at two bytes a letter, the cut keeps "Пр".
std::string Utf8ToStoredText(std::string_view utf8, std::size_t max_bytes) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(utf8.substr(0, max_bytes));
    if (max_bytes < kUtf8Mark.size()) return std::string();
    std::string out(kUtf8Mark);
    out += Utf8Prefix(utf8, max_bytes - kUtf8Mark.size());
    return out;
}

}  // namespace ruxo
