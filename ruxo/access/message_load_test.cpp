// Loading messages through the real library, from *.MSG areas and Squish
// bases.
#include "access/message_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "access/charset.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"

namespace ruxo {
namespace {

using test::LibraryTest;
using test::MakeHeader;
using test::WriteFileBytes;
using test::WriteMessage;

// Flattens a line's text and its four flags so that whole line lists compare with the defaulted
// ==.
struct LineView {
    std::string text;
    int kludge, seen_by, path, quote;
    bool operator==(const LineView&) const = default;
};

// Walks the singly linked list from first_line through next, in display order.
std::vector<LineView> Lines(const OpenMessage& m) {
    std::vector<LineView> out;
    for (const TextLine* l = m.first_line; l != nullptr; l = l->next)
        out.push_back({l->text, l->kludge, l->seen_by, l->path, l->quote});
    return out;
}

std::string Addr(const NetAddress& a) { return FormatNetAddress(a); }

// A *.MSG file: the 190-byte stored header (names, subject, nets and
// nodes, attribute word) followed by the raw body.
std::string StoredMsg(const char* from, const char* to, const std::string& body,
                      uint16_t attributes = 0) {
    // The names are copied without a terminator; the zero-filled buffer supplies it, so each name
    // must stay under 36 bytes.
    std::string bytes(190, '\0');
    std::memcpy(bytes.data(), from, std::strlen(from));
    std::memcpy(bytes.data() + 36, to, std::strlen(to));
    std::memcpy(bytes.data() + 72, "Subject", 7);
    std::memcpy(bytes.data() + 144, "17 Dec 26  11:20:10", 19);
    // Writes little-endian, low byte first: 240 is stored as 0xF0 then 0x00.
    auto put16 = [&](std::size_t off, uint16_t v) {
        bytes[off] = static_cast<char>(v & 0xFF);
        bytes[off + 1] = static_cast<char>(v >> 8);
    };
    put16(166, 1);    // destination node
    put16(168, 5);    // origin node
    put16(172, 240);  // origin net
    put16(174, 240);  // destination net
    put16(186, attributes);
    return bytes + body;
}

class Loading : public LibraryTest {
protected:
    // Echo is the default kind, so the origin line's address is interpreted. The read marker is
    // 0x400.
    LoadRules Rules(std::uint32_t area_flags = KIND_ECHO) {
        LoadRules rules;
        rules.own_names = names_;
        rules.own_name_count = 2;
        rules.read_marker = 0x400;
        rules.area_flags = area_flags;
        return rules;
    }
    AreaHandle* OpenMsgArea(const std::string& name) {
        AreaHandle* a = OpenArea(Path(name).c_str(), AREA_OPEN_OR_CREATE, TYPE_MSG);
        EXPECT_NE(a, nullptr);
        return a;
    }
    // "Joe User" is also matched as "joe USER" in the received test.
    char names_[2][36] = {"Joe User", "Sysop"};
};

// The kludges are separated only by 0x01, with no line ends; ControlToLines turns each into its
// own line. "\x01" is closed before "CHRS" because C is a hex digit and would otherwise be
// swallowed into the escape.
const char kControl[] =
    "\x01MSGID: 2:240/5.1 12345678\x01REPLY: 2:240/1 abcdef01\x01"
    "CHRS: LATIN-1 2\x01PID: Test 1";
// Lines end in CR and include a quote, high bytes, tear and origin lines, a SEEN-BY and a PATH
// kludge in the body. None of the bytes are converted by the loader.
const char kText[] =
    "Hello Joe,\r\rMK> quoted line\r\rGr\xFC\xDF"
    "e\r--- Test\r * Origin: Somewhere (2:240/5.1)\r"
    "SEEN-BY: 240/1 5\r\x01PATH: 240/5\r";

// The same header, control and text are written to a *.MSG area, a Squish base and a JAM base. All
// three must load to identical fields and lines.
TEST_F(Loading, TheSameMessageLoadsTheSameFromEveryFormat) {
    AreaHandle* msg_area = OpenMsgArea("net");
    AreaHandle* sq_area = OpenArea(Path("sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    AreaHandle* jam_area = OpenArea(Path("jam").c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(sq_area, nullptr);
    ASSERT_NE(jam_area, nullptr);
    const MessageHeader h = MakeHeader("Alice", "Bob", "Greetings", {2, 240, 5, 1}, {2, 240, 1, 0});
    const uint32_t n_msg = WriteMessage(msg_area, h, kControl, kText);
    const uint32_t n_sq = WriteMessage(sq_area, h, kControl, kText);
    const uint32_t n_jam = WriteMessage(jam_area, h, kControl, kText);
    ASSERT_NE(n_msg, 0u);
    ASSERT_NE(n_sq, 0u);
    ASSERT_NE(n_jam, 0u);

    OpenMessagePtr a = LoadMessage(msg_area, n_msg, false, Rules());
    OpenMessagePtr b = LoadMessage(sq_area, n_sq, false, Rules());
    OpenMessagePtr c = LoadMessage(jam_area, n_jam, false, Rules());
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    ASSERT_TRUE(c);
    for (const OpenMessage* m : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(Addr(m->from_address), "2:240/5.1");
        EXPECT_EQ(Addr(m->to_address), "2:240/1");
        EXPECT_STREQ(m->from_name, "Alice");
        EXPECT_STREQ(m->to_name, "Bob");
        EXPECT_STREQ(m->subject, "Greetings");
        // The kludge values hold only what follows "MSGID: " and "REPLY: ".
        EXPECT_STREQ(m->msgid_value, "2:240/5.1 12345678");
        EXPECT_STREQ(m->reply_value, "2:240/1 abcdef01");
        // LATIN-1 comes from the CHRS kludge in the control information.
        EXPECT_EQ(m->charset, static_cast<int>(CHARSET_LATIN1));
        EXPECT_EQ(m->written.date, h.written.date);
        EXPECT_EQ(m->written.time, h.written.time);
        EXPECT_NE(m->unique_id, 0u);
    }
    // Control lines come first, then the text, with every CR turned into "\n". "MK>" is flagged as
    // a quote, SEEN-BY as seen_by, and the body's PATH kludge as path rather than kludge. The
    // origin line carries no flag.
    const std::vector<LineView> expected = {
        {"\x01MSGID: 2:240/5.1 12345678\n", 1, 0, 0, 0},
        {"\x01REPLY: 2:240/1 abcdef01\n", 1, 0, 0, 0},
        {"\x01"
         "CHRS: LATIN-1 2\n",
         1, 0, 0, 0},
        {"\x01PID: Test 1\n", 1, 0, 0, 0},
        {"Hello Joe,\n", 0, 0, 0, 0},
        {"\n", 0, 0, 0, 0},
        {"MK> quoted line\n", 0, 0, 0, 1},
        {"\n", 0, 0, 0, 0},
        {"Gr\xFC\xDF"
         "e\n",
         0, 0, 0, 0},
        {"--- Test\n", 0, 0, 0, 0},
        {" * Origin: Somewhere (2:240/5.1)\n", 0, 0, 0, 0},
        {"SEEN-BY: 240/1 5\n", 0, 1, 0, 0},
        {"\x01PATH: 240/5\n", 0, 0, 1, 0},
    };
    EXPECT_EQ(Lines(*a), expected);
    EXPECT_EQ(Lines(*b), expected);
    EXPECT_EQ(Lines(*c), expected);
    // The formats are compared with each other, not with a fixed attribute value.
    EXPECT_EQ(a->attributes, b->attributes);
    EXPECT_EQ(a->attributes, c->attributes);
    ASSERT_EQ(AreaClose(msg_area), 0);
    ASSERT_EQ(AreaClose(sq_area), 0);
    ASSERT_EQ(AreaClose(jam_area), 0);
}

// 0x8D is a soft line break (a blank) in the sets that have no letter there,
// and c cedilla in a MAC message: the letter survives into the program's
// own set. The set comes from the control information or from a kludge line
// of a *.MSG body.
TEST_F(Loading, ByteEightDIsALetterOnlyWhereTheSetHasOne) {
    // Each case stores "Gar\x8Don" under a different set-naming kludge. The body is converted to
    // code page 437 and compared. Only the MAC cases keep the byte, which converts to 0x87; every
    // other set, and no set at all, turns it into a blank.
    AreaHandle* sq = OpenArea(Path("sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    struct Case {
        const char* control;
        std::uint32_t charset;
        const char* shown;  // the body line in code page 437
    } cases[] = {
        {"\x01"
         "CHRS: MAC 2",
         CHARSET_MAC, "Gar\x87on\n"},
        {"\x01"
         "CHARSET: MAC",
         CHARSET_MAC, "Gar\x87on\n"},
        {"\x01"
         "CHRS: IBMPC 2",
         CHARSET_IBMPC, "Gar on\n"},
        {"\x01"
         "CHRS: LATIN-1 2",
         CHARSET_LATIN1, "Gar on\n"},
        {"\x01PID: none", 0, "Gar on\n"},
    };
    for (const Case& c : cases) {
        // Skips the leading 0x01 so the trace shows readable text.
        SCOPED_TRACE(c.control + 1);
        const MessageHeader h =
            MakeHeader("Alice", "Bob", "Cedilla", {2, 240, 5, 1}, {2, 240, 1, 0});
        const uint32_t n = WriteMessage(sq, h, c.control, "Gar\x8Don\r");
        ASSERT_NE(n, 0u);
        OpenMessagePtr m = LoadMessage(sq, n, false, Rules());
        ASSERT_TRUE(m);
        EXPECT_EQ(static_cast<std::uint32_t>(m->charset), c.charset);
        // The text has one line, so the last line is the body after the single control line.
        TextLine* body = m->last_line;
        ASSERT_NE(body, nullptr);
        // With no set named (charset 0), nothing is converted and the blank is compared as it is.
        if (m->charset != 0)
            ConvertCharset(static_cast<std::uint32_t>(m->charset), CHARSET_IBMPC, body->text);
        EXPECT_EQ(body->text, c.shown);
    }
    ASSERT_EQ(AreaClose(sq), 0);
    // A kludge line in the body names the set as well.
    EXPECT_EQ(CharsetOfKludgeLines("Hi\r\x01"
                                   "CHRS: MAC 2\rGar\x8Don"),
              CHARSET_MAC);
    // A 0x01 that is not at a line start is not a kludge, so the result is 0.
    EXPECT_EQ(CharsetOfKludgeLines("Not \x01"
                                   "CHRS: MAC 2 at a line start"),
              0u);
    // Both LF and CR end a line, and the last kludge wins, giving IBMPC.
    EXPECT_EQ(CharsetOfKludgeLines("\x01"
                                   "CHRS: MAC 2\n\x01"
                                   "CHRS: IBMPC 2\n"),
              CHARSET_IBMPC);
}

TEST_F(Loading, OwnNameInAnotherCaseIsMarkedReceivedOnce) {
    AreaHandle* area = OpenArea(Path("sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(WriteMessage(area, MakeHeader("Alice", "joe USER", "Hi"), "", "text"), 1u);
    ASSERT_EQ(WriteMessage(area, MakeHeader("Alice", "Joe Other", "Hi"), "", "text"), 2u);

    // Starts true to prove LoadMessage clears it.
    bool changed = true;
    OpenMessagePtr m = LoadMessage(area, 1, false, Rules(), &changed);
    ASSERT_TRUE(m);
    // The received bit is stored (the reload below sees it), yet the load does not report it as
    // changed.
    EXPECT_FALSE(changed);  // received marking is not "changed"
    EXPECT_EQ(m->attributes & 0x0004u, 0x0004u);
    EXPECT_EQ(ui_.note_alarms, 1);
    m = LoadMessage(area, 1, false, Rules());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->attributes & 0x0004u, 0x0004u);  // stored
    // The bit is already set, so the second load raises no alarm.
    EXPECT_EQ(ui_.note_alarms, 1);                // no second alarm

    // "Joe Other" matches neither own name.
    m = LoadMessage(area, 2, false, Rules());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->attributes & 0x0004u, 0u);
    EXPECT_EQ(ui_.note_alarms, 1);
    EXPECT_EQ(ui_.unable_to_update, 0);
    ASSERT_EQ(AreaClose(area), 0);
}

TEST_F(Loading, MarkReadSetsTheMarkerOnceAndReportsIt) {
    // The check runs on *.MSG and JAM.
    for (std::uint16_t type : {std::uint16_t(TYPE_MSG), std::uint16_t(TYPE_JAM)}) {
        SCOPED_TRACE(type);
        AreaHandle* area =
            OpenArea(Path(type == TYPE_MSG ? "net" : "jam").c_str(), AREA_OPEN_OR_CREATE, type);
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(WriteMessage(area, MakeHeader("Alice", "Bob", "Hi"), "", "text"), 1u);
        bool changed = false;
        ASSERT_TRUE(LoadMessage(area, 1, false, Rules(), &changed));
        EXPECT_FALSE(changed);
        OpenMessagePtr m = LoadMessage(area, 1, true, Rules(), &changed);
        ASSERT_TRUE(m);
        EXPECT_TRUE(changed);
        EXPECT_EQ(m->attributes & 0x400u, 0x400u);
        // The marker is already set, so the third load reports no change. The stored header, not
        // just the record, carries the bit.
        m = LoadMessage(area, 1, true, Rules(), &changed);
        ASSERT_TRUE(m);
        EXPECT_FALSE(changed);
        EXPECT_EQ(m->header.attributes & 0x400u, 0x400u);

        LoadRules no_marker = Rules();
        no_marker.read_marker = 0;
        ASSERT_EQ(WriteMessage(area, MakeHeader("Alice", "Bob", "Hi"), "", "text"), 2u);
        // With a read marker of 0 there is no bit to set, so mark_read changes nothing.
        ASSERT_TRUE(LoadMessage(area, 2, true, no_marker, &changed));
        EXPECT_FALSE(changed);
        ASSERT_EQ(AreaClose(area), 0);
    }
}

TEST_F(Loading, ReplyLinksSkipDeletedReplies) {
    AreaHandle* area = OpenArea(Path("sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(area, nullptr);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(WriteMessage(area, MakeHeader("A", "B", "S"), "", "t"), 0u);
    // Message 1 lists the replies with unique ids 2 and 4; 2 is deleted.
    MessageHeader h = MakeHeader("A", "B", "Root");
    h.replies[0] = 2;
    h.replies[1] = 4;
    // A write with no text or control rewrites only the header, here adding the reply links to
    // message 1.
    MessageHandle* msg = MsgOpen(area, OPEN_RW, 1);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(MsgWrite(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MsgClose(msg), 0);
    MessageHeader r = MakeHeader("B", "A", "Re: Root");
    r.reply_to = 1;
    msg = MsgOpen(area, OPEN_RW, 4);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(MsgWrite(msg, 0, &r, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MsgClose(msg), 0);
    // After the kill, the root's first listed reply (uid 2) is gone. first_reply is taken from uid
    // 4, converted to its new number 3.
    ASSERT_EQ(MsgKill(area, 2), 0);  // unique id 4 is now message 3

    OpenMessagePtr root = LoadMessage(area, 1, false, Rules());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->first_reply, 3u);
    EXPECT_EQ(root->parent, 0u);
    OpenMessagePtr reply = LoadMessage(area, 3, false, Rules());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->parent, 1u);
    EXPECT_EQ(reply->first_reply, 0u);
    EXPECT_EQ(reply->unique_id, 4u);
    ASSERT_EQ(AreaClose(area), 0);
}

TEST_F(Loading, LoadHeaderLeavesTheMessageOpenForTheCaller) {
    AreaHandle* area = OpenMsgArea("net");
    ASSERT_EQ(WriteMessage(area, MakeHeader("Alice", "Bob", "Hi"), "\x01PID: X", "body"), 1u);
    MessageHandle* msg = nullptr;
    // A null `changed` is accepted.
    OpenMessagePtr m = LoadHeader(area, 1, false, Rules(), nullptr, &msg);
    ASSERT_TRUE(m);
    ASSERT_NE(msg, nullptr);
    // Only the header is read, so there are no lines yet and no charset from kludges.
    EXPECT_EQ(m->first_line, nullptr);  // no text yet
    EXPECT_EQ(m->charset, 0);
    EXPECT_GT(MsgTextLen(msg), 0u);
    EXPECT_EQ(MsgClose(msg), 0);
    // On failure *handle is set to null, so the caller has nothing to close.
    EXPECT_EQ(LoadHeader(area, 7, false, Rules(), nullptr, &msg), nullptr);
    EXPECT_EQ(msg, nullptr);
    ASSERT_EQ(AreaClose(area), 0);
}

// Writes raw *.MSG files straight into the directory, skipping the library's writer, plus a file
// of 22 bytes that is too short for the 190-byte header.
TEST_F(Loading, BadBodiesGiveAViewOrNothingButNeverACrash) {
    std::filesystem::create_directories(Path("bad"));
    struct Case {
        const char* file;
        std::string body;
        std::vector<std::string> lines;
    } cases[] = {
        {"1.msg", "", {}},                                          // no text at all
        {"2.msg", std::string("before\0after\r", 13), {"before"}},  // stops at the NUL
        {"3.msg",
         "high \x80\xFF bytes\rlone CR at the end\r",
         {"high \x80\xFF bytes\n", "lone CR at the end\n"}},
        {"4.msg", "no line end", {"no line end"}},
        {"5.msg", "\x01MSGID: 2:2/2 " + std::string(600, 'm') + "\rText\r", {}},
        {"6.msg", "soft\x8Dwrap\r", {"soft wrap\n"}},
    };
    for (const Case& c : cases) WriteFileBytes(Path("bad/") + c.file, StoredMsg("A", "B", c.body));
    WriteFileBytes(Path("bad/9.msg"), "too short for a header");
    AreaHandle* area = OpenMsgArea("bad");
    ASSERT_NE(area, nullptr);
    for (const Case& c : cases) {
        // atoi stops at the '.', so "5.msg" gives message 5.
        uint32_t number = static_cast<uint32_t>(std::atoi(c.file));
        OpenMessagePtr m = LoadMessage(area, number, false, Rules());
        ASSERT_TRUE(m) << c.file;
        if (number == 5) {
            EXPECT_EQ(std::strlen(m->msgid_value), 255u);
            EXPECT_EQ(Addr(m->from_address), "2:2/2");
            continue;
        }
        std::vector<std::string> texts;
        for (const TextLine* l = m->first_line; l != nullptr; l = l->next) texts.push_back(l->text);
        EXPECT_EQ(texts, c.lines) << c.file;
    }
    // Too short for a header, a number with no file, and a null area all give null.
    EXPECT_EQ(LoadMessage(area, 9, false, Rules()), nullptr);    // not a message
    EXPECT_EQ(LoadMessage(area, 100, false, Rules()), nullptr);  // no such message
    EXPECT_EQ(LoadMessage(nullptr, 1, false, Rules()), nullptr);
    ASSERT_EQ(AreaClose(area), 0);
}

TEST_F(Loading, HugeTextsLoadWhole) {
    // Lines are 80 bytes with the CR. The loop stops at 5 * 1048576 = 5242880 bytes, exactly 65536
    // lines, which is well under kMaxLoadedText, so nothing is cut.
    std::string line(79, 'x');
    line += "\r";
    std::string text;
    while (text.size() < 5 * 1024 * 1024) text += line;
    AreaHandle* sq = OpenArea(Path("sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    ASSERT_EQ(WriteMessage(sq, MakeHeader("A", "B", "Big"), "\x01PID: X", text), 1u);
    OpenMessagePtr m = LoadMessage(sq, 1, false, Rules());
    ASSERT_TRUE(m);
    // 65536 text lines plus the one PID kludge line from the control information gives 65537.
    EXPECT_EQ(LineCount(*m), text.size() / line.size() + 1);
    EXPECT_EQ(m->last_line->text, std::string(79, 'x') + "\n");
    ASSERT_EQ(AreaClose(sq), 0);
}

TEST_F(Loading, RulesForAreaComeFromTheSettings) {
    // User names, name count and read marker come from the process-wide settings. The area's kind
    // comes from the area table entry, and the decode mode is passed through.
    std::strcpy(g_settings.userNames[0].name, "Me");
    g_settings.userNameCount = 1;
    g_settings.readMarkerMask = 0x400;
    std::size_t a = AddArea(test::MakeArea("N", Path("n"), TYPE_MSG, KIND_NET));
    LoadRules r = RulesForArea(a, kDecodeRot13);
    EXPECT_EQ(r.own_name_count, 1);
    EXPECT_STREQ(r.own_names[0], "Me");
    EXPECT_EQ(r.read_marker, 0x400u);
    EXPECT_EQ(r.area_flags & KIND_NET, KIND_NET);
    EXPECT_EQ(r.decode_mode, kDecodeRot13);
}

}  // namespace
}  // namespace ruxo
