/*
 * Tests the message-save code in three layers: the pure helpers (control information, the REPLY
 * choice, date stamps, stored body and fields, the writing set), the MSGID serial reservation
 * across runs and processes, and SaveMessage and WriteFileRequest writing through the library into
 * Squish and *.MSG areas. The SaveTest fixture adds two akas and a user name, creates areas of the
 * parameter's format, and writes an original that it then opens for browsing. Messages are read
 * back either through LoadMessage with decoding off or as raw headers. SetUp clears the serial
 * memory and echo-toss exit bits, so the first serial of a test is its save time.
 */
#include "compose/message_save.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "access/charset.h"
#include "access/message_load.h"
#include "compose/address_book.h"
#include "compose/msgid_serial.h"
#include "compose/reply.h"
#include "core/echotoss.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"
#include "testing/time_zone_guard.h"

namespace ruxo {
namespace {

// Each case pairs the kludges with the set's CHRS name and level: UTF-8 carries level 4, every
// other set level 2, and TextSet::None falls back to IBMPC. PID appears only where pid is true and
// REPLY only where the reply text is not empty. The serial 0xabcd is padded to eight lower-case
// hex digits.
TEST(ControlInfoTest, OrderAndCharsetTable) {
    struct Case {
        bool pid;
        std::string reply;
        TextSet set;
        std::string expected;
    } cases[] = {
        {true, "2:240/1 12345678", TextSet::Cp437,
         "\x01PID: Ruxo/32 1.13c3\x01MSGID: 2:240/5.1 0000abcd\x01REPLY: 2:240/1 12345678"
         "\x01"
         "CHRS: IBMPC 2"},
        {false, "", TextSet::Iso8859_1,
         "\x01MSGID: 2:240/5.1 0000abcd\x01"
         "CHRS: LATIN-1 2"},
        {false, "", TextSet::Ascii,
         "\x01MSGID: 2:240/5.1 0000abcd\x01"
         "CHRS: ASCII 2"},
        {false, "", TextSet::Mac,
         "\x01MSGID: 2:240/5.1 0000abcd\x01"
         "CHRS: MAC 2"},
        {false, "", TextSet::Cp866,
         "\x01MSGID: 2:240/5.1 0000abcd\x01"
         "CHRS: CP866 2"},
        {false, "", TextSet::Koi8R,
         "\x01MSGID: 2:240/5.1 0000abcd\x01"
         "CHRS: KOI8-R 2"},
        {false, "", TextSet::Utf8,
         "\x01MSGID: 2:240/5.1 0000abcd\x01"
         "CHRS: UTF-8 4"},
        {false, "", TextSet::None,
         "\x01MSGID: 2:240/5.1 0000abcd\x01"
         "CHRS: IBMPC 2"},
    };
    SetMainZone(2);
    for (const Case& c : cases)
        EXPECT_EQ(BuildControlInfo(c.pid, {2, 240, 5, 1}, 0xabcd, c.reply, c.set), c.expected);
    // The zone goes last, after the set.
    EXPECT_EQ(BuildControlInfo(false, {2, 240, 5, 1}, 0xabcd, "", TextSet::Cp866, -300),
              "\x01MSGID: 2:240/5.1 0000abcd\x01"
              "CHRS: CP866 2\x01TZUTC: -0500");
    // A zero offset is written as 0000 with no sign, while -300 minutes east above gives -0500,
    // hours and minutes rather than a minute count.
    EXPECT_EQ(BuildControlInfo(false, {2, 240, 5, 1}, 0xabcd, "", TextSet::Cp437, 0),
              "\x01MSGID: 2:240/5.1 0000abcd\x01"
              "CHRS: IBMPC 2\x01TZUTC: 0000");
}

// Reply cases compare the recipient with the sender 'Max Muster' byte for byte, so 'max muster'
// gets the original's REPLY instead of its MSGID. With toReplyAddress set, a name that matches
// nothing still gets the MSGID, but only in the two reply modes: ChangeMessage keeps its own REPLY
// and Forward stays empty.
TEST(ControlInfoTest, ReplyValueTable) {
    struct Case {
        ComposeMode mode;
        const char* to;
        const char* expected;
        bool toReplyAddress = false;
    } cases[] = {
        {ComposeMode::Reply, "Max Muster", "MSGID-O"},
        {ComposeMode::QuoteReply, "Max Muster", "MSGID-O"},
        {ComposeMode::Reply, "max muster", "REPLY-O"},  // case counts
        {ComposeMode::QuoteReply, "Someone Else", "REPLY-O"},
        // The gateway named by REPLYTO answers the original.
        {ComposeMode::QuoteReply, "UUCP", "MSGID-O", true},
        {ComposeMode::Reply, "UUCP", "MSGID-O", true},
        {ComposeMode::ChangeMessage, "Anyone", "REPLY-O"},
        {ComposeMode::ChangeMessage, "Anyone", "REPLY-O", true},
        {ComposeMode::NewMessage, "Max Muster", ""},
        {ComposeMode::Forward, "Max Muster", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ChooseReplyValue(c.mode, c.to, "Max Muster", "MSGID-O", "REPLY-O", c.toReplyAddress),
            c.expected)
            << c.to;
    // A reply to someone other than the sender, when the original has no REPLY of its own, gets an
    // empty value rather than the MSGID.
    EXPECT_EQ(ChooseReplyValue(ComposeMode::Reply, "Other", "Max", "M", ""), "");
}

TEST(DatesTest, PackedStampAndFtsText) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_sec = 59;
    // The time is 2026-12-17 12:34:59; tm_year counts from 1900 and tm_mon from 0, and both are
    // packed into the DOS date and time words.
    DosStamp s = PackDosStamp(t);
    // Seconds are kept in two-second units in the low five bits, so 59 becomes 29.
    EXPECT_EQ(s.time & 0x1F, 29);
    EXPECT_EQ((s.time >> 5) & 0x3F, 34);
    EXPECT_EQ(s.time >> 11, 12);
    EXPECT_EQ(s.date & 0x1F, 17);
    EXPECT_EQ((s.date >> 5) & 0x0F, 12);
    // The year field counts from 1980, so 2026 gives 46; the month field above is tm_mon plus one,
    // which is 12.
    EXPECT_EQ(s.date >> 9, 46);
    // The text is always 19 characters: two-digit day, month name, two-digit year, two spaces,
    // then the time.
    EXPECT_EQ(FtsDateText(t), "17 Dec 26  12:34:59");
    EXPECT_EQ(FtsDateText(t).size(), 19u);
}

// Only kludge lines at the very top are removed, and once a plain line has been seen, later kludge
// lines such as PATH stay. A final kludge line without a line feed is dropped as well, which
// leaves an empty body.
TEST(StoredBodyTest, ChangedMessageDropsOnlyLeadingKludges) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"\x01MSGID: 1\n\x01PID: x\nHello\n", "Hello\n"},
        {"Hello\n\x01PATH: 1/2\nmore\n", "Hello\n\x01PATH: 1/2\nmore\n"},  // text before stays
        {"Plain\n", "Plain\n"},
        {"\x01ONLY", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChangedMessageBody(c.text), c.expected);
    // The editor's UTF-8 in the message's set; what a set lacks becomes '?'.
    struct Body {
        TextSet set;
        std::string text, stored;
    } bodies[] = {
        {TextSet::Cp437, "a\nbä\n", "a\rb\x84\r"},
        {TextSet::Iso8859_1, "bä", "b\xe4"},
        {TextSet::Cp866, "Жук\n", "\x86\xE3\xAA\r"},
        {TextSet::Koi8R, "Жук", "\xF6\xD5\xCB"},
        {TextSet::Utf8, "Жук\n", "Жук\r"},
        {TextSet::Ascii, "bä", "b?"},
        {TextSet::Cp866, "Zä", "Z?"},
    };
    // Every line feed becomes a carriage return, in the UTF-8 case too. A character the set cannot
    // hold becomes a single '?', as ä does in ASCII and in CP866.
    for (const Body& b : bodies) EXPECT_EQ(StoredBody(b.text, b.set), b.stored) << b.text;
}

TEST(StoredBodyTest, HeaderFieldsAreCutBetweenCharacters) {
    // 20 Cyrillic letters are 40 bytes of UTF-8: a 36-byte field with its
    // NUL holds 17 of them, never half of one.
    std::string name;
    for (int i = 0; i < 20; ++i) name += "Ж";
    const std::string utf8 = StoredField(name, TextSet::Utf8, 36);
    // That leaves 35 usable bytes. Seventeen two-byte letters take 34, and the eighteenth would
    // need bytes 35 and 36, so it is left out rather than split.
    EXPECT_EQ(utf8.size(), 34u);
    EXPECT_EQ(TextToUtf8(TextSet::Utf8, utf8), name.substr(0, 34));
    // In CP866 each letter is one byte, so all 20 fit. The doubled name of 40 letters is cut at
    // 35, the field size less its NUL.
    EXPECT_EQ(StoredField(name, TextSet::Cp866, 36), std::string(20, '\x86'));
    EXPECT_EQ(StoredField(name + name, TextSet::Cp866, 36), std::string(35, '\x86'));
    EXPECT_EQ(StoredField("Max", TextSet::Cp437, 36), "Max");
}

// A reply or a change keeps a known original set even when the area names another; with no
// original set it takes the area's. An area marked IBM PC, or marked with none, yields the default
// set, as the last case shows with a CP866 default. Forward ignores the original's set, like a new
// message.
TEST(StoredBodyTest, TheSetAMessageIsWrittenIn) {
    struct Case {
        ComposeMode mode;
        TextSet original;
        std::uint32_t area;
        TextSet defaultSet, expected;
    } cases[] = {
        // A reply or a change keeps the original's set.
        {ComposeMode::Reply, TextSet::Cp866, CHARSET_LATIN1, TextSet::Cp437, TextSet::Cp866},
        {ComposeMode::QuoteReply, TextSet::Utf8, 0, TextSet::Cp437, TextSet::Utf8},
        {ComposeMode::ChangeMessage, TextSet::Koi8R, 0, TextSet::Cp437, TextSet::Koi8R},
        // An original naming none: the area's set, IBM PC when it has none.
        {ComposeMode::Reply, TextSet::None, CHARSET_LATIN1, TextSet::Cp437, TextSet::Iso8859_1},
        {ComposeMode::Reply, TextSet::None, 0, TextSet::Cp437, TextSet::Cp437},
        {ComposeMode::Reply, TextSet::None, CHARSET_IBMPC, TextSet::Cp437, TextSet::Cp437},
        // New messages and forwards take the area's set, then the default.
        {ComposeMode::NewMessage, TextSet::Cp866, CHARSET_MAC, TextSet::Cp437, TextSet::Mac},
        {ComposeMode::Forward, TextSet::Cp866, 0, TextSet::Cp437, TextSet::Cp437},
        {ComposeMode::NewMessage, TextSet::None, CHARSET_IBMPC, TextSet::Cp866, TextSet::Cp866},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WritingTextSet(c.mode, c.original, c.area, c.defaultSet), c.expected)
            << static_cast<int>(c.mode) << " " << TextSetName(c.original);
}

// Characters are collected in scan order (names, then subject, then text), each only once. For
// CP866, ë comes from the to name and 日本 from the subject; the text adds only 語, because its
// repeated ë and 日本 are already counted. Cyrillic passes in both CP866 and KOI8-R, and UTF-8 holds
// everything.
TEST(StoredBodyTest, UnwritableCharactersAreNamedOnceFromEveryField) {
    SaveRequest r;
    r.fromName = "Иван";
    r.toName = "Zoë";
    r.subject = "日本";
    r.editorText = "Привет, Zoë! 日本語\n";
    EXPECT_EQ(UnwritableCharacters(r, TextSet::Cp866), U"ë日本語");
    EXPECT_EQ(UnwritableCharacters(r, TextSet::Utf8), U"");
    r.subject = "ok";
    r.toName = "Zoe";
    r.editorText = "Привет\n";
    EXPECT_EQ(UnwritableCharacters(r, TextSet::Koi8R), U"");
}

// Gives the serial tests a scratch directory, dir_, to hold the serial file.
class SerialTest : public test::AccessTest {};

TEST_F(SerialTest, NeverAtOrBelowTheLastAcrossRuns) {
    const std::string d = dir_ + "/";
    ResetMsgidSerialMemory();
    // ReserveMsgidSerials(directory, clock, count) returns the first of count serials and never
    // one at or below the last issued. The result is the clock value when that is higher, else the
    // last serial plus one.
    EXPECT_EQ(ReserveMsgidSerials(d, 1000, 1), 1000u);
    EXPECT_EQ(ReserveMsgidSerials(d, 1000, 1), 1001u);  // same second
    // Three serials are reserved here, 1002 to 1004, so the next call returns 1005 even though its
    // clock says 999.
    EXPECT_EQ(ReserveMsgidSerials(d, 1000, 3), 1002u);  // message and two copies
    EXPECT_EQ(ReserveMsgidSerials(d, 999, 1), 1005u);   // clock went back
    EXPECT_EQ(ReserveMsgidSerials(d, 5000, 1), 5000u);
    // A new run remembers through the file.
    ResetMsgidSerialMemory();
    // With the run's memory cleared, the file written by the previous call holds 5000, so the
    // clock value 4000 is raised to 5001.
    EXPECT_EQ(ReserveMsgidSerials(d, 4000, 1), 5001u);
    // The file holds the serial and its complement.
    EXPECT_EQ(test::ReadFileBytes(d + kSerialFileName),
              std::string("\x89\x13\x00\x00\x76\xec\xff\xff", 8));
    // A damaged file is ignored (the run's memory still holds), and a new
    // run does not trust it either.
    test::WriteFileBytes(d + kSerialFileName, "xyz");
    // The unreadable file is ignored, but the run's memory of 5001 still yields 5002.
    EXPECT_EQ(ReserveMsgidSerials(d, 10, 1), 5002u);
    test::WriteFileBytes(d + kSerialFileName, std::string("\x00\x00\x01\x00\x00\x00\x00\x00", 8));
    ResetMsgidSerialMemory();
    // After a reset, the bytes just written are not accepted as a serial, so the clock value 10 is
    // issued as it stands.
    EXPECT_EQ(ReserveMsgidSerials(d, 10, 1), 10u);
    ResetMsgidSerialMemory();
    // That call rewrote the file with 10, so the next run continues at 11 even though its clock is
    // at 5.
    EXPECT_EQ(ReserveMsgidSerials(d, 5, 1), 11u);  // the last run's serial was kept
    // Raises the run's memory to 5002, so the missing-directory call below has a known
    // predecessor.
    ReserveMsgidSerials(d, 5002, 1);
    // No usable directory: unique within the run all the same.
    std::string error;
    // The file cannot be written and the error text is filled in, but the serial still follows the
    // run's memory.
    EXPECT_EQ(ReserveMsgidSerials(dir_ + "/missing/", 10, 1, &error), 5003u);
    EXPECT_FALSE(error.empty());
}

// Two forked children share the serial directory and the same clock value 7000, and each writes
// its 200 serials into its own pipe. A serial issued to both would show up twice in the parent's
// set.
TEST_F(SerialTest, TwoProgramsOnOneSetupNeverShareASerial) {
    const std::string d = dir_ + "/";
    // The memory is cleared before the fork, so both children inherit an empty memory and can
    // learn of each other's serials only through the file.
    ResetMsgidSerialMemory();
    constexpr int kEach = 200;
    int fds[2][2];
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(pipe(fds[p]), 0);
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            close(fds[p][0]);
            for (int i = 0; i < kEach; ++i) {
                std::uint32_t s = ReserveMsgidSerials(d, 7000, 1);
                if (write(fds[p][1], &s, sizeof s) != sizeof s) _exit(2);
            }
            _exit(0);
        }
        // The parent closes its write end so that read reports end of file once the child has
        // exited.
        close(fds[p][1]);
    }
    std::set<std::uint32_t> seen;
    for (int p = 0; p < 2; ++p) {
        std::uint32_t s;
        int n = 0;
        // Each serial read must be new across both children; the final size check confirms 400
        // distinct values.
        while (read(fds[p][0], &s, sizeof s) == sizeof s) {
            EXPECT_TRUE(seen.insert(s).second) << "serial issued twice: " << s;
            ++n;
        }
        EXPECT_EQ(n, kEach);
        close(fds[p][0]);
        int status = 0;
        waitpid(pids[p], &status, 0);
        // A child exits with 2 when a write to the pipe is short, which fails this check.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(seen.size(), 2u * kEach);
}

// Saving through the library into both formats.
class SaveTest : public test::LibraryTest, public ::testing::WithParamInterface<std::uint8_t> {
protected:
    // The akas 2:240/5.1 and 1:100/2 give one address per zone for choosing a copy's origin. The
    // single user name is the sender WriteFileRequest uses.
    void SetUp() override {
        test::LibraryTest::SetUp();
        ResetMsgidSerialMemory();
        ResetEchotossExitBits();
        AddAka("2:240/5.1");
        AddAka("1:100/2");
        CopyField(g_settings.userNames[0].name, 36, "Erika Muster");
        g_settings.userNameCount = 1;
    }
    void TearDown() override {
        ClearAkaTable();
        test::LibraryTest::TearDown();
    }
    // The parameter is the base format, TYPE_SQUISH or TYPE_MSG.
    std::uint8_t Format() const { return GetParam(); }
    // Reply links the stored header keeps: nine in Squish, one in *.MSG.
    int Links() const { return Format() == TYPE_SQUISH ? 9 : 1; }
    // A Squish area is a base path, while a *.MSG area is a directory that must exist before it is
    // opened. Echo areas in *.MSG also get TYPE_ECHO in their type.
    std::size_t MakeArea(const std::string& tag, std::uint32_t kind) {
        const std::string base = Format() == TYPE_SQUISH ? Path(tag) : Path(tag + ".dir");
        if (Format() != TYPE_SQUISH) std::filesystem::create_directories(base);
        std::uint8_t type = Format();
        if (kind == KIND_ECHO && Format() == TYPE_MSG) type |= TYPE_ECHO;
        return AddArea(test::MakeArea(tag, base, type, kind));
    }
    // Writes the original and opens the area for browsing at it.
    std::uint32_t WriteOriginal(std::size_t area, const std::string& control) {
        // The area is opened, written and closed directly, then reopened for browsing with the
        // position on the last message. That message is the original, which is where a save with
        // originalArea -1 looks for it.
        AreaHandle* h =
            OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN_OR_CREATE, AreaAt(area)->type);
        EXPECT_NE(h, nullptr);
        MessageHeader header = test::MakeHeader("Max Muster", "Erika Muster", "Question");
        std::uint32_t number = test::WriteMessage(h, header, control, "Hello there\r");
        AreaClose(h);
        EXPECT_EQ(OpenAreaForBrowsing(area), 1);
        g_browse.SetPosition(static_cast<long>(g_browse.Count()) - 1);
        return number;
    }
    // Builds a quoted reply from Erika to Max at 2:240/5 with PID on, the original's MSGID and a
    // fixed save time; the ä in the text exercises body conversion. originalUid and originalReply
    // are left for each test to fill.
    SaveRequest Reply(std::size_t area) {
        SaveRequest r;
        r.mode = ComposeMode::QuoteReply;
        r.destination = area;
        r.fromName = "Erika Muster";
        r.toName = "Max Muster";
        r.subject = "Re: Question";
        r.fromAddress = {2, 240, 5, 1};
        r.toAddress = {2, 240, 5, 0};
        r.editorText =
            "MM> Hello there\n\nAnswer ä.\n\n--- Ruxo/32 1.13c3\n * Origin: Home (2:240/5.1)\n";
        r.originalFromName = "Max Muster";
        r.originalMsgid = "2:240/5 11112222";
        r.pid = true;
        r.now = 1797500000;
        r.serialDirectory = dir_ + "/";
        return r;
    }
    // Decoding is off, so names, subject and text come back in the bytes they were stored in. The
    // tests compare those bytes with the set's own bytes or convert them with TextToUtf8.
    OpenMessagePtr Load(std::size_t area, std::uint32_t number) {
        AreaHandle* h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN, AreaAt(area)->type);
        EXPECT_NE(h, nullptr);
        LoadRules rules;
        rules.area_flags = AreaAt(area)->flags;
        rules.decode_mode = kDecodeOff;
        OpenMessagePtr m = LoadMessage(h, number, false, rules);
        AreaClose(h);
        return m;
    }
    // Reads only the raw stored header, with its reply links, attributes and addresses.
    MessageHeader Header(std::size_t area, std::uint32_t number) {
        AreaHandle* h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN, AreaAt(area)->type);
        MessageHeader header{};
        MessageHandle* msg = MsgOpen(h, OPEN_READ, number);
        EXPECT_NE(msg, nullptr);
        EXPECT_GE(MsgRead(msg, &header, 0, 0, nullptr, 0, nullptr), 0);
        MsgClose(msg);
        AreaClose(h);
        return header;
    }
};

// The save goes into the area being browsed, so the browsing list gains the new number at its end
// and intoCurrent is set.
TEST_P(SaveTest, ReplyRoundTripWithKludgesAndReplyLink) {
    const std::size_t area = MakeArea("FIDO.GER", KIND_ECHO);
    const std::uint32_t original = WriteOriginal(area, "\x01MSGID: 2:240/5 11112222");
    ASSERT_NE(original, 0u);
    SaveRequest r = Reply(area);
    // The request names the original by unique id, converted from its number through the browsing
    // handle.
    r.originalUid = g_browse.WithArea([&](AreaHandle* a, long) { return NumToUid(a, original); });
    const std::size_t countBefore = g_browse.Count();
    SaveOutcome out = SaveMessage(r);
    ASSERT_TRUE(out.ok()) << out.status.message();
    EXPECT_TRUE(out.intoCurrent);
    EXPECT_EQ(out.written, 1);
    EXPECT_EQ(g_browse.Count(), countBefore + 1);
    EXPECT_EQ(g_browse.NumberAt(static_cast<long>(g_browse.Count()) - 1), out.number);
    EXPECT_TRUE(AreaAt(area)->flags & AREA_WRITTEN);
    CloseBrowsingArea();

    OpenMessagePtr m = Load(area, out.number);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->from_name, "Erika Muster");
    EXPECT_STREQ(m->to_name, "Max Muster");
    EXPECT_STREQ(m->subject, "Re: Question");
    EXPECT_EQ(m->header.reply_to, r.originalUid);
    EXPECT_EQ(std::string(m->reply_value), "2:240/5 11112222");
    // With the serial memory cleared, the serial is the save time: 1797500000 is 6b23ac60 in hex.
    EXPECT_EQ(std::string(m->msgid_value), "2:240/5.1 6b23ac60");  // the save time as serial
    // Neither the request nor the area names a set, so the default IBM PC set is written.
    EXPECT_EQ(m->charset, static_cast<int>(CHARSET_IBMPC));
    std::string text, kludges;
    for (TextLine* l = m->first_line; l != nullptr; l = l->next)
        (l->kludge ? kludges : text) += l->text;
    EXPECT_NE(kludges.find("\x01PID: Ruxo/32 1.13c3\n"), std::string::npos) << kludges;
    EXPECT_LT(kludges.find("PID:"), kludges.find("MSGID:"));
    EXPECT_LT(kludges.find("MSGID:"), kludges.find("REPLY:"));
    EXPECT_LT(kludges.find("REPLY:"), kludges.find("CHRS:"));
    // The ä is stored in the IBM PC set and the line end as a carriage return; the loaded lines
    // end in line feeds.
    EXPECT_NE(text.find("Answer \x84.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n--- Ruxo/32 1.13c3\n * Origin: Home (2:240/5.1)\n"), std::string::npos)
        << text;

    // The original's first reply slot now holds the new message's unique id, and the next slot is
    // still free.
    MessageHeader orig = Header(area, original);
    EXPECT_EQ(orig.replies[0], out.uniqueId);
    EXPECT_EQ(orig.replies[1], 0u);
}

// A reply continued from a draft while another area is open for browsing
// is linked with its original when it goes into the original's area, and
// only then.
TEST_P(SaveTest, ReplyIntoTheOriginalsAreaIsLinkedWhileAnotherIsBrowsed) {
    // The unique id is read while the original's area is browsed; writing into 'other' afterwards
    // moves browsing there.
    const std::size_t area = MakeArea("FIDO.GER", KIND_ECHO);
    const std::size_t other = MakeArea("OTHER", KIND_ECHO);
    const std::uint32_t original = WriteOriginal(area, "\x01MSGID: 2:240/5 11112222");
    const std::uint32_t uid =
        g_browse.WithArea([&](AreaHandle* a, long) { return NumToUid(a, original); });
    WriteOriginal(other, "");  // now browsing the other area
    ASSERT_EQ(g_browse.AreaIndex(), static_cast<long>(other));

    SaveRequest r = Reply(area);
    r.originalUid = uid;
    // originalArea points the save at the original's area rather than the one being browsed.
    r.originalArea = static_cast<long>(area);
    SaveOutcome out = SaveMessage(r);
    ASSERT_TRUE(out.ok()) << out.status.message();
    EXPECT_FALSE(out.intoCurrent);
    EXPECT_EQ(Header(area, out.number).reply_to, uid);
    EXPECT_EQ(Header(area, original).replies[0], out.uniqueId);

    // Into another area than the original's: no link either way.
    r.destination = other;
    out = SaveMessage(r);
    ASSERT_TRUE(out.ok()) << out.status.message();
    EXPECT_EQ(Header(other, out.number).reply_to, 0u);
    const MessageHeader orig = Header(area, original);
    // The loop starts at 1 because slot 0 already holds the first reply; with the single link of
    // *.MSG there is nothing left to check.
    for (int i = 1; i < Links(); ++i) EXPECT_EQ(orig.replies[i], 0u);
    CloseBrowsingArea();
}

// Each case writes a fresh original carrying a CHRS kludge, lets WritingTextSet take that set, and
// reads the reply back. The reply must have one CHRS naming that set, and its names, subject and
// text must convert back to the typed UTF-8.
TEST_P(SaveTest, ReplyInTheOriginalsSetReadsBackTheSameCharacters) {
    struct Case {
        TextSet set;
        const char* chrs;
        const char* from;
        const char* subject;
        const char* text;
    } cases[] = {
        {TextSet::Cp866,
         "\x01"
         "CHRS: CP866 2\n",
         "Иван Петров", "Re: Вопрос", "Съешь же ещё этих мягких французских булок"},
        {TextSet::Koi8R,
         "\x01"
         "CHRS: KOI8-R 2\n",
         "Иван Петров", "Re: Вопрос", "Съешь же ещё этих мягких французских булок"},
        {TextSet::Koi8U,
         "\x01"
         "CHRS: KOI8-U 2\n",
         "Тарас", "Re: Питання", "Чуєш їх, доцю, ґа? Кумедна ж ти"},
        {TextSet::Cp852,
         "\x01"
         "CHRS: CP852 2\n",
         "Paweł", "Re: Pytanie", "Zażółć gęślą jaźń"},
        {TextSet::Iso8859_7,
         "\x01"
         "CHRS: ISO-8859-7 2\n",
         "Νίκος", "Re: Ερώτηση", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία"},
        {TextSet::Cp1252,
         "\x01"
         "CHRS: CP1252 2\n",
         "Jürgen", "Re: Frage", "Falsches Üben von Xylophonmusik quält jeden größeren Zwerg"},
        {TextSet::Utf8,
         "\x01"
         "CHRS: UTF-8 4\n",
         "山田太郎", "Re: 質問", "いろはにほへと ちりぬるを"},
    };
    const std::size_t area = MakeArea("FIDO.SU", KIND_ECHO);
    for (const Case& c : cases) {
        SCOPED_TRACE(TextSetName(c.set));
        WriteOriginal(area, "\x01MSGID: 2:240/5 11112222" + ChrsKludgeOf(c.set));
        SaveRequest r = Reply(area);
        r.fromName = c.from;
        r.subject = c.subject;
        r.editorText = std::string(c.text) + "\n";
        // Area 0 and a CP437 default are passed, so only the original's set can explain the
        // result.
        r.textSet = WritingTextSet(r.mode, c.set, 0, TextSet::Cp437);
        SaveOutcome out = SaveMessage(r);
        ASSERT_TRUE(out.ok()) << out.status.message();
        // The browsing area is closed before loading, so the next WriteOriginal reopens it with
        // the new original last.
        CloseBrowsingArea();
        OpenMessagePtr m = Load(area, out.number);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->text_set, c.set);
        std::string text, kludges;
        for (TextLine* l = m->first_line; l != nullptr; l = l->next)
            (l->kludge ? kludges : text) += l->text;
        EXPECT_NE(kludges.find(c.chrs), std::string::npos) << kludges;
        EXPECT_EQ(kludges.find("IBMPC"), std::string::npos) << kludges;  // one CHRS only
        EXPECT_EQ(TextToUtf8(c.set, m->from_name), c.from);
        EXPECT_EQ(TextToUtf8(c.set, m->subject), c.subject);
        EXPECT_EQ(TextToUtf8(c.set, text), std::string(c.text) + "\n");
    }
}

// The area is configured for Latin-1, and every reply slot of the original is filled from 900
// upward before the reply is saved.
TEST_P(SaveTest, FullReplyLinksStayAndCharsetConverted) {
    const std::size_t area = MakeArea("LATIN", KIND_ECHO);
    UpdateAreaFlags(area, AREA_CHARSET_MASK, CHARSET_LATIN1);
    const std::uint32_t original = WriteOriginal(area, "\x01MSGID: 2:240/5 11112222");
    {
        MessageHandle* msg =
            g_browse.WithArea([&](AreaHandle* a, long) { return MsgOpen(a, OPEN_RW, original); });
        MessageHeader h{};
        ASSERT_GE(MsgRead(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
        // Squish has nine slots and *.MSG one; filling them all leaves no room for the new link.
        for (int i = 0; i < Links(); ++i) h.replies[i] = 900 + i;
        ASSERT_EQ(MsgWrite(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
        MsgClose(msg);
    }
    SaveRequest r = Reply(area);
    r.originalUid = g_browse.WithArea([&](AreaHandle* a, long) { return NumToUid(a, original); });
    r.toName = "Someone Else";  // REPLY then follows the original's (empty) REPLY
    SaveOutcome out = SaveMessage(r);
    ASSERT_TRUE(out.ok());
    CloseBrowsingArea();
    MessageHeader orig = Header(area, original);
    // A full set of links stays as it was, yet the reply is still written.
    for (int i = 0; i < Links(); ++i) EXPECT_EQ(orig.replies[i], 900u + i);
    OpenMessagePtr m = Load(area, out.number);
    EXPECT_EQ(std::string(m->reply_value), "");
    EXPECT_EQ(m->charset, static_cast<int>(CHARSET_LATIN1));
    std::string all;
    for (TextLine* l = m->first_line; l != nullptr; l = l->next) all += l->text;
    EXPECT_NE(all.find("Answer \xe4."), std::string::npos);  // stored in Latin-1
}

// A new netmail addressed to a carbon-copy list is written once for the list and once per member.
// All three go into the browsed area, so the list holds three numbers in write order.
TEST_P(SaveTest, CarbonCopiesToEveryMember) {
    const std::size_t area = MakeArea("NETMAIL", KIND_NET);
    ASSERT_EQ(OpenAreaForBrowsing(area), 1);
    SaveRequest r = Reply(area);
    r.mode = ComposeMode::NewMessage;
    r.toName = "[Team]";
    r.carbonCopyList = true;
    CcMember a{}, b{};
    std::strcpy(a.name, "Anna");
    a.address = {1, 100, 9, 0};
    std::strcpy(b.name, "Bert");
    b.address = {2, 240, 77, 0};
    r.carbonCopies = {a, b};
    r.attributes = 0x01;
    SaveOutcome out = SaveMessage(r);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.written, 3);
    ASSERT_EQ(g_browse.Count(), 3u);
    std::vector<std::uint32_t> numbers = g_browse.Numbers();
    numbers.resize(3);
    CloseBrowsingArea();

    MessageHeader main = Header(area, numbers[0]);
    EXPECT_EQ(main.attributes & 0x08u, 0x08u);  // the list message itself is sent
    std::set<std::string> msgids;
    msgids.insert(Load(area, numbers[0])->msgid_value);
    struct Expect {
        const char* name;
        NetAddress from;
    } expected[] = {{"Anna", {1, 100, 2, 0}}, {"Bert", {2, 240, 5, 1}}};
    // Each copy's origin is the aka in the member's zone: 1:100/2 for Anna in zone 1 and 2:240/5.1
    // for Bert in zone 2.
    for (int i = 0; i < 2; ++i) {
        MessageHeader h = Header(area, numbers[1 + i]);
        EXPECT_STREQ(h.to, expected[i].name);
        EXPECT_EQ(h.attributes & 0x88u, 0x80u);  // killed when sent, not sent yet
        // The copies keep the attribute boxes of the request.
        EXPECT_EQ(h.attributes & 0x01u, 0x01u);
        EXPECT_EQ(std::memcmp(&h.origin, &expected[i].from, sizeof(NetAddress)), 0)
            << h.origin.zone << ":" << h.origin.net << "/" << h.origin.node;
        OpenMessagePtr m = Load(area, numbers[1 + i]);
        // Every copy gets a MSGID serial of its own, distinct from the list message's.
        EXPECT_TRUE(msgids.insert(m->msgid_value).second) << m->msgid_value;
        EXPECT_EQ(std::string(m->reply_value), "");
    }
    // Lists do not go into the address book.
    EXPECT_EQ(FindAddressBookEntry(g_settings.addressBook, "[Team]"), -1);
}

// Makes three saves into a netmail area that is not being browsed. The area's count is recounted,
// the recipient's address-book entry counts three uses, and the echo-toss log records the area.
TEST_P(SaveTest, NetmailFillsAddressBookAndEchotossLog) {
    const std::size_t net = MakeArea("NETMAIL", KIND_NET);
    const std::size_t echo = MakeArea("OTHER", KIND_ECHO);
    ASSERT_EQ(OpenAreaForBrowsing(echo), 1);  // the netmail area is not the current one
    SaveRequest r = Reply(net);
    r.mode = ComposeMode::NewMessage;
    r.toName = "Sam Sysop";
    r.toAddress = {2, 240, 9, 0};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(SaveMessage(r).ok());
    // The unary plus promotes the count to an int, so a failure prints it as a number.
    EXPECT_EQ(+AreaAt(net)->message_count, 3);  // recounted
    int e = FindAddressBookEntry(g_settings.addressBook, "Sam Sysop");
    ASSERT_GE(e, 0);
    EXPECT_EQ(g_settings.addressBook[e].useCount, 3);
    EXPECT_TRUE(g_settings.addressBookChanged);
    const std::string log = Path("echotoss.log");
    // Flushing returns the exit bits collected since SetUp cleared them: a netmail save sets
    // kExitNetmail, and the log starts with the area tag.
    std::uint32_t bits = FlushEchotossLogTo(log);
    EXPECT_EQ(bits & kExitNetmail, kExitNetmail);
    EXPECT_EQ(test::ReadFileBytes(log).find("NETMAIL"), 0u);
}

// A change rewrites the message under its own number, so the browsing list keeps one entry. The
// leading MSGID line of the editor text is dropped, and REPLY comes from originalReply.
TEST_P(SaveTest, ChangeMessageReplacesTheStoredOne) {
    const std::size_t area = MakeArea("LOCAL", KIND_LOCAL);
    const std::uint32_t original =
        WriteOriginal(area, "\x01MSGID: 2:240/5 11112222\x01REPLY: 1:2/3 4");
    SaveRequest r = Reply(area);
    r.mode = ComposeMode::ChangeMessage;
    r.originalReply = "1:2/3 4";
    r.editorText = "\x01MSGID: 2:240/5 11112222\nChanged text\n";
    r.changeNumber = original;
    g_browse.SetPosition(-1);  // the number given counts, not the list position
    SaveOutcome out = SaveMessage(r);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.number, original);
    EXPECT_EQ(g_browse.Count(), 1u);
    CloseBrowsingArea();
    OpenMessagePtr m = Load(area, original);
    std::string text;
    for (TextLine* l = m->first_line; l != nullptr; l = l->next)
        if (!l->kludge) text += l->text;
    EXPECT_EQ(text, "Changed text\n");
    EXPECT_EQ(std::string(m->reply_value), "1:2/3 4");
}

// Every message written carries the zone it was written in, once, after the
// other control information: replies, carbon copies, a changed message whose
// text still shows its old kludges, file requests.
TEST_P(SaveTest, EveryMessageCarriesTheZoneItWasWrittenIn) {
    // Each case sets the process zone and a save time in July or January, and expects the TZUTC
    // for that offset. The cases cover summer time where a zone has it and a quarter-hour offset
    // for Kathmandu.
    struct Case {
        const char* zone;
        std::time_t now;
        const char* tzutc;
    } cases[] = {
        {test::kZoneBerlin, 1782907200, "\x01TZUTC: 0200"},  // July: summer time
        {test::kZoneBerlin, 1768478400, "\x01TZUTC: 0100"},  // January
        {test::kZoneNewYork, 1782907200, "\x01TZUTC: -0400"},
        {test::kZoneNewYork, 1768478400, "\x01TZUTC: -0500"},
        {test::kZoneKathmandu, 1768478400, "\x01TZUTC: 0545"},
        {"UTC0", 1768478400, "\x01TZUTC: 0000"},
    };
    const std::size_t net = MakeArea("NETMAIL", KIND_NET);
    const std::size_t local = MakeArea("LOCAL", KIND_LOCAL);
    g_settings.config1.attrFileRequest = 0x0200;  // fits both formats
    // Reads the message's control information into a buffer one byte longer than its length and
    // keeps it up to the first NUL.
    auto control = [&](std::size_t area, std::uint32_t number) {
        AreaHandle* h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN, AreaAt(area)->type);
        MessageHandle* msg = MsgOpen(h, OPEN_READ, number);
        std::string bytes(static_cast<std::size_t>(MsgCtrlLen(msg)) + 1, '\0');
        MsgRead(msg, nullptr, 0, 0, nullptr, static_cast<int32_t>(bytes.size()), bytes.data());
        MsgClose(msg);
        AreaClose(h);
        return std::string(bytes.c_str());
    };
    // Counts occurrences, resuming the search one byte past each match.
    auto count = [](const std::string& s, std::string_view what) {
        int n = 0;
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    for (const Case& c : cases) {
        test::TimeZoneGuard tz(c.zone);
        // A reply with a carbon copy in netmail.
        CloseBrowsingArea();
        const std::uint32_t original = WriteOriginal(local, "\x01MSGID: 2:240/5 11112222");
        SaveRequest r = Reply(local);
        r.now = c.now;
        r.carbonCopyList = true;
        CcMember member{};
        CopyField(member.name, sizeof member.name, "Copy Person");
        member.address = {2, 240, 9, 0};
        r.carbonCopies = {member};
        SaveOutcome out = SaveMessage(r);
        ASSERT_TRUE(out.ok()) << out.status.message();
        // The message and its copy.
        for (std::uint32_t n : {out.number, out.number + 1}) {
            const std::string ctrl = control(local, n);
            EXPECT_EQ(count(ctrl, "TZUTC"), 1) << c.zone << ctrl;
            // The last kludge, from the final 0x01 onward, must be the TZUTC of the zone in force.
            EXPECT_EQ(ctrl.substr(ctrl.rfind('\x01')), c.tzutc) << c.zone << ctrl;
        }
        // The changed original, its old kludges still at the top of the text.
        SaveRequest change = Reply(local);
        change.mode = ComposeMode::ChangeMessage;
        change.now = c.now;
        change.changeNumber = original;
        // The editor text carries an old TZUTC at its top. It must be dropped with the other
        // leading kludges, so that only the fresh one remains.
        change.editorText = "\x01MSGID: 2:240/5 11112222\n\x01TZUTC: 0900\nChanged\n";
        ASSERT_TRUE(SaveMessage(change).ok());
        const std::string changed = control(local, original);
        EXPECT_EQ(count(changed, "TZUTC"), 1) << changed;
        EXPECT_EQ(changed.substr(changed.rfind('\x01')), c.tzutc) << changed;
        OpenMessagePtr m = Load(local, original);
        ASSERT_NE(m, nullptr);
        // Skipping the eight bytes of 0x01 and 'TZUTC: ' leaves the offset text, and the loader's
        // parsed value must match it.
        EXPECT_EQ(m->tzutc, ParseTzutc(std::string_view(c.tzutc).substr(8))) << c.zone;
        std::string all;
        for (TextLine* l = m->first_line; l != nullptr; l = l->next) all += l->text;
        // Neither the kludges nor the text lines may hold a second TZUTC.
        EXPECT_EQ(count(all, "TZUTC"), 1) << all;
        // A file request.
        ASSERT_TRUE(WriteFileRequest(net, "FILES.ZIP", {2, 240, 1, 0}, c.now));
        AreaHandle* h = OpenArea(AreaOpenPath(net).c_str(), AREA_OPEN, AreaAt(net)->type);
        const std::uint32_t last = h->highest_message;
        AreaClose(h);
        EXPECT_EQ(control(net, last), c.tzutc) << c.zone;
    }
}

// A change continued from a draft finds its message by unique id: the
// messages before it were deleted meanwhile, so its number moved (Squish) or
// another message may now carry the old number; a message that is gone is
// not replaced by anything.
TEST_P(SaveTest, ChangeFromADraftFindsItsMessageByUniqueId) {
    const std::size_t area = MakeArea("LOCAL", KIND_LOCAL);
    AreaHandle* h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN_OR_CREATE, AreaAt(area)->type);
    ASSERT_NE(h, nullptr);
    for (const char* subject : {"First", "Second", "Third"})
        ASSERT_NE(test::WriteMessage(h, test::MakeHeader("Max", "Erika", subject), "", "Text\r"),
                  0u);
    // Both unique ids are taken before the kill, after which the first one names a message that no
    // longer exists.
    const std::uint32_t second = NumToUid(h, 2);
    const std::uint32_t first = NumToUid(h, 1);
    ASSERT_EQ(MsgKill(h, 1), 0);
    AreaClose(h);

    SaveRequest r = Reply(area);
    r.mode = ComposeMode::ChangeMessage;
    r.subject = "Second, changed";
    r.editorText = "Changed text\n";
    r.changeNumber = 2;  // its number when the draft was written
    r.originalUid = second;
    r.changeByUid = true;
    SaveOutcome out = SaveMessage(r);
    ASSERT_TRUE(out.ok()) << out.status.message();
    h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN, AreaAt(area)->type);
    ASSERT_NE(h, nullptr);
    // The changed message is found again by unique id, whatever number it now has.
    const std::uint32_t number = UidToNum(h, second, UID_EXACT);
    AreaClose(h);
    EXPECT_EQ(out.number, number);
    EXPECT_STREQ(Header(area, number).subject, "Second, changed");
    // Every other number either has no message or holds 'Third', so the change replaced nothing
    // but the second message.
    for (std::uint32_t n = 1; n <= 3; ++n) {
        if (n == number) continue;
        MessageHeader other{};
        h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN, AreaAt(area)->type);
        MessageHandle* m = MsgOpen(h, OPEN_READ, n);
        if (m != nullptr) {
            EXPECT_GE(MsgRead(m, &other, 0, 0, nullptr, 0, nullptr), 0);
            EXPECT_STREQ(other.subject, "Third") << n;
            MsgClose(m);
        }
        AreaClose(h);
    }

    // The message of the draft is gone: nothing is written.
    r.originalUid = first;
    r.subject = "Must not appear";
    out = SaveMessage(r);
    EXPECT_FALSE(out.ok());
    // The library's error code sits in the low 16 bits of the status code.
    EXPECT_EQ(out.status.code() & 0xFFFF, FENRIX_ENOENT);
    h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN, AreaAt(area)->type);
    ASSERT_NE(h, nullptr);
    // Two messages remain, so the failed change wrote nothing.
    EXPECT_EQ(h->message_count, 2u);
    AreaClose(h);
}

// A base path under /proc cannot be created, so the open fails. The status carries a positive code
// and a message, and the area is not marked written.
TEST_P(SaveTest, UnopenableAreaFails) {
    AreaRecord bad = test::MakeArea("BAD", "/proc/no/such/place/base", Format(), KIND_ECHO);
    const std::size_t area = AddArea(bad);
    SaveRequest r = Reply(area);
    SaveOutcome out = SaveMessage(r);
    EXPECT_FALSE(out.ok());
    EXPECT_GT(out.status.code(), 0);
    EXPECT_FALSE(out.status.message().empty());
    EXPECT_FALSE(AreaAt(area)->flags & AREA_WRITTEN);
}

// The message goes to 'Sysop' at 2:240/1, signed with the user name set in SetUp, with the
// requested file name as its subject. Its attributes are exactly the configured file-request bit
// plus four fixed bits.
TEST_P(SaveTest, FileRequestMessage) {
    const std::size_t net = MakeArea("NETMAIL", KIND_NET);
    g_settings.config1.attrFileRequest = 0x0200;  // fits both formats
    ASSERT_TRUE(WriteFileRequest(net, "FILES.ZIP", {2, 240, 1, 0}, 1797500000));
    MessageHeader h = Header(net, 1);
    EXPECT_STREQ(h.to, "Sysop");
    EXPECT_STREQ(h.from, "Erika Muster");
    EXPECT_STREQ(h.subject, "FILES.ZIP");
    EXPECT_EQ(h.attributes, 0x0200u | 0x01 | 0x80 | 0x100 | 0x800);
    EXPECT_EQ(h.destination.node, 1);
    EXPECT_TRUE(AreaAt(net)->flags & AREA_WRITTEN);
}

// Runs every SaveTest once per format and names the instances Squish and Msg.
INSTANTIATE_TEST_SUITE_P(BothFormats, SaveTest, ::testing::Values(TYPE_SQUISH, TYPE_MSG),
                         [](const auto& info) {
                             return std::string(info.param == TYPE_SQUISH ? "Squish" : "Msg");
                         });

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

// A Squish base that keeps at most three messages drops the oldest when the
// save adds one: the browsing list is rebuilt, the shown position moves back.
class SquishPurgeTest : public test::LibraryTest {};

// SquishSetMaxMsg is looked up in the loaded library module, and the test stops if it is absent.
// Here it limits the base to three messages.
TEST_F(SquishPurgeTest, SaveIntoAFullBaseMovesTheListOn) {
    using SetMax = void (*)(AreaHandle*, uint32_t, uint32_t, uint32_t);
    auto setMax = reinterpret_cast<SetMax>(dlsym(g_fenrix.module, "SquishSetMaxMsg"));
    ASSERT_NE(setMax, nullptr);
    ResetMsgidSerialMemory();
    AddAka("2:240/5.1");
    const std::size_t area = AddArea(test::MakeArea("FULL", Path("full"), TYPE_SQUISH, KIND_ECHO));
    AreaHandle* h = OpenArea(AreaOpenPath(area).c_str(), AREA_OPEN_OR_CREATE, TYPE_SQUISH);
    ASSERT_NE(h, nullptr);
    setMax(h, 3, 0, 0);
    for (const char* s : {"one", "two", "three"})
        ASSERT_NE(test::WriteMessage(h, test::MakeHeader("A", "B", s), "", "x\r"), 0u);
    AreaClose(h);
    ASSERT_EQ(OpenAreaForBrowsing(area), 1);
    // Position 2 is the third entry, 'three'. Its unique id is kept so the test can check that the
    // same message is still shown after the purge.
    g_browse.SetPosition(2);  // "three" shown
    const std::uint32_t shownUid =
        g_browse.WithArea([&](AreaHandle* a, long) { return NumToUid(a, 3); });

    SaveRequest r;
    r.mode = ComposeMode::NewMessage;
    r.destination = area;
    r.fromName = "Erika";
    r.toName = "All";
    r.subject = "four";
    r.fromAddress = {2, 240, 5, 1};
    r.editorText = "text\n";
    r.now = 1797500000;
    r.serialDirectory = dir_ + "/";
    SaveOutcome out = SaveMessage(r);
    ASSERT_TRUE(out.ok()) << out.status.message();
    // Adding 'four' makes the base drop 'one'. The list is rebuilt to three entries, and the
    // position moves back by one to stay on 'three'.
    EXPECT_TRUE(out.dropped);
    EXPECT_EQ(g_browse.Count(), 3u);
    EXPECT_EQ(g_browse.Position(), 1);  // still "three"
    EXPECT_EQ(
        g_browse.WithArea([](AreaHandle* a, long) { return NumToUid(a, g_browse.NumberAt(1)); }),
        shownUid);
    EXPECT_EQ(+AreaAt(area)->message_count, 3);
    // This fixture added an aka without a TearDown that removes it, so the test clears the table
    // itself.
    ClearAkaTable();
}

}  // namespace
}  // namespace ruxo
