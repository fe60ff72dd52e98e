// JAM bases: the bytes a created base holds, subfields and kludges both
// ways, killed numbers, bases written by other programs, damaged files and
// the lock other programs see.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fenrix32.h"
#include "jam_int.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Assembles a little-endian 32-bit value from the highest byte down, so each shift moves the
// earlier bytes up; for bytes 01 02 03 04 the result is 0x04030201. b.at throws std::out_of_range
// when fewer than four bytes remain, so a short file fails the test instead of reading past the
// string.
uint32_t U32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b.at(at + k));
    return v;
}
// Little-endian 16-bit read, low byte first; bytes 34 12 give 0x1234. It uses b.at, so it has the
// same bounds check as U32.
uint16_t U16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                 (static_cast<unsigned char>(b.at(at + 1)) << 8));
}
// Pads the string with zero bytes first when it is too short, so records can be built field by
// field in any order. Putting offset 4 into an empty string makes it 8 bytes long, with bytes 0 to
// 3 left at zero.
void Put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, '\0');
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
// Same growth rule as Put32, storing the low byte first.
void Put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, '\0');
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Reads the whole file as raw bytes. If the file is missing, the stream fails and both iterators
// are at the end at once, so the result is an empty string rather than an error.
Bytes Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// Truncates any existing content, so writing "" leaves an empty file that still exists; the
// hand-built bases rely on this for their .jlr and .jdt files.
void Spit(const std::string& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// Opens `path` and sets an ordinary record lock of `type` on its first byte,
// as another program locks a JAM base (F_SETLKW waits for it). Returns the
// descriptor holding the lock, or -1.
int LockFirstByte(const std::string& path, short type, int cmd = F_SETLK) {
    // A read lock needs a descriptor open for reading and a write lock one open for writing, so
    // the open mode follows the lock type; otherwise fcntl refuses the lock with EBADF.
    int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Only byte 0 is covered, so this lock clashes only with another lock that overlaps that
    // single byte.
    fl.l_len = 1;
    // On any failure the descriptor is closed before returning -1, so a failed attempt in a forked
    // child holds nothing.
    if (fd >= 0 && fcntl(fd, cmd, &fl) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Subfields of the stored header at `at`: (id, data) in stored order.
std::vector<std::pair<uint16_t, std::string>> Subfields(const Bytes& jhr, size_t at) {
    std::vector<std::pair<uint16_t, std::string>> out;
    // Subfields start right after the 76-byte fixed header, and the 32-bit field at header offset
    // 8 gives their total size, which bounds the walk. Each subfield is a 16-bit id, 16 reserved
    // bits, a 32-bit data length, then the data. One subfield with 9 data bytes therefore takes 17
    // bytes.
    size_t p = at + 76, end = p + U32(jhr, at + 8);
    // The walk stops once fewer than 8 bytes remain before the end, so a partial trailing subfield
    // header is ignored. substr clamps a data length that runs past the string; U32 still throws
    // if a length field itself lies outside it.
    while (p + 8 <= end) {
        uint32_t n = U32(jhr, p + 4);
        out.emplace_back(U16(jhr, p), jhr.substr(p + 8, n));
        p += 8 + n;
    }
    return out;
}

// Packs a DOS date and time. The date holds the day in bits 0-4, the month from bit 5 and years
// since 1980 from bit 9. The time holds seconds halved, minutes from bit 5 and hours from bit 11.
// For 17 Dec 2026 10:20:30 this gives date 17 + 12*32 + 46*512 = 23953 and time 15 + 20*32 +
// 10*2048 = 21135. Odd seconds lose one.
DosStamp Stamp(int y, int mo, int d, int h, int mi, int s) {
    DosStamp st;
    st.date = static_cast<uint16_t>(d | (mo << 5) | ((y - 1980) << 9));
    st.time = static_cast<uint16_t>((s / 2) | (mi << 5) | (h << 11));
    return st;
}

// A message header as another program would store it, with its subfields.
Bytes StoredMessage(uint32_t number, uint32_t attribute, uint32_t txt_offset, uint32_t txt_len,
                    const std::vector<std::pair<uint16_t, std::string>>& subs,
                    uint32_t reply_to = 0, uint32_t reply_1st = 0, uint32_t reply_next = 0) {
    // The subfields are laid out first because their total length has to go into the fixed header
    // at offset 8.
    Bytes sf;
    for (const auto& [id, data] : subs) {
        size_t at = sf.size();
        Put16(sf, at, id);
        // The reserved 16 bits that follow each subfield id stay zero.
        Put16(sf, at + 2, 0);
        Put32(sf, at + 4, static_cast<uint32_t>(data.size()));
        // The data is appended after its 8-byte subfield header, so the next subfield starts at
        // the new end of sf.
        sf += data;
    }
    // The fixed message header is 76 zero bytes, and only the fields these tests need are filled
    // in.
    Bytes h(76, '\0');
    // Copying 4 bytes takes the literal's terminating NUL as well, giving the 4-byte signature
    // "JAM\0" that the created-base test checks.
    std::memcpy(h.data(), "JAM", 4);
    Put16(h, 4, 1);
    // The subfield length makes Subfields and the reader find where this header ends and the next
    // begins.
    Put32(h, 8, static_cast<uint32_t>(sf.size()));
    // Offsets 16 and 20 hold the CRC fields. The all-ones value is what the created-base test
    // expects at offset 20 for a message with no REPLY.
    Put32(h, 16, 0xFFFFFFFFu);
    Put32(h, 20, 0xFFFFFFFFu);
    // Offsets 24, 28 and 32 hold ReplyTo, Reply1st and ReplyNext, the reply links checked
    // elsewhere in this test file.
    Put32(h, 24, reply_to);
    Put32(h, 28, reply_1st);
    Put32(h, 32, reply_next);
    Put32(h, 36, 1797502830u);  // 17 Dec 2026 10:20:30
    Put32(h, 44, 1797580800u);  // 18 Dec 2026 08:00:00
    // Offset 48 holds the message number. A reader rejects a header whose number does not match
    // its index slot (see the damaged-file cases).
    Put32(h, 48, number);
    // Offset 52 holds the stored attribute word. In these tests, bit 0x80000000 marks a deleted
    // header.
    Put32(h, 52, attribute);
    // Offsets 60 and 64 give the text's position and length in .jdt.
    Put32(h, 60, txt_offset);
    Put32(h, 64, txt_len);
    // Offset 68 gets all ones, matching what the created-base test expects the library to write
    // there.
    Put32(h, 68, 0xFFFFFFFFu);
    return h + sf;
}

// Each test gets its own empty directory. `base` is the base path without extension, and the
// library adds .jhr, .jdt, .jdx and .jlr to it.
class JamTest : public ::testing::Test {
protected:
    std::string dir, base;
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp rewrites the XXXXXX suffix in place, which is
        // why it gets the writable tmpl.data() and tmpl is copied into dir afterwards.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenrix-jam-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        base = dir + "/echo";
        FenrixInit init{};
        // A default zone of 2 lets tests tell a zone the library supplies from the zone 1 set
        // again in TearDown; addresses written without a zone are expected to read back as zone 2.
        init.default_zone = 2;
        MsgOpenApi(&init);
    }
    void TearDown() override {
        FenrixInit init{};
        // The library setting is put back to zone 1 so the next test starts from a known default,
        // whatever this one changed.
        init.default_zone = 1;
        MsgOpenApi(&init);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing inside TearDown.
        fs::remove_all(dir, ec);
    }
    // Builds the path of one of the base's files from its extension, e.g. F(".jhr").
    std::string F(const char* ext) const { return base + ext; }

    // strcpy does no length check, so the literals passed in must fit the header's name and
    // subject arrays. The fixed addresses, stamps and 0x0101 attributes give every test the same
    // known values to compare against.
    static MessageHeader Header(const char* from, const char* to, const char* subject) {
        MessageHeader h{};
        std::strcpy(h.from, from);
        std::strcpy(h.to, to);
        std::strcpy(h.subject, subject);
        h.origin = {2, 240, 5, 7};
        h.destination = {1, 100, 200, 0};
        h.written = Stamp(2026, 12, 17, 10, 20, 30);
        h.arrived = Stamp(2026, 12, 18, 8, 0, 0);
        h.attributes = 0x0101;  // private, local
        return h;
    }
    // Passing 0 as the number with OPEN_CREATE leaves numbering to the library. The new number is
    // read from current_message afterwards, and 0 means failure, which the tests compare against
    // positive numbers.
    static uint32_t Write(AreaHandle* a, uint32_t n, const MessageHeader& h,
                          const std::string& ctrl, const std::string& text) {
        MessageHandle* m = a->operations->MsgOpen(a, OPEN_CREATE, n);
        if (!m) return 0;
        // A NUL is appended and counted in both the chunk length and the total. The created-base
        // test shows .jdt and the stored length without it, so the library drops the terminator.
        std::string t = text + '\0';
        // The control length passed is ctrl.size() + 1, which includes the terminator of
        // ctrl.c_str().
        int32_t rc = a->operations->MsgWrite(m, 0, &h, t.data(), static_cast<uint32_t>(t.size()),
                                             static_cast<uint32_t>(t.size()),
                                             static_cast<int32_t>(ctrl.size() + 1), ctrl.c_str());
        // The number is taken from the area while the message is still open.
        uint32_t num = a->current_message;
        // The message is closed even when the write failed. A message handle left open would make
        // AreaClose fail, as the handle-reuse test shows.
        if (a->operations->MsgClose(m) != 0 || rc != 0) return 0;
        return num;
    }
    // A new base holding an original (1) and `replies` replies to it (2, 3,
    // ...), each written with its ReplyTo; null when a write failed.
    AreaHandle* Thread(uint32_t replies) const {
        // AREA_CREATE starts from an empty base, so the original becomes number 1 and the replies
        // 2, 3 and so on.
        AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
        if (!a) return nullptr;
        bool ok = Write(a, 0, Header("A", "B", "Orig"), "", "o") == 1;
        MessageHeader r = Header("B", "A", "Re");
        r.reply_to = 1;
        // Each reply is checked against its expected number. Once ok is false, && skips the
        // remaining writes.
        for (uint32_t n = 2; n <= replies + 1; ++n) ok = ok && Write(a, 0, r, "", "r") == n;
        // On failure the area is closed here, so the caller gets null with nothing left open.
        if (!ok) a->operations->AreaClose(a);
        return ok ? a : nullptr;
    }
    // Result of Read: `ok` is set only when the text came back at its full announced length.
    struct Got {
        bool ok = false;
        MessageHeader h{};
        std::string text, ctrl;
    };
    // Asks for the text and control lengths first and sizes the buffers from them. The control
    // buffer gets one spare byte so its string always ends in NUL.
    static Got Read(AreaHandle* a, uint32_t n) {
        Got g;
        MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, n);
        if (!m) return g;
        uint32_t tl = a->operations->MsgTextLen(m), cl = a->operations->MsgCtrlLen(m);
        std::string text(tl, '\0'), ctrl(cl + 1, '\0');
        // Header, text and control information come back in one call. The return value is the
        // number of text bytes, which is compared with tl.
        int32_t got = a->operations->MsgRead(m, &g.h, 0, tl, text.data(), cl + 1, ctrl.data());
        a->operations->MsgClose(m);
        g.ok = got == static_cast<int32_t>(tl);
        g.text = text;
        // c_str() cuts the control string at its first NUL, so unused buffer bytes never reach
        // comparisons. g.text keeps all tl bytes.
        g.ctrl = ctrl.c_str();
        return g;
    }
};

// Pins the CRC to fixed check values and shows that upper and lower case give the same result. The
// "Recipient Name" value is the one the index record must hold in the created-base test.
TEST(JamCrcTest, IsTheFormatsCrcOverLowerCasedBytes) {
    EXPECT_EQ(fenrix::JamCrc("123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(fenrix::JamCrc("Recipient Name", 14), 0x29D26411u);
    EXPECT_EQ(fenrix::JamCrc("RECIPIENT NAME", 14), fenrix::JamCrc("recipient name", 14));
}

TEST_F(JamTest, CreatedBaseHasTheFormatsBytes) {
    // TYPE_ECHO is requested, but a->type reports only TYPE_JAM; the echo request shows up instead
    // as a type bit in the stored attribute word checked below.
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM | TYPE_ECHO);
    ASSERT_NE(a, nullptr) << _fenrixerr;
    EXPECT_EQ(a->type, TYPE_JAM);
    EXPECT_EQ(a->message_count, 0u);
    EXPECT_EQ(a->operations->NextUid(a), 1u);
    MessageHeader h = Header("Sender Name", "Recipient Name", "The subject");
    h.reply_to = 0;
    // Three kludges go to three different places: MSGID to subfield 4, PID to subfield 7, and TID,
    // which has no id of its own, to subfield 2000 without its leading \x01.
    const std::string ctrl = "\x01MSGID: 2:240/5 1234abcd\x01PID: Ruxo 1\x01TID: x";
    ASSERT_EQ(Write(a, 0, h, ctrl, "Hello\rWorld\r"), 1u);
    ASSERT_EQ(a->operations->AreaClose(a), 0);

    const Bytes jhr = Slurp(F(".jhr")), jdt = Slurp(F(".jdt")), jdx = Slurp(F(".jdx"));
    // Creating a base also creates an empty last-read file; no user has a record yet.
    ASSERT_TRUE(fs::exists(F(".jlr")));
    EXPECT_EQ(fs::file_size(F(".jlr")), 0u);
    // Base header: 1024 bytes.
    ASSERT_GE(jhr.size(), 1024u + 76u);
    EXPECT_EQ(jhr.substr(0, 4), Bytes("JAM\0", 4));
    EXPECT_NE(U32(jhr, 4), 0u);   // date created
    EXPECT_GE(U32(jhr, 8), 1u);   // modification counter raised
    EXPECT_EQ(U32(jhr, 12), 1u);  // active messages
    EXPECT_EQ(U32(jhr, 16), 0xFFFFFFFFu);
    EXPECT_EQ(U32(jhr, 20), 1u);  // base message number
    // Everything after the first 24 bytes of the base header is zero.
    EXPECT_EQ(jhr.substr(24, 1000), Bytes(1000, '\0'));
    // The message header right behind it.
    EXPECT_EQ(jhr.substr(1024, 4), Bytes("JAM\0", 4));
    EXPECT_EQ(U16(jhr, 1024 + 4), 1u);  // revision
    // There is only one message, so its subfields run to the end of the file.
    EXPECT_EQ(U32(jhr, 1024 + 8), jhr.size() - 1024 - 76);
    EXPECT_EQ(U32(jhr, 1024 + 16), 0x22581757u);  // CRC of the MSGID
    EXPECT_EQ(U32(jhr, 1024 + 20), 0xFFFFFFFFu);  // no REPLY
    EXPECT_EQ(U32(jhr, 1024 + 40), 0u);           // not received yet
    EXPECT_EQ(U32(jhr, 1024 + 36), 1797502830u);  // written
    EXPECT_EQ(U32(jhr, 1024 + 44), 1797580800u);  // processed = arrived
    EXPECT_EQ(U32(jhr, 1024 + 48), 1u);           // number
    EXPECT_EQ(U32(jhr, 1024 + 52), 0x01000005u);  // echo type, private, local
    EXPECT_EQ(U32(jhr, 1024 + 56), 0u);
    EXPECT_EQ(U32(jhr, 1024 + 60), 0u);   // text offset
    // 12 bytes of text: the NUL that Write appends is not stored.
    EXPECT_EQ(U32(jhr, 1024 + 64), 12u);  // text length, no NUL
    EXPECT_EQ(U32(jhr, 1024 + 68), 0xFFFFFFFFu);
    // Stored order: origin and destination addresses (ids 0, 1), sender and recipient (2, 3),
    // subject (6), then the kludges in the order they were written. The origin keeps its point .7,
    // and the destination, with point 0, is written without one.
    const std::vector<std::pair<uint16_t, std::string>> want = {
        {0, "2:240/5.7"},   {1, "1:100/200"},        {2, "Sender Name"}, {3, "Recipient Name"},
        {6, "The subject"}, {4, "2:240/5 1234abcd"}, {7, "Ruxo 1"},      {2000, "TID: x"},
    };
    EXPECT_EQ(Subfields(jhr, 1024), want);
    EXPECT_EQ(jdt, "Hello\rWorld\r");
    // One index record of 8 bytes per message: the CRC of the lower-cased recipient, then the
    // header's offset in .jhr.
    ASSERT_EQ(jdx.size(), 8u);
    EXPECT_EQ(U32(jdx, 0), 0x29D26411u);  // CRC of "recipient name"
    EXPECT_EQ(U32(jdx, 4), 1024u);
    // MsgValidate reports a base that is present as nonzero and a path with no files as zero.
    EXPECT_TRUE(MsgValidate(TYPE_JAM, base.c_str()) != 0);
    EXPECT_FALSE(MsgValidate(TYPE_JAM, (dir + "/none").c_str()) != 0);
}

TEST_F(JamTest, KludgesTravelThroughTheirSubfields) {
    // `back` is what Read returns as control information; `ids` lists the subfield ids stored for
    // the kludges, after leaving out the name, address and subject subfields.
    struct Case {
        const char* name;
        std::string ctrl;           // written
        std::string back;           // read back
        std::vector<uint16_t> ids;  // stored after the names and addresses
    };
    // Known kludges get their own ids (MSGID 4, REPLY 5, PID 7, FLAGS 2003, TZUTC 2004, SEEN-BY
    // 2001, PATH 2002, Via 8). Unknown ones each get 2000 and keep their position. The AREA line
    // is not stored at all, since it names the base itself.
    const Case cases[] = {
        {"ids of their own",
         "\x01MSGID: 2:240/5 1\x01REPLY: 1:1/1 2\x01PID: P 1\x01TZUTC: 0100\x01"
         "FLAGS DIR",
         "\x01MSGID: 2:240/5 1\x01REPLY: 1:1/1 2\x01PID: P 1\x01TZUTC: 0100\x01"
         "FLAGS DIR",
         {4, 5, 7, 2004, 2003}},
        {"seen-by, path and via",
         "\x01SEEN-BY: 240/5 6\x01PATH: 240/5\x01Via 2:240/1 @20261217",
         "\x01SEEN-BY: 240/5 6\x01PATH: 240/5\x01Via 2:240/1 @20261217",
         {2001, 2002, 8}},
        {"other kludges stay FTS kludges in order",
         "\x01"
         "CHRS: CP866 2\x01MSGID: a 1\x01INTL 1:100/200 2:240/5",
         "\x01"
         "CHRS: CP866 2\x01MSGID: a 1\x01INTL 1:100/200 2:240/5",
         {2000, 4, 2000}},
        {"the area line is the base itself",
         "\x01"
         "AREA:FIDO.TEST\x01MSGID: a 2",
         "\x01MSGID: a 2",
         {4}},
        {"none", "", "", {}},
    };
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    std::vector<uint32_t> nums;
    // Each message gets its case name as subject, so the read-back below can be matched to its
    // case.
    for (const Case& c : cases) nums.push_back(Write(a, 0, Header("A", "B", c.name), c.ctrl, "t"));
    ASSERT_EQ(a->operations->AreaClose(a), 0);

    // Reopening makes the reads go through a fresh open rather than the handle that wrote the
    // messages.
    a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    const Bytes jhr = Slurp(F(".jhr")), jdx = Slurp(F(".jdx"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        Got g = Read(a, nums[i]);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.ctrl, cases[i].back);
        EXPECT_STREQ(g.h.subject, cases[i].name);
        std::vector<uint16_t> ids;
        // The messages were written in case order into a new base starting at 1, so case i's index
        // record is at 8*i and its header offset at 8*i + 4.
        for (const auto& [id, data] : Subfields(jhr, U32(jdx, 8 * i + 4)))
            if (id != 0 && id != 1 && id != 2 && id != 3 && id != 6) ids.push_back(id);
        EXPECT_EQ(ids, cases[i].ids);
    }
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(JamTest, HeaderFieldsReadBackWhole) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    MessageHeader h = Header("Sender", "Recipient", "Subject");
    // Twelve attribute bits are set together to show each one survives the round trip through the
    // stored format.
    h.attributes = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0100 |
                   0x0200 | 0x0800 | 0x1000;
    h.reply_to = 0;
    ASSERT_EQ(Write(a, 0, h, "", "x"), 1u);
    Got g = Read(a, 1);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.h.attributes, h.attributes);
    EXPECT_EQ(g.h.written.date, h.written.date);
    EXPECT_EQ(g.h.written.time, h.written.time);
    EXPECT_EQ(g.h.arrived.date, h.arrived.date);
    EXPECT_EQ(g.h.arrived.time, h.arrived.time);
    // The text date is derived from the written stamp, with a two-digit year and two spaces before
    // the time.
    EXPECT_STREQ(g.h.text_date, "17 Dec 26  10:20:30");
    EXPECT_EQ(g.h.origin.point, 7u);
    EXPECT_EQ(g.h.destination.zone, 1u);
    EXPECT_EQ(g.text, "x");

    // A header without addresses gets the default zone.
    MessageHeader bare{};
    std::strcpy(bare.from, "A");
    ASSERT_EQ(Write(a, 0, bare, "", "y"), 2u);
    g = Read(a, 2);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.h.origin.zone, 2u);
    EXPECT_EQ(g.h.destination.zone, 2u);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
    // The first message carries the read mark: its receipt time is set.
    const Bytes jhr = Slurp(F(".jhr")), jdx = Slurp(F(".jdx"));
    EXPECT_NE(U32(jhr, U32(jdx, 4) + 40), 0u);
    EXPECT_EQ(U32(jhr, U32(jdx, 12) + 40), 0u);
}

TEST_F(JamTest, KilledNumbersStayEmptyAndNewMessagesGoOnAbove) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(Write(a, 0, Header("A", "B", "S"), "", "t" + std::to_string(i)),
                  static_cast<uint32_t>(i));
    // A second kill of the same number fails with FENRIX_ENOENT, so a kill is not repeated
    // silently.
    ASSERT_EQ(op->MsgKill(a, 2), 0);
    EXPECT_EQ(op->MsgKill(a, 2), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    // The count falls to 2 but the highest number stays 3, because 3 is still live.
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(a->highest_message, 3u);
    // NumToUid gives 0 for a killed number, and NextUid keeps climbing past it, so numbers are
    // never reused.
    EXPECT_EQ(op->NumToUid(a, 2), 0u);
    EXPECT_EQ(op->NumToUid(a, 3), 3u);
    EXPECT_EQ(op->NextUid(a), 4u);
    EXPECT_EQ(Write(a, 0, Header("A", "B", "S"), "", "t4"), 4u);
    // After 4 is killed, the highest number falls back to 3, the highest live message, while the
    // next write would still take 5.
    ASSERT_EQ(op->MsgKill(a, 4), 0);
    EXPECT_EQ(a->highest_message, 3u);
    ASSERT_EQ(op->AreaClose(a), 0);

    const Bytes jhr = Slurp(F(".jhr")), jdx = Slurp(F(".jdx"));
    // Four index slots of 8 bytes remain: killing a message keeps its slot, so later slots keep
    // their positions.
    ASSERT_EQ(jdx.size(), 32u);
    // Slot 2 (bytes 8-15) of killed message 2 is all ones in both its CRC and its offset.
    EXPECT_EQ(U32(jdx, 8), 0xFFFFFFFFu);
    EXPECT_EQ(U32(jdx, 12), 0xFFFFFFFFu);
    EXPECT_EQ(U32(jhr, 12), 2u);  // active messages
    // The killed headers stay, marked deleted.
    int deleted = 0;
    // Walks the headers in file order, each 76 bytes plus its subfield length, and counts the
    // deleted bit. It finds the headers of 2 and 4.
    for (size_t at = 1024; at + 76 <= jhr.size(); at += 76 + U32(jhr, at + 8))
        if (U32(jhr, at + 52) & 0x80000000u) ++deleted;
    EXPECT_EQ(deleted, 2);

    a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->message_count, 2u);
    // NUM_NEXT from 1 skips the killed 2 and lands on 3, moving current_message along.
    a->current_message = 1;
    MessageHandle* m = a->operations->MsgOpen(a, OPEN_READ, NUM_NEXT);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->current_message, 3u);
    a->operations->MsgClose(m);
    EXPECT_EQ(Read(a, 3).text, "t3");
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(JamTest, BaseOfAnotherProgramReadsAndKeepsWhatWeDoNotShow) {
    // Base number 5; message 6 deleted; 5 has a reply chain 6 -> 7 where 6
    // is gone, and 7 carries an attached file subfield.
    Bytes jhr(1024, '\0');
    // The 1024-byte base header gets its signature, an active count of 2 and base number 5, so
    // index slot 0 belongs to message 5.
    std::memcpy(jhr.data(), "JAM", 4);
    Put32(jhr, 16, 0xFFFFFFFFu);
    Put32(jhr, 20, 5);
    Put32(jhr, 12, 2);
    const std::string t5 = "First\r", t7 = "Third\r";
    // Message 5: text at offset 0 (6 bytes), an unknown kludge stored as 2000, and Reply1st 7 even
    // though 6 lies between them.
    Bytes m5 = StoredMessage(5, 0x01000000u, 0, 6,
                             {{2, "Alice"},
                              {3, "Bob"},
                              {6, "Hi"},
                              {0, "2:5020/1"},
                              {4, "2:5020/1 1"},
                              {2000, "CHRS: LATIN-1 2"}},
                             0, 7, 0);
    // Message 6 has the deleted bit 0x80000000 set, has no text and stays in the index.
    Bytes m6 = StoredMessage(6, 0x81000000u, 6, 0, {{2, "Gone"}});
    // Message 7 answers 5 and carries a subfield 9 holding a file name. That subfield has no place
    // in MessageHeader or the control string, so it must survive a header rewrite untouched.
    Bytes m7 = StoredMessage(
        7, 0x01000008u, 6, 6,
        {{2, "Bob"}, {3, "Alice"}, {6, "Re: Hi"}, {9, "c:\\file.zip"}, {5, "2:5020/1 1"}}, 5, 0, 0);
    Bytes jdx;
    // Each index record holds the lower-cased recipient's CRC and the header offset. Deleted 6
    // gets CRC 0 but still points at its header.
    Put32(jdx, 0, fenrix::JamCrc("bob", 3));
    Put32(jdx, 4, 1024);
    Put32(jdx, 8, 0);
    Put32(jdx, 12, static_cast<uint32_t>(1024 + m5.size()));
    Put32(jdx, 16, fenrix::JamCrc("alice", 5));
    Put32(jdx, 20, static_cast<uint32_t>(1024 + m5.size() + m6.size()));
    const size_t off7 = 1024 + m5.size() + m6.size();
    Spit(F(".jhr"), jhr + m5 + m6 + m7);
    Spit(F(".jdt"), t5 + t7);
    Spit(F(".jdx"), jdx);
    Spit(F(".jlr"), "");

    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(a, nullptr) << _fenrixerr;
    const AreaOps* op = a->operations;
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(a->highest_message, 7u);
    // UidToNum on the deleted 6: UID_NEXT gives 7, UID_PREV gives 5, UID_EXACT gives 0. Below the
    // base number 5, UID_PREV finds nothing and UID_NEXT gives 5.
    EXPECT_EQ(op->UidToNum(a, 6, UID_NEXT), 7u);
    EXPECT_EQ(op->UidToNum(a, 6, UID_PREV), 5u);
    EXPECT_EQ(op->UidToNum(a, 6, UID_EXACT), 0u);
    EXPECT_EQ(op->UidToNum(a, 1, UID_PREV), 0u);
    EXPECT_EQ(op->UidToNum(a, 1, UID_NEXT), 5u);
    Got g = Read(a, 5);
    ASSERT_TRUE(g.ok);
    EXPECT_STREQ(g.h.from, "Alice");
    EXPECT_STREQ(g.h.to, "Bob");
    EXPECT_EQ(g.h.origin.zone, 2u);
    EXPECT_EQ(g.h.origin.net, 5020u);
    // replies[0] is filled from message 5's stored Reply1st.
    EXPECT_EQ(g.h.replies[0], 7u);
    EXPECT_EQ(g.text, t5);
    // Only the kludges end up in the control string: the MSGID subfield and the 2000 subfield,
    // each with a leading \x01. The origin subfield is decoded into the header's address instead.
    EXPECT_EQ(g.ctrl,
              "\x01MSGID: 2:5020/1 1\x01"
              "CHRS: LATIN-1 2");
    g = Read(a, 7);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.h.reply_to, 5u);
    EXPECT_EQ(g.h.attributes, 0x0004u);  // read
    EXPECT_EQ(g.text, t7);
    // Message 7's REPLY subfield (id 5) comes back as a REPLY kludge. The file subfield 9 adds
    // nothing to the control string.
    EXPECT_EQ(g.ctrl, "\x01REPLY: 2:5020/1 1");

    // Rewriting the header of 7 keeps the attached file and the type bits.
    MessageHandle* m = op->MsgOpen(a, OPEN_RW, 7);
    ASSERT_NE(m, nullptr);
    MessageHeader h;
    // Zero lengths with null buffers read only the header, which is then changed and written back
    // with no text.
    ASSERT_GE(op->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
    h.attributes |= 0x0001;
    std::strcpy(h.subject, "Re: Hi again, longer");
    // Writing only a header through OPEN_RW keeps the text; the reopen below still reads t7.
    ASSERT_EQ(op->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(op->MsgClose(m), 0);
    ASSERT_EQ(op->AreaClose(a), 0);
    const Bytes after = Slurp(F(".jhr")), after_idx = Slurp(F(".jdx"));
    // Index slot 2 (bytes 16-23) belongs to 7, so its offset at byte 20 shows where the rewritten
    // header now lives.
    const uint32_t new7 = U32(after_idx, 20);
    // The longer subject no longer fits the old record, so the new header goes to the end of .jhr
    // and the index moves to it.
    EXPECT_NE(new7, off7);                          // longer: stored anew at the end
    EXPECT_EQ(U32(after, off7 + 52), 0x81000008u);  // the old one marked deleted
    // The new record keeps the type bit and the 0x08 bit from the old one, and setting header
    // attribute 0x0001 adds 0x4 to the stored word.
    EXPECT_EQ(U32(after, new7 + 52), 0x01000008u | 0x4u);
    EXPECT_EQ(U32(after, new7 + 24), 5u);
    bool file_kept = false;
    // The unknown file subfield has to be copied into the new record, because nothing in
    // MessageHeader carries it.
    for (const auto& [id, data] : Subfields(after, new7))
        file_kept = file_kept || (id == 9 && data == "c:\\file.zip");
    EXPECT_TRUE(file_kept);
    // A fresh open follows the moved index entry and finds the new subject with the old text.
    a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    g = Read(a, 7);
    EXPECT_STREQ(g.h.subject, "Re: Hi again, longer");
    EXPECT_EQ(g.text, t7);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(JamTest, ReplyLinksFollowTheSiblingChain) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    ASSERT_EQ(Write(a, 0, Header("A", "B", "Orig"), "", "o"), 1u);
    MessageHeader r = Header("B", "A", "Re");
    r.reply_to = 1;
    ASSERT_EQ(Write(a, 0, r, "", "r1"), 2u);
    ASSERT_EQ(Write(a, 0, r, "", "r2"), 3u);
    // The program links the replies one at a time into the original.
    for (uint32_t reply : {2u, 3u}) {
        MessageHandle* m = op->MsgOpen(a, OPEN_RW, 1);
        ASSERT_NE(m, nullptr);
        MessageHeader h;
        ASSERT_GE(op->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
        // k finds the first empty slot among the ten reply slots, so each pass appends one reply.
        int k = 0;
        while (k < 10 && h.replies[k]) ++k;
        ASSERT_LT(k, 10);
        h.replies[k] = reply;
        ASSERT_EQ(op->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
        ASSERT_EQ(op->MsgClose(m), 0);
    }
    Got g = Read(a, 1);
    EXPECT_EQ(g.h.replies[0], 2u);
    EXPECT_EQ(g.h.replies[1], 3u);
    EXPECT_EQ(g.h.replies[2], 0u);
    EXPECT_EQ(Read(a, 3).h.reply_to, 1u);
    ASSERT_EQ(op->AreaClose(a), 0);
    const Bytes jhr = Slurp(F(".jhr")), jdx = Slurp(F(".jdx"));
    // Header offset 28 holds Reply1st and offset 32 holds ReplyNext. The header's replies list
    // becomes a chain: 1 points to 2, and 2 points to 3.
    EXPECT_EQ(U32(jhr, U32(jdx, 4) + 28), 2u);   // Reply1st of 1
    EXPECT_EQ(U32(jhr, U32(jdx, 12) + 32), 3u);  // ReplyNext of 2
}

TEST_F(JamTest, KillingAReplyKeepsTheChainWhole) {
    struct Case {
        const char* name;
        uint32_t kill;
        std::vector<uint32_t> replies;  // of message 1 afterwards
    };
    const Case cases[] = {
        {"first reply", 2, {3, 4}},
        {"middle reply", 3, {2, 4}},
        {"last reply", 4, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Thread(3) builds original 1 with replies 2, 3 and 4. The rewrite below then sets its
        // replies list to exactly those three before one is killed.
        AreaHandle* a = Thread(3);
        ASSERT_NE(a, nullptr);
        MessageHeader o = Header("A", "B", "Orig");
        o.replies[0] = 2;
        o.replies[1] = 3;
        o.replies[2] = 4;
        // A write without text through OPEN_RW replaces only the header.
        MessageHandle* m = a->operations->MsgOpen(a, OPEN_RW, 1);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(a->operations->MsgWrite(m, 0, &o, nullptr, 0, 0, 0, nullptr), 0);
        ASSERT_EQ(a->operations->MsgClose(m), 0);
        // Whichever position the killed reply held, the chain is relinked around it, so the
        // remaining replies keep their order.
        ASSERT_EQ(a->operations->MsgKill(a, c.kill), 0);
        Got g = Read(a, 1);
        std::vector<uint32_t> got;
        for (int k = 0; k < 10; ++k)
            if (g.h.replies[k]) got.push_back(g.h.replies[k]);
        EXPECT_EQ(got, c.replies);
        ASSERT_EQ(a->operations->AreaClose(a), 0);
    }
}

TEST_F(JamTest, SecondHandleSeesWhatTheFirstWrote) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    // b is opened before anything is written, so b must see a's message when choosing a number.
    AreaHandle* b = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Write(a, 0, Header("A", "B", "S"), "", "one"), 1u);
    // b's write gets 2, not 1, so each write numbers against the files as they are now, not
    // against what that handle saw when it was opened.
    ASSERT_EQ(Write(b, 0, Header("A", "B", "S"), "", "two"), 2u);  // not 1 again
    EXPECT_EQ(Read(a, 2).text, "two");
    // A kill through a is visible to b: NUM_NEXT from 0 skips the killed 1 and lands on 2.
    ASSERT_EQ(a->operations->MsgKill(a, 1), 0);
    b->current_message = 0;
    MessageHandle* m = b->operations->MsgOpen(b, OPEN_READ, NUM_NEXT);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(b->current_message, 2u);
    b->operations->MsgClose(m);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
    EXPECT_EQ(b->operations->AreaClose(b), 0);
}

// Closed handles are kept for the next open: a closed one stays refused,
// and the next message read through a kept one shows only its own header,
// control information and text.
TEST_F(JamTest, HandleReusedAfterCloseCarriesNothingOver) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    const AreaOps& op = *a->operations;
    // Control information of more than 300 bytes, so leftovers of it in a reused handle would show
    // in the short messages read later.
    const std::string long_ctrl = "\x01MSGID: 2:240/5 1\x01PID: " + std::string(300, 'p');
    ASSERT_EQ(Write(a, 0, Header("Ann", "Bob", "First"), long_ctrl, "one"), 1u);
    ASSERT_EQ(Write(a, 0, Header("Cy", "Di", "Second"), "", "two"), 2u);

    MessageHandle* first = op.MsgOpen(a, OPEN_READ, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(op.MsgClose(first), 0);
    MessageHeader h{};
    // A closed handle is refused with FENRIX_EBADHANDLE, even though the library keeps it for
    // reuse, and a second close fails too.
    EXPECT_EQ(op.MsgRead(first, &h, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);
    EXPECT_EQ(op.MsgClose(first), -1);

    const Got second = Read(a, 2);
    ASSERT_TRUE(second.ok);
    EXPECT_STREQ(second.h.from, "Cy");
    EXPECT_EQ(second.ctrl, "");
    EXPECT_EQ(second.text, "two");
    MessageHandle* m = op.MsgOpen(a, OPEN_READ, 2);
    ASSERT_NE(m, nullptr);
    // For a message without kludges, the control length is 1, which is just the terminating NUL.
    EXPECT_EQ(op.MsgCtrlLen(m), 1u);
    ASSERT_EQ(op.MsgClose(m), 0);

    // A write through a kept handle stores only what it was given.
    MessageHandle* w = op.MsgOpen(a, OPEN_CREATE, 0);
    ASSERT_NE(w, nullptr);
    const MessageHeader third = Header("Ed", "Flo", "Third");
    // Text is written in two calls against one announced total of 6: "th" (2 bytes), then "ree\0"
    // (4 bytes) with 1 in the second argument and no header. Together they form "three\0".
    ASSERT_EQ(op.MsgWrite(w, 0, &third, "th", 2, 6, 0, nullptr), 0);
    ASSERT_EQ(op.MsgWrite(w, 1, nullptr, "ree\0", 4, 6, 0, nullptr), 0);
    ASSERT_EQ(op.MsgClose(w), 0);
    const Got got = Read(a, 3);
    ASSERT_TRUE(got.ok);
    EXPECT_STREQ(got.h.subject, "Third");
    EXPECT_EQ(got.ctrl, "");
    EXPECT_EQ(got.text, "three");
    // Message 1 still reads with its own long control string, so sharing handles changed nothing
    // stored.
    EXPECT_EQ(Read(a, 1).ctrl, long_ctrl);

    // Two open at once: both close, the area closes after them.
    MessageHandle* x = op.MsgOpen(a, OPEN_READ, 1);
    MessageHandle* y = op.MsgOpen(a, OPEN_READ, 2);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_NE(x, y);
    // AreaClose fails while any message handle is open; once both are closed it succeeds.
    EXPECT_EQ(op.AreaClose(a), -1);
    EXPECT_EQ(op.MsgClose(x), 0);
    EXPECT_EQ(op.MsgClose(y), 0);
    EXPECT_EQ(op.AreaClose(a), 0);
}

TEST_F(JamTest, LockIsTheFirstByteOfTheHeaderFile) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    // Unlocking without holding the lock fails with FENRIX_ENOLOCK.
    EXPECT_EQ(op->AreaUnlock(a), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOLOCK);

    // Another process trying the lock while we hold it fails.
    auto other_can_lock = [&] {
        pid_t pid = fork();
        // F_SETLK does not wait, so the child exits 1 right away while the lock is held.
        if (pid == 0) _exit(LockFirstByte(F(".jhr"), F_WRLCK) >= 0 ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_EQ(op->AreaLock(a), 0);
    EXPECT_FALSE(other_can_lock());
    ASSERT_EQ(op->AreaUnlock(a), 0);
    EXPECT_TRUE(other_can_lock());

    // While another process holds it, writing fails with "in use".
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child holds a write lock on byte 0 and reports over the pipe once it has it. Its
    // 5-second sleep keeps the lock in place until the parent kills it.
    pid_t holder = fork();
    if (holder == 0) {
        char c = LockFirstByte(F(".jhr"), F_WRLCK) >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        sleep(5);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Opening a new message still succeeds while the lock is held elsewhere; the write is what
    // fails with FENRIX_EINUSE.
    MessageHandle* m = op->MsgOpen(a, OPEN_CREATE, 0);
    ASSERT_NE(m, nullptr);
    const MessageHeader h = Header("A", "B", "S");
    EXPECT_EQ(op->MsgWrite(m, 0, &h, "t", 1, 1, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EINUSE);
    EXPECT_EQ(op->MsgClose(m), 0);  // nothing left to store
    EXPECT_EQ(a->message_count, 0u);
    // Killing the child releases its lock. The next Write then gets number 1, so the failed write
    // used up no number.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(Write(a, 0, Header("A", "B", "S"), "", "t"), 1u);
    EXPECT_EQ(op->AreaClose(a), 0);
}

TEST_F(JamTest, DamagedFilesGiveErrorTwo) {
    // A good base of two messages, then one damage per case. `at_open` cases
    // fail MsgOpenArea; the others fail opening message 1.
    struct Case {
        const char* name;
        // Each damage works on copies of the three files from a sound base, so the cases do not
        // build on each other.
        std::function<void(Bytes& jhr, Bytes& jdx, Bytes& jdt)> damage;
        bool at_open;
    };
    // The damage covers the base header, the index and message 1's header. The at_open cases are
    // caught when the area opens; the cases about subfields and text offsets are caught only when
    // message 1 itself is opened.
    const Case cases[] = {
        {"base header signature", [](Bytes& h, Bytes&, Bytes&) { h[0] = 'X'; }, true},
        {"header file shorter than its header", [](Bytes& h, Bytes&, Bytes&) { h.resize(600); },
         true},
        {"base number 0", [](Bytes& h, Bytes&, Bytes&) { Put32(h, 20, 0); }, true},
        {"torn index record", [](Bytes&, Bytes& x, Bytes&) { x.resize(x.size() - 3); }, true},
        {"index past the header file", [](Bytes&, Bytes& x, Bytes&) { Put32(x, 4, 1u << 30); },
         true},
        {"index into the base header", [](Bytes&, Bytes& x, Bytes&) { Put32(x, 4, 100); }, true},
        {"message header signature", [](Bytes& h, Bytes&, Bytes&) { h[1024] = 'X'; }, true},
        {"message number not its slot", [](Bytes& h, Bytes&, Bytes&) { Put32(h, 1024 + 48, 9); },
         true},
        {"subfields past the file",
         [](Bytes& h, Bytes&, Bytes&) { Put32(h, 1024 + 8, 0x7FFFFFF0u); }, false},
        {"subfield running past its header",
         [](Bytes& h, Bytes&, Bytes&) { Put32(h, 1024 + 76 + 4, 5000); }, false},
        {"text past the text file",
         [](Bytes& h, Bytes&, Bytes&) { Put32(h, 1024 + 64, 0xFFFFFF00u); }, false},
        {"text offset past the text file",
         [](Bytes& h, Bytes&, Bytes& t) { Put32(h, 1024 + 60, static_cast<uint32_t>(t.size())); },
         false},
    };
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    // Two messages, so the index holds 16 bytes. The torn case cuts it to 13, which is not a whole
    // number of 8-byte records.
    ASSERT_EQ(Write(a, 0, Header("A", "B", "S"), "\x01MSGID: 1", "text one"), 1u);
    ASSERT_EQ(Write(a, 0, Header("C", "D", "T"), "", "text two"), 2u);
    ASSERT_EQ(a->operations->AreaClose(a), 0);
    const Bytes jhr0 = Slurp(F(".jhr")), jdx0 = Slurp(F(".jdx")), jdt0 = Slurp(F(".jdt"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes jhr = jhr0, jdx = jdx0, jdt = jdt0;
        c.damage(jhr, jdx, jdt);
        Spit(F(".jhr"), jhr);
        Spit(F(".jdx"), jdx);
        Spit(F(".jdt"), jdt);
        // The last error is cleared so that an error left from the previous case cannot satisfy
        // this case's check.
        MsgSetLastError(0);
        a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
        if (c.at_open) {
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(MsgLastError(), FENRIX_EBADFILE);
            // If a damaged base opened anyway, it is closed so the next case starts with nothing
            // open.
            if (a) a->operations->AreaClose(a);
            continue;
        }
        ASSERT_NE(a, nullptr) << MsgLastError();
        EXPECT_EQ(a->operations->MsgOpen(a, OPEN_READ, 1), nullptr);
        EXPECT_EQ(MsgLastError(), FENRIX_EBADFILE);
        // Damage in message 1 leaves message 2 readable.
        EXPECT_EQ(Read(a, 2).text, "text two");  // the sound message still reads
        EXPECT_EQ(a->operations->AreaClose(a), 0);
    }
}

TEST_F(JamTest, LastReadRecordsPerUser) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    uint32_t last = 0, high = 0;
    // A user with no record gets FENRIX_ENOENT.
    EXPECT_EQ(JamGetLastRead(a, "Joe User", &last, &high), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    ASSERT_EQ(JamSetLastRead(a, "Joe User", 5, 7), 0);
    ASSERT_EQ(JamSetLastRead(a, "Ann Other", 1, 2), 0);
    // Names are matched by the CRC of their lower-cased form, so this overwrites Joe User's record
    // instead of adding a third.
    ASSERT_EQ(JamSetLastRead(a, "JOE USER", 6, 8), 0);  // the same user: names ignore case
    ASSERT_EQ(JamGetLastRead(a, "joe user", &last, &high), 0);
    EXPECT_EQ(last, 6u);
    EXPECT_EQ(high, 8u);
    const Bytes jlr = Slurp(F(".jlr"));
    // Each record is 16 bytes: the lower-cased name's CRC at byte 0, then the last-read and
    // high-read numbers at bytes 8 and 12. Two users make 32 bytes.
    ASSERT_EQ(jlr.size(), 32u);
    EXPECT_EQ(U32(jlr, 0), fenrix::JamCrc("joe user", 8));
    EXPECT_EQ(U32(jlr, 8), 6u);
    EXPECT_EQ(U32(jlr, 12), 8u);
    EXPECT_EQ(U32(jlr, 16), fenrix::JamCrc("ann other", 9));

    // A torn record is damage; other areas and null names are refused.
    Spit(F(".jlr"), jlr.substr(0, 20));
    EXPECT_EQ(JamGetLastRead(a, "Ann Other", &last, &high), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADFILE);
    EXPECT_EQ(JamSetLastRead(a, "Ann Other", 1, 1), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADFILE);
    EXPECT_EQ(Slurp(F(".jlr")).size(), 20u);
    EXPECT_EQ(JamGetLastRead(a, nullptr, &last, &high), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    // The last-read calls refuse an area of another format (TYPE_SQUISH) with FENRIX_EBADARG.
    AreaHandle* sq = MsgOpenArea((dir + "/sq").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(JamSetLastRead(sq, "Joe", 1, 1), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    EXPECT_EQ(sq->operations->AreaClose(sq), 0);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

TEST_F(JamTest, OpenModesAndMissingFiles) {
    // AREA_OPEN on a base with no files fails with FENRIX_ENOENT, and a null path with
    // FENRIX_EBADARG.
    EXPECT_EQ(MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(MsgOpenArea(nullptr, AREA_CREATE, TYPE_JAM), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN_OR_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Write(a, 0, Header("A", "B", "S"), "", "t"), 1u);
    ASSERT_EQ(a->operations->AreaClose(a), 0);
    // AREA_OPEN_OR_CREATE on an existing base opens it and keeps its messages.
    a = MsgOpenArea(base.c_str(), AREA_OPEN_OR_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->message_count, 1u);  // opened, not emptied
    ASSERT_EQ(a->operations->AreaClose(a), 0);
    // With only the index file missing, open reports FENRIX_EBADFILE instead of ENOENT, and
    // MsgValidate reports 0.
    fs::remove(F(".jdx"));
    EXPECT_EQ(MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADFILE);
    EXPECT_FALSE(MsgValidate(TYPE_JAM, base.c_str()) != 0);
}

}  // namespace

namespace {

// Runs a command line; its output goes to `log`.
int RunLogged(const std::string& command, const std::string& log) {
    // stdout and stderr are appended to `log` through the shell. The log path is single-quoted, so
    // it must not contain a quote. std::system returns a wait status, and 0 means the command
    // exited 0.
    return std::system((command + " >> '" + log + "' 2>&1").c_str());
}

}  // namespace

// Debian's tosser puts two packets into a JAM area; every message reads back
// here with its header, MSGID and text.
TEST_F(JamTest, MessagesTossedByCrashmailReadBack) {
    // The test is skipped when either outside tool is missing.
    for (const char* tool : {"/usr/bin/crashmail", "/usr/bin/crashwrite"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    // These are the directories that the settings written below point to.
    for (const char* d : {"inbound", "outbound", "tmp", "net", "bad"})
        fs::create_directories(dir + "/" + d);
    const std::string log = dir + "/crashmail.out";
    // The settings make the outside tosser store FIDO.TEST as a JAM base at `base`, with 2 as its
    // default zone, like SetUp here.
    std::ofstream(dir + "/prefs") << "SYSOP \"Erika Muster\"\n"
                                  << "LOGFILE \"" << dir << "/crashmail.log\"\nLOGLEVEL 6\n"
                                  << "DUPEFILE \"" << dir << "/dupes\" 200\nDEFAULTZONE 2\n"
                                  << "INBOUND \"" << dir << "/inbound\"\n"
                                  << "OUTBOUND \"" << dir << "/outbound\"\n"
                                  << "TEMPDIR \"" << dir << "/tmp\"\n"
                                  << "CREATEPKTDIR \"" << dir << "/tmp\"\n"
                                  << "PACKETDIR \"" << dir << "/outbound\"\n"
                                  << "AKA 2:240/5.1\nDOMAIN \"FidoNet\"\nNODE 2:240/1.0 \"\" \"\"\n"
                                  << "NETMAIL \"NETMAIL\" 2:240/5.1 MSG \"" << dir << "/net\"\n"
                                  << "AREA \"BAD\" 2:240/5.1 MSG \"" << dir << "/bad\"\n"
                                  << "AREA \"FIDO.TEST\" 2:240/5.1 JAM \"" << base << "\"\n"
                                  << "EXPORT 2:240/1.0\n";
    // The text uses \n line ends; read back, each line ends in \r.
    std::ofstream(dir + "/text") << "Hello from the tosser.\nSecond line.\n";
    for (int i = 1; i <= 2; ++i) {
        // Packet names come from the time in seconds.
        if (i > 1) sleep(1);
        const std::string cmd =
            "/usr/bin/crashwrite DIR '" + dir + "/inbound' FROMNAME 'Bob " + std::to_string(i) +
            "' FROMADDR 2:240/1 TONAME All TOADDR 2:240/5.1 " + "SUBJECT 'Topic " +
            std::to_string(i) + "' AREA FIDO.TEST ORIGIN Orig " + "TEXT '" + dir +
            "/text' PKTFROMADDR 2:240/1 PKTTOADDR 2:240/5.1";
        ASSERT_EQ(RunLogged(cmd, log), 0) << cmd;
    }
    // The toss's exit status is not checked. The result is judged from the base, and the log is
    // printed with any failure.
    RunLogged("/usr/bin/crashmail SETTINGS '" + dir + "/prefs' TOSS", log);

    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM | TYPE_ECHO);
    std::ifstream in(log);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tosser's log is attached to the failure message, to show why no base was written.
    ASSERT_NE(a, nullptr) << "error " << _fenrixerr << "\n" << out;
    EXPECT_EQ(a->message_count, 2u) << out;
    // The packets were written in order, so message n must be the one from "Bob n".
    for (uint32_t n = 1; n <= a->highest_message; ++n) {
        SCOPED_TRACE(n);
        const Got g = Read(a, n);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(std::string(g.h.from), "Bob " + std::to_string(n));
        EXPECT_EQ(std::string(g.h.to), "All");
        EXPECT_EQ(std::string(g.h.subject), "Topic " + std::to_string(n));
        EXPECT_EQ(g.h.origin.net, 240);
        EXPECT_EQ(g.h.origin.node, 1);
        // rfind with position 0 checks the prefix: the MSGID must come from the sending node
        // 2:240/1.
        EXPECT_EQ(g.ctrl.rfind("\x01MSGID: 2:240/1", 0), 0u) << g.ctrl;
        EXPECT_EQ(g.text.rfind("Hello from the tosser.\rSecond line.\r", 0), 0u) << g.text;
        EXPECT_NE(g.text.find(" * Origin: Orig (2:240/1"), std::string::npos) << g.text;
    }
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

namespace {

// Writes a base of hand-built messages numbered from 1 (no text), as another
// program would.
void SpitBase(const std::string& base,
              const std::vector<std::vector<std::pair<uint16_t, std::string>>>& msgs) {
    // A base header with base number 1 and an active count equal to the number of messages.
    Bytes jhr(1024, '\0'), jdx;
    std::memcpy(jhr.data(), "JAM", 4);
    Put32(jhr, 12, static_cast<uint32_t>(msgs.size()));
    Put32(jhr, 16, 0xFFFFFFFFu);
    Put32(jhr, 20, 1);
    for (size_t i = 0; i < msgs.size(); ++i) {
        // Each index record has CRC 0 and the offset where the next header is about to start, so
        // the offset has to be taken before the header is appended.
        Put32(jdx, i * 8, 0);
        Put32(jdx, i * 8 + 4, static_cast<uint32_t>(jhr.size()));
        // Headers are numbered 1, 2 and so on to match their index slots, and have no text.
        jhr += StoredMessage(static_cast<uint32_t>(i + 1), 0, 0, 0, msgs[i]);
    }
    Spit(base + ".jhr", jhr);
    Spit(base + ".jdx", jdx);
    Spit(base + ".jdt", "");
    Spit(base + ".jlr", "");
}

}  // namespace

TEST_F(JamTest, AddressSubfieldsInEveryFormOthersWrite) {
    struct Case {
        const char* text;
        NetAddress want;
    };
    // A missing zone gets the default 2. A domain suffix and a leading blank are accepted.
    // Anything unreadable, a zone above 16 bits such as 70000, or an address with no node gives
    // zone 2 with net, node and point 0. 65535 is accepted in every part.
    const Case cases[] = {
        {"2:240/5.7", {2, 240, 5, 7}},
        {"1:100/200", {1, 100, 200, 0}},
        {"240/5", {2, 240, 5, 0}},
        {"240/5.3", {2, 240, 5, 3}},
        {"2:5020/1@fidonet", {2, 5020, 1, 0}},
        {" 3:4/5", {3, 4, 5, 0}},
        {"nonsense", {2, 0, 0, 0}},
        {"70000:1/1", {2, 0, 0, 0}},
        {"2:240", {2, 0, 0, 0}},
        {"", {2, 0, 0, 0}},
        {"65535:65535/65535.65535", {65535, 65535, 65535, 65535}},
    };
    std::vector<std::vector<std::pair<uint16_t, std::string>>> msgs;
    // The same text goes into both the origin (0) and destination (1) subfields, so both fields
    // are checked against one expected value.
    for (const Case& c : cases) msgs.push_back({{0, c.text}, {1, c.text}, {2, "A"}});
    SpitBase(base, msgs);
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(a, nullptr) << _fenrixerr;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        Got g = Read(a, static_cast<uint32_t>(i + 1));
        ASSERT_TRUE(g.ok);
        // Origin and destination must both decode to the expected address.
        for (const NetAddress& got : {g.h.origin, g.h.destination}) {
            EXPECT_EQ(got.zone, cases[i].want.zone);
            EXPECT_EQ(got.net, cases[i].want.net);
            EXPECT_EQ(got.node, cases[i].want.node);
            EXPECT_EQ(got.point, cases[i].want.point);
        }
    }
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

namespace {

// The reply chain of message n as stored: Reply1st, then each ReplyNext
// (base number 1, so the index slot of m is m - 1).
std::vector<uint32_t> StoredChain(const std::string& base, uint32_t n) {
    // at(m) gives message m's header offset from its index slot. It assumes base number 1, so m
    // must be 1 or above.
    const Bytes jhr = Slurp(base + ".jhr"), jdx = Slurp(base + ".jdx");
    auto at = [&](uint32_t m) { return U32(jdx, (m - 1) * 8 + 4); };
    std::vector<uint32_t> out;
    // Follows Reply1st at header offset 28, then each ReplyNext at offset 32, until a 0. The
    // 50-entry limit ends the walk if the stored links form a loop.
    for (uint32_t r = U32(jhr, at(n) + 28); r != 0 && out.size() < 50; r = U32(jhr, at(r) + 32))
        out.push_back(r);
    return out;
}

// Keeps only the nonzero reply slots, so a hole such as {0, 3, 4} shows as {3, 4}.
std::vector<uint32_t> Shown(const MessageHeader& h) {
    std::vector<uint32_t> out;
    for (uint32_t r : h.replies)
        if (r) out.push_back(r);
    return out;
}

// Rewrites the header of message n with `replies` (read first, as the
// program does).
bool SetReplies(AreaHandle* a, uint32_t n, const std::vector<uint32_t>& replies) {
    MessageHandle* m = a->operations->MsgOpen(a, OPEN_RW, n);
    if (!m) return false;
    MessageHeader h;
    // The header is read first so that every field other than the replies is written back as
    // stored.
    bool ok = a->operations->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr) >= 0;
    // All ten slots are cleared before filling, so no earlier entries stay behind after the given
    // ones.
    std::memset(static_cast<void*>(h.replies), 0, sizeof h.replies);
    for (size_t k = 0; k < replies.size() && k < 10; ++k) h.replies[k] = replies[k];
    ok = ok && a->operations->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr) == 0;
    return a->operations->MsgClose(m) == 0 && ok;
}

}  // namespace

TEST_F(JamTest, RepliesClearedFromTheHeaderLeaveTheChain) {
    struct Case {
        const char* name;
        std::vector<uint32_t> write;  // replies[] written for message 1
        std::vector<uint32_t> chain;  // stored chain afterwards
        std::vector<uint32_t> out;    // replies whose ReplyNext must be 0
    };
    // `out` lists the replies whose ReplyNext must be 0 afterwards: those dropped from the chain,
    // plus the one that now ends it. In "first cleared", 2 leaves and 4 stays last, so both end at
    // 0.
    const Case cases[] = {
        {"unchanged", {2, 3, 4}, {2, 3, 4}, {4}},
        {"middle cleared", {2, 4}, {2, 4}, {3, 4}},
        {"first cleared", {3, 4}, {3, 4}, {2, 4}},
        {"first cleared, hole kept", {0, 3, 4}, {3, 4}, {2, 4}},
        {"last cleared", {2, 3}, {2, 3}, {3, 4}},
        {"all cleared", {}, {}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaHandle* a = Thread(3);
        ASSERT_NE(a, nullptr);
        // A reply written with its ReplyTo joins the chain by itself.
        EXPECT_EQ(Shown(Read(a, 1).h), (std::vector<uint32_t>{2, 3, 4}));
        ASSERT_TRUE(SetReplies(a, 1, c.write));
        std::vector<uint32_t> want_shown = c.chain;
        EXPECT_EQ(Shown(Read(a, 1).h), want_shown);
        ASSERT_EQ(a->operations->AreaClose(a), 0);
        // The stored chain must match what the header now shows, including the case where a hole
        // was written.
        EXPECT_EQ(StoredChain(base, 1), c.chain);
        const Bytes jhr = Slurp(F(".jhr")), jdx = Slurp(F(".jdx"));
        // The index offset of message n is at (n - 1) * 8 + 4, and header offset 32 is its
        // ReplyNext.
        for (uint32_t n : c.out) EXPECT_EQ(U32(jhr, U32(jdx, (n - 1) * 8 + 4) + 32), 0u) << n;
    }
}

TEST_F(JamTest, ReplyChainPastTenKeepsWhatTheHeaderDoesNotShow) {
    // Thirteen replies (2 to 14), of which the ten-slot header shows only the first ten.
    AreaHandle* a = Thread(13);
    ASSERT_NE(a, nullptr);
    std::vector<uint32_t> shown = Shown(Read(a, 1).h);
    ASSERT_EQ(shown, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Removing 5 leaves nine entries. After the write, the header refills its tenth slot with 12
    // from the stored chain.
    shown.erase(shown.begin() + 3);  // 5
    ASSERT_TRUE(SetReplies(a, 1, shown));
    EXPECT_EQ(Shown(Read(a, 1).h), (std::vector<uint32_t>{2, 3, 4, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(a->operations->AreaClose(a), 0);
    // The chain keeps 13 and 14, which the header never showed, behind 12, for twelve entries in
    // all.
    EXPECT_EQ(StoredChain(base, 1),
              (std::vector<uint32_t>{2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST_F(JamTest, ReplyLinksStayWholeAroundKillsAndLateWriters) {
    AreaHandle* a = Thread(3);
    ASSERT_NE(a, nullptr);
    const AreaOps* op = a->operations;
    MessageHeader r = Header("B", "A", "Re");
    r.reply_to = 1;

    // A writer shown {2, 3, 4} before 3 was killed and 5 arrived neither
    // brings 3 back nor drops 5.
    MessageHandle* m = op->MsgOpen(a, OPEN_RW, 1);
    ASSERT_NE(m, nullptr);
    MessageHeader h;
    // The header is read while 1 still shows {2, 3, 4}; then 3 is killed and 5 arrives before this
    // stale header is written back.
    ASSERT_GE(op->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_EQ(op->MsgKill(a, 3), 0);
    ASSERT_EQ(Write(a, 0, r, "", "r"), 5u);
    h.attributes |= 0x0004;
    ASSERT_EQ(op->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(op->MsgClose(m), 0);
    // The stored chain is merged with the stale list: the killed 3 stays out and the new 5 stays
    // in.
    EXPECT_EQ(Shown(Read(a, 1).h), (std::vector<uint32_t>{2, 4, 5}));

    // A reply whose ReplyTo is cleared leaves the chain.
    m = op->MsgOpen(a, OPEN_RW, 4);
    ASSERT_NE(m, nullptr);
    ASSERT_GE(op->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
    // Clearing ReplyTo on 4 takes 4 out of 1's chain.
    h.reply_to = 0;
    ASSERT_EQ(op->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_EQ(Shown(Read(a, 1).h), (std::vector<uint32_t>{2, 5}));

    // Killing the original: its replies stay readable and keep the number
    // they answered, which no new message takes.
    ASSERT_EQ(op->MsgKill(a, 1), 0);
    EXPECT_EQ(Read(a, 2).h.reply_to, 1u);
    EXPECT_EQ(Write(a, 0, Header("C", "D", "New"), "", "n"), 6u);
    ASSERT_EQ(op->AreaClose(a), 0);
    // 4 itself has no replies, and after it left the chain its ReplyNext (index slot 3, byte 28)
    // is 0.
    EXPECT_EQ(StoredChain(base, 4), (std::vector<uint32_t>{}));
    const Bytes jhr = Slurp(F(".jhr")), jdx = Slurp(F(".jdx"));
    EXPECT_EQ(U32(jhr, U32(jdx, 3 * 8 + 4) + 32), 0u);  // 4 points nowhere now
}

// Another program rewrites a header in place in two writes while holding the
// lock, raising the modification counter first. A reader, whether it opens
// the base then or already had it open, sees the old header or the new one
// whole, never half of each.
TEST_F(JamTest, HeaderRewrittenByAnotherProgramIsNeverSeenHalfWritten) {
    const std::string a40(40, 'A');
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Write(a, 0, Header("Sender A", "All", a40.c_str()), "", "t"), 1u);
    ASSERT_EQ(Read(a, 1).h.subject, a40);

    Bytes jhr = Slurp(F(".jhr"));
    // Index slot 0 gives message 1's offset. The record is the 76-byte header plus its subfields.
    const size_t off = U32(Slurp(F(".jdx")), 4), len = 76 + U32(jhr, off + 8);
    Bytes rec = jhr.substr(off, len);
    // Only the subfields change, so "Sender A" becomes "Sender B" and the subject becomes 40 B's.
    // The length stays the same, so the record can be rewritten in place.
    for (size_t i = 76; i < rec.size(); ++i)  // in the subfields only
        if (rec[i] == 'A') rec[i] = 'B';
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    if (writer == 0) {
        // F_SETLKW makes the child wait until it holds the lock.
        const int fd = LockFirstByte(F(".jhr"), F_WRLCK, F_SETLKW);
        if (fd < 0) _exit(1);
        // The modification counter at base-header offset 8 is raised before the header bytes
        // change, then half the record is written and the parent is signalled.
        const uint32_t mod = U32(jhr, 8) + 1;
        const size_t half = len / 2;
        bool ok = pwrite(fd, &mod, 4, 8) == 4 &&
                  pwrite(fd, rec.data(), half, off) == static_cast<ssize_t>(half);
        (void)!write(ready[1], "x", 1);
        // The record stays half written for 300 ms while the parent reads.
        usleep(300 * 1000);
        ok = ok && pwrite(fd, rec.data() + half, len - half, off + half) ==
                       static_cast<ssize_t>(len - half);
        _exit(ok ? 0 : 1);  // the lock goes with the process
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const std::string b40(40, 'B');
    // Both an already open handle and a fresh open must show the new header whole. The reader may
    // get the result only after the writer's lock and counter change are over, not from the bytes
    // on disk mid-write.
    Got g = Read(a, 1);  // the handle that was open
    ASSERT_TRUE(g.ok) << _fenrixerr;
    // Sender and subject are checked together, so a mix of old and new fields fails.
    EXPECT_TRUE(std::string(g.h.subject) == b40 && std::string(g.h.from) == "Sender B")
        << g.h.from << " / " << g.h.subject;
    AreaHandle* b = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);  // a fresh open
    ASSERT_NE(b, nullptr) << _fenrixerr;
    g = Read(b, 1);
    EXPECT_TRUE(std::string(g.h.subject) == b40 && std::string(g.h.from) == "Sender B")
        << g.h.from << " / " << g.h.subject;
    int status = 0;
    waitpid(writer, &status, 0);
    // The child exits 0 only if every pwrite wrote its full length.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(b->operations->AreaClose(b), 0);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

// While we hold the base for writing, another program's reader that takes
// the shared lock waits; once we let go it gets in.
TEST_F(JamTest, OurWriteLockKeepsOtherReadersOutUntilReleased) {
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    ASSERT_NE(a, nullptr);
    auto other_can_read = [&] {
        pid_t pid = fork();
        // F_SETLK does not wait, so while our write lock is held the child's shared lock fails at
        // once.
        if (pid == 0) _exit(LockFirstByte(F(".jhr"), F_RDLCK) >= 0 ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_EQ(a->operations->AreaLock(a), 0);
    EXPECT_FALSE(other_can_read());
    ASSERT_EQ(a->operations->AreaUnlock(a), 0);
    EXPECT_TRUE(other_can_read());
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

// The header's UTC offset (minutes to add to local time for UTC, as the
// program stores it) and the TZUTC kludge map both ways; a Squish base hands
// back the same offset for the same header.
TEST_F(JamTest, UtcOffsetTravelsAsTzUtc) {
    struct Case {
        const char* name;
        int16_t offset;
        std::string ctrl;
        const char* stored;  // TZUTC subfield, or null for none
        int16_t back;
        std::string back_ctrl;
    };
    // The offset counts minutes to add for UTC, so one hour east is -60 and is stored as "0100". A
    // TZUTC kludge in the control string overrides the header's offset. A kludge alone sets the
    // offset (0200 gives -120). Offsets of 0 or a full day (1440) store no TZUTC and read back 0.
    const Case cases[] = {
        {"east", -60, "", "0100", -60, "\x01TZUTC: 0100"},
        {"west", 300, "", "-0500", 300, "\x01TZUTC: -0500"},
        {"half hours", -330, "", "0530", -330, "\x01TZUTC: 0530"},
        {"quarter hours", -765, "", "1245", -765, "\x01TZUTC: 1245"},
        {"after the other kludges", -60, "\x01MSGID: a 1", "0100", -60,
         "\x01MSGID: a 1\x01TZUTC: 0100"},
        {"no offset", 0, "", nullptr, 0, ""},
        {"the message's own kludge wins", -60, "\x01TZUTC: -0500", "-0500", 300,
         "\x01TZUTC: -0500"},
        {"kludge without offset", 0, "\x01TZUTC: 0200", "0200", -120, "\x01TZUTC: 0200"},
        {"no zone is a day away", 24 * 60, "", nullptr, 0, ""},
    };
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM);
    AreaHandle* sq = MsgOpenArea((dir + "/squish").c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(sq, nullptr);
    std::vector<uint32_t> nums;
    for (const Case& c : cases) {
        MessageHeader h = Header("A", "B", c.name);
        h.utc_offset = c.offset;
        // The JAM write must succeed for every case; the area with another format is checked only
        // through its message count.
        nums.push_back(Write(a, 0, h, c.ctrl, "t"));
        ASSERT_NE(nums.back(), 0u);
        Write(sq, 0, h, "", "t");
        ASSERT_EQ(sq->message_count, nums.size()) << _fenrixerr;
    }
    const Bytes jhr = Slurp(F(".jhr")), jdx = Slurp(F(".jdx"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Got g = Read(a, nums[i]);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.h.utc_offset, c.back);
        EXPECT_EQ(g.ctrl, c.back_ctrl);
        std::vector<std::string> zones;
        // Case i is message i + 1, whose index record is at 8*i, so 8*i + 4 gives its header
        // offset.
        for (const auto& [id, data] : Subfields(jhr, U32(jdx, 8 * i + 4)))
            if (id == 2004) zones.push_back(data);
        EXPECT_EQ(zones,
                  c.stored ? std::vector<std::string>{c.stored} : std::vector<std::string>{});
        // The other format is compared only where the offset alone produced the TZUTC, since its
        // write gets no control string.
        if (c.ctrl.empty() && c.stored) {
            EXPECT_EQ(Read(sq, static_cast<uint32_t>(i + 1)).h.utc_offset, g.h.utc_offset);
        }
    }
    EXPECT_EQ(sq->operations->AreaClose(sq), 0);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

// TZUTC as other programs write it.
TEST_F(JamTest, TzUtcOfOtherProgramsReads) {
    struct Case {
        const char* text;
        int16_t offset;
    };
    // Hours and minutes may have a sign; a leading zero may be left off ("100" gives -60). West
    // gives positive minutes: -0330 is 3*60 + 30 = 210. Hours of 25, minutes of 60, text that is
    // not a number, an empty string or five digits all give offset 0.
    const Case cases[] = {
        {"0100", -60}, {"+0100", -60}, {"-0330", 210}, {"100", -60}, {"0000", 0},
        {"2500", 0},   {"0160", 0},    {"bogus", 0},   {"", 0},      {"01000", 0},
    };
    std::vector<std::vector<std::pair<uint16_t, std::string>>> msgs;
    for (const Case& c : cases) msgs.push_back({{2, "A"}, {2004, c.text}});
    SpitBase(base, msgs);
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(a, nullptr) << _fenrixerr;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        const Got g = Read(a, static_cast<uint32_t>(i + 1));
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.h.utc_offset, cases[i].offset);
        // The control string repeats the stored text whether or not it could be read as an offset.
        EXPECT_EQ(g.ctrl, std::string("\x01TZUTC: ") + cases[i].text);  // shown as it stands
    }
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}

namespace {

// A free local TCP port (the kernel's choice; released for the server).
int FreePort() {
    // Binding to port 0 of the loopback address lets the kernel choose a free port, which
    // getsockname then reports. The socket is closed so the server can bind the port itself.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// A line-based NNTP client.
class Nntp {
public:
    // Each attempt uses a new socket, because a socket whose connect failed is not retried. 100
    // attempts 50 ms apart give the server about five seconds to start listening.
    bool Connect(int port) {
        for (int tries = 0; tries < 100; ++tries) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(static_cast<uint16_t>(port));
            if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
            close(fd_);
            fd_ = -1;
            usleep(50 * 1000);  // the server is still starting
        }
        return false;
    }
    ~Nntp() {
        if (fd_ >= 0) close(fd_);
    }
    // buf_ keeps whatever arrived after the CRLF for the next call. On end of stream or an error,
    // the partial line gathered so far (often "") is returned.
    std::string Line() {
        std::string line;
        for (;;) {
            size_t eol = buf_.find("\r\n");
            if (eol != std::string::npos) {
                line = buf_.substr(0, eol);
                buf_.erase(0, eol + 2);
                return line;
            }
            char chunk[4096];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return line;
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }
    std::string Command(const std::string& c) {
        const std::string out = c + "\r\n";
        // MSG_NOSIGNAL makes a closed connection give a short send result instead of SIGPIPE
        // ending the test process. A failed send returns "" without reading.
        if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return "";
        return Line();
    }
    // The lines of a multi-line answer up to the closing dot.
    std::vector<std::string> Block() {
        std::vector<std::string> lines;
        // Undoes dot-stuffing by dropping one dot from lines that begin with "..". Line returns ""
        // again and again after end of stream, so the 10000-line cap ends the loop if the closing
        // dot never arrives.
        for (std::string l = Line(); l != "." && lines.size() < 10000; l = Line())
            lines.push_back(l.rfind("..", 0) == 0 ? l.substr(1) : l);
        return lines;
    }

private:
    int fd_ = -1;
    std::string buf_;
};

// Keeps empty fields and always returns at least one element: "a\t\tb" gives {"a", "", "b"}, and
// "" gives {""}.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1)
        out.push_back(s.substr(from, at - from));
    out.push_back(s.substr(from));
    return out;
}

// The value of header `name` in an article's lines ("" when absent).
std::string Field(const std::vector<std::string>& article, const std::string& name) {
    // Headers end at the first empty line, so a body line that looks like a header is never
    // matched. The match needs the exact "Name: " prefix.
    for (const std::string& l : article) {
        if (l.empty()) break;
        if (l.rfind(name + ": ", 0) == 0) return l.substr(name.size() + 2);
    }
    return "";
}

// Joins the lines after the first empty line, each ending in \n, leaving the empty separator out.
// {"A: b", "", "x", "y"} gives "x\ny\n".
std::string Body(const std::vector<std::string>& article) {
    std::string body;
    bool in = false;
    for (const std::string& l : article) {
        if (in) body += l + "\n";
        in = in || l.empty();
    }
    return body;
}

}  // namespace

// An echo message and a reply to it, written here, served by Debian's
// jamnntpd: both articles carry the names, addresses, subject, kludges and
// text as jamnntpd derives them, and the reply refers to the original.
TEST_F(JamTest, BaseWrittenHereIsServedByJamnntpd) {
    const char* server = "/usr/sbin/jamnntpd";
    if (!fs::exists(server)) GTEST_SKIP() << server << " is not installed";
    // Written as an echo base, so the messages carry the echo type the server reads.
    AreaHandle* a = MsgOpenArea(base.c_str(), AREA_CREATE, TYPE_JAM | TYPE_ECHO);
    ASSERT_NE(a, nullptr);
    MessageHeader h = Header("Erika Muster", "All", "Hello JAM");
    h.attributes = 0;
    h.origin = {2, 240, 5, 1};
    // -60 is stored as TZUTC 0100, which the server turns into the +0100 of the Date checked
    // below.
    h.utc_offset = -60;
    MessageHeader filler = Header("Someone", "All", "Filler");
    MessageHeader r = Header("Bob Reply", "Erika Muster", "Re: Hello JAM");
    r.attributes = 0;
    r.origin = {2, 240, 1, 0};
    r.reply_to = 1;
    // jamnntpd 1.3 as built for 64-bit Debian steps through the index in
    // 16-byte records (twice the format's 8), so it serves only every second
    // message: the two that matter sit at 1 and 3, with fillers between.
    ASSERT_EQ(Write(a, 0, h, "\x01MSGID: 2:240/5.1 12345678\x01PID: Ruxo 1",
                    "Hello world\rSecond line\r--- Ruxo\r * Origin: Test point (2:240/5.1)\r"),
              1u);
    ASSERT_EQ(Write(a, 0, filler, "\x01MSGID: 2:240/9 1", "f\r"), 2u);
    ASSERT_EQ(Write(a, 0, r, "\x01MSGID: 2:240/1 abcdef01\x01REPLY: 2:240/5.1 12345678",
                    "Reply text here\r--- x\r * Origin: Bob (2:240/1)\r"),
              3u);
    ASSERT_EQ(Write(a, 0, filler, "\x01MSGID: 2:240/9 2", "f\r"), 4u);
    ASSERT_EQ(a->operations->AreaClose(a), 0);

    // The groups file maps FIDO.TEST to `base`; the allow file lets the loopback address read
    // without a login.
    std::ofstream(dir + "/groups") << "FIDO.TEST A 2:240/5.1 " << base << "\n";
    std::ofstream(dir + "/allow") << "127.0.0.1 A A\n";
    std::ofstream(dir + "/users") << "";
    std::ofstream(dir + "/xlat") << "read * us-ascii\npost us-ascii \"\"\n";
    // A port chosen by the kernel, so parallel runs do not clash over a fixed number.
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const std::string port_text = std::to_string(port), groups = dir + "/groups",
                      allow = dir + "/allow", users = dir + "/users", xlat = dir + "/xlat",
                      log = dir + "/jamnntpd.log";
    pid_t pid = fork();
    if (pid == 0) {
        // Output goes to /dev/null so the server does not mix its messages into the test output.
        // _exit(127) ends the child if execl fails, instead of running the rest of the test twice.
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(server, server, "-port", port_text.c_str(), "-groups", groups.c_str(), "-allow",
              allow.c_str(), "-users", users.c_str(), "-xlat", xlat.c_str(), "-logfile",
              log.c_str(), "-noecholog", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The destructor stops and reaps the server on every exit from the test, including a failed
    // ASSERT.
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{pid};

    Nntp nntp;
    ASSERT_TRUE(nntp.Connect(port));
    // 200 is the greeting, 211 the selected group and 224 the start of the overview lines.
    ASSERT_EQ(nntp.Line().substr(0, 3), "200");
    ASSERT_EQ(nntp.Command("GROUP FIDO.TEST").substr(0, 3), "211");
    ASSERT_EQ(nntp.Command("XOVER 1-100").substr(0, 3), "224");
    // Overview: number, subject, from, date, message-id, references, ...
    std::vector<std::string> orig_over, reply_over;
    for (const std::string& l : nntp.Block()) {
        std::vector<std::string> f = Split(l, '\t');
        // Every overview line needs at least six tab-separated fields, because field 5 holds the
        // references.
        ASSERT_GE(f.size(), 6u) << l;
        if (f[1] == "Hello JAM") orig_over = f;
        if (f[1] == "Re: Hello JAM") reply_over = f;
    }
    ASSERT_FALSE(orig_over.empty());
    ASSERT_FALSE(reply_over.empty());
    EXPECT_EQ(orig_over[2], "\"Erika Muster -> All\" <1@5.240.2>");
    EXPECT_EQ(reply_over[2], "\"Bob Reply -> Erika Muster\" <0@1.240.2>");
    // The reply's References field must equal the original's Message-ID; the server can only link
    // them through the REPLY kludge written above.
    EXPECT_EQ(reply_over[5], orig_over[4]);  // References: the original's Message-ID

    ASSERT_EQ(nntp.Command("ARTICLE " + orig_over[0]).substr(0, 3), "220");
    const std::vector<std::string> orig = nntp.Block();
    EXPECT_EQ(Field(orig, "Subject"), "Hello JAM");
    EXPECT_EQ(Field(orig, "Message-ID"), orig_over[4]);
    EXPECT_EQ(Field(orig, "X-JAM-From"), "Erika Muster <2:240/5.1>");
    EXPECT_EQ(Field(orig, "X-JAM-MSGID"), "2:240/5.1 12345678");
    // Each kludge comes back as an X-JAM header of its own, without its leading \x01.
    EXPECT_EQ(Field(orig, "X-JAM-PID"), "Ruxo 1");
    EXPECT_EQ(Field(orig, "Date"), "Thu, 17 Dec 2026 10:20:30 +0100");  // our TZUTC
    // format=flowed: a line that starts with a blank gets one more.
    EXPECT_EQ(Body(orig),
              "Hello world\nSecond line\n--- Ruxo\n  * Origin: Test point (2:240/5.1)\n");

    // Field 0 of the overview line is the article number to ask for.
    ASSERT_EQ(nntp.Command("ARTICLE " + reply_over[0]).substr(0, 3), "220");
    const std::vector<std::string> reply = nntp.Block();
    EXPECT_EQ(Field(reply, "From"), "\"Bob Reply -> Erika Muster\" <0@1.240.2>");
    EXPECT_EQ(Field(reply, "X-Comment-To"), "Erika Muster");
    EXPECT_EQ(Field(reply, "References"), Field(orig, "Message-ID"));
    EXPECT_EQ(Field(reply, "X-JAM-MSGID"), "2:240/1 abcdef01");
    EXPECT_EQ(Field(reply, "X-JAM-REPLYID"), "2:240/5.1 12345678");
    EXPECT_EQ(Body(reply), "Reply text here\n--- x\n  * Origin: Bob (2:240/1)\n");
    EXPECT_EQ(nntp.Command("QUIT").substr(0, 3), "205");
}

// A base another program holds locked for longer than the retries while it
// changes it cannot be read: error 9, not a guess; afterwards it reads whole.
TEST_F(JamTest, BaseLockedTooLongByAWriterGivesInUseThenReads) {
    // Thread(1) gives original 1 and reply 2.
    AreaHandle* a = Thread(1);
    ASSERT_NE(a, nullptr);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    if (writer == 0) {
        // F_SETLK does not wait: the child takes the write lock at once, raises the modification
        // counter as a writer in the middle of a change would, and reports over the pipe.
        const int fd = LockFirstByte(F(".jhr"), F_WRLCK);
        uint32_t mod = 0;
        const bool ok =
            fd >= 0 && pread(fd, &mod, 4, 8) == 4 && (++mod, pwrite(fd, &mod, 4, 8) == 4);
        (void)!write(ready[1], ok ? "y" : "n", 1);
        usleep(3000 * 1000);  // well past the reader's one-second wait, even on a busy machine
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Reading fails with FENRIX_EINUSE while another process holds the lock past the reader's
    // wait, instead of returning a guessed header.
    EXPECT_EQ(a->operations->MsgOpen(a, OPEN_READ, 1), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EINUSE);
    // Once the child has exited, its lock is gone and the base reads normally, with both messages
    // and the reply link intact.
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    const Got g = Read(a, 2);
    ASSERT_TRUE(g.ok) << _fenrixerr;
    EXPECT_EQ(g.h.reply_to, 1u);
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(a->operations->AreaClose(a), 0);
}
