// Writer of the bundled demo point setup.
#include "app/demo_point.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/area_commands.h"
#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "core/area_cache.h"
#include "core/area_load.h"
#include "core/area_record.h"
#include "core/crashmail_cfg.h"
#include "core/settings.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;

// IsDemoSetup compares the first line of Squish.Cfg with this text, and kSquishCfg starts with it.
// A regenerate therefore deletes files only in a directory whose Squish.Cfg the demo wrote.
constexpr const char* kMarker = "; Ruxo/32 demo point";
// Attribute bits that the builders OR into Message::attributes. MakeHeader copies them into the
// header unchanged.
constexpr std::uint32_t kPrivate = 0x0001, kCrash = 0x0002, kReceived = 0x0004, kSent = 0x0008,
                        kLocal = 0x0100;

// The point's own address, written in the same form as kDemoAddress and the first Address line of
// kSquishCfg. The neighbouring addresses appear as senders, as netmail destinations and inside
// MSGID, REPLY and Origin lines.
constexpr NetAddress kPoint{2, 240, 5832, 1};
constexpr NetAddress kBoss{2, 240, 5832, 0};
constexpr NetAddress kJane{2, 240, 100, 0};
constexpr NetAddress kKarl{2, 2410, 7, 0};
constexpr NetAddress kAnn{1, 105, 42, 0};

// A sender or addressee. The name goes into the header's from or to field. The address becomes the
// header origin, the netmail destination, the MSGID/REPLY address and the Origin line address.
struct Person {
    const char* name;
    NetAddress address;
    const char* initials;
};
constexpr Person kMe{kDemoUserName, kPoint, "DP"};
constexpr Person kJaneDoe{"Jane Doe", kJane, "JD"};
constexpr Person kKarlM{"Karl Mueller", kKarl, "KM"};
constexpr Person kAnnO{"Ann Other", kAnn, "AO"};
constexpr Person kSysop{"Boss Node", kBoss, "BN"};
// The addressee of public messages. Its zero address is never used as a destination, because no
// netmail sample is sent to it and echo areas get an empty destination anyway.
constexpr Person kAll{"All", {0, 0, 0, 0}, ""};

// Prints zone:net/node and adds .point only when the point is nonzero. For example, kPoint gives
// "2:240/5832.1" and kBoss gives "2:240/5832".
std::string AddressText(const NetAddress& a) {
    char buf[32];
    if (a.point)
        std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", unsigned(a.zone), unsigned(a.net),
                      unsigned(a.node), unsigned(a.point));
    else
        std::snprintf(buf, sizeof buf, "%u:%u/%u", unsigned(a.zone), unsigned(a.net),
                      unsigned(a.node));
    return buf;
}

// Lines joined with the CR that ends each line of a message body.
std::string Body(std::initializer_list<std::string> lines) {
    // Every line, the last one included, gets its CR, so bodies can be concatenated directly:
    // Body({"a","b"}) + Body({"c"}) is "a\rb\rc\r".
    std::string text;
    for (const std::string& l : lines) text += l + "\r";
    return text;
}

// The lines an echomail message ends with.
std::string EchoTrailer(const Person& from) {
    // Adds a blank line, a tearline and an Origin line carrying the sender's address. The SEEN-BY
    // and PATH lines are the same for every sender; PATH starts with the \x01 control byte, so it
    // is a kludge line inside the body.
    return Body({"", "--- Ruxo/32 2.6",
                 " * Origin: The Ruxo/32 demo point, where every byte counts (" +
                     AddressText(from.address) + ")",
                 "SEEN-BY: 240/100 5832 2410/7", "\x01PATH: 240/5832"});
}

// One sample message. The builders fill it with positional aggregate initialisers, so reordering
// or inserting fields would silently shift every sample. A message with an empty msgid gets no
// MSGID line, and its replies get no REPLY line. A reply_to must name an earlier index, because
// WriteArea only links to originals that are already written.
struct Message {
    const Person* from;
    const Person* to;
    std::string subject;
    std::uint32_t attributes;
    // Day of December 2026, plus hour and minute. MakeHeader packs these into the DOS stamps and
    // the text date.
    int day, hour, minute;
    std::string msgid;                      // serial, "" for none
    int reply_to = -1;                      // index of the original in the same area
    std::uint32_t charset = CHARSET_IBMPC;  // written in this set, with its CHRS
    // When false, no CHRS line is written, but the text is still converted to `charset`.
    bool chrs = true;
    std::string extra_kludges;  // further control information
    std::string text;           // IBM PC text, CR line ends
};

// to_address becomes the destination and is empty for non-netmail areas. The DOS date packs
// year-1980 into bits 9-15, the month into 5-8 and the day into 0-4, so day 14 gives
// (46<<9)|(12<<5)|14 = 23950. The time packs hour, minute and seconds/2, and 7 stands for 14
// seconds, matching ":14" in text_date. For 9:12 that is 18432+384+7 = 18823.
MessageHeader MakeHeader(const Message& m, const NetAddress& to_address) {
    MessageHeader h{};
    CopyField(h.from, m.from->name);
    CopyField(h.to, m.to->name);
    CopyField(h.subject, m.subject.c_str());
    h.origin = m.from->address;
    h.destination = to_address;
    h.attributes = m.attributes;
    const std::uint16_t date = static_cast<std::uint16_t>(((2026 - 1980) << 9) | (12 << 5) | m.day);
    const std::uint16_t time = static_cast<std::uint16_t>((m.hour << 11) | (m.minute << 5) | 7);
    h.written = DosStamp{date, time};
    // Adding 3<<5 raises the minute field by three, so each message arrives three minutes after it
    // was written.
    h.arrived = DosStamp{date, static_cast<std::uint16_t>(time + (3 << 5))};
    std::snprintf(h.text_date, sizeof h.text_date, "%02d Dec 26  %02d:%02d:14", m.day, m.hour,
                  m.minute);
    return h;
}

// Sets *error only when the pointer is non-null and always returns false. Callers can therefore
// write `return Fail(...)` or `ok = Fail(...)`.
bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Writes the messages into a new area and links replies to their originals
// in both directions.
bool WriteArea(const std::string& path, std::uint16_t type, bool netmail,
               const std::vector<Message>& messages, std::string* error) {
    // AREA_CREATE makes a new base of the given type. If that fails, the library's own error text
    // is appended to the message.
    AreaHandle* area = OpenArea(path.c_str(), AREA_CREATE, type);
    if (!area)
        return Fail(error,
                    "cannot create the base " + path + ": " + FenrixErrorText(FenrixError()));
    // The message numbers written so far, indexed like `messages`, so a reply_to index maps to the
    // original's number.
    std::vector<std::uint32_t> numbers;
    bool ok = true;
    for (const Message& m : messages) {
        // The control block is a run of \x01-prefixed kludges with no separator between them, in
        // the order MSGID, REPLY, PID, CHRS, TZUTC, then the extras. For example, the first reply
        // in RuxoEcho gets "REPLY: 2:240/100 6f1a0001", taken from its original's sender and
        // msgid.
        std::string ctrl;
        if (!m.msgid.empty()) ctrl += "\x01MSGID: " + AddressText(m.from->address) + " " + m.msgid;
        if (m.reply_to >= 0 && !messages[m.reply_to].msgid.empty())
            ctrl += "\x01REPLY: " + AddressText(messages[m.reply_to].from->address) + " " +
                    messages[m.reply_to].msgid;
        ctrl += "\x01PID: Ruxo/32 2.6";
        if (m.chrs)
            if (const char* chrs = ChrsKludge(m.charset)) ctrl += chrs;
        ctrl += "\x01TZUTC: 0100";
        ctrl += m.extra_kludges;

        std::string text = m.text;
        // Sample texts are authored in IBM PC bytes and converted in place on this copy. The
        // stored bytes are then in the set that the CHRS line names.
        if (m.charset != CHARSET_IBMPC) ConvertCharset(CHARSET_IBMPC, m.charset, text);
        MessageHeader header = MakeHeader(m, netmail ? m.to->address : NetAddress{});
        // The header link is set only when the original already has a number, which means reply_to
        // must be an earlier index. NumToUid turns that number into the form the header stores.
        if (m.reply_to >= 0 && static_cast<std::size_t>(m.reply_to) < numbers.size())
            header.reply_to = NumToUid(area, numbers[static_cast<std::size_t>(m.reply_to)]);

        // OPEN_CREATE with number 0 asks the library for a new message.
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        if (!msg) {
            ok = Fail(error, "cannot create a message in " + path);
            break;
        }
        // The text size is passed for both text length arguments. The control length counts the
        // terminating NUL of ctrl.
        const std::int32_t rc =
            MsgWrite(msg, 0, &header, text.data(), static_cast<std::uint32_t>(text.size()),
                     static_cast<std::uint32_t>(text.size()),
                     static_cast<std::int32_t>(ctrl.size() + 1), ctrl.c_str());
        // The handle is closed before rc is checked, so it is closed on the failure path as well.
        MsgClose(msg);
        if (rc != 0) {
            ok = Fail(error,
                      "cannot write a message in " + path + ": " + FenrixErrorText(FenrixError()));
            break;
        }
        // The new message's number is read as the area's highest number, which relies on each new
        // message being appended after the existing ones.
        const std::uint32_t number = static_cast<std::uint32_t>(AreaHighestMessage(area));
        numbers.push_back(number);

        // The original lists the reply in its first free reply slot.
        if (m.reply_to >= 0) {
            const std::uint32_t original = numbers[static_cast<std::size_t>(m.reply_to)];
            // Reopens the original read-write and reads only its header, passing null buffers and
            // zero lengths.
            MessageHandle* orig = MsgOpen(area, OPEN_RW, original);
            MessageHeader oh{};
            if (orig && MsgRead(orig, &oh, 0, 0, nullptr, 0, nullptr) >= 0) {
                for (std::size_t k = 0; k < 9; ++k) {  // the last slot is the library's
                    if (oh.replies[k] == 0) {
                        oh.replies[k] = NumToUid(area, number);
                        break;
                    }
                }
                // A write with no text and zero lengths stores only the changed header. The header
                // is rewritten even when all nine slots were full and the reply went unrecorded.
                if (MsgWrite(orig, 0, &oh, nullptr, 0, 0, 0, nullptr) != 0)
                    ok = Fail(error, "cannot link a reply in " + path);
            } else {
                ok = Fail(error, "cannot read back a message in " + path);
            }
            // The original's handle is closed before the loop is left on failure.
            if (orig) MsgClose(orig);
            if (!ok) break;
        }
    }
    // Runs after every successful open, including after a break, so the area is always closed.
    AreaClose(area);
    return ok;
}

// Binary mode keeps the "\n" line ends byte for byte, and trunc replaces any older file. The state
// is checked after close, so a failed open, write or flush all lead to the error.
bool WriteText(const fs::path& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return Fail(error, "cannot write " + path.string());
    return true;
}

// ---- the configuration ---------------------------------------------------------

const char* kSquishCfg =
    "; Ruxo/32 demo point\n"
    "; Squish.Cfg of a small point. Paths are relative to this directory.\n"
    "%  Lines starting with a percent sign are comments too.\n"
    "\n"
    "Address 2:240/5832.1\n"
    "Address 21:1/100.5\n"
    "Origin The Ruxo/32 demo point, where every byte counts\n"
    "\n"
    "NetArea   NETMAIL      bases/netmail\n"
    "NetArea   NETMAIL.SQ   bases/netsq      -$\n"
    "BadArea   BAD_MSGS     bases/bad\n"
    "DupeArea  DUPES        bases/dupes      -$\n"
    "LocalArea LOCAL.NOTES  bases/local      -$\n"
    "LocalArea LOCAL.MSG    bases/localmsg   -h\n"
    "; a pass-through area has no base here\n"
    "EchoArea  PASS.THRU    bases/passthru   -0\n"
    "INCLUDE   Areas.Inc\n"
    "AreasBbs  Areas.Bbs\n";

// Read through the INCLUDE line of Squish.Cfg. Its tags and paths must match the kAreas entries,
// or WriteSettings reports the area as missing.
const char* kAreasInc =
    "; echo areas of the demo point\n"
    "EchoArea FIDO.RUXO     bases/ruxo       -$\n"
    "EchoArea RUXO.CHARSETS bases/charsets\n"
    "EchoArea OTHERNET.ECHO bases/othernet   -$ -p21:1/100.5\n";

// The first line is a title line and not an area. The two tags declared here, FIDONEWS and
// TEST.ECHO, also appear in kAreas.
const char* kAreasBbs =
    "The Ruxo/32 demo point\n"
    "; Areas.Bbs areas: a $ in front marks a Squish base\n"
    "$bases/fidonews FIDONEWS 2:240/5832\n"
    "bases/test TEST.ECHO 2:240/5832\n";

// One base to create and describe. The tag ties the entry both to the configuration
// (FindAreaByTag) and to its samples (MessagesFor). The path is relative to the setup directory
// and matches the configuration. The type decides the base format and which directory is created,
// and netmail decides whether messages get destinations.
struct DemoArea {
    const char* tag;
    const char* path;
    std::uint16_t type;
    bool netmail;
    const char* description;
};

const DemoArea kAreas[] = {
    {"NETMAIL", "bases/netmail", TYPE_MSG, true, "Netmail (*.MSG)"},
    {"NETMAIL.SQ", "bases/netsq", TYPE_SQUISH, true, "Netmail (Squish)"},
    {"BAD_MSGS", "bases/bad", TYPE_MSG, false, "Bad messages"},
    {"DUPES", "bases/dupes", TYPE_SQUISH, false, "Duplicates"},
    {"LOCAL.NOTES", "bases/local", TYPE_SQUISH | TYPE_ECHO, false, "Notes to myself"},
    {"LOCAL.MSG", "bases/localmsg", TYPE_MSG | TYPE_ECHO, false, "Private local area"},
    {"FIDO.RUXO", "bases/ruxo", TYPE_SQUISH | TYPE_ECHO, false, "Ruxo/32 support echo"},
    {"RUXO.CHARSETS", "bases/charsets", TYPE_MSG | TYPE_ECHO, false, "Character set samples"},
    {"OTHERNET.ECHO", "bases/othernet", TYPE_SQUISH | TYPE_ECHO, false,
     "An echo of another network"},
    {"FIDONEWS", "bases/fidonews", TYPE_SQUISH | TYPE_ECHO, false, "FidoNews"},
    {"TEST.ECHO", "bases/test", TYPE_MSG | TYPE_ECHO, false, "Test echo"},
};

// Squish.Cfg names only Squish and *.MSG bases, so the JAM areas live in a
// second setup beside the first, in crashmail/: the configuration of Debian's
// tosser crashmail, as a point that tosses with it has one. Paths are
// relative to that directory.
constexpr const char* kCrashmailDir = "crashmail";
// Its paths are relative to the crashmail directory. The areas NETMAIL, BAD, FIDO.JAM and
// LOCAL.JAM correspond to kCrashmailAreas, and the INBOUND, OUTBOUND and TEMPDIR directories are
// created by WriteDemoPoint.
const char* kCrashmailPrefs =
    "; Ruxo/32 demo point: crashmail configuration with JAM areas\n"
    "SYSOP \"Demo Point\"\n"
    "LOGFILE \"crashmail.log\"\n"
    "LOGLEVEL 3\n"
    "DUPEFILE \"crashmail.dupes\" 200\n"
    "DEFAULTZONE 2\n"
    "INBOUND \"inbound\"\n"
    "OUTBOUND \"outbound\"\n"
    "TEMPDIR \"tmp\"\n"
    "CREATEPKTDIR \"tmp\"\n"
    "PACKETDIR \"outbound\"\n"
    "AKA 2:240/5832.1\n"
    "DOMAIN \"FidoNet\"\n"
    "NODE 2:240/5832.0 \"\" \"\" PACKNETMAIL\n"
    "ROUTE \"*:*/*.*\" \"2:240/5832.0\" 2:240/5832.1\n"
    "JAM_HIGHWATER\n"
    "NETMAIL \"NETMAIL\" 2:240/5832.1 MSG \"netmail\"\n"
    "AREA \"BAD\" 2:240/5832.1 JAM \"jam/bad\"\n"
    "AREA \"FIDO.JAM\" 2:240/5832.1 JAM \"jam/fidojam\"\n"
    "EXPORT %2:240/5832.0\n"
    "DESCRIPTION \"Ruxo/32 support echo in JAM\"\n"
    "LOCALAREA \"LOCAL.JAM\" 2:240/5832.1 JAM \"jam/local\"\n";

// MessagesFor gives BAD the bad-message sample, FIDO.JAM the FIDO.RUXO thread and LOCAL.JAM the
// local notes.
const DemoArea kCrashmailAreas[] = {
    {"NETMAIL", "netmail", TYPE_MSG, true, "Netmail (*.MSG)"},
    {"BAD", "jam/bad", TYPE_JAM, false, "Bad messages (JAM)"},
    {"FIDO.JAM", "jam/fidojam", TYPE_JAM | TYPE_ECHO, false, "Ruxo/32 support echo in JAM"},
    {"LOCAL.JAM", "jam/local", TYPE_JAM | TYPE_ECHO, false, "Notes to myself (JAM)"},
};

// ---- the messages -------------------------------------------------------------

std::vector<Message> RuxoEcho() {
    // Indices 0 to 5 form one thread: 1 and 3 reply to 0, and 2 replies to 1. WriteArea therefore
    // writes REPLY lines and fills reply slots for indices 0 and 1.
    std::vector<Message> v;
    v.push_back(
        {&kJaneDoe, &kAll, "Welcome to the Ruxo/32 demo", 0, 14, 9, 12, "6f1a0001", -1,
         CHARSET_IBMPC, true, "",
         Body({"Hello All,", "",
               "this echo is part of the demo point that comes with Ruxo/32. Every message "
               "here was written through the message-base library, so what you read is what "
               "a tosser would have left behind.",
               "",
               "Try the navigation buttons, follow the replies to this message and look "
               "at the header information of each one.",
               "", "Greetings,", "Jane"}) +
             EchoTrailer(kJaneDoe)});
    v.push_back(
        {&kMe, &kJaneDoe, "Re: Welcome to the Ruxo/32 demo", kLocal | kSent, 14, 18, 40, "6f1a0002",
         0, CHARSET_IBMPC, true, "",
         Body({"Hi Jane,", "", " JD> this echo is part of the demo point that comes with Ruxo/32.",
               " JD> Every message here was written through the message-base", " JD> library.", "",
               "Nice. The replies are linked in both directions, so the go-to-reply and "
               "go-to-parent commands have something to do.",
               "", "Demo"}) +
             EchoTrailer(kMe)});
    v.push_back(
        {&kJaneDoe, &kMe, "Re: Welcome to the Ruxo/32 demo", 0, 15, 8, 5, "6f1a0003", 1,
         CHARSET_IBMPC, true, "",
         Body({"Hello Demo,", "", " DP> Nice. The replies are linked in both directions",
               " DP> JD> this echo is part of the demo point that comes with Ruxo/32.",
               " JD>> Every message here was written through the message-base library.",
               " JD>>> (and quotes nest as deep as you like)", "",
               "Exactly. Quotes of several depths are shown in the quote colour.", "", "Jane"}) +
             EchoTrailer(kJaneDoe)});
    // The body is written in IBM PC bytes like the others. WriteArea converts it to LATIN-1
    // because charset says so.
    v.push_back({&kKarlM, &kJaneDoe, "Re: Welcome to the Ruxo/32 demo", 0, 15, 21, 47, "6f1a0004",
                 0, CHARSET_LATIN1, true, "",
                 Body({"Hallo Jane,", "",
                       " JD> this echo is part of the demo point that comes with Ruxo/32.", "",
                       "Gr\x81\xE1"
                       "e aus M\x81nchen! This reply is stored in LATIN-1 (see its CHRS "
                       "kludge) and shown with its umlauts: \x84 \x94 \x81 \x8E \x99 \x9A \xE1.",
                       "",
                       "Sch\x94ne Gr\x81\xE1"
                       "e, Karl"}) +
                     EchoTrailer(kKarlM)});
    v.push_back({&kAnnO, &kAll, "Kludges, SEEN-BY and PATH", 0, 16, 11, 30, "6f1a0005", -1,
                 CHARSET_IBMPC, true,
                 "\x01"
                 "FLAGS: NPD",
                 Body({"Hi all,", "",
                       "this message carries a few kludge lines (MSGID, PID, CHRS, TZUTC, FLAGS), "
                       "a SEEN-BY line and a PATH line. Switch their display on and off from the "
                       "view menu and watch the line count change.",
                       "", "*Bold*, /italic/ and _underlined_ words use the emphasis rendering.",
                       "", "Ann"}) +
                     EchoTrailer(kAnnO)});
    v.push_back({&kMe, &kAll, "Gur ebg13 chmmyr", kLocal | kSent, 16, 23, 2, "6f1a0006", -1,
                 CHARSET_IBMPC, true, "",
                 Body({"Guvf zrffntr vf jevggra va EBG13. Gheavat ba gur EBG13 ivrj znxrf vg "
                       "ernqnoyr ntnva.",
                       "", "Qrzb"}) +
                     EchoTrailer(kMe)});
    return v;
}

// Produces one message per character set, with the same text in each.
std::vector<Message> CharsetEcho() {
    // The same text in each set; the CHRS kludge tells the reader how to
    // turn it back into the program's own set.
    const std::string sample =
        "Gr\x81\xE1"
        "e aus K\x94ln, \x87"
        "a va \x85 Paris, se\xA4or Mu\xA4oz, \x82t\x82 \x85 "
        "l'h\x93tel, \x9B 5 und 10 \x9C.";
    // The code is passed to WriteArea, and the name appears in the subject and body.
    struct Set {
        std::uint32_t code;
        const char* name;
    };
    const Set sets[] = {{CHARSET_IBMPC, "IBMPC"},
                        {CHARSET_LATIN1, "LATIN-1"},
                        {CHARSET_ASCII, "ASCII"},
                        {CHARSET_MAC, "MAC"}};
    // Who writes in 7-bit ASCII spells the accents out; converting the sample
    // would only drop them and leave holes in the words.
    const std::string ascii_sample =
        "Gruesse aus Koeln, ca va a Paris, senor Munoz, ete a l'hotel, 1/2 5 und 10 Pfund.";
    std::vector<Message> v;
    // The serial is incremented by the snprintf call before push_back reads it. The ids run from
    // 6f1a0010 to 6f1a0013 while the minute field receives 17 to 20.
    int serial = 0x10;
    for (const Set& s : sets) {
        char id[16];
        std::snprintf(id, sizeof id, "6f1a00%02x", serial++);
        v.push_back({&kKarlM, &kAll, std::string("Written in ") + s.name, 0, 17, 10, serial, id, -1,
                     s.code, true, "",
                     Body({std::string("This message is stored in the ") + s.name +
                               " character set; its CHRS kludge names it.",
                           "", s.code == CHARSET_ASCII ? ascii_sample : sample, "", "Karl"}) +
                         EchoTrailer(kKarlM)});
    }
    return v;
}

// These go into the *.MSG netmail area, so each message's destination is its addressee's address.
// The second message replies to the first.
std::vector<Message> Netmail() {
    std::vector<Message> v;
    v.push_back({&kSysop, &kMe, "Your point number", kPrivate | kReceived, 13, 20, 15, "6f1b0001",
                 -1, CHARSET_IBMPC, true, "",
                 Body({"Hello Demo,", "",
                       "your point number is .1 under 2:240/5832. Netmail to you arrives here; "
                       "it is marked received when you read it.",
                       "", "Boss"})});
    v.push_back({&kMe, &kSysop, "Re: Your point number", kPrivate | kLocal | kSent, 13, 21, 2,
                 "6f1b0002", 0, CHARSET_IBMPC, true, "",
                 Body({"Hello Boss,", "", " BN> your point number is .1 under 2:240/5832.", "",
                       "Thank you, it works.", "", "Demo"})});
    v.push_back(
        {&kJaneDoe, &kMe, "Private question", kPrivate, 16, 9, 44, "6f1b0003", -1, CHARSET_IBMPC,
         true, "",
         Body({"Hi Demo,", "", "do you read netmail with Ruxo/32 as well? (Answer when you like.)",
               "", "Jane"})});
    return v;
}

// A single message carrying the crash attribute.
std::vector<Message> NetmailSquish() {
    std::vector<Message> v;
    v.push_back({&kSysop, &kMe, "Crash mail test", kPrivate | kCrash, 17, 7, 30, "6f1c0001", -1,
                 CHARSET_IBMPC, true, "",
                 Body({"A crash message in a Squish netmail area.", "", "Boss"})});
    return v;
}

// "%2d" right-aligns the numbers 1 to 9, so all 40 lines line up. Each line ends in CR, like Body
// output.
std::vector<Message> LocalNotes() {
    std::vector<Message> v;
    std::string long_text;
    for (int i = 1; i <= 40; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%2d. a line of a longer note, to scroll through", i);
        long_text += std::string(line) + "\r";
    }
    v.push_back({&kMe, &kMe, "Things to try", kLocal, 12, 19, 0, "6f1d0001", -1, CHARSET_IBMPC,
                 true, "",
                 Body({"- read FIDO.RUXO and follow the replies",
                       "- look at RUXO.CHARSETS: one text in four character sets",
                       "- BAD_MSGS and DUPES show the raw text window",
                       "- OTHERNET.ECHO writes under the second address"}) +
                     Body({"", "--- Ruxo/32 2.6"})});
    // This note has no tearline, unlike the first.
    v.push_back({&kMe, &kMe, "A longer note", kLocal, 12, 19, 30, "6f1d0002", -1, CHARSET_IBMPC,
                 true, "", long_text});
    return v;
}

// The braces build a vector holding one Message.
std::vector<Message> LocalMsg() {
    return {{&kMe, &kMe, "Private note", kLocal | kPrivate, 12, 20, 0, "6f1e0001", -1,
             CHARSET_IBMPC, true, "",
             Body({"This area was defined with -h: new messages in it are private.", "", "Demo"})}};
}

// The extra AREA kludge names a tag that no setup defines. This sample fills both BAD_MSGS and the
// JAM BAD area.
std::vector<Message> BadMsgs() {
    return {
        {&kAnnO, &kAll, "Lost in the wrong echo", 0, 16, 12, 0, "6f1f0001", -1, CHARSET_IBMPC, true,
         "\x01"
         "AREA:UNKNOWN.ECHO",
         Body({"The tosser did not know the echo of this message and put it here.", "", "Ann"}) +
             EchoTrailer(kAnnO)}};
}

// A copy of the first FIDO.RUXO message with the same MSGID, so it is a true duplicate of that
// message.
std::vector<Message> Dupes() {
    std::vector<Message> v = RuxoEcho();
    Message m = v[0];
    // The tag the dupe came in, in the form the go-to-original command follows.
    m.extra_kludges =
        "\x01"
        "AREA: FIDO.RUXO";
    m.reply_to = -1;
    return {m};
}

// A static Person, so the pointer kept in the returned Message stays valid. Its zone-21 address
// matches the second Address line.
std::vector<Message> OtherNet() {
    static const Person kFriend{"Far Friend", {21, 1, 1, 0}, "FF"};
    return {
        {&kFriend, &kAll, "Hello from zone 21", 0, 15, 6, 0, "6f200001", -1, CHARSET_ASCII, true,
         "",
         Body({"This area writes under the second address (21:1/100.5), set by -p in Areas.Inc.",
               "", "Friend"}) +
             EchoTrailer(kFriend)}};
}

std::vector<Message> FidoNews() {
    return {{&kSysop, &kAll, "FidoNews 43:50", 0, 14, 0, 1, "6f210001", -1, CHARSET_IBMPC, true, "",
             Body({"THE FIDONEWS (demo issue)", "",
                   "This area comes from Areas.Bbs, as a Squish base.", "", "Boss"}) +
                 EchoTrailer(kSysop)}};
}

// chrs is false, so this is the one sample without a CHRS line.
std::vector<Message> TestEcho() {
    return {{&kMe, &kAll, "Test", kLocal | kSent, 17, 12, 0, "6f220001", -1, CHARSET_IBMPC, false,
             "",
             Body({"A test message in a *.MSG echo from Areas.Bbs, without a CHRS kludge.", "",
                   "Demo"}) +
                 EchoTrailer(kMe)}};
}

// Maps an area tag to its samples. A tag not matched here, TEST.ECHO included, falls through to
// TestEcho, so a new area needs its own branch.
std::vector<Message> MessagesFor(const char* tag) {
    const std::string t = tag;
    if (t == "NETMAIL") return Netmail();
    if (t == "NETMAIL.SQ") return NetmailSquish();
    if (t == "BAD_MSGS") return BadMsgs();
    if (t == "DUPES") return Dupes();
    if (t == "LOCAL.NOTES") return LocalNotes();
    if (t == "LOCAL.MSG") return LocalMsg();
    if (t == "FIDO.RUXO") return RuxoEcho();
    if (t == "RUXO.CHARSETS") return CharsetEcho();
    if (t == "OTHERNET.ECHO") return OtherNet();
    if (t == "FIDONEWS") return FidoNews();
    if (t == "BAD") return BadMsgs();
    if (t == "FIDO.JAM") return RuxoEcho();
    if (t == "LOCAL.JAM") return LocalNotes();
    return TestEcho();
}

// A missing file yields an empty first line and so false. getline strips only '\n', so a first
// line ending in CR would not match.
bool IsDemoSetup(const fs::path& dir) {
    std::ifstream in(dir / "Squish.Cfg");
    std::string first;
    std::getline(in, first);
    return first == kMarker;
}

// RUXO.INI through the settings store, and SQUISH.INI with the area
// descriptions through the area cache. `crashmail`: the areas come from
// the crashmail configuration of the directory.
template <std::size_t N>
bool WriteSettings(const fs::path& dir, const DemoArea (&areas)[N], bool crashmail,
                   std::string* error) {
    // The directory with a trailing "/", passed to both the settings store and the area cache.
    const std::string start = dir.string() + "/";
    // The old working directory is restored at the end on every path after the change. The early
    // return below happens before the directory has changed.
    const fs::path old_cwd = fs::current_path();
    std::error_code ec;
    // The configuration names files relative to the directory the editor
    // starts in; read it from there.
    fs::current_path(dir, ec);
    if (ec) return Fail(error, "cannot enter " + dir.string());
    // The status message is copied only when opening fails.
    const Status opened = OpenSettings(start);
    if (!opened && error) *error = opened.message();
    bool ok = opened.ok();
    if (ok) {
        // The stored settings are loaded first, and the fields the demo needs are then
        // overwritten.
        LoadSettings();
        if (crashmail) {
            // The crashmail setup switches the area source to the crashmail file, while the Squish
            // setup only names Squish.Cfg. Both paths are relative to the new working directory.
            g_settings.areaSource = static_cast<int>(AreaSource::Crashmail);
            g_settings.crashmailPath = "crashmail.prefs";
        } else {
            g_settings.squishCfgPath = "Squish.Cfg";
        }
        g_settings.echotossPath = "Echotoss.Log";
        // Leaves exactly one user name, the demo user, and marks the list as changed.
        UserName name{};
        CopyField(name.name, kDemoUserName);
        g_settings.userNames[0] = name;
        g_settings.userNameCount = 1;
        g_settings.userNamesChanged = true;
        g_settings.config1.defaultZone = 2;

        // The tables are cleared so that areas from a previously loaded setup, such as the first
        // WriteSettings call, do not mix in. They are cleared again afterwards, so the next call
        // starts empty as well.
        ClearAreaTable();
        ClearAkaTable();
        ClearDefaultOrigin();
        SetAreaCacheDirectory(start);
        LoadAreaConfig();
        for (const DemoArea& a : areas) {
            const int index = FindAreaByTag(a.tag);
            // A missing tag ends the loop with an error. The settings are still saved and closed
            // below.
            if (index < 0) {
                ok = Fail(error, std::string("area missing from the configuration: ") + a.tag);
                break;
            }
            AreaRecord* rec = AreaAt(static_cast<std::size_t>(index));
            CopyField(rec->description, sizeof rec->description, a.description);
        }
        // Only the Squish setup has RUXO.CHARSETS, so the crashmail call skips this.
        if (const int i = FindAreaByTag("RUXO.CHARSETS"); i >= 0)
            ApplyAreaCommand(kCmdCharsetLatin1, {static_cast<std::size_t>(i)});
        // Marking the cache dirty makes SaveSettings write SQUISH.INI. If the flag is still set
        // afterwards, the write did not happen.
        SetAreaCacheDirty(true);
        SaveSettings();
        if (AreaCacheDirty()) ok = Fail(error, "cannot write SQUISH.INI");
        CloseSettings();
        ClearAreaTable();
        ClearAkaTable();
    }
    // Restored whether or not the writes succeeded.
    fs::current_path(old_cwd, ec);
    return ok;
}

// The bases of one setup with their sample messages.
template <std::size_t N>
bool WriteBases(const fs::path& dir, const DemoArea (&areas)[N], std::string* error) {
    // Stops at the first base that cannot be written.
    std::error_code ec;
    for (const DemoArea& a : areas) {
        const fs::path base = dir / a.path;
        // A *.MSG base is a directory, so the path itself is created. For other types only the
        // parent is created and OpenArea creates the base. Errors here are ignored and surface
        // when WriteArea cannot create the base.
        fs::create_directories((a.type & TYPE_MSG) ? base : base.parent_path(), ec);
        if (!WriteArea(base.string(), a.type, a.netmail, MessagesFor(a.tag), error)) return false;
    }
    return true;
}

}  // namespace

DemoResult WriteDemoPoint(const std::string& directory, bool regenerate, std::string* error) {
    // An absolute path, so WriteSettings changing the working directory does not move later paths.
    const fs::path dir = fs::absolute(directory);
    std::error_code ec;
    // Either spelling of RUXO.INI counts as an existing setup. Without regenerate such a setup is
    // left alone, and with regenerate a setup lacking the marker is refused.
    if (fs::exists(dir / "RUXO.INI") || fs::exists(dir / "ruxo.ini")) {
        if (!regenerate) return DemoResult::AlreadyThere;
        if (!IsDemoSetup(dir)) {
            if (error) *error = dir.string() + " holds a setup that is not the demo; left as it is";
            return DemoResult::Failed;
        }
    }
    // Deletion needs both regenerate and the marker. A regenerate into a directory without
    // RUXO.INI also clears a demo found there. Removal errors are ignored.
    if (regenerate && IsDemoSetup(dir)) {
        // Only the demo's own files go.
        fs::remove_all(dir / "bases", ec);
        for (const char* f :
             {"RUXO.INI", "SQUISH.INI", "Squish.Cfg", "Areas.Inc", "Areas.Bbs", "Echotoss.Log"})
            fs::remove(dir / f, ec);
        fs::remove_all(dir / kCrashmailDir, ec);
    }
    // The filesystem call clears ec on success, so only a failure to create bases is reported
    // here.
    fs::create_directories(dir / "bases", ec);
    if (ec) {
        if (error) *error = "cannot create " + (dir / "bases").string() + ": " + ec.message();
        return DemoResult::Failed;
    }
    if (!FenrixBound()) {
        if (error) *error = "the message-base library is not loaded";
        return DemoResult::Failed;
    }
    // The configuration files are written before the library is started, and the chain stops at
    // the first failure.
    if (!WriteText(dir / "Squish.Cfg", kSquishCfg, error) ||
        !WriteText(dir / "Areas.Inc", kAreasInc, error) ||
        !WriteText(dir / "Areas.Bbs", kAreasBbs, error))
        return DemoResult::Failed;

    if (InitFenrix(2) != 0) {
        if (error) *error = "cannot start the message-base library";
        return DemoResult::Failed;
    }
    // The && chain stops at the first failure. Either way the library is closed before returning.
    const fs::path cm = dir / kCrashmailDir;
    fs::create_directories(cm, ec);
    bool ok = WriteBases(dir, kAreas, error) &&
              WriteText(cm / "crashmail.prefs", kCrashmailPrefs, error) &&
              WriteBases(cm, kCrashmailAreas, error);
    CloseFenrix();
    if (!ok) return DemoResult::Failed;
    // These directories are named by the crashmail prefs and are created only after the bases were
    // written.
    for (const char* d : {"inbound", "outbound", "tmp"}) fs::create_directories(cm / d, ec);
    // Settings are written after the library is closed, first for the Squish setup and then for
    // the crashmail setup.
    if (!WriteSettings(dir, kAreas, false, error) ||
        !WriteSettings(cm, kCrashmailAreas, true, error))
        return DemoResult::Failed;
    return DemoResult::Written;
}

}  // namespace ruxo
