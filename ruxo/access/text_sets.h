// Every character set a FidoNet message names in its CHRS, CHARSET or
// CODEPAGE kludge, and the decoding of message bytes in one of them to
// Unicode.
//
// A loaded message keeps its bytes as they were stored together with the set
// they are in; they become Unicode only where a widget shows them. The four
// sets of the in-place converter (charset.h) keep their own codes; TextSet
// names every set, those four included.
//
// Single-byte sets decode through a 256-entry table that glibc iconv fills
// once per set; UTF-8 decodes through iconv as well. A byte a set has no
// character for, and every malformed UTF-8 sequence, gives U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ruxo {

enum class TextSet : std::uint8_t {
    None = 0,  // no set named
    Cp437,     // IBMPC
    Cp850,
    Cp852,
    Cp866,
    Cp1250,
    Cp1251,
    Cp1252,
    Koi8R,
    Koi8U,
    Iso8859_1,  // LATIN-1
    Iso8859_2,  // LATIN-2
    Iso8859_3,  // LATIN-3
    Iso8859_4,  // LATIN-4
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_9,   // LATIN-5
    Iso8859_10,  // LATIN-6
    Iso8859_11,
    Iso8859_13,  // LATIN-7
    Iso8859_14,  // LATIN-8
    Iso8859_15,  // LATIN-9
    Mac,
    Ascii,
    Utf8,
};

// Every set except None, in the order menus list them.
std::span<const TextSet> AllTextSets();

// The set a name stands for ("CP866", "ibmpc", "LATIN-2", "ISO-8859-5",
// "utf8", "+7_FIDO", a bare code page number such as "866"); case does not
// matter. None for names not known.
TextSet TextSetFromName(std::string_view name);

// The set a kludge line names: "CHRS: CP866 2", "CHARSET: LATIN-1",
// "CODEPAGE: 866", with or without the leading 0x01 and the line end. The
// kludge name and the set name are matched ignoring case, the level number
// is not looked at. None when the line is no such kludge or names no known
// set.
TextSet TextSetFromKludge(std::string_view line);

// The last set named by the kludges of a control information string (each
// kludge after its 0x01, as stored); None when none names one.
TextSet TextSetOfControl(std::string_view control);

// The last set named by the kludge lines of loaded text (lines starting
// with 0x01, as the loader builds them); None when none names one.
TextSet TextSetOfKludgeLines(std::string_view lines);

// The name written in a CHRS kludge ("CP866", "LATIN-1", "UTF-8") and the
// level that goes with it (2 for 8-bit sets, 4 for UTF-8).
const char* TextSetName(TextSet set);
int TextSetLevel(TextSet set);

// The four sets of the in-place converter: the code of a set (0 for every
// other set) and the set of a code (None for 0 and unknown codes).
std::uint32_t TextSetCode(TextSet set);
TextSet TextSetOfCode(std::uint32_t code);

// An area's configured set lives in the four charset bits of its flags
// (AREA_CHARSET_MASK): the converter's four codes, one bit each, and eleven
// more sets in the values no single bit takes. The code of a set (0 for a
// set the field cannot hold), the set of a code (None for 0), and the sets an
// area can be given, in the order a menu lists them.
std::uint32_t AreaSetCode(TextSet set);
TextSet TextSetOfAreaCode(std::uint32_t code);
std::span<const TextSet> AreaTextSets();

// Whether the set has one character per byte (all but UTF-8).
bool IsSingleByteSet(TextSet set);

// Whether the byte 0x8D is a soft line break in this set rather than a
// character: for None, IBMPC, LATIN-1 and ASCII always (their old rule),
// for MAC never (c cedilla), for the others only where the set has no
// character at 0x8D. Never for UTF-8, where 0x8D continues a character.
bool SoftCrIsBreak(TextSet set);

// The Unicode character of one byte of a single-byte set (U+FFFD where the
// set has none). Bytes below 0x80 are themselves in every set. None and
// UTF-8 decode as code page 437 here.
char16_t ByteToUnicode(TextSet set, unsigned char byte);

// The text as UTF-16. None decodes as code page 437; ASCII is code page 437
// as well, as the converter treats its high bytes. Malformed UTF-8 gives one
// U+FFFD for every byte that starts no complete character.
std::u16string TextToUnicode(TextSet set, std::string_view bytes);

// As TextToUnicode, but the control bytes 0x01-0x1F and 0x7F show as their
// code-page-437 pictures, for text that is only looked at.
std::u16string TextToGlyphs(TextSet set, std::string_view bytes);

// The text as UTF-8 (as TextToUnicode decodes it).
std::string TextToUtf8(TextSet set, std::string_view bytes);

// UTF-8 text written in a set: the bytes, and every character the set has
// no byte for (each once, in the order they first occur), which is written
// as '?'. Malformed UTF-8 counts as U+FFFD. None writes code page 437; UTF-8
// is copied with malformed sequences replaced.
struct EncodedText {
    std::string bytes;
    std::u32string missing;
};
EncodedText EncodeText(TextSet set, std::string_view utf8);

// The CHRS kludge naming a set with its level, starting with its 0x01 byte:
// "\x01CHRS: CP866 2", "\x01CHRS: UTF-8 4"; IBMPC for None.
std::string ChrsKludgeOf(TextSet set);

// Texts the user writes into the program's own files (templates, text
// macros, origin files, key-remapping replacements) are kept as UTF-8, so
// that they hold every character. Files written before that hold code page
// 437. Which of the two a stored text is: UTF-8 when it starts with the
// UTF-8 byte-order mark (which the program writes before every non-ASCII
// text of its own) or when it is well-formed UTF-8 with some non-ASCII byte
// (origin files written by another editor); code page 437 otherwise. Plain
// ASCII is the same either way.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// A stored text as UTF-8.
std::string StoredTextToUtf8(std::string_view stored);
// UTF-8 text as it is stored: unchanged when ASCII, else behind the mark;
// cut between characters so that it takes at most `max_bytes`.
std::string Utf8ToStoredText(std::string_view utf8, std::size_t max_bytes = std::string_view::npos);

// The set used for messages that name none and whose area has no set
// configured; Cp437 (IBMPC) unless changed.
TextSet DefaultTextSet();
void SetDefaultTextSet(TextSet set);

// The set a message is shown in: the one the user chose for it by hand,
// else the one its kludges name, else its area's configured set (its
// charset bits, AreaSetCode; 0 none), else `default_set`. The area table holds IBMPC for
// areas the configuration gives no set, so IBMPC counts as none here.
TextSet ShownTextSet(TextSet chosen, TextSet named, std::uint32_t area_code, TextSet default_set);

}  // namespace ruxo
