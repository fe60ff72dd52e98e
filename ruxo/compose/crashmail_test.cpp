// A real tosser reads what the save writes: a netmail and an echomail saved
// into *.MSG areas are scanned and packed by crashmail (run as a black box),
// and the packets carry our addresses, names and control lines, the zone
// they were written in among them.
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
#include "testing/library_fixture.h"
#include "testing/time_zone_guard.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;

// The test is skipped when no binary exists at this path.
const char* const kCrashmail = "/usr/bin/crashmail";

// One message of a type 2 packet.
struct PackedMessage {
    // Fields read from each packed message header; the cost word and date text are skipped.
    std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0, attr = 0;
    std::string to, from, subject, text;
};

// Little-endian 16-bit read: bytes 0xF0 0x00 give 240. The caller must check that two bytes
// remain.
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// Reads the NUL-terminated string at `at`; false when it runs off the end.
bool CString(const std::string& b, std::size_t& at, std::string& out) {
    // A missing NUL leaves `at` unchanged and lets ReadPacket stop without reading past the end.
    std::size_t nul = b.find('\0', at);
    if (nul == std::string::npos) return false;
    out = b.substr(at, nul - at);
    at = nul + 1;
    return true;
}

std::vector<PackedMessage> ReadPacket(const std::string& b) {
    std::vector<PackedMessage> out;
    // Messages start after the fixed 58-byte packet header.
    std::size_t at = 58;  // packet header
    // Each packed message begins with the word 2; any other word, such as the zero that ends a
    // packet, or fewer than 34 bytes left, ends the loop.
    while (at + 2 <= b.size() && U16(b, at) == 2 && at + 34 <= b.size()) {
        PackedMessage m;
        m.origNode = U16(b, at + 2);
        m.destNode = U16(b, at + 4);
        m.origNet = U16(b, at + 6);
        m.destNet = U16(b, at + 8);
        m.attr = U16(b, at + 10);
        // Fourteen bytes of type, addresses, attribute and cost words, then a 20-byte date field,
        // before the four NUL-terminated strings.
        at += 14 + 20;  // fixed part and the date text
        if (!CString(b, at, m.to) || !CString(b, at, m.from) || !CString(b, at, m.subject) ||
            !CString(b, at, m.text))
            break;
        out.push_back(m);
    }
    return out;
}

class CrashmailTest : public test::LibraryTest {
protected:
    void SetUp() override {
        // Skipping before the base SetUp leaves no fixture state behind to tear down.
        if (!fs::exists(kCrashmail)) GTEST_SKIP() << "crashmail is not installed";
        test::LibraryTest::SetUp();
        // Clears the remembered MSGID serial so each run starts from the serial files in this
        // test's directory.
        ResetMsgidSerialMemory();
        // The sender's address must be a known AKA for the saved messages to carry it in MSGID and
        // origin lines.
        AddAka("2:240/5.1");
        // Every directory the prefs file names must exist before the tosser runs.
        for (const char* d : {"netmail", "echo", "bad", "outbound", "inbound", "tmp"})
            fs::create_directories(Path(d));
    }
    void TearDown() override {
        // Undoes the AddAka of SetUp so later tests start with an empty table.
        ClearAkaTable();
        test::LibraryTest::TearDown();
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
        // 0x100 is kAttrLocal, marking the messages as written here and so due for export.
        r.attributes = 0x100;  // local
        r.editorText = text;
        // Asks for a PID kludge, which the netmail check below expects.
        r.pid = true;
        r.now = std::time(nullptr);
        // Serial files go into the test's own directory; the trailing slash is required by this
        // field's use.
        r.serialDirectory = dir_ + "/";
        return r;
    }
};

TEST_F(CrashmailTest, PacksNetmailAndEchomailWeWrote) {
    // Written west of UTC, so that the zone carries its sign.
    test::TimeZoneGuard zone(test::kZoneNewYork);
    // A netmail area and an echo area, both *.MSG, matching the NETMAIL and AREA lines of the
    // prefs file.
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
        // The high-water message must land as message number 1 so the saved netmail comes after
        // it.
        ASSERT_EQ(test::WriteMessage(h, hw, "", "x"), 1u);
        AreaClose(h);
    }
    // Addressed to 2:240/1.0, the node the prefs file packs netmail for.
    SaveOutcome a = SaveMessage(Request(net, "Sam Sysop", {2, 240, 1, 0}, "Hello Sam\n"));
    ASSERT_TRUE(a.ok()) << a.status.message();
    // The echomail's body as the editor gets it, with a tagline.
    BodyRequest body;
    body.templates[kGreetingTemplate] = "Hello echo[CR]";
    body.destinationEcho = true;
    body.originLine = OriginLine("Test point", "2:240/5.1");
    // The tagline is given as UTF-8 bytes and must come out converted to the area's set, checked
    // at the end.
    body.tagline = ReadTaglines(
                       "Gr\xC3\xBC\xC3\x9F"
                       "e aus K\xC3\xB6ln!\r\n")
                       .at(0);
    // The generated body carries the greeting, tagline, tear and origin lines that the echomail
    // checks look for.
    const std::string echoText = GenerateBody(body).text;
    // Echomail carries no destination address, hence the all-zero one.
    SaveOutcome b = SaveMessage(Request(echo, "All", {0, 0, 0, 0}, echoText.c_str()));
    ASSERT_TRUE(b.ok()) << b.status.message();

    // crashmail wants lower-case *.msg names; keep whatever the library wrote.
    for (const char* d : {"netmail", "echo"})
        for (const auto& e : fs::directory_iterator(Path(d))) {
            // Names are compared after lowering so only names with capitals are renamed.
            std::string name = e.path().filename().string();
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(c));
            if (lower != name) fs::rename(e.path(), e.path().parent_path() / lower);
        }

    // Routes every address through 2:240/1.0, packs netmail for it and exports FIDO.TEST to it, so
    // both saved messages end up in packets in the outbound directory.
    const std::string prefs = Path("crashmail.prefs");
    std::ofstream(prefs) << "SYSOP \"Erika Muster\"\n"
                         << "LOGFILE \"" << Path("crashmail.log") << "\"\n"
                         << "LOGLEVEL 6\n"
                         << "DUPEFILE \"" << Path("dupes") << "\" 200\n"
                         << "DEFAULTZONE 2\n"
                         << "INBOUND \"" << Path("inbound") << "\"\n"
                         << "OUTBOUND \"" << Path("outbound") << "\"\n"
                         << "TEMPDIR \"" << Path("tmp") << "\"\n"
                         << "CREATEPKTDIR \"" << Path("tmp") << "\"\n"
                         << "PACKETDIR \"" << Path("outbound") << "\"\n"
                         << "AKA 2:240/5.1\n"
                         << "DOMAIN \"FidoNet\"\n"
                         << "NODE 2:240/1.0 \"\" \"\" PACKNETMAIL\n"
                         << "ROUTE \"*:*/*.*\" \"2:240/1.0\" 2:240/5.1\n"
                         << "NETMAIL \"NETMAIL\" 2:240/5.1 MSG \"" << Path("netmail") << "\"\n"
                         << "AREA \"BAD\" 2:240/5.1 MSG \"" << Path("bad") << "\"\n"
                         << "AREA \"FIDO.TEST\" 2:240/5.1 MSG \"" << Path("echo") << "\"\n"
                         << "EXPORT 2:240/1.0\n";
    // Output and errors are redirected to a file so they can be added to failure messages.
    const std::string cmd = std::string(kCrashmail) + " SETTINGS " + prefs + " SCAN > " +
                            Path("crashmail.out") + " 2>&1";
    const int rc = std::system(cmd.c_str());
    // Collected before the exit-code assertion so every later failure can print what the tosser
    // reported.
    const std::string log =
        test::ReadFileBytes(Path("crashmail.out")) + test::ReadFileBytes(Path("crashmail.log"));
    ASSERT_EQ(rc, 0) << log;

    std::vector<PackedMessage> messages;
    // Recursive, since packets may sit in subdirectories of the outbound; every regular file is
    // parsed as a packet.
    for (const auto& e : fs::recursive_directory_iterator(Path("outbound"))) {
        if (!e.is_regular_file()) continue;
        for (PackedMessage& m : ReadPacket(test::ReadFileBytes(e.path().string())))
            messages.push_back(m);
    }
    // Exactly two: the netmail and the echomail; the high-water 1.msg must not be among them.
    ASSERT_EQ(messages.size(), 2u) << log;
    const PackedMessage* netmail = nullptr;
    const PackedMessage* echomail = nullptr;
    for (const PackedMessage& m : messages)
        (m.text.rfind("AREA:", 0) == 0 ? echomail : netmail) = &m;
    ASSERT_NE(netmail, nullptr) << log;
    ASSERT_NE(echomail, nullptr) << log;

    EXPECT_EQ(netmail->to, "Sam Sysop");
    EXPECT_EQ(netmail->from, "Erika Muster");
    EXPECT_EQ(netmail->subject, "Test subject");
    EXPECT_EQ(netmail->destNet, 240);
    EXPECT_EQ(netmail->destNode, 1);
    // The MSGID starts with the sender's AKA, followed by a serial not checked here.
    EXPECT_NE(netmail->text.find("\x01MSGID: 2:240/5.1 "), std::string::npos) << netmail->text;
    EXPECT_NE(netmail->text.find("\x01PID: Ruxo/32 1.13c3\r"), std::string::npos);
    EXPECT_NE(netmail->text.find("\x01"
                                 "CHRS: IBMPC 2\r"),
              std::string::npos);
    // The sender is point 1 of 2:240/5, which the packet header cannot carry, so the FMPT kludge
    // must.
    EXPECT_NE(netmail->text.find("\x01"
                                 "FMPT 1\r"),
              std::string::npos)
        << netmail->text;
    EXPECT_NE(netmail->text.find("Hello Sam\r"), std::string::npos);
    // The zone the messages were written in, once each, as written.
    const std::string tzutc = TzutcKludge(LocalUtcOffset(std::time(nullptr))) + "\r";
    // New York is west of UTC, so the offset must be written with its minus sign.
    ASSERT_EQ(tzutc.rfind("\x01TZUTC: -0", 0), 0u) << tzutc;
    for (const PackedMessage* m : {netmail, echomail}) {
        const std::size_t at = m->text.find(tzutc);
        EXPECT_NE(at, std::string::npos) << m->text;
        // Each message carries the zone kludge once: no later TZUTC after the first.
        EXPECT_EQ(m->text.find("TZUTC", at + tzutc.size()), std::string::npos) << m->text;
    }

    EXPECT_EQ(echomail->to, "All");
    // The AREA line must be the very first line of the echomail body.
    EXPECT_EQ(echomail->text.rfind("AREA:FIDO.TEST\r", 0), 0u) << echomail->text;
    EXPECT_NE(echomail->text.find("\x01MSGID: 2:240/5.1 "), std::string::npos);
    EXPECT_NE(echomail->text.find(" * Origin: Test point (2:240/5.1)\r"), std::string::npos);
    // The tagline arrives in the area's set, right above the tear line.
    EXPECT_NE(echomail->text.find("Hello echo\r... Gr\x81\xE1"
                                  "e aus K\x94ln!\r--- Ruxo/32 1.13c3\r"),
              std::string::npos)
        << echomail->text;
    // The tosser adds SEEN-BY lines naming the node it exported to.
    EXPECT_NE(echomail->text.find("SEEN-BY: 240/1"), std::string::npos) << echomail->text;
}

}  // namespace
}  // namespace ruxo
