#include "access/charset.h"

#include <array>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RUXO_CHARSET_AVX2 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <cstring>
#include <vector>

namespace ruxo {
namespace {

// The conversion tables, bytes 0x80-0xFF of the source set. An empty entry
// drops the byte.
// IBMPC to MAC, bytes 0x80-0xFF.
const std::string_view kIbmpcToMac[128] = {
    /* 80 */ "\x82",
    "\x9F",
    "\x8E",
    "\x89",
    "\x8A",
    "\x88",
    "\x8C",
    "\x8D",
    "\x90",
    "\x91",
    "\x8F",
    "\x95",
    "\x94",
    "\x93",
    "\x80",
    "\x81",
    /* 90 */ "\x83",
    "\xBE",
    "\xAE",
    "\x99",
    "\x9A",
    "\x98",
    "\x9E",
    "\x9D",
    {},
    "\x85",
    "\x86",
    "\xA2",
    "\xA3",
    "\xB4",
    {},
    "\xC4",
    /* A0 */ "\x87",
    "\x92",
    "\x97",
    "\x9C",
    "\x96",
    "\x84",
    "\xBB",
    "\xBC",
    "\xC0",
    "\xA9",
    "\xAA",
    "\xAB",
    "\xAC",
    "\xC1",
    "\xC7",
    "\xC8",
    /* B0 */ {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    "\xB8",
    {},
    "\xBA",
    {},
    {},
    {},
    {},
    "\xBF",
    /* C0 */ {},
    {},
    "\xC2",
    "\xC3",
    {},
    {},
    "\xC6",
    {},
    {},
    "\xC9",
    "\xCA",
    "\xCB",
    "\xCC",
    "\xCD",
    "\xCE",
    "\xCF",
    /* D0 */ "\xD0",
    "\xD1",
    "\xD2",
    "\xD3",
    "\xD4",
    "\xD5",
    {},
    "\xD7",
    "\xD8",
    "\xD9",
    "\xDA",
    "\xDB",
    "\xDC",
    "\xDD",
    "\xDE",
    "\xDF",
    /* E0 */ "\xE0",
    "\xA7",
    "\xE2",
    "\xB9",
    "\xB7",
    "\xE5",
    "\xB5",
    "\xE7",
    "\xE8",
    "\xE9",
    "\xBD",
    "\xB6",
    "\xB0",
    "\xED",
    "\xEE",
    "\xEF",
    /* F0 */ "\xF0",
    "\xB1",
    "\xB3",
    "\xB2",
    "\xF4",
    "\xF5",
    "\xD6",
    "\xC5",
    "\xA1",
    "\xF9",
    "\xA5",
    "\xFB",
    "\xFC",
    "\xFD",
    "\xFE",
    "\xFF",
};

// LATIN-1 to IBMPC, bytes 0x80-0xFF.
const std::string_view kLatin1ToIbmpc[128] = {
    /* 80 */ {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    /* 90 */ {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    /* A0 */ "\xFF",
    "\xAD",
    "\x9B",
    "\x9C",
    {},
    "\x9D",
    {},
    {},
    {},
    {},
    "\xA6",
    "\xAE",
    "\xAA",
    {},
    {},
    {},
    /* B0 */ "\xF8",
    "\xF1",
    "\xFD",
    {},
    {},
    "\xE6",
    {},
    "\xFA",
    {},
    {},
    "\xA7",
    "\xAF",
    "\xAC",
    "\xAB",
    {},
    "\xA8",
    /* C0 */ {},
    {},
    {},
    {},
    "\x8E",
    "\x8F",
    "\x92",
    "\x80",
    {},
    "\x90",
    {},
    {},
    {},
    {},
    {},
    {},
    /* D0 */ {},
    "\xA5",
    {},
    {},
    {},
    {},
    "\x99",
    "\xF6",
    {},
    {},
    {},
    {},
    "\x9A",
    {},
    {},
    "\xE1",
    /* E0 */ "\x85",
    "\xA0",
    "\x83",
    {},
    "\x84",
    "\x86",
    "\x91",
    "\x87",
    "\x8A",
    "\x82",
    "\x88",
    "\x89",
    "\x8D",
    "\xA1",
    "\x8C",
    "\x8B",
    /* F0 */ {},
    "\xA4",
    "\x95",
    "\xA2",
    "\x93",
    {},
    "\x94",
    {},
    {},
    "\x97",
    "\xA3",
    "\x96",
    "\x81",
    {},
    {},
    "\x98",
};

// LATIN-1 to MAC, bytes 0x80-0xFF.
const std::string_view kLatin1ToMac[128] = {
    /* 80 */ {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    /* 90 */ {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    /* A0 */ "\xFF",
    "\xC1",
    "\xA2",
    "\xA3",
    {},
    "\xB4",
    {},
    {},
    {},
    {},
    "\xBB",
    "\xC7",
    "\xAA",
    {},
    {},
    {},
    /* B0 */ "\xA1",
    "\xB1",
    "\xFD",
    {},
    {},
    "\xB5",
    {},
    "\xA5",
    {},
    {},
    "\xBC",
    "\xC8",
    "\xAC",
    "\xAB",
    {},
    "\xC0",
    /* C0 */ {},
    {},
    {},
    {},
    "\x80",
    "\x81",
    "\xAE",
    "\x82",
    {},
    "\x83",
    {},
    {},
    {},
    {},
    {},
    {},
    /* D0 */ {},
    "\x84",
    {},
    {},
    {},
    {},
    "\x85",
    "\xD6",
    {},
    {},
    {},
    {},
    "\x86",
    {},
    {},
    "\xA7",
    /* E0 */ "\x88",
    "\x87",
    "\x89",
    {},
    "\x8A",
    "\x8C",
    "\xBE",
    "\x8D",
    "\x8F",
    "\x8E",
    "\x90",
    "\x91",
    "\x93",
    "\x92",
    "\x94",
    "\x95",
    /* F0 */ {},
    "\x96",
    "\x98",
    "\x97",
    "\x99",
    {},
    "\x9A",
    {},
    {},
    "\x9D",
    "\x9C",
    "\x9E",
    {},
    {},
    {},
    {},
};

// MAC to IBMPC, bytes 0x80-0xFF.
const std::string_view kMacToIbmpc[128] = {
    /* 80 */ "\x8E", "\x8F", "\x80", "\x90", "\xA5", "\x99", "\x9A", "\xA0", "\x85",
    "\x83",          "\x84", {},     "\x86", "\x87", "\x82", "\x8A",
    /* 90 */ "\x88", "\x89", "\xA1", "\x8D", "\x8C", "\x8B", "\xA4", "\xA2", "\x95",
    "\x93",          "\x94", {},     "\xA3", "\x97", "\x96", "\x81",
    /* A0 */ {},     "\xF8", "\x9B", "\x9C", {},     "\xFA", {},     "\xE1", {},
    "\xA9",          "\xAA", "\xAB", "\xAC", {},     "\x92", {},
    /* B0 */ "\xEC", "\xF1", "\xF3", "\xF2", "\x9D", "\xE6", "\xEB", "\xE4", "\xB8",
    "\xE3",          "\xBA", "\xA6", "\xA7", "\xEA", "\x91", "\xBF",
    /* C0 */ "\xA8", "\xAD", "\xC2", "\xC3", "\x9F", "\xF7", "\xC6", "\xAE", "\xAF",
    "\xC9",          "\xCA", "\xCB", "\xCC", "\xCD", "\xCE", "\xCF",
    /* D0 */ "\xD0", "\xD1", "\xD2", "\xD3", "\xD4", "\xD5", "\xF6", "\xD7", "\xD8",
    "\xD9",          "\xDA", "\xDB", "\xDC", "\xDD", "\xDE", "\xDF",
    /* E0 */ "\xE0", {},     "\xE2", {},     {},     "\xE5", {},     "\xE7", "\xE8",
    "\xE9",          {},     {},     {},     "\xED", "\xEE", "\xEF",
    /* F0 */ "\xF0", {},     {},     {},     "\xF4", "\xF5", {},     {},     {},
    "\xF9",          {},     "\xFB", "\xFC", "\xFD", "\xFE", "\xFF",
};

// IBMPC to LATIN-1, bytes 0x80-0xFF.
const std::string_view kIbmpcToLatin1[128] = {
    /* 80 */ "\xC7",
    "\xFC",
    "\xE9",
    "\xE2",
    "\xE4",
    "\xE0",
    "\xE5",
    "\xE7",
    "\xEA",
    "\xEB",
    "\xE8",
    "\xEF",
    "\xEE",
    "\xEC",
    "\xC4",
    "\xC5",
    /* 90 */ "\xC9",
    "\xE6",
    "\xC6",
    "\xF4",
    "\xF6",
    "\xF2",
    "\xFB",
    "\xF9",
    "\xFF",
    "\xD6",
    "\xDC",
    "\xA2",
    "\xA3",
    "\xA5",
    "<Pt>",
    "<f>",
    /* A0 */ "\xE1",
    "\xED",
    "\xF3",
    "\xFA",
    "\xF1",
    "\xD1",
    "\xAA",
    "\xBA",
    "\xBF",
    "<->",
    "\xAC",
    "\xBD",
    "\xBC",
    "\xA1",
    "\xAB",
    "\xBB",
    /* B0 */ "\x23",
    "\x23",
    "\x23",
    "\x7C",
    "\x2B",
    "\x7C",
    "\x2B",
    "\x2B",
    "\x3D",
    "\x3D",
    "\x7C",
    "\x3D",
    "\x3D",
    "\x2B",
    "\x3D",
    "\x2B",
    /* C0 */ "\x2B",
    "\x2B",
    "\x2B",
    "\x2B",
    "\x2D",
    "\x2B",
    "\x7C",
    "\x2B",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    /* D0 */ "\x2B",
    "\x3D",
    "\x2B",
    "\x2B",
    "\x3D",
    "\x3D",
    "\x2B",
    "\x2B",
    "\x3D",
    "\x2B",
    "\x2B",
    "\x23",
    "\x23",
    "\x23",
    "\x23",
    "\x23",
    /* E0 */ "<alpha>",
    "\xDF",
    "<Gamma>",
    "<pi>",
    "<Sigma>",
    "<sigma>",
    "\xB5",
    "<tau>",
    "<Phi>",
    "<Theta>",
    "<Omega>",
    "<delta>",
    "<infty>",
    "<phi>",
    "<in>",
    "<cap>",
    /* F0 */ "<equiv>",
    "\xB1",
    ">=",
    "<=",
    "<integ1>",
    "<integ2>",
    "\xD7",
    "<approx>",
    "\xB0",
    "<*>",
    "\xB7",
    "<surd>",
    "<^n>",
    "\xB2",
    "<#>",
    "\xA0",
};

// MAC to LATIN-1, bytes 0x80-0xFF.
const std::string_view kMacToLatin1[128] = {
    /* 80 */ "\xC4",
    "\xC5",
    "\xC7",
    "\xC9",
    "\xD1",
    "\xD6",
    "\xDC",
    "\xE1",
    "\xE0",
    "\xE2",
    "\xE4",
    {},
    "\xE5",
    "\xE7",
    "\xE9",
    "\xE8",
    /* 90 */ "\xEA",
    "\xEB",
    "\xED",
    "\xEC",
    "\xEE",
    "\xEF",
    "\xF1",
    "\xF3",
    "\xF2",
    "\xF4",
    "\xF6",
    {},
    "\xFA",
    "\xF9",
    "\xFB",
    "\xFC",
    /* A0 */ {},
    "\xB0",
    "\xA2",
    "\xA3",
    {},
    "\xB7",
    {},
    "\xDF",
    {},
    "<->",
    "\xAC",
    "\xBD",
    "\xBC",
    {},
    "\xC6",
    {},
    /* B0 */ "<infty>",
    "\xB1",
    "<=",
    ">=",
    "\xA5",
    "\xB5",
    "<delta>",
    "<Sigma>",
    "\x3D",
    "<pi>",
    "\x7C",
    "\xAA",
    "\xBA",
    "<Omega>",
    "\xE6",
    "\x2B",
    /* C0 */ "\xBF",
    "\xA1",
    "\x2B",
    "\x2B",
    "<f>",
    "<approx>",
    "\x7C",
    "\xAB",
    "\xBB",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    "\x3D",
    /* D0 */ "\x2B",
    "\x3D",
    "\x2B",
    "\x2B",
    "\x3D",
    "\x3D",
    "\xD7",
    "\x2B",
    "\x3D",
    "\x2B",
    "\x2B",
    "\x23",
    "\x23",
    "\x23",
    "\x23",
    "\x23",
    /* E0 */ "<alpha>",
    {},
    "<Gamma>",
    {},
    {},
    "<sigma>",
    {},
    "<tau>",
    "<Phi>",
    "<Theta>",
    {},
    {},
    {},
    "<phi>",
    "<in>",
    "<cap>",
    /* F0 */ "<equiv>",
    {},
    {},
    {},
    "<integ1>",
    "<integ2>",
    {},
    {},
    {},
    "<*>",
    {},
    "<surd>",
    {},
    {},
    {},
    {},
};

// One byte's replacement in the form the converter uses.
struct Entry {
    std::uint8_t length;
    char bytes[kCharsetMaxExpansion];
};

// A full 256-entry map: 0x00-0x7F copy themselves.
struct ByteMap {
    Entry entry[256];
    // For the vector paths: the single-byte image of each high byte 0x80 +
    // j (0 when the byte grows or is dropped, a value no image has), and a
    // bit set by nibbles that marks those bytes: byte hl is such a byte when
    // odd_low[l] & odd_high[h] is not 0.
    // Each row of 16 is kept twice, once for each 128-bit lane.
    alignas(32) std::uint8_t image[8][32];
    alignas(32) std::uint8_t odd_low[32];
    alignas(32) std::uint8_t odd_high[32];
};

ByteMap MakeMap(const std::string_view* high) {
    ByteMap map{};
    for (unsigned b = 0; b < 256; ++b) {
        Entry& e = map.entry[b];
        if (b < 0x80) {
            e.length = 1;
            e.bytes[0] = static_cast<char>(b);
            continue;
        }
        std::string_view s = high != nullptr ? high[b - 0x80] : std::string_view{};
        e.length = static_cast<std::uint8_t>(s.size());
        if (!s.empty()) std::memcpy(e.bytes, s.data(), s.size());
    }
    for (unsigned lane = 0; lane < 32; lane += 16) {
        for (unsigned h = 8; h < 16; ++h)
            map.odd_high[lane + h] = static_cast<std::uint8_t>(1u << (h - 8));
        for (unsigned b = 0x80; b < 256; ++b) {
            const Entry& e = map.entry[b];
            map.image[(b >> 4) - 8][lane + (b & 15)] =
                e.length == 1 ? static_cast<std::uint8_t>(e.bytes[0]) : 0;
            if (e.length != 1)
                map.odd_low[lane + (b & 15)] |= static_cast<std::uint8_t>(1u << ((b >> 4) - 8));
        }
    }
    return map;
}

// Set index 0..3 of a code, -1 when unknown.
int SetIndex(std::uint32_t code) {
    switch (code) {
        case CHARSET_IBMPC: return 0;
        case CHARSET_LATIN1: return 1;
        case CHARSET_ASCII: return 2;
        case CHARSET_MAC: return 3;
        default: return -1;
    }
}

struct Maps {
    ByteMap ibmpc_to_mac = MakeMap(kIbmpcToMac);
    ByteMap latin1_to_ibmpc = MakeMap(kLatin1ToIbmpc);
    ByteMap latin1_to_mac = MakeMap(kLatin1ToMac);
    ByteMap mac_to_ibmpc = MakeMap(kMacToIbmpc);
    ByteMap ibmpc_to_latin1 = MakeMap(kIbmpcToLatin1);
    ByteMap mac_to_latin1 = MakeMap(kMacToLatin1);
    ByteMap to_ascii = MakeMap(nullptr);  // every high byte dropped
};

const Maps& AllMaps() {
    static const Maps maps;
    return maps;
}

// The map of a pair, nullptr when the text stays as it is (same set, no set,
// or from ASCII, which copies high bytes unchanged).
const ByteMap* MapFor(std::uint32_t from, std::uint32_t to) {
    int f = SetIndex(from), t = SetIndex(to);
    if (f < 0 || t < 0 || f == t) return nullptr;
    const Maps& m = AllMaps();
    constexpr int kIbm = 0, kLat = 1, kAsc = 2;  // 3 is MAC
    if (f == kAsc) return nullptr;
    if (t == kAsc) return &m.to_ascii;
    if (f == kIbm) return t == kLat ? &m.ibmpc_to_latin1 : &m.ibmpc_to_mac;
    if (f == kLat) return t == kIbm ? &m.latin1_to_ibmpc : &m.latin1_to_mac;
    return t == kIbm ? &m.mac_to_ibmpc : &m.mac_to_latin1;  // from MAC
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// First byte from 0x80 on in [p, end), or end.
const unsigned char* FindHigh(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w & kHighBits) != 0) break;
        p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    return p;
}

// Length of the conversion of [p, p + n).
std::size_t ConvertedSize(const ByteMap& map, const unsigned char* p, std::size_t n) {
    std::size_t length = n;
    const unsigned char* end = p + n;
#if defined(__SSE2__)
    while (end - p >= 16) {
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        while (mask != 0) {
            length += map.entry[p[__builtin_ctz(mask)]].length;
            length -= 1;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (*p >= 0x80) {
            length += map.entry[*p].length;
            length -= 1;
        }
    }
    return length;
}

// Writes the conversion of in[0, n) to out, which must not overlap the
// input and must have room for `room` bytes, at least the converted size.
// Copying and scanning for high bytes happen in one pass over 16-byte
// blocks; blocks are stored whole, so bytes behind the result (within
// `room`) may be overwritten.
std::size_t ConvertInto(const ByteMap& map, const unsigned char* in, std::size_t n,
                        unsigned char* out, std::size_t room) {
    const unsigned char* end = in + n;
    unsigned char* o = out;
    unsigned char* const o_end = out + room;
#if defined(__SSE2__)
    // Every store below writes 16 bytes at o, and o never runs ahead of its
    // final value by more than 8 bytes per block, hence the margins.
    while (end - in >= 32 &&
           o_end - o >= 16 * static_cast<std::ptrdiff_t>(kCharsetMaxExpansion) + 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
            in += 16;
            o += 16;
            continue;
        }
        unsigned pos = 0;
        do {
            unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= mask - 1;
            // The plain bytes before this high byte, then its replacement.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pos)));
            o += k - pos;
            const Entry& e = map.entry[in[k]];
            std::memcpy(o, e.bytes, kCharsetMaxExpansion);
            o += e.length;
            pos = k + 1;
        } while (mask != 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pos)));
        o += 16 - pos;
        in += 16;
    }
#else
    (void)o_end;
#endif
    for (; in < end; ++in) {
        unsigned char c = *in;
        if (c < 0x80) {
            *o++ = c;
        } else {
            const Entry& e = map.entry[c];
            std::memcpy(o, e.bytes, e.length);
            o += e.length;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// The copy of the text that a conversion rebuilds from; kept per thread so
// that repeated conversions do not allocate.
std::vector<unsigned char>& Scratch() {
    thread_local std::vector<unsigned char> scratch;
    return scratch;
}

void ReleaseLargeScratch() {
    std::vector<unsigned char>& scratch = Scratch();
    if (scratch.capacity() > (16u << 20)) std::vector<unsigned char>().swap(scratch);
}

// Whether the vector paths below may be used (tests turn them off).
std::atomic<bool> g_vector_paths{true};

#if defined(RUXO_CHARSET_AVX2)
// In-place conversion with AVX2 in two passes and no copy of the text: the
// first finds the NUL and the converted length, the second rebuilds the
// text in 32-byte chunks, from the end when it grows and from the front
// when it shrinks, so that writing never overtakes reading. A chunk whose
// high bytes all become one byte is converted whole in registers; only a
// chunk with a byte that grows or is dropped goes byte by byte.
#define RUXO_AVX2 __attribute__((target("avx2")))

bool HaveAvx2() {
    static const bool yes = [] {
        __builtin_cpu_init();  // may run before the library's own initialisation
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

constexpr std::size_t kChunk = 32;

RUXO_AVX2 inline __m256i Row(const std::uint8_t* thirty_two) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(thirty_two));
}

// Non-zero bytes where v holds a byte that grows or is dropped.
RUXO_AVX2 inline __m256i OddBytes(const ByteMap& map, __m256i v) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(v, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(Row(map.odd_low), low),
                            _mm256_shuffle_epi8(Row(map.odd_high), high));
}

// Entries of rows k and k + 1 picked by low, the row by bit4's sign.
RUXO_AVX2 inline __m256i RowPair(const ByteMap& map, int k, __m256i low, __m256i bit4) {
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(Row(map.image[k]), low),
                              _mm256_shuffle_epi8(Row(map.image[k + 1]), low), bit4);
}

// v with each high byte replaced by its single-byte image (0 where it has
// none): the low nibble picks an entry in each of the eight rows, bits 4 to
// 6 pick the row, bit 7 keeps the plain bytes.
RUXO_AVX2 inline __m256i Images(const ByteMap& map, __m256i v) {
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    const __m256i bit4 = _mm256_slli_epi16(v, 3);
    const __m256i bit5 = _mm256_slli_epi16(v, 2);
    const __m256i bit6 = _mm256_add_epi8(v, v);
    const __m256i r03 =
        _mm256_blendv_epi8(RowPair(map, 0, low, bit4), RowPair(map, 2, low, bit4), bit5);
    const __m256i r47 =
        _mm256_blendv_epi8(RowPair(map, 4, low, bit4), RowPair(map, 6, low, bit4), bit5);
    return _mm256_blendv_epi8(v, _mm256_blendv_epi8(r03, r47, bit6), v);
}

RUXO_AVX2 inline bool AnyZero(__m256i v) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) != 0;
}

// What the first pass tells about a NUL-terminated text.
struct Survey {
    bool terminated = false;   // a NUL lies within the capacity
    std::size_t length = 0;    // bytes before the NUL
    bool high = false;         // a byte from 0x80 on occurs
    std::ptrdiff_t delta = 0;  // converted length minus length
    bool grows = false;        // a byte becomes several
    bool drops = false;        // a byte is dropped
};

RUXO_AVX2 Survey SurveyAvx2(const ByteMap& map, const unsigned char* text, std::size_t capacity) {
    Survey s;
    __m256i seen = _mm256_setzero_si256();  // OR of all bytes read whole
    const unsigned char* p = text;
    const unsigned char* const end = text + capacity;
    auto add = [&](unsigned char c) {
        if (c < 0x80) return;
        s.high = true;
        const std::size_t len = map.entry[c].length;
        s.delta += static_cast<std::ptrdiff_t>(len) - 1;
        s.grows |= len > 1;
        s.drops |= len == 0;
    };
    for (; end - p >= static_cast<std::ptrdiff_t>(kChunk); p += kChunk) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i stop =
            _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), OddBytes(map, v));
        if (_mm256_testz_si256(stop, stop)) {
            seen = _mm256_or_si256(seen, v);
            continue;
        }
        // A NUL or a byte that changes the length: this chunk byte by byte.
        for (std::size_t j = 0; j < kChunk; ++j) {
            if (p[j] == 0) {
                s.terminated = true;
                s.length = static_cast<std::size_t>(p - text) + j;
                s.high |= _mm256_movemask_epi8(seen) != 0;
                return s;
            }
            add(p[j]);
        }
    }
    s.high |= _mm256_movemask_epi8(seen) != 0;
    for (; p < end; ++p) {
        if (*p == 0) {
            s.terminated = true;
            s.length = static_cast<std::size_t>(p - text);
            return s;
        }
        add(*p);
    }
    return Survey{};
}

// Writes the conversion of the byte c ending at text + w; returns the new w.
inline std::size_t PutBefore(const ByteMap& map, unsigned char* text, std::size_t w,
                             unsigned char c) {
    const Entry& e = map.entry[c];
    w -= e.length;
    std::memcpy(text + w, e.bytes, e.length);
    return w;
}

// Every byte keeps its length: each chunk is replaced where it stands.
RUXO_AVX2 void SubstituteAvx2(const ByteMap& map, unsigned char* text, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= kChunk; i += kChunk) {
        auto* at = reinterpret_cast<__m256i*>(text + i);
        _mm256_storeu_si256(at, Images(map, _mm256_loadu_si256(at)));
    }
    for (; i < n; ++i)
        if (text[i] >= 0x80) text[i] = static_cast<unsigned char>(map.entry[text[i]].bytes[0]);
}

// No byte is dropped, so the text only grows: it is rebuilt from the end
// into text[0, converted), where the write position w never falls below
// the read position i.
RUXO_AVX2 void GrowAvx2(const ByteMap& map, unsigned char* text, std::size_t n,
                        std::size_t converted) {
    std::size_t i = n, w = converted;
    // The bytes behind the last full chunk one by one.
    const std::size_t chunks_end = n - n % kChunk;
    while (i > chunks_end && w > i) w = PutBefore(map, text, w, text[--i]);
    while (i >= kChunk && w > i) {
        i -= kChunk;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i r = Images(map, v);
        // As w >= i + 32 before, this only overwrites bytes already read.
        w -= kChunk;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + w), r);
        if (!AnyZero(r)) continue;
        // A byte of the chunk grows: rebuild it byte by byte from the
        // register's copy; the result covers the 32 bytes stored above.
        alignas(32) unsigned char saved[kChunk];
        _mm256_store_si256(reinterpret_cast<__m256i*>(saved), v);
        w += kChunk;
        for (std::size_t j = kChunk; j-- > 0;) w = PutBefore(map, text, w, saved[j]);
    }
    // Once nothing before i grows, the rest converts where it stands.
    if (w == i) {
        SubstituteAvx2(map, text, i);
        return;
    }
    while (i > 0) w = PutBefore(map, text, w, text[--i]);
}

// No byte grows, so the text only shrinks: it is rebuilt from the front,
// where the write position o never passes the read position i. Returns the
// new length.
RUXO_AVX2 std::size_t ShrinkAvx2(const ByteMap& map, unsigned char* text, std::size_t n) {
    std::size_t i = 0, o = 0;
    auto put = [&](unsigned char c) {
        const Entry& e = map.entry[c];
        if (e.length != 0) text[o++] = static_cast<unsigned char>(e.bytes[0]);
    };
    for (; n - i >= kChunk; i += kChunk) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i r = Images(map, v);
        // As o <= i, this only overwrites bytes already read.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + o), r);
        if (!AnyZero(r)) {
            o += kChunk;
            continue;
        }
        alignas(32) unsigned char saved[kChunk];
        _mm256_store_si256(reinterpret_cast<__m256i*>(saved), v);
        for (unsigned char c : saved) put(c);
    }
    for (; i < n; ++i) put(text[i]);
    return o;
}

// The in-place conversion with AVX2; false when the text is neither only
// growing nor only shrinking (the caller then takes the plain path). The
// result is in *result as for ConvertCharset.
bool ConvertAvx2(const ByteMap& map, unsigned char* text, std::size_t capacity,
                 std::ptrdiff_t* result) {
    const Survey s = SurveyAvx2(map, text, capacity);
    if (!s.terminated) {
        *result = -1;
        return true;
    }
    const std::size_t n = s.length;
    const std::size_t converted = n + static_cast<std::size_t>(s.delta);
    if (s.high && converted >= capacity) {  // refused before anything is written
        *result = -1;
        return true;
    }
    if (s.grows && s.drops) return false;
    if (s.high) {
        if (s.grows)
            GrowAvx2(map, text, n, converted);
        else if (s.drops)
            ShrinkAvx2(map, text, n);
        else
            SubstituteAvx2(map, text, n);
        text[converted] = 0;
    }
    *result = static_cast<std::ptrdiff_t>(converted);
    return true;
}
#undef RUXO_AVX2
#endif  // RUXO_CHARSET_AVX2

}  // namespace

bool IsCharsetCode(std::uint32_t code) { return SetIndex(code) >= 0; }

bool CharsetConverts(std::uint32_t from, std::uint32_t to) { return MapFor(from, to) != nullptr; }

std::size_t ConvertedLength(std::uint32_t from, std::uint32_t to, std::string_view text) {
    const ByteMap* map = MapFor(from, to);
    if (map == nullptr) return text.size();
    return ConvertedSize(*map, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::ptrdiff_t ConvertCharset(std::uint32_t from, std::uint32_t to, char* buffer,
                              std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return -1;
#if defined(RUXO_CHARSET_AVX2)
    if (const ByteMap* map = MapFor(from, to);
        map != nullptr && HaveAvx2() && g_vector_paths.load(std::memory_order_relaxed)) {
        std::ptrdiff_t result = -1;
        if (ConvertAvx2(*map, reinterpret_cast<unsigned char*>(buffer), capacity, &result))
            return result;
    }
#endif
    // The plain path: rebuilt from a copy of the text.
    const void* nul = std::memchr(buffer, 0, capacity);
    if (nul == nullptr) return -1;
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer);
    const ByteMap* map = MapFor(from, to);
    if (map == nullptr) return static_cast<std::ptrdiff_t>(n);
    auto* text = reinterpret_cast<unsigned char*>(buffer);
    // Bytes before the first high byte stay as they are.
    const std::size_t first = static_cast<std::size_t>(FindHigh(text, text + n) - text);
    if (first == n) return static_cast<std::ptrdiff_t>(n);
    // Capacity for the worst case needs no counting; any less is checked
    // before anything is written.
    if ((capacity - 1) / kCharsetMaxExpansion < n &&
        first + ConvertedSize(*map, text + first, n - first) >= capacity)
        return -1;
    std::vector<unsigned char>& copy = Scratch();
    copy.assign(text + first, text + n);
    std::size_t length =
        first + ConvertInto(*map, copy.data(), copy.size(), text + first, capacity - 1 - first);
    buffer[length] = '\0';
    ReleaseLargeScratch();
    return static_cast<std::ptrdiff_t>(length);
}

std::string ConvertedCharset(std::uint32_t from, std::uint32_t to, std::string_view text) {
    const ByteMap* map = MapFor(from, to);
    if (map == nullptr) return std::string(text);
    auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::string out(ConvertedSize(*map, in, text.size()) + 16, '\0');
    out.resize(ConvertInto(*map, in, text.size(), reinterpret_cast<unsigned char*>(out.data()),
                           out.size()));
    return out;
}

void ConvertCharset(std::uint32_t from, std::uint32_t to, std::string& text) {
    if (MapFor(from, to) == nullptr) return;
    text = ConvertedCharset(from, to, text);
}

void UseCharsetVectorPaths(bool on) { g_vector_paths.store(on); }

const char* ChrsKludge(std::uint32_t code) {
    switch (code) {
        case CHARSET_IBMPC:
            return "\x01"
                   "CHRS: IBMPC 2";
        case CHARSET_LATIN1:
            return "\x01"
                   "CHRS: LATIN-1 2";
        case CHARSET_ASCII:
            return "\x01"
                   "CHRS: ASCII 2";
        case CHARSET_MAC:
            return "\x01"
                   "CHRS: MAC 2";
        default: return nullptr;
    }
}

}  // namespace ruxo
