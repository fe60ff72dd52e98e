// Tests of the *.MSG area engine: directory scan, message numbers, reading
// what other programs wrote, the bytes written, rewrites, kills, the
// high-water message and bad input.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fenrix_int.h"
#include "sdm_int.h"

namespace fs = std::filesystem;

namespace {

using fenrix::StoredMsgHeader;

DosStamp Stamp(int y, int mo, int d, int h, int mi, int s) {
    DosStamp st;
    st.date = static_cast<uint16_t>(d | (mo << 5) | ((y - 1980) << 9));
    st.time = static_cast<uint16_t>((s / 2) | (mi << 5) | (h << 11));
    return st;
}

uint16_t U16At(const std::string& b, size_t off) {
    uint16_t v;
    std::memcpy(&v, b.data() + off, 2);
    return v;
}

class SdmTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenrix-sdm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        SetZone(2);
    }
    void TearDown() override {
        SetZone(1);
        MsgSetHighWaterSignature(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void SetZone(uint16_t zone) {
        FenrixInit init{};
        init.default_zone = zone;
        MsgOpenApi(&init);
    }
    std::string P(const std::string& f) const { return dir + "/" + f; }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(P(name), std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(P(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A stored header as another program writes it, followed by body.
    static std::string Raw(const char* from, uint16_t onet, uint16_t onode, uint16_t dnet,
                           uint16_t dnode, const std::string& body,
                           const char* date = "01 Jan 96  02:34:56") {
        StoredMsgHeader s{};
        std::strncpy(s.from, from, 35);
        std::strcpy(s.to, "Sysop");
        std::strcpy(s.subject, "Subject");
        std::strncpy(s.date_text, date, 19);
        s.orig_net = onet;
        s.orig_node = onode;
        s.dest_net = dnet;
        s.dest_node = dnode;
        s.attributes = 0x0100;
        return std::string(reinterpret_cast<const char*>(&s), sizeof s) + body;
    }
    AreaHandle* Open(uint16_t type = TYPE_MSG, uint16_t mode = AREA_OPEN) {
        return MsgOpenArea(dir.c_str(), mode, type);
    }
    static std::vector<uint32_t> Numbers(AreaHandle* a) {
        std::vector<uint32_t> out;
        for (uint32_t n = a->operations->UidToNum(a, 1, UID_NEXT); n != 0;
             n = a->operations->UidToNum(a, n + 1, UID_NEXT))
            out.push_back(n);
        return out;
    }
    // Writes one message through the library; returns its number.
    static uint32_t Create(AreaHandle* a, const MessageHeader& h, const std::string& text,
                           const std::string& ctrl = "") {
        MessageHandle* m = a->operations->MsgOpen(a, OPEN_CREATE, 0);
        if (!m) return 0;
        int32_t rc = a->operations->MsgWrite(
            m, 0, &h, text.data(), static_cast<uint32_t>(text.size()),
            static_cast<uint32_t>(text.size()), static_cast<int32_t>(ctrl.size() + 1),
            ctrl.empty() ? nullptr : ctrl.c_str());
        uint32_t n = a->current_message;
        a->operations->MsgClose(m);
        return rc == 0 ? n : 0;
    }
    struct Read {
        MessageHeader h{};
        std::string text, ctrl;
        int32_t rc = -1;
    };
    static Read ReadMsg(AreaHandle* a, uint32_t n) {
        Read r;
        MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, n);
        if (!m) return r;
        uint32_t tl = a->operations->MsgTextLen(m);
        uint32_t cl = a->operations->MsgCtrlLen(m);
        std::string text(tl + 1, '\0'), ctrl(cl + 1, '\0');
        r.rc = a->operations->MsgRead(m, &r.h, 0, tl, text.data(), cl, ctrl.data());
        if (r.rc >= 0) text.resize(static_cast<size_t>(r.rc));
        r.text = text;
        r.ctrl = ctrl.c_str();
        a->operations->MsgClose(m);
        return r;
    }
    static MessageHeader Header(const char* from, NetAddress orig, NetAddress dest) {
        MessageHeader h{};
        std::strcpy(h.from, from);
        std::strcpy(h.to, "Sysop");
        std::strcpy(h.subject, "Test");
        h.origin = orig;
        h.destination = dest;
        h.written = h.arrived = Stamp(2026, 12, 17, 10, 20, 30);
        h.attributes = 0x0100;
        return h;
    }
};

TEST_F(SdmTest, ScanListsOnlyWholeNumberedMessageFiles) {
    const std::string whole = Raw("A", 1, 1, 1, 1, "x");
    WriteFile("3.msg", whole);
    WriteFile("10.MSG", whole);
    WriteFile("0.msg", whole);
    WriteFile("abc.msg", whole);
    WriteFile("12abc.msg", whole);
    WriteFile("007.msg", whole);
    WriteFile("99999999999.msg", whole);
    WriteFile("4.txt", whole);
    WriteFile("7.msg", std::string(100, 'x'));  // shorter than a header
    fs::create_directory(P("5.msg"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Numbers(a), (std::vector<uint32_t>{3, 10}));
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(a->highest_message, 10u);
    EXPECT_EQ(a->high_water, 0xFFFFFFFFu);
    EXPECT_EQ(a->header_size, 238);
    EXPECT_EQ(ReadMsg(a, 10).text, "x");  // upper-case name found
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(SdmTest, OpenAreaModesAndTypes) {
    const std::string missing = dir + "/sub";
    struct Case {
        uint16_t mode;
        bool want;
    };
    EXPECT_EQ(MsgOpenArea(missing.c_str(), AREA_OPEN, TYPE_MSG), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    for (uint16_t mode : {AREA_CREATE, AREA_OPEN_OR_CREATE}) {
        AreaHandle* a = MsgOpenArea(missing.c_str(), mode, TYPE_MSG | TYPE_ECHO);
        ASSERT_NE(a, nullptr) << mode;
        EXPECT_EQ(a->type, TYPE_MSG);
        EXPECT_EQ(a->echo, 1);
        EXPECT_EQ(a->message_count, 0u);
        EXPECT_EQ(a->operations->AreaClose(a), 0);
        EXPECT_TRUE(fs::is_directory(missing));
    }
    WriteFile("plain", "x");
    EXPECT_EQ(MsgOpenArea(P("plain").c_str(), AREA_OPEN_OR_CREATE, TYPE_MSG), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(MsgOpenArea(nullptr, AREA_OPEN, TYPE_MSG), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    // A trailing slash is accepted as well.
    AreaHandle* a = MsgOpenArea((dir + "/").c_str(), AREA_OPEN, TYPE_MSG);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(SdmTest, FirstNewMessageNumberDependsOnEcho) {
    struct Case {
        uint16_t type;
        uint32_t first, second;
    };
    const Case cases[] = {{TYPE_MSG, 1, 2}, {TYPE_MSG | TYPE_ECHO, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        fs::remove_all(dir);
        fs::create_directory(dir);
        AreaHandle* a = Open(c.type);
        ASSERT_NE(a, nullptr);
        a->locked = 1;
        EXPECT_EQ(a->operations->NextUid(a), c.first);
        MessageHeader h = Header("Me", {2, 1, 1, 0}, {2, 1, 2, 0});
        EXPECT_EQ(Create(a, h, "one"), c.first);
        EXPECT_EQ(Create(a, h, "two"), c.second);
        EXPECT_EQ(a->highest_message, c.second);
        EXPECT_EQ(a->message_count, 2u);
        EXPECT_TRUE(fs::exists(P(std::to_string(c.first) + ".msg")));
        a->locked = 0;
        EXPECT_EQ(a->operations->NextUid(a), 0u);
        EXPECT_EQ(_fenrixerr, FENRIX_ENOLOCK);
        EXPECT_EQ(a->operations->AreaClose(a), 0);
    }
}

TEST_F(SdmTest, WrittenFileIsByteExact) {
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    MessageHeader h = Header("Anna Sender", {2, 240, 5, 7}, {1, 2, 3, 0});
    h.reply_to = 4;
    h.replies[0] = 6;
    const std::string ctrl =
        "\x01MSGID: 2:240/5.7 1234abcd\x01"
        "AREA:FOO\x01PID: Ruxo";
    const std::string text = std::string("Hello\rWorld\r", 12) + '\0';
    ASSERT_EQ(Create(a, h, text, ctrl), 1u);
    const std::string b = ReadFile("1.msg");
    ASSERT_GE(b.size(), 190u);
    EXPECT_STREQ(b.data() + 0, "Anna Sender");
    EXPECT_STREQ(b.data() + 36, "Sysop");
    EXPECT_STREQ(b.data() + 72, "Test");
    EXPECT_STREQ(b.data() + 144, "17 Dec 26  10:20:30");
    EXPECT_EQ(U16At(b, 164), 7);
    EXPECT_EQ(U16At(b, 166), 3);
    EXPECT_EQ(U16At(b, 168), 5);
    EXPECT_EQ(U16At(b, 170), 0xFFF8);
    EXPECT_EQ(U16At(b, 172), 240);
    EXPECT_EQ(U16At(b, 174), 2);
    EXPECT_EQ(std::memcmp(b.data() + 176, &h.written, 4), 0);
    EXPECT_EQ(U16At(b, 184), 4);
    EXPECT_EQ(U16At(b, 186), 0x0100);
    EXPECT_EQ(U16At(b, 188), 6);
    const std::string body = b.substr(190);
    const std::string want = std::string("\x01INTL 1:2/3 2:240/5\r") +
                             "\x01"
                             "FMPT 7\r" +
                             "\x01MSGID: 2:240/5.7 1234abcd\r" + "AREA:FOO\r" + "\x01PID: Ruxo\r" +
                             text;
    EXPECT_EQ(body, want);
    EXPECT_EQ(body.back(), '\0');

    Read r = ReadMsg(a, 1);
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.ctrl, ctrl);
    EXPECT_EQ(r.h.origin.zone, 2);
    EXPECT_EQ(r.h.origin.point, 7);
    EXPECT_EQ(r.h.destination.zone, 1);
    EXPECT_EQ(r.h.destination.net, 2);
    EXPECT_EQ(r.h.destination.node, 3);
    EXPECT_STREQ(r.h.from, "Anna Sender");
    EXPECT_EQ(r.h.reply_to, 4u);
    EXPECT_EQ(r.h.replies[0], 6u);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(SdmTest, ReadsMessagesOtherProgramsWrote) {
    struct Case {
        const char* name;
        std::string body;
        uint16_t onet, onode, dnet, dnode;
        std::string text, ctrl;
        uint16_t ozone, dzone;
    };
    const std::string intl = "\x01MSGID: 1:2/3 1234abcd\r\x01INTL 2:3/4 1:2/3\r";
    std::string long_kludges;
    std::string long_ctrl;
    for (int i = 0; i < 40; ++i) {
        std::string k = "SEEN" + std::to_string(i) + ": 2:240/" + std::to_string(1000 + i);
        long_kludges += "\x01" + k + "\r";
        long_ctrl += "\x01" + k;
    }
    const std::vector<Case> cases = {
        {"INTL applies", intl + "Hello", 2, 3, 3, 4, "Hello", "\x01MSGID: 1:2/3 1234abcd", 1, 2},
        {"INTL for other nodes stays", intl + "Hello", 2, 9, 3, 4, "Hello",
         "\x01MSGID: 1:2/3 1234abcd\x01INTL 2:3/4 1:2/3", 2, 2},
        {"no NUL at the end", "\x01PID: X\rText without end", 1, 1, 1, 1, "Text without end",
         "\x01PID: X", 2, 2},
        {"only kludge lines",
         "\x01"
         "A: 1\r\x01"
         "B: 2\r",
         1, 1, 1, 1, "",
         "\x01"
         "A: 1\x01"
         "B: 2",
         2, 2},
        {"empty body", "", 1, 1, 1, 1, "", "", 2, 2},
        {"kludges longer than the first block", long_kludges + "Body", 1, 1, 1, 1, "Body",
         long_ctrl, 2, 2},
        {"kludge line cut at 512 bytes", "\x01" + std::string(600, 'K') + "\rText", 1, 1, 1, 1,
         "Text", "\x01" + std::string(600, 'K'), 2, 2},
    };
    ASSERT_GT(long_kludges.size(), 512u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("5.msg", Raw("Other", c.onet, c.onode, c.dnet, c.dnode, c.body));
        AreaHandle* a = Open();
        ASSERT_NE(a, nullptr);
        Read r = ReadMsg(a, 5);
        EXPECT_EQ(r.rc, static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.ctrl, c.ctrl);
        EXPECT_EQ(r.h.origin.zone, c.ozone);
        EXPECT_EQ(r.h.destination.zone, c.dzone);
        EXPECT_EQ(a->operations->AreaClose(a), 0);
    }
}

TEST_F(SdmTest, ReadingInPiecesAndSmallBuffers) {
    WriteFile("1.msg", Raw("X", 1, 1, 1, 1, "\x01MSGID: 1:1/1 abcdef01\r0123456789"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->operations->MsgTextLen(m), 10u);
    EXPECT_EQ(a->operations->MsgCtrlLen(m), 23u);  // string + NUL
    char buf[8] = {0};
    EXPECT_EQ(a->operations->MsgRead(m, nullptr, 0, 4, buf, 0, nullptr), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(a->operations->MsgGetPos(m), 4u);
    EXPECT_EQ(a->operations->MsgRead(m, nullptr, 8, 4, buf, 0, nullptr), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    char small[10];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(a->operations->MsgRead(m, nullptr, 0, 0, nullptr, sizeof small, small), 0);
    EXPECT_EQ(std::string(small), "\x01MSGID: 1");  // 9 characters and a NUL
    EXPECT_EQ(a->operations->MsgWrite(m, 0, nullptr, "x", 1, 1, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EACCESS);
    EXPECT_EQ(a->operations->MsgClose(m), 0);

    m = a->operations->MsgOpen(a, OPEN_WRITE, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->operations->MsgRead(m, nullptr, 0, 4, buf, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EACCESS);
    EXPECT_EQ(a->operations->MsgClose(m), 0);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(SdmTest, DatesComeFromTheTextWhenStampsAreNotPlausible) {
    WriteFile("1.msg", Raw("X", 1, 1, 1, 1, "t", "Mon  1 Jan 96 02:34"));
    WriteFile("2.msg", Raw("X", 1, 1, 1, 1, "t", "05 Mar 26  08:00:00"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadMsg(a, 1).h.written.date, Stamp(1996, 1, 1, 0, 0, 0).date);
    EXPECT_EQ(ReadMsg(a, 1).h.written.time, Stamp(1996, 1, 1, 2, 34, 0).time);
    Read r = ReadMsg(a, 2);
    EXPECT_EQ(r.h.written.date, Stamp(2026, 3, 5, 0, 0, 0).date);  // not 1926, not 1980
    EXPECT_EQ(r.h.arrived.date, r.h.written.date);
    EXPECT_STREQ(r.h.text_date, "05 Mar 26  08:00:00");
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(SdmTest, PreviousNextAndNumberMapping) {
    for (int n : {2, 5, 9}) WriteFile(std::to_string(n) + ".msg", Raw("X", 1, 1, 1, 1, "t"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;

    struct Nav {
        uint32_t from;
        uint32_t which;
        uint32_t want;
    };
    const Nav navs[] = {{5, NUM_NEXT, 9}, {5, NUM_PREV, 2}, {9, NUM_NEXT, 0}, {2, NUM_PREV, 0},
                        {0, NUM_NEXT, 2}, {7, NUM_PREV, 5}, {5, NUM_CUR, 5}};
    for (const auto& n : navs) {
        SCOPED_TRACE(std::to_string(n.from) + " " + std::to_string(n.which));
        a->current_message = n.from;
        MessageHandle* m = op->MsgOpen(a, OPEN_READ, n.which);
        if (n.want == 0) {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(a->current_message, n.want);
            op->MsgClose(m);
        }
    }
    EXPECT_EQ(op->MsgOpen(a, OPEN_READ, 3), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);

    struct Map {
        uint32_t uid;
        uint16_t mode;
        uint32_t want;
    };
    const Map maps[] = {{5, UID_EXACT, 5}, {4, UID_EXACT, 0}, {4, UID_NEXT, 5},  {4, UID_PREV, 2},
                        {1, UID_PREV, 0},  {10, UID_NEXT, 0}, {10, UID_PREV, 9}, {9, UID_NEXT, 9}};
    for (const auto& m : maps)
        EXPECT_EQ(op->UidToNum(a, m.uid, m.mode), m.want) << m.uid << " mode " << m.mode;
    EXPECT_EQ(op->NumToUid(a, 5), 5u);
    EXPECT_EQ(op->NumToUid(a, 4), 0u);
    EXPECT_EQ(op->AreaClose(a), 0);
}

TEST_F(SdmTest, KillRemovesFileAndAdjustsHighest) {
    for (int n : {2, 5, 9}) WriteFile(std::to_string(n) + ".msg", Raw("X", 1, 1, 1, 1, "t"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    EXPECT_EQ(op->MsgKill(a, 9), 0);
    EXPECT_FALSE(fs::exists(P("9.msg")));
    EXPECT_EQ(a->highest_message, 5u);
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(op->MsgKill(a, 9), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(op->MsgKill(a, 2), 0);
    EXPECT_EQ(op->MsgKill(a, 5), 0);
    EXPECT_EQ(a->highest_message, 0u);
    EXPECT_EQ(a->message_count, 0u);
    EXPECT_EQ(op->AreaClose(a), 0);
}

TEST_F(SdmTest, HeaderUpdateKeepsTheBody) {
    const std::string body = "\x01INTL 1:2/3 2:9/9\r\x01MSGID: x\rText\r";
    const std::string raw = Raw("X", 9, 9, 2, 3, body + '\0');
    WriteFile("4.msg", raw);
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    MessageHandle* m = a->operations->MsgOpen(a, OPEN_RW, 4);
    ASSERT_NE(m, nullptr);
    MessageHeader h;
    ASSERT_EQ(a->operations->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(h.destination.zone, 1);
    h.attributes |= FENRIX_ATTR_RECEIVED;
    ASSERT_EQ(a->operations->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(a->operations->MsgClose(m), 0);
    const std::string now = ReadFile("4.msg");
    EXPECT_EQ(now.substr(190), raw.substr(190));
    EXPECT_EQ(U16At(now, 186), 0x0104);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(SdmTest, RewritesLeaveNoStaleBytesAndNoTempFiles) {
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    MessageHeader h = Header("X", {2, 1, 1, 0}, {2, 1, 2, 0});
    ASSERT_EQ(Create(a, h, std::string(1000, 'L')), 1u);

    // In place through OPEN_RW with a shorter body.
    MessageHandle* m = op->MsgOpen(a, OPEN_RW, 1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(op->MsgWrite(m, 0, &h, "short", 5, 5, 0, nullptr), 0);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_EQ(ReadFile("1.msg").size(), 195u);
    EXPECT_EQ(ReadMsg(a, 1).text, "short");

    // OPEN_CREATE over the existing number replaces it on close.
    m = op->MsgOpen(a, OPEN_CREATE, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ReadFile("1.msg").size(), 195u);  // old one intact while writing
    ASSERT_EQ(op->MsgWrite(m, 0, &h, "new text", 8, 8, 0, nullptr), 0);
    ASSERT_EQ(op->MsgWrite(m, 1, nullptr, " more", 5, 5, 0, nullptr), 0);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_EQ(ReadMsg(a, 1).text, "new text more");

    // ... and closing it without writing keeps the old message.
    m = op->MsgOpen(a, OPEN_CREATE, 1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_EQ(ReadMsg(a, 1).text, "new text more");

    // A new message closed without a header leaves no empty file behind.
    m = op->MsgOpen(a, OPEN_CREATE, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->current_message, 2u);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_FALSE(fs::exists(P("2.msg")));
    EXPECT_EQ(a->message_count, 1u);
    EXPECT_EQ(a->highest_message, 1u);

    // Header first, text appended later.
    m = op->MsgOpen(a, OPEN_CREATE, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(op->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(op->MsgWrite(m, 1, nullptr, "part", 4, 4, 0, nullptr), 0);
    EXPECT_EQ(op->MsgWrite(m, 1, nullptr, "x", 1, 1, 3, "\x01Z"), -1);  // kludges after text
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_EQ(ReadMsg(a, 2).text, "part");

    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().extension() == ".msg") << e.path();
    EXPECT_EQ(op->AreaClose(a), 0);
}

TEST_F(SdmTest, FailedRewriteLeavesTheOldMessageWhole) {
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    MessageHeader h = Header("X", {2, 1, 1, 0}, {2, 1, 2, 0});
    ASSERT_EQ(Create(a, h, "original text"), 1u);
    const std::string before = ReadFile("1.msg");

    struct Case {
        const char* name;
        uint16_t mode;
        uint32_t num;
    };
    const Case cases[] = {{"in place", OPEN_RW, 1},
                          {"through create", OPEN_CREATE, 1},
                          {"new message", OPEN_CREATE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageHandle* m = op->MsgOpen(a, c.mode, c.num);
        ASSERT_NE(m, nullptr);
        const std::string big(4000, 'B');
        // Writes past 1000 bytes fail as on a full disk.
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = old;
        low.rlim_cur = 1000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
        int32_t rc = op->MsgWrite(m, 0, &h, big.data(), 4000, 4000, 0, nullptr);
        int16_t err = _fenrixerr;
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, FENRIX_ENODISK);
        EXPECT_EQ(op->MsgClose(m), 0);  // the failure was the write's
        EXPECT_EQ(ReadFile("1.msg"), before);
        EXPECT_FALSE(fs::exists(P("2.msg")));  // no half-written new message
        EXPECT_EQ(a->message_count, 1u);
        EXPECT_EQ(a->highest_message, 1u);
    }
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().extension() == ".msg") << e.path();
    EXPECT_EQ(ReadMsg(a, 1).text, "original text");
    EXPECT_EQ(op->AreaClose(a), 0);
}

TEST_F(SdmTest, NewMessageNeverOverwritesAFileAnotherProgramCreated) {
    WriteFile("1.msg", Raw("X", 1, 1, 1, 1, "one"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    const std::string theirs = Raw("Tosser", 1, 1, 1, 1, "theirs");
    WriteFile("2.msg", theirs);  // after the scan
    MessageHeader h = Header("Me", {2, 1, 1, 0}, {2, 1, 2, 0});
    EXPECT_EQ(Create(a, h, "mine"), 3u);
    EXPECT_EQ(ReadFile("2.msg"), theirs);
    EXPECT_EQ(Numbers(a), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(SdmTest, HighWaterMarkLivesInMessageOne) {
    AreaHandle* a = Open(TYPE_MSG | TYPE_ECHO);
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    EXPECT_EQ(op->GetHwm(a), 0u);
    EXPECT_EQ(op->SetHwm(a, 7), 0);
    EXPECT_EQ(op->GetHwm(a), 7u);
    EXPECT_FALSE(fs::exists(P("1.msg")));  // written on close
    EXPECT_EQ(op->AreaClose(a), 0);

    const std::string b = ReadFile("1.msg");
    ASSERT_GT(b.size(), 190u);
    EXPECT_STREQ(b.data(), FENRIX_DEFAULT_HWM_SIGNATURE);
    EXPECT_STREQ(b.data() + 36, FENRIX_DEFAULT_HWM_SIGNATURE);
    EXPECT_STREQ(b.data() + 72, "High wadda' mark");
    EXPECT_EQ(U16At(b, 184), 7);
    EXPECT_EQ(U16At(b, 186), 0x010D);
    EXPECT_EQ(b.substr(190, 8), "NOECHO\r\r");
    EXPECT_EQ(b.back(), '\0');

    a = Open(TYPE_MSG | TYPE_ECHO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->operations->GetHwm(a), 7u);
    EXPECT_EQ(a->operations->AreaClose(a), 0);

    // Another sender in message 1: no mark, and it is never overwritten.
    const std::string real = Raw("Real Person", 1, 1, 1, 1, "keep me");
    WriteFile("1.msg", real);
    a = Open(TYPE_MSG | TYPE_ECHO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->operations->GetHwm(a), 0u);
    EXPECT_EQ(a->operations->SetHwm(a, 3), 0);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
    EXPECT_EQ(ReadFile("1.msg"), real);
}

TEST_F(SdmTest, HighWaterSignatureIsASetting) {
    EXPECT_EQ(MsgSetHighWaterSignature(""), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    EXPECT_EQ(MsgSetHighWaterSignature(std::string(36, 'x').c_str()), -1);
    ASSERT_EQ(MsgSetHighWaterSignature("Our Tosser"), 0);
    WriteFile("1.msg", Raw("Our Tosser", 0, 0, 0, 0, "NOECHO\r"));
    std::string b = ReadFile("1.msg");
    uint16_t mark = 12;
    std::memcpy(b.data() + 184, &mark, 2);
    WriteFile("1.msg", b);
    for (int n : {2, 12}) WriteFile(std::to_string(n) + ".msg", Raw("X", 1, 1, 1, 1, "t"));
    AreaHandle* a = Open(TYPE_MSG | TYPE_ECHO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->operations->GetHwm(a), 12u);
    // Killing the message at the mark moves the mark down one.
    EXPECT_EQ(a->operations->MsgKill(a, 12), 0);
    EXPECT_EQ(a->operations->GetHwm(a), 11u);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
    EXPECT_EQ(U16At(ReadFile("1.msg"), 184), 11);
    EXPECT_STREQ(ReadFile("1.msg").data(), "Our Tosser");
}

TEST_F(SdmTest, CloseWithOpenMessagesFailsAndKeepsTheArea) {
    WriteFile("1.msg", Raw("X", 1, 1, 1, 1, "t"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->operations->AreaClose(a), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EMSGOPEN);
    EXPECT_EQ(InvalidMh(a), 0);
    EXPECT_EQ(a->operations->MsgClose(m), 0);
    EXPECT_EQ(InvalidMsgh(m), 1);
    const AreaOps* op = a->operations;
    EXPECT_EQ(op->AreaClose(a), 0);
    EXPECT_EQ(InvalidMh(a), 1);
}

TEST_F(SdmTest, BadInputGivesErrorsNotCrashes) {
    WriteFile("1.msg", Raw("X", 1, 1, 1, 1, "t"));
    WriteFile("2.msg", Raw("X", 1, 1, 1, 1, "t"));
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;

    // Cut below a header after the scan.
    ASSERT_EQ(truncate(P("1.msg").c_str(), 100), 0);
    MessageHandle* m = op->MsgOpen(a, OPEN_READ, 1);
    ASSERT_NE(m, nullptr);
    MessageHeader h;
    EXPECT_EQ(op->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADFILE);
    EXPECT_EQ(op->MsgTextLen(m), 0u);
    EXPECT_EQ(op->MsgClose(m), 0);

    // The highest number a file can take: no new number wraps past it.
    MessageHeader hh = Header("X", {2, 1, 1, 0}, {2, 1, 2, 0});
    m = op->MsgOpen(a, OPEN_CREATE, 0xFFFFFFFCu);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(op->MsgWrite(m, 0, &hh, "t", 1, 1, 0, nullptr), 0);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_TRUE(fs::exists(P("4294967292.msg")));
    EXPECT_EQ(a->highest_message, 0xFFFFFFFCu);
    EXPECT_EQ(op->MsgOpen(a, OPEN_CREATE, 0), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENODISK);
    EXPECT_EQ(op->MsgKill(a, 0xFFFFFFFCu), 0);
    EXPECT_EQ(op->MsgOpen(a, OPEN_READ, 0), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(op->MsgOpen(a, 7, 1), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);

    // The directory vanishes.
    fs::remove_all(dir);
    EXPECT_EQ(op->MsgOpen(a, OPEN_READ, 2), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(op->MsgOpen(a, OPEN_CREATE, 0), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENODISK);
    EXPECT_EQ(op->MsgKill(a, 2), -1);
    auto msg_open = op->MsgOpen;  // the table goes with the area
    EXPECT_EQ(op->AreaClose(a), 0);
    EXPECT_EQ(MsgOpenArea(dir.c_str(), AREA_OPEN, TYPE_MSG), nullptr);

    // Stale handles.
    EXPECT_EQ(msg_open(a, OPEN_READ, 1), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);
}

TEST_F(SdmTest, ArbitraryBodiesReadConsistently) {
    // Bodies built from pieces that stress the kludge collector: kludge
    // starts, line ends of every kind, AREA: prefixes cut short, NULs,
    // address kludges with garbage, and plain bytes.
    const std::vector<std::string> pieces = {"\x01",
                                             "\r",
                                             "\n",
                                             "\x8D",
                                             std::string(1, '\0'),
                                             "AREA:",
                                             "ARE",
                                             "A",
                                             "\x01INTL ",
                                             "\x01"
                                             "FMPT ",
                                             "\x01TOPT ",
                                             "1:2/3 ",
                                             "65536:1/1",
                                             "x",
                                             "Text ",
                                             "\x01MSGID: 1:2/3 abc",
                                             std::string(300, 'k'),
                                             "\xFF\xFE"};
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string body;
        int parts = static_cast<int>(next() % 40);
        for (int k = 0; k < parts; ++k) body += pieces[next() % pieces.size()];
        StoredMsgHeader st{};
        for (size_t k = 0; k < sizeof st; ++k)
            reinterpret_cast<unsigned char*>(&st)[k] = static_cast<unsigned char>(next());
        WriteFile("3.msg", std::string(reinterpret_cast<const char*>(&st), sizeof st) + body);
        AreaHandle* a = Open();
        ASSERT_NE(a, nullptr);
        MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, 3);
        ASSERT_NE(m, nullptr);
        uint32_t tl = a->operations->MsgTextLen(m);
        uint32_t cl = a->operations->MsgCtrlLen(m);
        ASSERT_GE(cl, 1u);
        ASSERT_LE(tl, body.size());
        std::vector<char> text(tl + 1), ctrl(cl);
        MessageHeader h;
        EXPECT_EQ(a->operations->MsgRead(m, &h, 0, tl + 1, text.data(), cl, ctrl.data()),
                  static_cast<int32_t>(tl));
        // The text is the tail of the body; the control string is well formed.
        EXPECT_EQ(std::string(text.data(), tl), body.substr(body.size() - tl));
        const std::string c(ctrl.data());
        EXPECT_EQ(c.size() + 1, cl);
        EXPECT_EQ(c.find_first_of("\r\n"), std::string::npos);
        if (!c.empty()) {
            EXPECT_EQ(c.front(), '\x01');
            EXPECT_NE(c.back(), '\x01');
        }
        EXPECT_LT(std::strlen(h.from), 36u);
        EXPECT_LT(std::strlen(h.text_date), 20u);
        EXPECT_EQ(a->operations->MsgClose(m), 0);
        EXPECT_EQ(a->operations->AreaClose(a), 0);
    }
}

int g_alloc_budget = -1;  // allocations left before failing; -1 = unlimited
void* BudgetAlloc(size_t n) {
    if (g_alloc_budget == 0) return nullptr;
    if (g_alloc_budget > 0) --g_alloc_budget;
    return std::malloc(n ? n : 1);
}
void* BudgetResize(void* p, size_t n) {
    if (g_alloc_budget == 0) return nullptr;
    if (g_alloc_budget > 0) --g_alloc_budget;
    return std::realloc(p, n ? n : 1);
}

TEST_F(SdmTest, AllocationFailureAnywhereGivesErrorThree) {
    WriteFile("1.msg", Raw("X", 1, 1, 1, 1, "\x01MSGID: 1:1/1 1\rText"));
    FenrixInit init{};
    init.version = 1;
    init.default_zone = 2;
    init.allocate = BudgetAlloc;
    init.resize = BudgetResize;
    MsgOpenApi(&init);
    MessageHeader h = Header("Me", {2, 1, 1, 0}, {1, 2, 3, 4});
    const std::string ctrl = "\x01MSGID: 2:1/1 2";
    bool completed = false;
    for (int budget = 0; budget < 60 && !completed; ++budget) {
        SCOPED_TRACE(budget);
        g_alloc_budget = budget;
        AreaHandle* a = Open();
        if (!a) {
            EXPECT_EQ(_fenrixerr, FENRIX_ENOMEM);
            continue;
        }
        const AreaOps* op = a->operations;
        bool ok = true;
        MessageHandle* m = op->MsgOpen(a, OPEN_CREATE, 0);
        if (!m) {
            EXPECT_EQ(_fenrixerr, FENRIX_ENOMEM);
            ok = false;
        } else {
            if (op->MsgWrite(m, 0, &h, "hi", 3, 3, static_cast<int32_t>(ctrl.size() + 1),
                             ctrl.c_str()) != 0) {
                EXPECT_EQ(_fenrixerr, FENRIX_ENOMEM);
                ok = false;
            }
            EXPECT_EQ(op->MsgClose(m), 0);
        }
        if (ok) {
            m = op->MsgOpen(a, OPEN_READ, 1);
            if (!m) {
                EXPECT_EQ(_fenrixerr, FENRIX_ENOMEM);
                ok = false;
            } else {
                MessageHeader got;
                char text[16] = {0}, c[32] = {0};
                if (op->MsgRead(m, &got, 0, sizeof text, text, sizeof c, c) < 0) {
                    EXPECT_EQ(_fenrixerr, FENRIX_ENOMEM);
                    ok = false;
                } else {
                    EXPECT_STREQ(text, "Text");
                    EXPECT_STREQ(c, "\x01MSGID: 1:1/1 1");
                }
                EXPECT_EQ(op->MsgClose(m), 0);
            }
        }
        completed = ok;
        g_alloc_budget = -1;
        EXPECT_EQ(op->AreaClose(a), 0);
        // Whatever failed, the area reads back sound.
        AreaHandle* b = Open();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(ReadMsg(b, 1).text, "Text");
        for (uint32_t n : Numbers(b)) {
            if (n == 1) continue;
            Read r = ReadMsg(b, n);
            EXPECT_EQ(r.text, std::string("hi", 3));
            EXPECT_EQ(r.ctrl, ctrl);
            EXPECT_EQ(b->operations->MsgKill(b, n), 0);
        }
        EXPECT_EQ(b->operations->AreaClose(b), 0);
    }
    EXPECT_TRUE(completed);
}

TEST_F(SdmTest, ScansADirectoryOfAHundredThousandFiles) {
    const std::string raw = Raw("X", 1, 1, 1, 1, "t");
    const int kFiles = 100000;
    for (int n = 1; n <= kFiles; ++n) {
        std::string path = P(std::to_string(n) + ".msg");
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
        close(fd);
    }
    AreaHandle* a = Open();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->message_count, static_cast<uint32_t>(kFiles));
    EXPECT_EQ(a->highest_message, static_cast<uint32_t>(kFiles));
    EXPECT_EQ(a->operations->UidToNum(a, 54321, UID_EXACT), 54321u);
    EXPECT_EQ(ReadMsg(a, kFiles).text, "t");
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

}  // namespace
