// Copy, move, delete and export over real Squish and *.MSG bases written
// through the library, and the pure pieces (copy preparation, export
// records, list updates afterwards) over tables of cases.
#include "lists/message_ops.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/echotoss.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "core/utf8_text.h"
#include "lists/header_reader.h"
#include "testing/library_fixture.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;
using test::MakeHeader;

// Reads the whole file as raw bytes so exports can be compared byte for byte; a file that cannot
// be opened gives an empty string, because the iterator range starting at the failed stream is
// empty.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The separator line of a code-page-437 export: 80 bytes of 0xC4 and CRLF. Records are built from
// it in the expected texts, and a UTF-8 export is checked to hold no 0xC4 byte at all.
const std::string kSep = std::string(80, '\xC4') + "\r\n";

// ---- pure pieces -------------------------------------------------------------------

TEST(CopyNoteTest, NamesTheOperationAndTheAddressAndEndsWithTwoCarriageReturns) {
    // The note ends in two CRs, so an empty line follows it before the copied text. The address is
    // written exactly as given, point included, and only the word differs between copy and move.
    EXPECT_EQ(CopyNote(false, "2:240/5832"), " * copied by Ruxo/32 1.13c3 @2:240/5832\r\r");
    EXPECT_EQ(CopyNote(true, "2:240/5832.1"), " * moved by Ruxo/32 1.13c3 @2:240/5832.1\r\r");
}

// When several kludges name a set, the last one naming a known set wins. An unknown name is
// skipped whether it comes first or last, so an earlier IBMPC still counts. The CHARSET and
// CODEPAGE forms and lower case are accepted, but a longer kludge name such as CHRSX is not.
TEST(ControlCharsetTest, LastKludgeNamingAKnownSetCountsAsWhenReading) {
    struct Case {
        std::string control;
        TextSet want;
    } cases[] = {
        {"", TextSet::None},
        {"\x01MSGID: 2:240/1 1234", TextSet::None},
        {"\x01MSGID: 2:240/1 1234\x01"
         "CHRS: LATIN-1 2",
         TextSet::Iso8859_1},
        {"\x01"
         "CHARSET: MAC\x01PID: X",
         TextSet::Mac},
        {"\x01"
         "CHRS: KOI8-R 2\x01"
         "CHRS: IBMPC 2",
         TextSet::Cp437},
        {"\x01"
         "CHRS: IBMPC 2\x01"
         "CHRS: NOSUCHSET 2",
         TextSet::Cp437},
        {"\x01"
         "CHRS: NOSUCHSET 2\x01"
         "CHRS: IBMPC 2",
         TextSet::Cp437},  // unknown set skipped
        {"\x01"
         "CODEPAGE: 866",
         TextSet::Cp866},
        {"\x01"
         "chrs: utf-8 4",
         TextSet::Utf8},
        {"\x01"
         "CHRSX: LATIN-1 2",
         TextSet::None},
    };
    // Streaming the control text into the failure message shows which case went wrong.
    for (const Case& c : cases) EXPECT_EQ(TextSetOfControl(c.control), c.want) << c.control;
}

TEST(PrepareCopyTest, ConvertsAndReplacesTheKludgeOnlyWhenTheSetsDiffer) {
    // Built once, so every expected text starts with exactly the note PrepareCopy was given.
    const std::string note = CopyNote(false, "2:240/1");
    // The table shows the set kludge is removed from its place and the destination's CHRS is
    // appended at the end. With no set kludge, or the same set on both sides, nothing changes,
    // even for 0xFC going into an IBM PC area. Every set kludge form goes, CHARSET included. ASCII
    // drops high bytes, and the text ends at its first NUL.
    struct Case {
        const char* name;
        std::string control;
        std::string text;
        TextSet dest;
        std::string want_text;
        std::string want_control;
    } cases[] = {
        {"latin-1 into ibmpc",
         "\x01MSGID: 1 2\x01"
         "CHRS: LATIN-1 2\x01PID: P",
         "Gr\xFCn\r", TextSet::Cp437, note + "Gr\x81n\r",
         "\x01MSGID: 1 2\x01PID: P\x01"
         "CHRS: IBMPC 2"},
        {"no kludge: nothing converted, none added", "\x01MSGID: 1 2", "Gr\xFCn\r", TextSet::Cp437,
         note + "Gr\xFCn\r", "\x01MSGID: 1 2"},
        {"same set: kludge stays",
         "\x01"
         "CHRS: LATIN-1 2",
         "Gr\xFCn\r", TextSet::Iso8859_1, note + "Gr\xFCn\r",
         "\x01"
         "CHRS: LATIN-1 2"},
        {"ibmpc into latin-1, CHARSET form removed too",
         "\x01"
         "CHARSET: IBMPC\x01"
         "CHRS: IBMPC 2",
         "\xE0\r", TextSet::Iso8859_1, note + "<alpha>\r",
         "\x01"
         "CHRS: LATIN-1 2"},
        {"into mac",
         "\x01"
         "CHRS: IBMPC 2",
         "x\r", TextSet::Mac, note + "x\r",
         "\x01"
         "CHRS: MAC 2"},
        {"into ascii drops high bytes",
         "\x01"
         "CHRS: LATIN-1 2",
         "a\xFC"
         "b",
         TextSet::Ascii, note + "ab",
         "\x01"
         "CHRS: ASCII 2"},
        {"text cut at its NUL", "", std::string("abc\0def", 7), TextSet::Cp437, note + "abc", ""},
    };
    for (const Case& c : cases) {
        MessageHeader h = MakeHeader("A", "B", "S");
        // The reply links are made nonzero so that their clearing in the copy can be seen.
        h.reply_to = 17;
        // All ten reply slots are filled, and the loop below checks every one of them is zero in
        // the copy.
        for (int i = 0; i < 10; ++i) h.replies[i] = 100 + static_cast<std::uint32_t>(i);
        const PreparedCopy p = PrepareCopy(h, c.text, c.control, note, c.dest);
        EXPECT_EQ(p.text, c.want_text) << c.name;
        EXPECT_EQ(p.control, c.want_control) << c.name;
        EXPECT_EQ(p.header.reply_to, 0u) << c.name;
        for (std::uint32_t r : p.header.replies) EXPECT_EQ(r, 0u) << c.name;
        // "S" is plain ASCII, so the subject is the same whatever the sets of the case.
        EXPECT_STREQ(p.header.subject, "S");
        // The header is otherwise copied as it stands; the written date is taken as the sample of
        // that.
        EXPECT_EQ(p.header.written.date, h.written.date);
    }
}

TEST(PrepareCopyTest, BetweenAnyTwoSetsThroughUnicode) {
    const std::string note = CopyNote(true, "2:240/1");
    struct Case {
        const char* name;
        std::string control, from, subject, text;
        TextSet dest;
        std::string want_from, want_subject, want_text, want_control;
    } cases[] = {
        // KOI8-R "Жук" into LATIN-1: the Cyrillic cannot be held, the rest is.
        {"koi8-r into latin-1",
         "\x01MSGID: 1 2\x01"
         "CHRS: KOI8-R 2",
         "\xF6\xD5\xCB", "\xF6\xD5\xCB 1", "\xF6\xD5\xCB ok\r", TextSet::Iso8859_1, "???", "??? 1",
         note + "??? ok\r",
         "\x01MSGID: 1 2\x01"
         "CHRS: LATIN-1 2"},
        {"cp866 into utf-8, CODEPAGE form removed too",
         "\x01"
         "CODEPAGE: 866\x01"
         "CHRS: CP866 2",
         "\x86\xE3\xAA", "Re", "\x86\xE3\xAA\r", TextSet::Utf8, "Жук", "Re", note + "Жук\r",
         "\x01"
         "CHRS: UTF-8 4"},
        {"utf-8 into cp1251",
         "\x01"
         "CHRS: UTF-8 4",
         "Жук", "Zoë", "Жук Zoë\r", TextSet::Cp1251, "\xC6\xF3\xEA", "Zo?",
         note + "\xC6\xF3\xEA Zo?\r",
         "\x01"
         "CHRS: CP1251 2"},
        // In IBMPC 0x8D is a soft line break; in CP866 it would be a letter.
        {"soft break from ibmpc into cp866",
         "\x01"
         "CHRS: IBMPC 2",
         "A", "S", "one\x8Dtwo\r", TextSet::Cp866, "A", "S", note + "one two\r",
         "\x01"
         "CHRS: CP866 2"},
        // Between the converter's four sets the header follows the text.
        {"latin-1 names into ibmpc",
         "\x01"
         "CHRS: LATIN-1 2",
         "J\xFCrgen", "Gr\xFC\xDF", "x\r", TextSet::Cp437, "J\x81rgen", "Gr\x81\xE1", note + "x\r",
         "\x01"
         "CHRS: IBMPC 2"},
    };
    for (const Case& c : cases) {
        // Sender and subject come from the case, so their conversion is checked next to that of
        // the text.
        MessageHeader h = MakeHeader(c.from.c_str(), "To", c.subject.c_str());
        const PreparedCopy p = PrepareCopy(h, c.text, c.control, note, c.dest);
        EXPECT_EQ(p.text, c.want_text) << c.name;
        EXPECT_EQ(p.control, c.want_control) << c.name;
        EXPECT_EQ(std::string(p.header.from), c.want_from) << c.name;
        EXPECT_EQ(std::string(p.header.subject), c.want_subject) << c.name;
    }
    // A UTF-8 name too long for the field is cut between two characters.
    std::string longName;
    // Twenty single CP1251 bytes become forty bytes in UTF-8, more than the sender field takes.
    for (int i = 0; i < 20; ++i) longName += "\xC6";  // CP1251 Ж
    MessageHeader h = MakeHeader(longName.c_str(), "To", "S");
    const PreparedCopy p = PrepareCopy(h, "x",
                                       "\x01"
                                       "CHRS: CP1251 2",
                                       note, TextSet::Utf8);
    // 34 bytes is seventeen two-byte characters: the name is shortened at a character boundary,
    // never through the middle of one, so it stays valid UTF-8.
    EXPECT_EQ(std::string(p.header.from).size(), 34u);
    EXPECT_TRUE(IsValidUtf8(p.header.from));
}

TEST(FillTextTest, FillsOnlyPercentS) {
    // The arguments fill "%s" in order.
    EXPECT_EQ(FillText("From: %s (%s)", {"Ann", "2:240/1"}), "From: Ann (2:240/1)");
    // "%d" and "%n" are kept as they stand. The second "%s" has no argument left and becomes
    // empty, so the result ends in a space.
    EXPECT_EQ(FillText("%d %s %n %s", {"x"}), "%d x %n ");
    // A lone '%' at the end is not a sequence and stays.
    EXPECT_EQ(FillText("100%", {}), "100%");
}

OpenMessagePtr SampleMessage() {
    // A loaded message built by hand, so ExportRecord can be tested without a base.
    auto m = std::make_unique<OpenMessage>();
    std::strcpy(m->from_name, "Ann Author");
    std::strcpy(m->to_name, "Bob Reader");
    std::strcpy(m->subject, "Hello");
    m->from_address = {2, 240, 5, 0};
    m->to_address = {2, 240, 1, 3};
    // Packed date and time fields: day 17, month 12, hour 11 and minute 20 in the low bit fields,
    // with the year in the upper bits. The expected header lines print them in the two date orders
    // used.
    m->written = {static_cast<uint16_t>((46 << 9) | (12 << 5) | 17),
                  static_cast<uint16_t>((11 << 11) | (20 << 5))};
    // AppendLine returns the new line. The kludge, seen_by and path flags are what let the export
    // leave those lines out unless control_lines is set.
    AppendLine(*m, "\x01MSGID: 2:240/5 1\n")->kludge = 1;
    AppendLine(*m, "First line\n");
    AppendLine(*m, "\n");
    // This line has no newline, yet the expected record still ends it with CRLF.
    AppendLine(*m, "Last line");
    AppendLine(*m, "SEEN-BY: 240/1\n")->seen_by = 1;
    AppendLine(*m, "\x01PATH: 240/1\n")->path = 1;
    return m;
}

// A point address shows its point (".3"), and point 0 is left out. date_order 1 with '.' gives
// day.month.year. Text lines get CRLF. Each record ends with an empty line, the separator and one
// more empty line.
TEST(ExportRecordTest, ByteExactWithAndWithoutHeaderAndControlLines) {
    const OpenMessagePtr m = SampleMessage();
    ExportOptions o;
    o.date_order = 1;
    o.date_separator = '.';
    const std::string head =
        "From   : Ann Author, 2:240/5\r\n"
        "To     : Bob Reader, 2:240/1.3\r\n"
        "Subject: Hello\r\n"
        "Date   : 17.12.26 11:20\r\n" +
        kSep;
    const std::string body = "First line\r\n\r\nLast line\r\n";
    const std::string tail = "\r\n" + kSep + "\r\n";
    EXPECT_EQ(ExportRecord(*m, "Test area", true, o),
              kSep + "[Test area]\r\n" + head + body + tail);
    EXPECT_EQ(ExportRecord(*m, "Test area", false, o), kSep + "[Test area]\r\n" + body + tail);
    o.control_lines = true;
    // With control_lines the kludge, SEEN-BY and PATH lines are written with their stored "\n"
    // endings, not CRLF; only text lines are changed.
    EXPECT_EQ(ExportRecord(*m, "T", false, o),
              kSep +
                  "[T]\r\n\x01MSGID: 2:240/5 1\nFirst line\r\n\r\nLast line\r\n"
                  "SEEN-BY: 240/1\n\x01PATH: 240/1\n" +
                  tail);
}

// Squish lists are renumbered: each removal shifts the later numbers down by one. *.MSG lists keep
// file numbers and find each removal by its number. As a worked case, the list 1..6 at position 3
// (number 4) loses 6, 2 and 1, reported in that order. That leaves {1,2,3}, and the shown message
// is now number 2 at position 1.
TEST(ApplyRemovalsTest, ListsAndPositionsAfterMessagesLeft) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> numbers;
        long position;
        bool squish;
        std::vector<RemovedMessage> removed;
        std::vector<std::uint32_t> want;
        long want_position;
        ShownAfter want_after;
    } cases[] = {
        {"squish: shown last message deleted shows the new last",
         {1, 2, 3},
         2,
         true,
         {{0, 3, 30}},
         {1, 2},
         1,
         ShownAfter::ShowPosition},
        {"squish: only message deleted clears",
         {1},
         0,
         true,
         {{0, 1, 10}},
         {},
         -1,
         ShownAfter::ClearWindow},
        {"squish: shown middle message gone shows the next at the same place",
         {1, 2, 3, 4},
         1,
         true,
         {{0, 2, 20}},
         {1, 2, 3},
         1,
         ShownAfter::ShowPosition},
        {"squish: one before the shown moves it up",
         {1, 2, 3, 4},
         2,
         true,
         {{0, 1, 10}},
         {1, 2, 3},
         1,
         ShownAfter::Nothing},
        {"squish: highest first, two before and one after",
         {1, 2, 3, 4, 5, 6},
         3,
         true,
         {{0, 6, 60}, {0, 2, 20}, {0, 1, 10}},
         {1, 2, 3},
         1,
         ShownAfter::Nothing},
        {"other area ignored", {1, 2}, 1, true, {{5, 2, 20}}, {1, 2}, 1, ShownAfter::Nothing},
        {"msg: found by number, numbers kept",
         {3, 7, 9, 12},
         3,
         false,
         {{0, 12, 12}, {0, 7, 7}},
         {3, 9},
         1,
         ShownAfter::ShowPosition},
        {"msg: unknown number ignored",
         {3, 7},
         0,
         false,
         {{0, 5, 5}},
         {3, 7},
         0,
         ShownAfter::Nothing},
    };
    for (const Case& c : cases) {
        // Area 0 is the one browsed, so removals reported for area 5 leave its list alone.
        BrowseListAfter after = ApplyRemovals(c.numbers, c.position, c.squish, 0, c.removed);
        // AfterRemovals may still move the position. For example, {3,7,9,12} at position 3 loses
        // 12 and 7: the position is limited to 1, the last entry, and the window shows it.
        const ShownAfter what = AfterRemovals(after);
        EXPECT_EQ(after.numbers, c.want) << c.name;
        EXPECT_EQ(after.position, c.want_position) << c.name;
        EXPECT_EQ(what, c.want_after) << c.name;
    }
}

// ---- over real bases ---------------------------------------------------------------

class MessageOpsOnBases : public ::testing::Test {
protected:
    // The suffix keeps the area tags of the different formats apart within one test.
    static std::string Suffix(std::uint8_t type) {
        return type == TYPE_SQUISH ? "sq" : type == TYPE_JAM ? "jam" : "msg";
    }
    static void SetUpTestSuite() {
        // The library is bound once for the whole suite from the build's binary directory. A
        // failure stops the suite, because no test can reach a base without it.
        const Status bound = BindFenrix(std::string(RUXO_BIN_DIR) + "/");
        ASSERT_TRUE(bound) << bound.message();
        InitFenrix(2);
    }
    static void TearDownTestSuite() { CloseFenrix(); }

    // Each test starts with default settings and empty tables. There are two AKAs, and areas use
    // aka_index 1, which is why every note ends in "@2:240/5832.7".
    void SetUp() override {
        ResetSettings(&g_settings);
        ClearAreaTable();
        ClearAkaTable();
        AddAka("2:240/5832");
        AddAka("2:240/5832.7");
        char tmpl[] = "/tmp/ruxo-ops-XXXXXX";
        // mkdtemp gives each test a directory of its own, which TearDown removes.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        ClearAreaTable();
        ClearAkaTable();
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    int AddArea(const std::string& tag, std::uint8_t type, std::uint32_t charset = CHARSET_IBMPC,
                const std::string& sub = "") {
        AreaRecord r{};
        CopyField(r.tag, sizeof r.tag, tag);
        CopyField(r.description, sizeof r.description, tag + " area");
        const std::string path = dir_ + "/" + sub + tag;
        // Only a *.MSG base is a directory that must exist beforehand. `sub` can place the base
        // below some other path, for example below a plain file so it can never be created.
        if (type & TYPE_MSG) fs::create_directories(path);
        CopyField(r.base_path, sizeof r.base_path, path);
        r.type = type;
        // The set of the area rides in its flags beside the echo kind.
        r.flags = KIND_ECHO | charset;
        r.aka_index = 1;
        return static_cast<int>(AppendArea(r));
    }

    AreaHandle* Open(int area) {
        // Opens or creates the base in the format the area record names. A null result fails the
        // test, but is still returned.
        AreaHandle* a =
            OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN_OR_CREATE, AreaAt(area)->type);
        EXPECT_NE(a, nullptr);
        return a;
    }

    // Writes messages; returns refs to them (uid, number, area).
    MessageRefList Write(int area, int count, const std::string& control = "",
                         const std::string& text = "Body\r") {
        // The area is closed again after writing, so every operation under test opens handles of
        // its own.
        AreaHandle* a = Open(area);
        MessageRefList refs;
        for (int i = 0; i < count; ++i) {
            MessageHeader h =
                MakeHeader("Ann", "Bob", ("Subject " + std::to_string(i + 1)).c_str());
            // Nonzero reply links, so copies and moves can be checked for cleared links.
            h.reply_to = 5;
            h.replies[0] = 6;
            const std::uint32_t n = test::WriteMessage(a, h, control, text);
            // The ref holds the unique id from NumToUid, the number and the area index, as a list
            // selection would.
            refs.push_back({NumToUid(a, n), n, area});
        }
        AreaClose(a);
        return refs;
    }

    struct Stored {
        MessageHeader header;
        std::string text;
        std::string control;
    };
    std::vector<Stored> ReadAllMessages(int area) {
        AreaHandle* a = Open(area);
        std::vector<Stored> out;
        // Numbers without a message, such as killed ones, are skipped. The result holds the
        // surviving messages in number order.
        for (std::uint32_t n = 1; n <= a->highest_message; ++n) {
            MessageHandle* m = MsgOpen(a, OPEN_READ, n);
            if (m == nullptr) continue;
            Stored s{};
            // The buffers are one byte longer than the lengths and zero-filled, so the text and
            // control read below always end in a NUL.
            std::vector<char> t(MsgTextLen(m) + 1, '\0'), c(MsgCtrlLen(m) + 1, '\0');
            MsgRead(m, &s.header, 0, static_cast<std::uint32_t>(t.size() - 1), t.data(),
                    static_cast<std::uint32_t>(c.size() - 1), c.data());
            // Taken up to the first NUL, as PrepareCopy takes its text.
            s.text = t.data();
            s.control = c.data();
            MsgClose(m);
            out.push_back(std::move(s));
        }
        AreaClose(a);
        return out;
    }
    std::vector<std::string> Subjects(int area) {
        std::vector<std::string> s;
        for (const Stored& m : ReadAllMessages(area)) s.push_back(m.header.subject);
        return s;
    }

    void Run(OperationJob& job) { RunOperation(job); }

    std::string dir_;
};

TEST_F(MessageOpsOnBases, MovingKoi8RIntoALatin1AreaConvertsWhatItCanAndReplacesTheKludge) {
    for (std::uint8_t type :
         {std::uint8_t(TYPE_SQUISH), std::uint8_t(TYPE_MSG), std::uint8_t(TYPE_JAM)}) {
        // Clearing the table lets each format start again from area index 0.
        ClearAreaTable();
        const std::string suffix = Suffix(type);
        const int src = AddArea("RU" + suffix, type);
        const int dst = AddArea("DE" + suffix, type, CHARSET_LATIN1);
        // "Привет, café" in KOI8-R has no é: the sender wrote the rest.
        const MessageRefList refs = Write(src, 1,
                                          "\x01MSGID: 2:240/5 1\x01"
                                          "CHRS: KOI8-R 2",
                                          "\xF0\xD2\xC9\xD7\xC5\xD4, 5 EUR\r");
        OperationJob job;
        job.op = MessageOp::Move;
        job.refs = refs;
        job.destination = dst;
        Run(job);
        EXPECT_TRUE(job.failures.empty()) << suffix;
        const auto moved = ReadAllMessages(dst);
        ASSERT_EQ(moved.size(), 1u) << suffix;
        // The six KOI8-R letters have no place in LATIN-1 and become six '?', while ", 5 EUR"
        // stays as written.
        EXPECT_EQ(moved[0].text, " * moved by Ruxo/32 1.13c3 @2:240/5832.7\r\r??????, 5 EUR\r");
        EXPECT_EQ(moved[0].control,
                  "\x01MSGID: 2:240/5 1\x01"
                  "CHRS: LATIN-1 2");
        // A move empties the source, for all three formats alike.
        EXPECT_TRUE(ReadAllMessages(src).empty()) << suffix;
    }
}

TEST_F(MessageOpsOnBases, ListReaderGivesTheSetEachMessageNames) {
    for (std::uint8_t type :
         {std::uint8_t(TYPE_SQUISH), std::uint8_t(TYPE_MSG), std::uint8_t(TYPE_JAM)}) {
        ClearAreaTable();
        const int area = AddArea("A" + Suffix(type), type);
        Write(area, 1,
              "\x01MSGID: 2:240/5 1\x01"
              "CHRS: CP866 2");
        // This message names no set, so its set reads as None rather than the area's IBM PC.
        Write(area, 1, "\x01MSGID: 2:240/5 2");
        // Two set kludges: the last one wins, so this message reads as UTF-8.
        Write(area, 1,
              "\x01"
              "CHRS: IBMPC 2\x01"
              "CHRS: UTF-8 4");
        AreaHandleReader reader(Open(area), true);
        const TextSet want[] = {TextSet::Cp866, TextSet::None, TextSet::Utf8};
        for (std::uint32_t n = 1; n <= 3; ++n) {
            MessageHeader h{};
            TextSet set = TextSet::Cp437;
            ASSERT_TRUE(reader.ReadHeaderAndSet(n, h, set)) << n;
            EXPECT_EQ(set, want[n - 1]) << n;
            EXPECT_STREQ(h.from, "Ann");
        }
    }
}

// The list's pass holds the area lock over a JAM base as over a Squish one:
// headers and sets read under it are those stored, another writer waits
// meanwhile, and the lock is gone once the pass ends.
TEST_F(MessageOpsOnBases, BulkListPassHoldsTheLockAndReadsEveryHeader) {
    for (std::uint8_t type : {std::uint8_t(TYPE_SQUISH), std::uint8_t(TYPE_JAM)}) {
        ClearAreaTable();
        const int area = AddArea("B" + Suffix(type), type);
        Write(area, 2,
              "\x01MSGID: 2:240/5 1\x01"
              "CHRS: UTF-8 4");
        Write(area, 1, "\x01MSGID: 2:240/5 2");
        // A second handle on the same base, opened before the pass, to try the lock while the pass
        // holds it.
        AreaHandle* other = Open(area);
        ASSERT_NE(other, nullptr);
        {
            AreaHandleReader reader(Open(area), true);
            // BulkRead lasts for this block only; the lock checks below depend on where it ends.
            HeaderReader::BulkRead bulk(reader);
            ASSERT_EQ(reader.HighestMessage(), 3u) << Suffix(type);
            const TextSet want[] = {TextSet::Utf8, TextSet::Utf8, TextSet::None};
            for (std::uint32_t n = 1; n <= 3; ++n) {
                MessageHeader h{};
                TextSet set = TextSet::Cp437;
                ASSERT_TRUE(reader.ReadHeaderAndSet(n, h, set)) << Suffix(type) << n;
                EXPECT_EQ(set, want[n - 1]) << Suffix(type) << n;
                EXPECT_STREQ(h.from, "Ann") << Suffix(type) << n;
                // In a base just written, unique ids equal message numbers.
                EXPECT_EQ(reader.NumToUid(n), n) << Suffix(type) << n;
            }
            if (type == TYPE_JAM) {
                // A nonzero result means this handle could not take the lock, because the pass
                // holds it. This is checked for JAM only.
                EXPECT_NE(other->operations->AreaLock(other), 0) << "lock not held by the pass";
            }
        }
        // Once the pass ends the lock can be taken again, and it is released before closing.
        ASSERT_EQ(other->operations->AreaLock(other), 0) << Suffix(type);
        other->operations->AreaUnlock(other);
        AreaClose(other);
    }
}

TEST_F(MessageOpsOnBases, OutputOfAUtf8MessageIsWrappedByCharacters) {
    const int area = AddArea("UTF", TYPE_SQUISH);
    std::string line;
    // "Ж" takes two bytes in UTF-8, so bytes and characters differ by half here.
    for (int i = 0; i < 30; ++i) line += "Ж";  // one word of 30 letters, 60 bytes
    const MessageRefList refs = Write(area, 1,
                                      "\x01"
                                      "CHRS: UTF-8 4",
                                      line + "\r");
    AreaHandle* a = Open(area);
    // Width 20 is counted in characters: the 30 letters are cut into 20 and 10, not by bytes.
    OpenMessagePtr m = LoadForOutput(a, refs[0], 20);
    AreaClose(a);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text_set, TextSet::Utf8);
    std::string text;
    for (TextLine* l = m->first_line; l; l = l->next) {
        if (l->kludge) continue;
        EXPECT_TRUE(IsValidUtf8(l->text)) << l->text;
        // One more character is allowed for a line's trailing '\n'.
        EXPECT_LE(Utf8Length(l->text), 20u + (l->text.back() == '\n')) << l->text;
        text += l->text;
    }
    // Cut once at 20 characters, nothing lost.
    EXPECT_EQ(text, line + "\n");
    EXPECT_EQ(LineCount(*m), 3u);  // the kludge and two lines
}

TEST_F(MessageOpsOnBases, CopyWritesNoteClearsLinksAndConvertsOnlyWithChrs) {
    for (std::uint8_t type :
         {std::uint8_t(TYPE_SQUISH), std::uint8_t(TYPE_MSG), std::uint8_t(TYPE_JAM)}) {
        ClearAreaTable();
        const std::string suffix = Suffix(type);
        const int src = AddArea("SRC" + suffix, type, CHARSET_LATIN1);
        const int dst = AddArea("DST" + suffix, type, CHARSET_IBMPC);
        MessageRefList refs = Write(src, 1,
                                    "\x01MSGID: 2:240/5 1\x01"
                                    "CHRS: LATIN-1 2",
                                    "Gr\xFCn\r");
        // This message has the same LATIN-1 byte but no set kludge, so it is copied unconverted
        // even though the source area is LATIN-1.
        const MessageRefList plain = Write(src, 1, "\x01MSGID: 2:240/5 2", "Gr\xFCn\r");
        refs.push_back(plain[0]);
        OperationJob job;
        job.op = MessageOp::Copy;
        job.refs = refs;
        job.destination = dst;
        Run(job);
        EXPECT_TRUE(job.failures.empty()) << suffix;
        EXPECT_EQ(job.completed, 2);
        EXPECT_TRUE(job.removed.empty());
        // A successful copy marks the destination area as written.
        EXPECT_NE(AreaAt(dst)->flags & AREA_WRITTEN, 0u);
        const auto copies = ReadAllMessages(dst);
        ASSERT_EQ(copies.size(), 2u) << suffix;
        const std::string note = " * copied by Ruxo/32 1.13c3 @2:240/5832.7\r\r";
        EXPECT_EQ(copies[0].text, note + "Gr\x81n\r");
        EXPECT_EQ(copies[0].control,
                  "\x01MSGID: 2:240/5 1\x01"
                  "CHRS: IBMPC 2");
        EXPECT_EQ(copies[1].text, note + "Gr\xFCn\r");
        EXPECT_EQ(copies[1].control, "\x01MSGID: 2:240/5 2");
        for (const Stored& c : copies) {
            EXPECT_EQ(c.header.reply_to, 0u);
            // Only the first nine reply slots are checked here.
            for (int i = 0; i < 9; ++i) EXPECT_EQ(c.header.replies[i], 0u);
        }
        EXPECT_EQ(ReadAllMessages(src).size(), 2u) << "the sources stay";
    }
}

TEST_F(MessageOpsOnBases, MoveKillsTheSourcesAfterTheCopiesAndSkipsItsOwnArea) {
    const int src = AddArea("SRC", TYPE_SQUISH);
    const int dst = AddArea("DST", TYPE_MSG);
    const MessageRefList refs = Write(src, 5);
    OperationJob job;
    job.op = MessageOp::Move;
    // refs[1] appears twice but is moved once, so three messages are completed.
    job.refs = {refs[1], refs[3], refs[4], refs[1]};  // one twice
    job.destination = dst;
    Run(job);
    EXPECT_TRUE(job.failures.empty());
    EXPECT_EQ(job.completed, 3);
    EXPECT_EQ(Subjects(src), (std::vector<std::string>{"Subject 1", "Subject 3"}));
    EXPECT_EQ(Subjects(dst), (std::vector<std::string>{"Subject 2", "Subject 4", "Subject 5"}));
    const auto moved = ReadAllMessages(dst);
    // rfind at position 0 checks that the text starts with the note.
    EXPECT_EQ(moved[0].text.rfind(" * moved by Ruxo/32 1.13c3 @2:240/5832.7\r\r", 0), 0u);
    // Reported highest number first, with the numbers they had.
    ASSERT_EQ(job.removed.size(), 3u);
    // The kills come highest number first, 5, 4, then 2, each with the number it had, so no
    // earlier kill shifts a later one's number.
    EXPECT_EQ(job.removed[0].number, 5u);
    EXPECT_EQ(job.removed[1].number, 4u);
    EXPECT_EQ(job.removed[2].number, 2u);
    EXPECT_EQ(job.removed[2].uid, refs[1].uid);

    // Into the area it lies in: nothing happens.
    OperationJob same;
    same.op = MessageOp::Move;
    // Write returns the new message's ref, so the move names a message that already lies in its
    // destination.
    same.refs = {Write(dst, 1)[0]};
    same.destination = dst;
    Run(same);
    EXPECT_TRUE(same.failures.empty());
    EXPECT_TRUE(same.removed.empty());
    EXPECT_EQ(Subjects(dst).size(), 4u);
}

TEST_F(MessageOpsOnBases, MoveIntoAnUnopenableAreaKeepsEverySourceAndNamesEachFailure) {
    const int src = AddArea("SRC", TYPE_SQUISH);
    // The destination lies below a plain file: it can never be created.
    std::ofstream(dir_ + "/plain") << "x";
    const int dst = AddArea("DST", TYPE_SQUISH, CHARSET_IBMPC, "plain/");
    const MessageRefList refs = Write(src, 3);
    OperationJob job;
    job.op = MessageOp::Move;
    job.refs = refs;
    job.destination = dst;
    Run(job);
    EXPECT_EQ(job.completed, 0);
    EXPECT_TRUE(job.removed.empty());
    EXPECT_FALSE(job.destination_written);
    EXPECT_EQ(AreaAt(dst)->flags & AREA_WRITTEN, 0u);
    EXPECT_EQ(ReadAllMessages(src).size(), 3u);
    // One failure for the area, then one per message in the order given. Nothing was copied, so no
    // source is killed.
    ASSERT_EQ(job.failures.size(), 4u);
    EXPECT_EQ(job.failures[0].text, kUnableDestinationArea);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(job.failures[i + 1].ref, refs[i]);
}

// Files may not grow beyond their size now (a full disk) for one scope.
class FullDisk {
public:
    // Caps the size any file of the process may reach. With SIGXFSZ ignored, a write beyond the
    // cap fails with an error instead of ending the process.
    explicit FullDisk(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FullDisk() {
        // Restoring the limit before the handler keeps a late write from raising an unhandled
        // SIGXFSZ.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST_F(MessageOpsOnBases, MoveIntoAFullBaseKeepsEverySource) {
    const int src = AddArea("SRC", TYPE_SQUISH);
    const int dst = AddArea("DST", TYPE_SQUISH);
    const MessageRefList refs = Write(src, 3);
    Write(dst, 1);
    const auto dst_size = fs::file_size(AreaOpenPath(dst) + ".sqd");
    OperationJob job;
    job.op = MessageOp::Move;
    job.refs = refs;
    job.destination = dst;
    {
        // Sixteen bytes over the base's present size leave no room for another message, so every
        // copy fails.
        FullDisk full(dst_size + 16);
        Run(job);
    }
    EXPECT_EQ(job.completed, 0);
    EXPECT_TRUE(job.removed.empty());
    ASSERT_EQ(job.failures.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(job.failures[i].ref, refs[i]);
    // The copies failed, so no source was killed: a move kills only after its copy is written and
    // closed.
    EXPECT_EQ(Subjects(src), (std::vector<std::string>{"Subject 1", "Subject 2", "Subject 3"}));
    EXPECT_EQ(ReadAllMessages(dst).size(), 1u);
}

TEST_F(MessageOpsOnBases, DeleteKillsByUniqueIdEvenWhenNumbersMoved) {
    for (std::uint8_t type :
         {std::uint8_t(TYPE_SQUISH), std::uint8_t(TYPE_MSG), std::uint8_t(TYPE_JAM)}) {
        ClearAreaTable();
        const int a = AddArea("A" + Suffix(type), type);
        MessageRefList refs = Write(a, 6);
        // Stale numbers (as after earlier kills) are found again by unique id.
        MessageRef stale = refs[4];
        // A stale number, as after earlier kills: the message is still found by its unique id
        // (Subject 5 goes).
        stale.number = 2;
        MessageRef gone = refs[0];
        // An id the base does not hold. The failure below and the surviving "Subject 1" show the
        // message is not deleted through its number 1 either.
        gone.uid = 999999;
        OperationJob job;
        job.op = MessageOp::Delete;
        job.refs = {refs[1], stale, refs[5], gone};
        Run(job);
        EXPECT_EQ(job.completed, 3);
        ASSERT_EQ(job.failures.size(), 1u);
        EXPECT_EQ(job.failures[0].text, kUnableDeleteMessage);
        EXPECT_EQ(Subjects(a), (std::vector<std::string>{"Subject 1", "Subject 3", "Subject 4"}));
        // The remaining count falls to zero even when a message fails.
        EXPECT_EQ(job.remaining.load(), 0);
    }
}

// Moves between JAM and the other formats keep names, control information
// and text, and take the messages out of the source.
TEST_F(MessageOpsOnBases, MovesBetweenJamAndTheOtherFormats) {
    const std::pair<std::uint8_t, std::uint8_t> pairs[] = {{TYPE_JAM, TYPE_SQUISH},
                                                           {TYPE_SQUISH, TYPE_JAM},
                                                           {TYPE_MSG, TYPE_JAM},
                                                           {TYPE_JAM, TYPE_MSG}};
    for (const auto& [from, to] : pairs) {
        ClearAreaTable();
        const std::string name = Suffix(from) + "2" + Suffix(to);
        // SCOPED_TRACE names the format pair in every failure of this pass.
        SCOPED_TRACE(name);
        const int src = AddArea("S" + name, from);
        const int dst = AddArea("D" + name, to);
        const MessageRefList refs = Write(src, 3, "\x01MSGID: 2:240/5 1", "Body\r");
        OperationJob job;
        job.op = MessageOp::Move;
        job.refs = {refs[0], refs[2]};
        job.destination = dst;
        Run(job);
        EXPECT_TRUE(job.failures.empty());
        EXPECT_EQ(job.completed, 2);
        const auto moved = ReadAllMessages(dst);
        ASSERT_EQ(moved.size(), 2u);
        EXPECT_STREQ(moved[0].header.subject, "Subject 1");
        EXPECT_STREQ(moved[1].header.subject, "Subject 3");
        EXPECT_STREQ(moved[1].header.from, "Ann");
        EXPECT_EQ(moved[0].control, "\x01MSGID: 2:240/5 1");
        EXPECT_EQ(moved[0].text, " * moved by Ruxo/32 1.13c3 @2:240/5832.7\r\rBody\r");
        // Only the message not selected stays in the source.
        EXPECT_EQ(Subjects(src), std::vector<std::string>{"Subject 2"});
    }
}

TEST_F(MessageOpsOnBases, ExportWritesWholeRecordsAndAppendsWithTheHeaderOnce) {
    const int a = AddArea("ECHO", TYPE_SQUISH);
    const MessageRefList refs = Write(a, 2, "\x01MSGID: 2:240/5 1", "Line one\rLine two\r");
    const std::string path = dir_ + "/out.txt";
    OperationJob job;
    job.op = MessageOp::Export;
    job.refs = refs;
    job.export_options.path = path;
    // header_once: the four header lines appear only in the first record; rec2 has none.
    job.export_options.header_once = true;
    // date_order 2 with '-' gives year-month-day, where order 1 gave day.month.year.
    job.export_options.date_order = 2;
    job.export_options.date_separator = '-';
    Run(job);
    EXPECT_TRUE(job.failures.empty());
    const std::string rec1 = kSep + "[ECHO area]\r\n" +
                             "From   : Ann, 2:240/5\r\nTo     : Bob, 2:240/1\r\n"
                             "Subject: Subject 1\r\nDate   : 26-12-17 11:20\r\n" +
                             kSep + "Line one\r\nLine two\r\n\r\n" + kSep + "\r\n";
    const std::string rec2 = kSep + "[ECHO area]\r\nLine one\r\nLine two\r\n\r\n" + kSep + "\r\n";
    EXPECT_EQ(ReadAll(path), rec1 + rec2);

    // Appending: the header is due again for the first message of the job.
    OperationJob again;
    again.op = MessageOp::Export;
    again.refs = {refs[0]};
    again.export_options = job.export_options;
    again.export_options.append = true;
    Run(again);
    // Appending adds whole records behind the old ones, and the header is written again for the
    // job's first message.
    EXPECT_EQ(ReadAll(path), rec1 + rec2 + rec1);

    // A file that cannot be opened stops before anything.
    OperationJob bad;
    bad.op = MessageOp::Export;
    bad.refs = refs;
    bad.export_options.path = dir_ + "/no/such/dir/x.txt";
    Run(bad);
    ASSERT_EQ(bad.failures.size(), 1u);
    // The file is opened before any message, so one failure is reported and nothing is completed.
    EXPECT_EQ(bad.failures[0].text, kUnableOpenFile);
    EXPECT_EQ(bad.completed, 0);
}

TEST_F(MessageOpsOnBases, AnExportFileNeverMixesSets) {
    const std::string grusse =
        "Gr\x81\xE1"
        "e";                                                // "Grüße" in code page 437
    const std::string privet = "\x8F\xE0\xA8\xA2\xA5\xE2";  // "Привет" in CP866
    for (std::uint8_t type : {std::uint8_t(TYPE_SQUISH), std::uint8_t(TYPE_MSG)}) {
        SCOPED_TRACE(type);
        ClearAreaTable();
        const std::string tag = type == TYPE_SQUISH ? "SQ" : "MSG";
        const int a = AddArea(tag, type);
        MessageRefList refs = Write(a, 1, "", grusse + "\r");
        refs.push_back(Write(a, 1,
                             "\x01"
                             "CHRS: CP866 2",
                             privet + "\r")[0]);
        std::vector<ExportLoss> asked;
        auto run = [&](const std::string& path, bool append, TextSet set, TextSet answer,
                       const MessageRefList& which) {
            OperationJob job;
            job.op = MessageOp::Export;
            job.refs = which;
            job.export_options.path = path;
            job.export_options.append = append;
            job.export_options.file_set = set;
            // Capturing by reference is fine here, because Run returns before `run` does.
            job.export_loss = [&](const ExportLoss& loss) {
                asked.push_back(loss);
                return answer;
            };
            Run(job);
            EXPECT_TRUE(job.failures.empty());
            return job.completed;
        };

        // Asked once for both messages; UTF-8 chosen: the whole file is UTF-8.
        const std::string utf8 = dir_ + "/" + tag + "-utf8.txt";
        EXPECT_EQ(run(utf8, false, TextSet::Cp437, TextSet::Utf8, refs), 2);
        ASSERT_EQ(asked.size(), 1u);
        // Only the Cyrillic letters are reported: "Grüße" fits code page 437 and loses nothing.
        EXPECT_EQ(asked[0].characters, U"Привет");
        // The file is new, so UTF-8 may be chosen.
        EXPECT_TRUE(asked[0].may_switch);
        std::string text = ReadAll(utf8);
        EXPECT_TRUE(IsValidUtf8(text));
        EXPECT_EQ(text.find('\xC4'), std::string::npos) << "no code page 437 separator";
        EXPECT_NE(text.find("\n"
                            "Grüße\r\n"),
                  std::string::npos);
        EXPECT_NE(text.find("\n"
                            "Привет\r\n"),
                  std::string::npos);
        // In the UTF-8 file the separator starts with the same line character in its three-byte
        // form, so the first six bytes are two of them.
        EXPECT_EQ(text.substr(0, 6), "──");
        EXPECT_EQ(ExportFileSet(utf8), TextSet::Utf8);

        // Kept in code page 437 when the user says so: the letters become "?".
        const std::string cp437 = dir_ + "/" + tag + "-437.txt";
        EXPECT_EQ(run(cp437, false, TextSet::Cp437, TextSet::Cp437, refs), 2);
        text = ReadAll(cp437);
        EXPECT_EQ(text.substr(0, kSep.size()), kSep);
        EXPECT_NE(text.find("\n" + grusse + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("\n??????\r\n"), std::string::npos);
        EXPECT_EQ(ExportFileSet(cp437), TextSet::Cp437);

        // Appending to the code-page-437 file cannot switch; "cancel" writes nothing.
        asked.clear();
        // An existing code-page-437 file cannot switch. Answering None writes nothing, completes
        // nothing, and leaves the file as it was.
        EXPECT_EQ(run(cp437, true, TextSet::Cp437, TextSet::None, refs), 0);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_FALSE(asked[0].may_switch);
        EXPECT_EQ(ReadAll(cp437), text);

        // Appending to the UTF-8 file writes UTF-8 whatever was asked for; an
        // export set to UTF-8 from the start asks nothing.
        asked.clear();
        // ExportFileSet finds the existing file to be UTF-8, so the append writes UTF-8 despite
        // file_set Cp437, and nothing is asked.
        EXPECT_EQ(run(utf8, true, TextSet::Cp437, TextSet::None, {refs[0]}), 1);
        EXPECT_TRUE(IsValidUtf8(ReadAll(utf8)));
        EXPECT_EQ(run(dir_ + "/" + tag + "-direct.txt", false, TextSet::Utf8, TextSet::None, refs),
                  2);
        EXPECT_TRUE(asked.empty());
        // Nothing to lose: no question, code page 437 as before.
        EXPECT_EQ(
            run(dir_ + "/" + tag + "-plain.txt", false, TextSet::Cp437, TextSet::None, {refs[0]}),
            1);
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(ExportFileSet(dir_ + "/" + tag + "-plain.txt"), TextSet::Cp437);
    }
}

TEST_F(MessageOpsOnBases, ExportFileSetJudgesTheStartOfTheFile) {
    const std::string big =
        std::string(64 * 1024 - 1, 'a') + "\xD0\x96";  // cut at the sample's end
    const struct {
        const char* name;
        std::string bytes;
        TextSet want;
    } cases[] = {
        {"empty", "", TextSet::None},
        {"ascii", "plain text\r\n", TextSet::Cp437},
        {"437 separator", kSep, TextSet::Cp437},
        {"utf-8", "Привет\r\n", TextSet::Utf8},
        {"malformed", "ok \xD0\x96 then \xFF", TextSet::Cp437},
        {"cut by the sample", big, TextSet::Utf8},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ + "/judge.txt";
        // Each case rewrites the same file, since ofstream truncates it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(ExportFileSet(path), c.want) << c.name;
    }
    EXPECT_EQ(ExportFileSet(dir_ + "/missing.txt"), TextSet::None);
}

TEST_F(MessageOpsOnBases, CancellingAnExportAfterThreeOfTenLeavesThreeCompleteRecords) {
    const int a = AddArea("ECHO", TYPE_MSG);
    const MessageRefList refs = Write(a, 10);
    const std::string path = dir_ + "/out.txt";
    // Shared, because OperationThread::Start takes the job into the thread's keeping.
    auto job = std::make_shared<OperationJob>();
    job->op = MessageOp::Export;
    job->refs = refs;
    job->export_options.path = path;
    std::vector<long> seen;
    // The third message has started when the count reaches 7.
    job->progress = [&](long left) {
        seen.push_back(left);
        // The count is lowered before each message, so 7 means the third has started. It is
        // finished, and the flag stops the job before the fourth.
        if (left == 7) job->cancel = true;
    };
    OperationThread thread;
    // Atomic, because `finished` is set on the operation's thread.
    std::atomic<bool> finished{false};
    thread.Start(job, [&] { finished = true; });
    thread.Join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(job->cancelled);
    EXPECT_FALSE(job->running);
    EXPECT_EQ(job->completed, 3);
    // The count starts at 10, and progress is called once after each lowering, as 9, 8 and 7.
    EXPECT_EQ(seen, (std::vector<long>{9, 8, 7}));
    const std::string text = ReadAll(path);
    // Three records, each from its first separator to the blank line after its last.
    std::size_t records = 0;
    // Records are counted by their opening separator and area description.
    for (std::size_t at = text.find(kSep + "[ECHO area]"); at != std::string::npos;
         at = text.find(kSep + "[ECHO area]", at + 1))
        ++records;
    EXPECT_EQ(records, 3u);
    // The file ends with the closing separator and CRLF: the last record is whole, not cut.
    EXPECT_EQ(text.substr(text.size() - kSep.size() - 2), kSep + "\r\n");
    EXPECT_NE(text.find("Subject: Subject 3"), std::string::npos);
    EXPECT_EQ(text.find("Subject: Subject 4"), std::string::npos);
}

TEST_F(MessageOpsOnBases, CancelledDeleteStopsAndReportsOnlyWhatItKilled) {
    const int a = AddArea("ECHO", TYPE_SQUISH);
    const MessageRefList refs = Write(a, 10);
    OperationJob job;
    job.op = MessageOp::Delete;
    job.refs = refs;
    job.progress = [&](long left) {
        // 6 is reached as the fourth message starts. It is still deleted, so four are killed and
        // reported.
        if (left == 6) job.cancel = true;
    };
    Run(job);
    EXPECT_TRUE(job.cancelled);
    EXPECT_EQ(job.completed, 4);
    EXPECT_EQ(job.removed.size(), 4u);
    EXPECT_EQ(ReadAllMessages(a).size(), 6u);
}

}  // namespace
}  // namespace ruxo
