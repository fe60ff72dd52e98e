// A real tosser reads what the save writes: a netmail and an echomail saved
// into *.MSG areas, and a reply saved into a JAM echo area, are scanned and
// packed by crashmail (run as a black box), and the packets carry our
// addresses, names, control lines and text, the zone they were written in
// among them.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compose/message_save.h"
#include "compose/msgid_serial.h"
#include "compose/reply.h"
#include "compose/tagline.h"
#include "testing/access_fixture.h"
#include "testing/crashmail_point.h"
#include "testing/library_fixture.h"
#include "testing/packet_reader.h"
#include "testing/time_zone_guard.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;

using test::kCrashmail;

class CrashmailTest : public test::LibraryTest {
protected:
    void SetUp() override {
        if (!fs::exists(kCrashmail)) GTEST_SKIP() << "crashmail is not installed";
        test::LibraryTest::SetUp();
        ResetMsgidSerialMemory();
        AddAka("2:240/5.1");
        for (const char* d : {"netmail", "echo", "bad", "outbound", "inbound", "tmp"})
            fs::create_directories(Path(d));
    }
    void TearDown() override {
        ClearAkaTable();
        test::LibraryTest::TearDown();
    }
    std::vector<test::PacketMessage> Packets() {
        std::vector<std::string> errors;
        std::vector<test::PacketMessage> messages = test::OutboundPackets(dir_, &errors);
        EXPECT_TRUE(errors.empty()) << errors[0];
        return messages;
    }
    // Runs "crashmail SCAN" with the prefs of this point plus `areas`; what
    // it packed.
    std::vector<test::PacketMessage> Scan(const std::string& areas, std::string* log) {
        const std::string cmd = std::string(kCrashmail) + " SETTINGS " +
                                test::WriteCrashmailPrefs(dir_, areas) + " SCAN > " +
                                Path("crashmail.out") + " 2>&1";
        const int rc = std::system(cmd.c_str());
        *log =
            test::ReadFileBytes(Path("crashmail.out")) + test::ReadFileBytes(Path("crashmail.log"));
        EXPECT_EQ(rc, 0) << *log;
        return Packets();
    }
    SaveRequest Request(std::size_t area, const char* to, NetAddress toAddress, const char* text) {
        SaveRequest r;
        r.mode = ComposeMode::NewMessage;
        r.destination = area;
        r.fromName = "Erika Muster";
        r.toName = to;
        r.subject = "Test subject";
        r.fromAddress = {2, 240, 5, 1};
        r.toAddress = toAddress;
        r.attributes = 0x100;  // local
        r.editorText = text;
        r.pid = true;
        r.now = std::time(nullptr);
        r.serialDirectory = dir_ + "/";
        return r;
    }
};

TEST_F(CrashmailTest, PacksNetmailAndEchomailWeWrote) {
    // Written west of UTC, so that the zone carries its sign.
    test::TimeZoneGuard zone(test::kZoneNewYork);
    const std::size_t net = AddArea(test::MakeArea("NETMAIL", Path("netmail"), TYPE_MSG, KIND_NET));
    const std::size_t echo =
        AddArea(test::MakeArea("FIDO.TEST", Path("echo"), TYPE_MSG | TYPE_ECHO, KIND_ECHO));
    // crashmail keeps 1.msg of every *.MSG area for itself (its high-water
    // mark) and never exports it: the netmail area starts with one there.
    {
        AreaHandle* h = OpenArea(Path("netmail").c_str(), AREA_OPEN_OR_CREATE, TYPE_MSG);
        ASSERT_NE(h, nullptr);
        MessageHeader hw{};
        std::strcpy(hw.from, "high water");
        ASSERT_EQ(test::WriteMessage(h, hw, "", "x"), 1u);
        AreaClose(h);
    }
    SaveOutcome a = SaveMessage(Request(net, "Sam Sysop", {2, 240, 1, 0}, "Hello Sam\n"));
    ASSERT_TRUE(a.ok()) << a.status.message();
    // The echomail's body as the editor gets it, with a tagline.
    BodyRequest body;
    body.templates[kGreetingTemplate] = "Hello echo[CR]";
    body.destinationEcho = true;
    body.originLine = OriginLine("Test point", "2:240/5.1");
    body.tagline = ReadTaglines(
                       "Gr\xC3\xBC\xC3\x9F"
                       "e aus K\xC3\xB6ln!\r\n")
                       .at(0);
    const std::string echoText = GenerateBody(body).text;
    SaveOutcome b = SaveMessage(Request(echo, "All", {0, 0, 0, 0}, echoText.c_str()));
    ASSERT_TRUE(b.ok()) << b.status.message();

    // crashmail wants lower-case *.msg names; keep whatever the library wrote.
    for (const char* d : {"netmail", "echo"})
        for (const auto& e : fs::directory_iterator(Path(d))) {
            std::string name = e.path().filename().string();
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(c));
            if (lower != name) fs::rename(e.path(), e.path().parent_path() / lower);
        }

    std::string log;
    const std::vector<test::PacketMessage> messages = Scan(
        "NETMAIL \"NETMAIL\" 2:240/5.1 MSG \"" + Path("netmail") + "\"\n" +
            "AREA \"FIDO.TEST\" 2:240/5.1 MSG \"" + Path("echo") + "\"\n" + "EXPORT 2:240/1.0\n",
        &log);
    ASSERT_EQ(messages.size(), 2u) << log;
    const test::PacketMessage* netmail = nullptr;
    const test::PacketMessage* echomail = nullptr;
    for (const test::PacketMessage& m : messages)
        (m.text.rfind("AREA:", 0) == 0 ? echomail : netmail) = &m;
    ASSERT_NE(netmail, nullptr) << log;
    ASSERT_NE(echomail, nullptr) << log;

    EXPECT_EQ(netmail->to, "Sam Sysop");
    EXPECT_EQ(netmail->from, "Erika Muster");
    EXPECT_EQ(netmail->subject, "Test subject");
    EXPECT_EQ(netmail->destNet, 240);
    EXPECT_EQ(netmail->destNode, 1);
    EXPECT_NE(netmail->text.find("\x01MSGID: 2:240/5.1 "), std::string::npos) << netmail->text;
    EXPECT_NE(netmail->text.find("\x01PID: Ruxo/32 1.13c3\r"), std::string::npos);
    EXPECT_NE(netmail->text.find("\x01"
                                 "CHRS: IBMPC 2\r"),
              std::string::npos);
    EXPECT_NE(netmail->text.find("\x01"
                                 "FMPT 1\r"),
              std::string::npos)
        << netmail->text;
    EXPECT_NE(netmail->text.find("Hello Sam\r"), std::string::npos);
    // The zone the messages were written in, once each, as written.
    const std::string tzutc = TzutcKludge(LocalUtcOffset(std::time(nullptr))) + "\r";
    ASSERT_EQ(tzutc.rfind("\x01TZUTC: -0", 0), 0u) << tzutc;
    for (const test::PacketMessage* m : {netmail, echomail}) {
        const std::size_t at = m->text.find(tzutc);
        EXPECT_NE(at, std::string::npos) << m->text;
        EXPECT_EQ(m->text.find("TZUTC", at + tzutc.size()), std::string::npos) << m->text;
    }

    EXPECT_EQ(echomail->to, "All");
    EXPECT_EQ(echomail->text.rfind("AREA:FIDO.TEST\r", 0), 0u) << echomail->text;
    EXPECT_NE(echomail->text.find("\x01MSGID: 2:240/5.1 "), std::string::npos);
    EXPECT_NE(echomail->text.find(" * Origin: Test point (2:240/5.1)\r"), std::string::npos);
    // The tagline arrives in the area's set, right above the tear line.
    EXPECT_NE(echomail->text.find("Hello echo\r... Gr\x81\xE1"
                                  "e aus K\x94ln!\r--- Ruxo/32 1.13c3\r"),
              std::string::npos)
        << echomail->text;
    EXPECT_NE(echomail->text.find("SEEN-BY: 240/1"), std::string::npos) << echomail->text;
}

// A reply written through the program's own save into a JAM echo area:
// crashmail exports it with our MSGID, the REPLY to the original and our
// text, and marks it sent. crashmail 1.7 as Debian builds it for 64-bit
// systems cannot read every JAM message, its own tossed ones included: it
// looks up any message but the first of a base at the wrong index entry,
// and fails on headers whose subfields take 128 bytes or more. So the
// original is read in another area, the reply is the first message of its
// area and its names are short enough (the time zone is UTC so that the
// TZUTC subfield is short too). That a reply is linked to an original in the
// same area is shown by the save tests over JAM.
TEST_F(CrashmailTest, ReplyInAJamEchoAreaIsExportedWithMsgidReplyAndText) {
    test::TimeZoneGuard zone("UTC0");
    const std::size_t other =
        AddArea(test::MakeArea("FIDO.OTHER", Path("jamother"), TYPE_JAM | TYPE_ECHO, KIND_ECHO));
    const std::size_t echo =
        AddArea(test::MakeArea("FIDO.JAM", Path("jamecho"), TYPE_JAM | TYPE_ECHO, KIND_ECHO));
    std::uint32_t original = 0;
    {
        AreaHandle* h = OpenArea(Path("jamother").c_str(), AREA_CREATE, TYPE_JAM);
        ASSERT_NE(h, nullptr);
        original = test::WriteMessage(h, test::MakeHeader("Sam", "All", "JAM"),
                                      "\x01MSGID: 2:240/1 1234", "Who reads JAM?\r");
        ASSERT_NE(original, 0u);
        AreaClose(h);
    }
    ASSERT_TRUE(OpenAreaForBrowsing(other));
    // Echomail names no destination address: no DADDR subfield.
    SaveRequest r =
        Request(echo, "Sam", {0, 0, 0, 0},
                "Hello Sam\n\nI do.\n\n--- Ruxo/32\n * Origin: Test point (2:240/5.1)\n");
    r.mode = ComposeMode::Reply;
    r.fromName = "Eva";
    r.subject = "J";
    r.pid = false;
    r.originalUid = original;
    r.originalFromName = "Sam";
    r.originalMsgid = "2:240/1 1234";
    const SaveOutcome saved = SaveMessage(r);
    ASSERT_TRUE(saved.ok()) << saved.status.message();
    EXPECT_FALSE(saved.intoCurrent);
    ASSERT_EQ(saved.number, 1u);
    CloseBrowsingArea();

    std::string log;
    const std::vector<test::PacketMessage> messages =
        Scan("NETMAIL \"NETMAIL\" 2:240/5.1 MSG \"" + Path("netmail") + "\"\n" +
                 "AREA \"FIDO.OTHER\" 2:240/5.1 JAM \"" + Path("jamother") + "\"\n" +
                 "EXPORT 2:240/1.0\n" + "AREA \"FIDO.JAM\" 2:240/5.1 JAM \"" + Path("jamecho") +
                 "\"\n" + "EXPORT 2:240/1.0\n",
             &log);
    ASSERT_EQ(messages.size(), 1u) << log;  // the original came from elsewhere
    const test::PacketMessage& m = messages[0];
    EXPECT_EQ(m.from, "Eva");
    EXPECT_EQ(m.to, "Sam");
    EXPECT_EQ(m.subject, "J");
    EXPECT_EQ(m.text.rfind("AREA:FIDO.JAM\r", 0), 0u) << m.text;
    const std::size_t at = m.text.find("\x01MSGID: 2:240/5.1 ");
    ASSERT_NE(at, std::string::npos) << m.text;
    const std::string serial = m.text.substr(at + 18, 9);
    EXPECT_EQ(serial.find('\r'), 8u) << "eight hex digits: " << serial;
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), 8u) << serial;
    EXPECT_NE(m.text.find("\x01REPLY: 2:240/1 1234\r"), std::string::npos) << m.text;
    EXPECT_NE(
        m.text.find("\rHello Sam\r\rI do.\r\r--- Ruxo/32\r * Origin: Test point (2:240/5.1)\r"),
        std::string::npos)
        << m.text;
    EXPECT_NE(m.text.find("SEEN-BY: 240/1"), std::string::npos) << m.text;

    // The tosser marked our message sent; the program reads that back.
    AreaHandle* h = OpenArea(Path("jamecho").c_str(), AREA_OPEN, TYPE_JAM);
    ASSERT_NE(h, nullptr);
    MessageHeader reply{};
    MessageHandle* msg = MsgOpen(h, OPEN_READ, saved.number);
    ASSERT_NE(msg, nullptr);
    ASSERT_GE(MsgRead(msg, &reply, 0, 0, nullptr, 0, nullptr), 0);
    MsgClose(msg);
    AreaClose(h);
    EXPECT_NE(reply.attributes & 0x0008u, 0u) << "crashmail marked it sent";
}

// The packet reader refuses what breaks the format instead of guessing.
TEST(PacketReader, ChecksEveryLength) {
    std::string header(58, '\0');
    header[18] = 2;
    const auto message = [](const std::string& to, const std::string& date) {
        std::string m("\x02\x00", 2);
        m += std::string(12, '\0');
        m += date;
        m += to + '\0' + "From" + '\0' + "Subject" + '\0' + "Text\r" + '\0';
        return m;
    };
    const std::string date = std::string("01 Jan 26  00:00:00") + '\0';
    const std::string end("\0\0", 2);
    struct Case {
        std::string bytes;
        std::string error;  // part of the error; empty: read
        std::size_t count;
    };
    const Case cases[] = {
        {header + message("All", date) + message("Bob", date) + end, "", 2},
        {header + end, "", 0},
        {header.substr(0, 40), "shorter than", 0},
        {std::string(18, '\0') + "\x01" + std::string(41, '\0'), "not a type 2", 0},
        {header + message("All", date), "no end mark", 1},
        {header + message(std::string(36, 'x'), date) + end, "too long", 0},
        {header + message(std::string(35, 'x'), date) + end, "", 1},
        {header + message("All", std::string(20, '1')) + end, "date field", 0},
        {header + message("All", date).substr(0, 40), "too long or message cut", 0},
        {header + message("All", date) + end + "x", "after the end mark", 1},
    };
    for (const Case& c : cases) {
        const test::Packet p = test::ParsePacket(c.bytes);
        if (c.error.empty())
            EXPECT_EQ(p.error, "") << c.bytes.size();
        else
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
        EXPECT_EQ(p.messages.size(), c.count) << c.error;
    }
    EXPECT_EQ(test::ParsePacket(cases[0].bytes).messages[1].to, "Bob");
}

}  // namespace
}  // namespace ruxo
