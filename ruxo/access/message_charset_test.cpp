// Messages in every set FidoNet uses, stored in a *.MSG area and a Squish
// base: the loaded names, subject and text decode to the sentences written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/message_load.h"
#include "access/text_sets.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"
#include "testing/utf8.h"

namespace ruxo {
namespace {

// One test message: the CHRS value written into its control info, its header and text bytes in
// that set, and the UTF-8 each field must decode to.
struct Stored {
    const char* chrs;  // CHRS value, with its level
    const char* from;  // bytes in the set
    const char* subject;
    const char* line1;
    const char* line2;
    const char* want_from;  // UTF-8
    const char* want_subject;
    const char* want_line1;
    const char* want_line2;
};

// Each row is written once to each area format; the part of chrs before its blank names the
// TextSet the load must report.
const Stored kMessages[] = {
    {"CP866 2", "\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2",
     "\x8D\xAE\xA2\xAE\xE1\xE2\xA8 \xE1\xA5\xE2\xA8",
     "\x91\xEA\xA5\xE8\xEC \xA6\xA5 \xA5\xE9\xF1 \xED\xE2\xA8\xE5 \xAC\xEF\xA3\xAA\xA8\xE5 "
     "\xE4\xE0\xA0\xAD\xE6\xE3\xA7\xE1\xAA\xA8\xE5 \xA1\xE3\xAB\xAE\xAA",
     "\x8D\xE3 \xA8 \xA2\xE1\xF1, \xAF\xAE\xAA\xA0.", "Иван Петров", "Новости сети",
     "Съешь же ещё этих мягких французских булок", "Ну и всё, пока."},
    {"KOI8-R 2", "\xE9\xD7\xC1\xCE \xF0\xC5\xD4\xD2\xCF\xD7",
     "\xEE\xCF\xD7\xCF\xD3\xD4\xC9 \xD3\xC5\xD4\xC9",
     "\xF3\xDF\xC5\xDB\xD8 \xD6\xC5 \xC5\xDD\xA3 \xDC\xD4\xC9\xC8 \xCD\xD1\xC7\xCB\xC9\xC8 "
     "\xC6\xD2\xC1\xCE\xC3\xD5\xDA\xD3\xCB\xC9\xC8 \xC2\xD5\xCC\xCF\xCB",
     "\xEE\xD5 \xC9 \xD7\xD3\xA3, \xD0\xCF\xCB\xC1.", "Иван Петров", "Новости сети",
     "Съешь же ещё этих мягких французских булок", "Ну и всё, пока."},
    {"CP1251 2", "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2",
     "\xCD\xEE\xE2\xEE\xF1\xF2\xE8 \xF1\xE5\xF2\xE8",
     "\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xE5\xF9\xB8 \xFD\xF2\xE8\xF5 \xEC\xFF\xE3\xEA\xE8\xF5 "
     "\xF4\xF0\xE0\xED\xF6\xF3\xE7\xF1\xEA\xE8\xF5 \xE1\xF3\xEB\xEE\xEA",
     "\xCD\xF3 \xE8 \xE2\xF1\xB8, \xEF\xEE\xEA\xE0.", "Иван Петров", "Новости сети",
     "Съешь же ещё этих мягких французских булок", "Ну и всё, пока."},
    {"KOI8-U 2", "\xEF\xCC\xC5\xCE\xC1 \xBD\xD5\xC4\xDA\xD8",
     "\xF0\xD2\xC9\xD7\xA6\xD4, \xC4\xD2\xD5\xDA\xA6",
     "\xFE\xD5\xA4\xDB \xA7\xC8, \xC4\xCF\xC3\xC0, \xAD\xC1? \xEB\xD5\xCD\xC5\xC4\xCE\xC1 \xD6 "
     "\xD4\xC9",
     "\xFD\xC9\xD2\xCF \xD7\xC1\xDB\xC1, \xEF\xCC\xC5\xCE\xC1.", "Олена Ґудзь", "Привіт, друзі",
     "Чуєш їх, доцю, ґа? Кумедна ж ти", "Щиро ваша, Олена."},
    {"CP852 2", "\x9Dukasz \xBD\xA2\x88w", "Za\xBE\xA2\x88\x86 g\xA9\x98l\xA5",
     "Za\xBE\xA2\x88\x86 g\xA9\x98l\xA5 ja\xAB\xE4", "Pozdrawiam, \x9Dukasz.", "Łukasz Żółw",
     "Zażółć gęślą", "Zażółć gęślą jaźń", "Pozdrawiam, Łukasz."},
    {"LATIN-2 2", "\xA3ukasz \xAF\xF3\xB3w", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1",
     "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1", "Pozdrawiam, \xA3ukasz.", "Łukasz Żółw",
     "Zażółć gęślą", "Zażółć gęślą jaźń", "Pozdrawiam, Łukasz."},
    {"CP850 2", "J\x81rgen Gro\xE1",
     "Gr\x81\xE1"
     "e aus K\x94ln",
     "Gr\x94\xE1"
     "e, \x9A"
     "bermut und \x8Epfel",
     "Sch\x94ne Gr\x81\xE1"
     "e, J\x81rgen.",
     "Jürgen Groß", "Grüße aus Köln", "Größe, Übermut und Äpfel", "Schöne Grüße, Jürgen."},
    {"CP1252 2", "J\xFCrgen Gro\xDF",
     "Gr\xFC\xDF"
     "e aus K\xF6ln",
     "Gr\xF6\xDF"
     "e: 5 \x80 \x96 \xAB\xC4pfel\xBB",
     "Sch\xF6ne Gr\xFC\xDF"
     "e, J\xFCrgen.",
     "Jürgen Groß", "Grüße aus Köln", "Größe: 5 € – «Äpfel»", "Schöne Grüße, Jürgen."},
    {"LATIN-9 2", "H\xE9l\xE8ne C\xBDur",
     "\xC7"
     "a va tr\xE8s bien",
     "O\xF9 est l'\xBDuvre ? \xC7"
     "a co\xFBte 10 \xA4",
     "Amiti\xE9s, H\xE9l\xE8ne.", "Hélène Cœur", "Ça va très bien",
     "Où est l'œuvre ? Ça coûte 10 €", "Amitiés, Hélène."},
    {"ISO-8859-7 2", "\xCD\xDF\xEA\xEF\xF2 \xD0\xE1\xF0\xDC\xF2",
     "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xF3\xE1\xF2",
     "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xEA\xFC\xF3\xEC\xE5",
     "\xD6\xE9\xEB\xE9\xEA\xDC, \xCD\xDF\xEA\xEF\xF2.", "Νίκος Παπάς", "Καλημέρα σας",
     "Καλημέρα κόσμε", "Φιλικά, Νίκος."},
    {"UTF-8 4", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
     "\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
     "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC, Gr\xC3\xB6\xC3\x9F"
     "e.",
     "山田太郎", "日本語のテスト", "日本語のテキストです。", "Привет, ελληνικά, Größe."},
    // Malformed UTF-8: every bad byte one replacement character.
    {"UTF-8 4", "Bad\xFFName", "\xC3(", "ok \xE2\x82 end", "\xF0\x9F\x98", "Bad\uFFFDName",
     "\uFFFD(", "ok \uFFFD\uFFFD end", "\uFFFD\uFFFD\uFFFD"},
};

// Reads a fixed-size header field only up to its first NUL or its size, whichever comes first, so
// a full field is not read past its end; the bytes are decoded in the message's text_set and then
// turned into UTF-8.
std::string Decoded(const OpenMessage& m, const char* field, std::size_t size) {
    return test::Utf8Of(TextToUnicode(m.text_set, std::string_view(field, strnlen(field, size))));
}

// The text lines (kludges left out) decoded, without their line ends.
std::vector<std::string> DecodedText(const OpenMessage& m) {
    std::vector<std::string> out;
    for (const TextLine* l = m.first_line; l != nullptr; l = l->next) {
        // Kludge lines such as MSGID and CHRS are skipped, so each row yields exactly its two text
        // lines.
        if (l->kludge) continue;
        std::string_view t = l->text;
        // One trailing '\n' is stripped because the expected strings hold no line ends.
        if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
        out.push_back(test::Utf8Of(TextToUnicode(m.text_set, t)));
    }
    return out;
}

// An empty subclass, so these tests run on the library fixture under their own name.
class MessageSets : public test::LibraryTest {};

TEST_F(MessageSets, EverySetLoadsFromBothFormats) {
    AreaHandle* msg_area = OpenArea(Path("net").c_str(), AREA_OPEN_OR_CREATE, TYPE_MSG);
    AreaHandle* sq_area = OpenArea(Path("sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(msg_area, nullptr);
    ASSERT_NE(sq_area, nullptr);
    LoadRules rules;
    // An echo area, so the non-net rules apply to the MSGID address.
    rules.area_flags = KIND_ECHO;
    for (const Stored& s : kMessages) {
        SCOPED_TRACE(s.chrs);
        // Example: "CP866 2" gives "CP866", the name compared with text_set.
        const std::string chrs_name = std::string(s.chrs).substr(0, std::string(s.chrs).find(' '));
        const MessageHeader h = test::MakeHeader(s.from, "All", s.subject);
        // The two kludges are joined with no separator; the loader splits the control info at each
        // 0x01.
        const std::string control = std::string("\x01MSGID: 2:240/5 1\x01") + "CHRS: " + s.chrs;
        // CP866 writes the capital EN that starts the second line as 0x8D:
        // it must not be taken for a soft CR.
        const std::string text = std::string(s.line1) + "\r" + s.line2 + "\r";
        // The same header, control info and text go into both formats, so each row is checked
        // twice.
        for (AreaHandle* area : {msg_area, sq_area}) {
            // A message number of 0 means the write failed.
            const uint32_t n = test::WriteMessage(area, h, control, text);
            ASSERT_NE(n, 0u);
            // false: the message is loaded without being marked read.
            OpenMessagePtr m = LoadMessage(area, n, false, rules);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->text_set, TextSetFromName(chrs_name));
            EXPECT_EQ(Decoded(*m, m->from_name, sizeof m->from_name), s.want_from);
            EXPECT_EQ(Decoded(*m, m->subject, sizeof m->subject), s.want_subject);
            // The To name is plain ASCII, so it must come out unchanged in every set.
            EXPECT_EQ(Decoded(*m, m->to_name, sizeof m->to_name), "All");
            // The two "\r" ends become '\n' during loading and are then stripped by DecodedText.
            EXPECT_EQ(DecodedText(*m), (std::vector<std::string>{s.want_line1, s.want_line2}));
        }
    }
    // AreaClose reports success as 0.
    ASSERT_EQ(AreaClose(msg_area), 0);
    ASSERT_EQ(AreaClose(sq_area), 0);
}

TEST_F(MessageSets, KludgeNamesInAnyCaseAndCodepageAreRead) {
    AreaHandle* area = OpenArea(Path("net").c_str(), AREA_OPEN_OR_CREATE, TYPE_MSG);
    ASSERT_NE(area, nullptr);
    const MessageHeader h = test::MakeHeader("A", "B", "C");
    // text_set comes from TextSetFromKludge, which accepts any letter case and CODEPAGE. charset
    // comes from CharsetOfKludge, which matches only the exact upper-case "CHRS: " or "CHARSET: "
    // prefixes and knows only IBMPC, ASCII, LATIN-1 and MAC. So lower case, CODEPAGE and KOI8-R
    // all give 0 there. The KOI8-R case also shows that a second kludge after it leaves the set in
    // place.
    const struct {
        const char* control;
        TextSet set;
        int code;  // the converter's code
    } cases[] = {
        {"\x01"
         "CHRS: LATIN-1 2",
         TextSet::Iso8859_1, 0x200},
        {"\x01"
         "chrs: latin-1 2",
         TextSet::Iso8859_1, 0},  // the converter's code wants the exact name
        {"\x01"
         "CODEPAGE: 866",
         TextSet::Cp866, 0},
        {"\x01"
         "CHRS: KOI8-R 2\x01PID: X",
         TextSet::Koi8R, 0},
        {"\x01"
         "CHRS: NOSUCH 2",
         TextSet::None, 0},
        {"\x01PID: X", TextSet::None, 0},
    };
    LoadRules rules;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // A minimal text; only the control info matters in these cases.
        const uint32_t n = test::WriteMessage(area, h, c.control, "Hi\r");
        OpenMessagePtr m = LoadMessage(area, n, false, rules);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->text_set, c.set);
        EXPECT_EQ(m->charset, c.code);
    }
    ASSERT_EQ(AreaClose(area), 0);
}

TEST(SoftCr, KeptAsACharacterOnlyWhenAsked) {
    // By default 0x8D becomes a blank and "\r\n" becomes "\n".
    std::string a = "x\x8Dy\r\nz";
    DecodeText(a, kDecodeOff);
    EXPECT_EQ(a, "x y\nz");
    std::string b = "x\x8Dy\r\nz";
    // With the third argument true, 0x8D is kept as a byte, while line ends are still fixed.
    DecodeText(b, kDecodeOff, true);
    EXPECT_EQ(b, "x\x8Dy\nz");
}

}  // namespace
}  // namespace ruxo
