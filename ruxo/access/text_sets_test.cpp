// The character sets messages name and their decoding to Unicode.
#include "access/text_sets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>

#include "access/charset.h"
#include "testing/utf8.h"

namespace ruxo {
namespace {

// Expected and actual texts are both turned into UTF-8 before they are compared.
std::string Utf8(const std::u16string& s) { return test::Utf8Of(s); }

// kludge_name is what TextSetFromName is given; bytes is the stored form in that set, and text is
// the expected decoding.
struct Sentence {
    const char* kludge_name;
    const char* bytes;
    const char16_t* text;
};

// Real sentences as stored in each set.
const Sentence kSentences[] = {
    {"CP866",
     "\x91\xEA\xA5\xE8\xEC \xA6\xA5 \xA5\xE9\xF1 \xED\xE2\xA8\xE5 \xAC\xEF\xA3\xAA\xA8\xE5 "
     "\xE4\xE0\xA0\xAD\xE6\xE3\xA7\xE1\xAA\xA8\xE5 \xA1\xE3\xAB\xAE\xAA",
     u"Съешь же ещё этих мягких французских булок"},
    {"KOI8-R",
     "\xF3\xDF\xC5\xDB\xD8 \xD6\xC5 \xC5\xDD\xA3 \xDC\xD4\xC9\xC8 \xCD\xD1\xC7\xCB\xC9\xC8 "
     "\xC6\xD2\xC1\xCE\xC3\xD5\xDA\xD3\xCB\xC9\xC8 \xC2\xD5\xCC\xCF\xCB",
     u"Съешь же ещё этих мягких французских булок"},
    {"CP1251",
     "\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xE5\xF9\xB8 \xFD\xF2\xE8\xF5 \xEC\xFF\xE3\xEA\xE8\xF5 "
     "\xF4\xF0\xE0\xED\xF6\xF3\xE7\xF1\xEA\xE8\xF5 \xE1\xF3\xEB\xEE\xEA",
     u"Съешь же ещё этих мягких французских булок"},
    {"KOI8-U",
     "\xFE\xD5\xA4\xDB \xA7\xC8, \xC4\xCF\xC3\xC0, \xAD\xC1? \xEB\xD5\xCD\xC5\xC4\xCE\xC1 \xD6 "
     "\xD4\xC9",
     u"Чуєш їх, доцю, ґа? Кумедна ж ти"},
    {"CP852", "Za\xBE\xA2\x88\x86 g\xA9\x98l\xA5 ja\xAB\xE4", u"Zażółć gęślą jaźń"},
    {"LATIN-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1", u"Zażółć gęślą jaźń"},
    {"CP1250", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1", u"Zażółć gęślą jaźń"},
    {"CP850",
     "Gr\x94\xE1"
     "e, \x9A"
     "bermut und \x8Epfel",
     u"Größe, Übermut und Äpfel"},
    {"CP1252",
     "Gr\xF6\xDF"
     "e: 5 \x80 \x96 \xAB\xC4pfel\xBB",
     u"Größe: 5 € – «Äpfel»"},
    {"LATIN-9",
     "O\xF9 est l'\xBDuvre ? \xC7"
     "a co\xFBte 10 \xA4",
     u"Où est l'œuvre ? Ça coûte 10 €"},
    {"ISO-8859-7", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xEA\xFC\xF3\xEC\xE5", u"Καλημέρα κόσμε"},
    {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2 \xDC\xD8\xE0", u"Привет мир"},
    {"UTF-8",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
     "\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
     "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
     u"日本語のテキストです。Привет, ελληνικά"},
};

// Each name must resolve to a set, and its bytes must decode to the expected text through
// TextToUnicode.
TEST(TextSets, RealSentencesDecodeInTheirSet) {
    for (const Sentence& s : kSentences) {
        TextSet set = TextSetFromName(s.kludge_name);
        ASSERT_NE(set, TextSet::None) << s.kludge_name;
        EXPECT_EQ(Utf8(TextToUnicode(set, s.bytes)), Utf8(s.text)) << s.kludge_name;
    }
}

// Holds only while every character of each sentence has a byte in its set, and the lowest such
// byte is the one stored.
TEST(TextSets, RealSentencesAreWrittenBackToTheSameBytes) {
    // Writing is the reverse of reading: the same sentences give the same
    // bytes, and nothing is missing.
    for (const Sentence& s : kSentences) {
        const TextSet set = TextSetFromName(s.kludge_name);
        const EncodedText e = EncodeText(set, Utf8(s.text));
        EXPECT_EQ(e.bytes, s.bytes) << s.kludge_name;
        EXPECT_TRUE(e.missing.empty()) << s.kludge_name;
        EXPECT_EQ(TextToUtf8(set, e.bytes), Utf8(s.text)) << s.kludge_name;
    }
}

// The repeated ë in CP866 is listed once although it is written twice. ASCII has no table, so ï is
// missing, and None writes code page 437. A character beyond the basic plane becomes one '?'. A
// malformed byte is listed as U+FFFD. UTF-8 keeps the emoji and replaces the bad byte with the
// three bytes of U+FFFD. Literals are split where the next letter is a hex digit, as in "\xDF"
// "e".
TEST(TextSets, CharactersASetLacksAreNamedOnceAndWrittenAsQuestionMarks) {
    struct Case {
        TextSet set;
        const char* text;
        const char* bytes;
        std::u32string missing;
    } cases[] = {
        {TextSet::Cp866, "Жук и Zoë, Zoë", "\x86\xE3\xAA \xA8 Zo?, Zo?", U"ë"},
        {TextSet::Iso8859_1, "Grüße 日本",
         "Gr\xFC\xDF"
         "e ??",
         U"日本"},
        {TextSet::Ascii, "naïve", "na?ve", U"ï"},
        {TextSet::Cp437, "Ä€", "\x8E?", U"€"},
        {TextSet::None, "Ä", "\x8E", U""},  // the program's own set
        {TextSet::Koi8R, "😀", "?", U"😀"},   // beyond the basic plane
        {TextSet::Cp866,
         "a\xFF"
         "b",
         "a?b", U"\uFFFD"},                                // malformed input
        {TextSet::Utf8, "a\xFF😀", "a\xEF\xBF\xBD😀", U""},  // kept, malformed replaced
    };
    // Each case checks the written bytes and the missing list separately.
    for (const Case& c : cases) {
        const EncodedText e = EncodeText(c.set, c.text);
        EXPECT_EQ(e.bytes, c.bytes) << c.text;
        EXPECT_EQ(e.missing, c.missing) << c.text;
    }
}

// None is written as IBMPC, like Cp437.
TEST(TextSets, ChrsKludgeNamesTheSetWithItsLevel) {
    struct Case {
        TextSet set;
        const char* kludge;
    } cases[] = {
        {TextSet::Cp866,
         "\x01"
         "CHRS: CP866 2"},
        {TextSet::Koi8R,
         "\x01"
         "CHRS: KOI8-R 2"},
        {TextSet::Utf8,
         "\x01"
         "CHRS: UTF-8 4"},
        {TextSet::Cp437,
         "\x01"
         "CHRS: IBMPC 2"},
        {TextSet::Iso8859_1,
         "\x01"
         "CHRS: LATIN-1 2"},
        {TextSet::Mac,
         "\x01"
         "CHRS: MAC 2"},
        {TextSet::None,
         "\x01"
         "CHRS: IBMPC 2"},
        {TextSet::Iso8859_5,
         "\x01"
         "CHRS: ISO-8859-5 2"},
    };
    // The second loop reads each set's own kludge back, so every row's CHRS name must be one that
    // TextSetFromName accepts.
    for (const Case& c : cases) EXPECT_EQ(ChrsKludgeOf(c.set), c.kludge);
    // Every set's kludge is read back as that set.
    for (TextSet set : AllTextSets()) EXPECT_EQ(TextSetFromKludge(ChrsKludgeOf(set)), set);
}

// Covers case, a trailing LF, no blank after the colon, a missing level, aliases and CODEPAGE with
// a bare number. It also covers lines that must give None: an unknown name, an empty value, a
// longer kludge name, another kludge, and an eight-digit code page beyond the five-digit limit.
TEST(TextSets, KludgesNameTheSetIgnoringCaseAndLevel) {
    const struct {
        const char* line;
        TextSet set;
    } cases[] = {
        {"\x01"
         "CHRS: CP866 2",
         TextSet::Cp866},
        {"\x01"
         "chrs: koi8-r 2\n",
         TextSet::Koi8R},
        {"CHRS: UTF-8 4", TextSet::Utf8},
        {"CHRS:UTF8", TextSet::Utf8},
        {"CHARSET: LATIN-1", TextSet::Iso8859_1},
        {"CHRS: LATIN-5 2", TextSet::Iso8859_9},
        {"CHRS: LATIN-9 2", TextSet::Iso8859_15},
        {"CHRS: ISO-8859-7 2", TextSet::Iso8859_7},
        {"CHRS: iso8859-2 2", TextSet::Iso8859_2},
        {"CHRS: IBMPC 2", TextSet::Cp437},
        {"CHRS: CP437 2", TextSet::Cp437},
        {"CHRS: +7_FIDO 2", TextSet::Cp866},
        {"CHRS: MAC 2", TextSet::Mac},
        {"CHRS: ASCII 1", TextSet::Ascii},
        {"CODEPAGE: 866", TextSet::Cp866},
        {"CODEPAGE: CP1251", TextSet::Cp1251},
        {"Codepage: 850", TextSet::Cp850},
        {"CHRS: KLINGON 2", TextSet::None},
        {"CHRS:", TextSet::None},
        {"CHRS: ", TextSet::None},
        {"CHRSX: CP866 2", TextSet::None},
        {"MSGID: 2:5020/1 CP866", TextSet::None},
        {"CODEPAGE: 99999999", TextSet::None},
    };
    for (const auto& c : cases) EXPECT_EQ(TextSetFromKludge(c.line), c.set) << c.line;
}

// Each listed set's name leads back to it, and its level is 4 for UTF-8 and 2 for every other set.
TEST(TextSets, EveryListedSetHasANameThatLeadsBackToIt) {
    for (TextSet set : AllTextSets()) {
        EXPECT_EQ(TextSetFromName(TextSetName(set)), set) << TextSetName(set);
        EXPECT_EQ(TextSetLevel(set), set == TextSet::Utf8 ? 4 : 2);
    }
    // MSGID names nothing, and CP866 is then overridden by UTF-8. The body line after them is
    // never read, because it does not start with 0x01.
    EXPECT_EQ(TextSetOfKludgeLines("\x01MSGID: 1:1/1 1\n\x01"
                                   "CHRS: CP866 2\n\x01"
                                   "CHRS: UTF-8 4\nbody CHRS: KOI8-R 2\n"),
              TextSet::Utf8);
    // Text before any kludge ends the scan at once, so the later CHRS is never seen.
    EXPECT_EQ(TextSetOfKludgeLines("text\n\x01"
                                   "CHRS: CP866 2\n"),
              TextSet::None);
}

// Only the four converter sets carry codes; 0 and 0x1000 give None.
TEST(TextSets, TheConvertersFourSetsKeepTheirCodes) {
    EXPECT_EQ(TextSetCode(TextSet::Cp437), CHARSET_IBMPC);
    EXPECT_EQ(TextSetCode(TextSet::Iso8859_1), CHARSET_LATIN1);
    EXPECT_EQ(TextSetCode(TextSet::Ascii), CHARSET_ASCII);
    EXPECT_EQ(TextSetCode(TextSet::Mac), CHARSET_MAC);
    EXPECT_EQ(TextSetCode(TextSet::Cp866), 0u);
    // Each code goes to its set and back to the same code.
    for (std::uint32_t code : {CHARSET_IBMPC, CHARSET_LATIN1, CHARSET_ASCII, CHARSET_MAC})
        EXPECT_EQ(TextSetCode(TextSetOfCode(code)), code);
    EXPECT_EQ(TextSetOfCode(0), TextSet::None);
    EXPECT_EQ(TextSetOfCode(0x1000), TextSet::None);
}

// None decodes like Cp437. ASCII's high bytes use the code page 437 table rather than U+FFFD.
TEST(TextSets, CodePage437DecodingIsTheProgramsOwnTable) {
    // Box drawing, Greek and the no-break space at the top of the page.
    EXPECT_EQ(Utf8(TextToUnicode(TextSet::Cp437, "\xC9\xCD\xBB \xE0\xE1\xFF")), "╔═╗ αß\u00A0");
    EXPECT_EQ(TextToUnicode(TextSet::None, "\xC9"), TextToUnicode(TextSet::Cp437, "\xC9"));
    // ASCII text with high bytes shows them as the converter passes them on.
    EXPECT_EQ(TextToUnicode(TextSet::Ascii, "\x82"), u"é");
}

// A byte the set leaves unassigned comes out as U+FFFD, and its neighbours decode as usual.
TEST(TextSets, BytesASetLacksGiveTheReplacementCharacter) {
    EXPECT_EQ(TextToUnicode(TextSet::Cp1252, "a\x81z"), u"a\uFFFDz");  // hole in CP1252
    EXPECT_EQ(TextToUnicode(TextSet::Iso8859_7, "\xFF"), u"\uFFFD");   // hole in ISO-8859-7
    EXPECT_EQ(TextToUnicode(TextSet::Cp1251, "\x98"), u"\uFFFD");
}

// Covers a byte that is never a lead byte, stray continuation bytes, sequences cut at the end and
// before a letter, an overlong form, an encoded surrogate and a code point beyond U+10FFFF. Each
// refused byte gives one U+FFFD. A valid four-byte sequence must come out as a surrogate pair.
TEST(TextSets, MalformedUtf8GivesReplacementCharactersAndGoesOn) {
    const struct {
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {"ok", u"ok"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                                      // never a lead byte
        {"\x80\x80x", u"\uFFFD\uFFFDx"},                    // stray continuations
        {"\xD0\x9F\xD1", u"П\uFFFD"},                       // cut off at the end
        {"\xE6\x97z", u"\uFFFD\uFFFDz"},                    // cut off before a letter
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},              // beyond the basic plane
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(TextToUnicode(TextSet::Utf8, c.bytes)), Utf8(c.text)) << c.bytes;
    // Longer than the converter's buffer: nothing lost at the seams.
    std::string big;
    std::u16string want;
    // 5000 repeats make 15000 bytes, more than the 4096-byte buffer, and 10000 expected units: one
    // Ж and one U+FFFD per repeat.
    for (int i = 0; i < 5000; ++i) {
        big += "\xD0\x96\xFF";
        want += u"Ж\uFFFD";
    }
    EXPECT_EQ(TextToUnicode(TextSet::Utf8, big), want);
}

// None and Cp437 follow the fixed rule. Iso8859_5 has a C1 control at 0x8D and Cp1252 has nothing
// there, so both break. Cp866 and Cp1251 have letters at 0x8D, and Mac has its own exception.
TEST(TextSets, SoftCrIsABreakOnlyWhereTheSetHasNoCharacter) {
    EXPECT_TRUE(SoftCrIsBreak(TextSet::None));
    EXPECT_TRUE(SoftCrIsBreak(TextSet::Cp437));      // the old rule
    EXPECT_FALSE(SoftCrIsBreak(TextSet::Mac));       // c cedilla
    EXPECT_TRUE(SoftCrIsBreak(TextSet::Iso8859_5));  // a C1 control there
    EXPECT_TRUE(SoftCrIsBreak(TextSet::Cp1252));     // nothing there
    EXPECT_FALSE(SoftCrIsBreak(TextSet::Cp866));     // Cyrillic capital EN
    EXPECT_FALSE(SoftCrIsBreak(TextSet::Cp1251));    // Cyrillic capital KJE
    EXPECT_FALSE(SoftCrIsBreak(TextSet::Utf8));      // continuation byte
    EXPECT_EQ(ByteToUnicode(TextSet::Cp866, 0x8D), u'Н');
}

// 0x01 becomes the code page 437 picture in UTF-8 and KOI8-R alike, while the other bytes still
// decode in their own set.
TEST(TextSets, ControlBytesShowAsPicturesInEverySet) {
    EXPECT_EQ(TextToGlyphs(TextSet::Utf8,
                           "\x01"
                           "CHRS: UTF-8 4 \xD0\x96"),
              u"☺CHRS: UTF-8 4 Ж");
    EXPECT_EQ(TextToGlyphs(TextSet::Koi8R, "\x01\xF6"), u"☺Ж");
}

// Each area code must be non-zero, fit within the mask 0xF00, be distinct and lead back to its
// set. Fifteen distinct non-zero values of four bits take every combination, so no set can be
// added to the table.
TEST(TextSets, AnAreasSetFitsItsCharsetBits) {
    // The converter's four keep their one-bit codes; every other set an area
    // can have takes a value of the same four bits that no single bit takes.
    EXPECT_EQ(AreaSetCode(TextSet::Cp437), CHARSET_IBMPC);
    EXPECT_EQ(AreaSetCode(TextSet::Iso8859_1), CHARSET_LATIN1);
    EXPECT_EQ(AreaSetCode(TextSet::Ascii), CHARSET_ASCII);
    EXPECT_EQ(AreaSetCode(TextSet::Mac), CHARSET_MAC);
    std::set<std::uint32_t> codes;
    for (TextSet set : AreaTextSets()) {
        const std::uint32_t code = AreaSetCode(set);
        EXPECT_NE(code, 0u) << TextSetName(set);
        EXPECT_EQ(code & ~0xF00u, 0u) << TextSetName(set);
        EXPECT_TRUE(codes.insert(code).second) << TextSetName(set);
        EXPECT_EQ(TextSetOfAreaCode(code), set);
    }
    EXPECT_EQ(codes.size(), 15u);  // every non-zero value of the four bits
    // These four sets are beyond the converter's own codes, yet an area can still be given each of
    // them.
    for (TextSet set : {TextSet::Cp866, TextSet::Koi8R, TextSet::Cp1251, TextSet::Utf8})
        EXPECT_NE(AreaSetCode(set), 0u) << TextSetName(set);
    EXPECT_EQ(AreaSetCode(TextSet::Iso8859_11), 0u);  // not every set has room
    EXPECT_EQ(TextSetOfAreaCode(0), TextSet::None);
    // A message naming no set shows in its area's set, whichever it is.
    EXPECT_EQ(
        ShownTextSet(TextSet::None, TextSet::None, AreaSetCode(TextSet::Koi8R), TextSet::Cp437),
        TextSet::Koi8R);
}

// Each case removes one level of the order. CHARSET_IBMPC counts as no area set, and an unknown
// area code falls to the default.
TEST(TextSets, ShownSetIsChosenThenNamedThenAreaThenDefault) {
    using enum TextSet;
    const struct {
        TextSet chosen, named;
        std::uint32_t area;
        TextSet fallback, shown;
    } cases[] = {
        {Koi8R, Cp866, CHARSET_LATIN1, Cp1251, Koi8R},
        {None, Cp866, CHARSET_LATIN1, Cp1251, Cp866},
        {None, None, CHARSET_LATIN1, Cp1251, Iso8859_1},
        {None, None, 0, Cp1251, Cp1251},
        {None, None, CHARSET_IBMPC, Cp1251, Cp1251},
        {None, None, CHARSET_IBMPC, Cp437, Cp437},
        {None, None, 0x1234, Cp1251, Cp1251},
        {None, None, 0, None, Cp437},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownTextSet(c.chosen, c.named, c.area, c.fallback), c.shown);
    // The default set is global: the test expects Cp437 at the start, and storing None at the end
    // restores Cp437 for any later test.
    EXPECT_EQ(DefaultTextSet(), Cp437);
    SetDefaultTextSet(Cp866);
    EXPECT_EQ(DefaultTextSet(), Cp866);
    SetDefaultTextSet(None);
    EXPECT_EQ(DefaultTextSet(), Cp437);
}

// Reads cover plain ASCII, old code page 437 bytes, marked and unmarked UTF-8, a marked but
// malformed text, and the empty string.
TEST(TextSets, StoredTextsAreUtf8AndOldOnesCodePage437) {
    const struct {
        const char* name;
        std::string stored;
        std::string utf8;
    } reads[] = {
        {"ascii", "Hello [FIRST]", "Hello [FIRST]"},
        {"old 437",
         "Gr\x81\xE1"
         "e \xC9\xCD\xBB",
         "Grüße ╔═╗"},
        {"marked",
         "\xEF\xBB\xBF"
         "Привет",
         "Привет"},
        {"unmarked utf-8 (another editor)", "Привет", "Привет"},
        {"marked but malformed",
         "\xEF\xBB\xBF"
         "a\xFF",
         "a\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const auto& r : reads) EXPECT_EQ(StoredTextToUtf8(r.stored), r.utf8) << r.name;
    // Written: ASCII as it is, anything else marked; each reads back the same.
    for (const std::string utf8 : {"plain", "Grüße", "Привет, 日本", ""}) {
        const std::string stored = Utf8ToStoredText(utf8);
        const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_EQ(stored.rfind(kUtf8Mark, 0) == 0, !ascii) << utf8;
        EXPECT_EQ(StoredTextToUtf8(stored), utf8);
    }
    // Cut to a size between characters, the mark counted.
    EXPECT_EQ(Utf8ToStoredText("abcdef", 4), "abcd");
    EXPECT_EQ(Utf8ToStoredText("Привет", 8), std::string(kUtf8Mark) + "Пр");  // 3 + 4, not 3 + 5
    EXPECT_EQ(Utf8ToStoredText("Привет", 2), "");
}

}  // namespace
}  // namespace ruxo
