/*
 * Tests the save check against hand-built stored messages and against requests put through the
 * path the save uses. FixtureMessages starts each case from GoodReply and ReplyContext, which
 * together yield no findings. It applies one change to the message or context and compares the set
 * of rules found, so order and repeats are ignored. RequestsAsTheSaveWritesThem fixes the main
 * zone and the local time zone, runs CheckBeforeSave on one reply in two sets, and inspects the
 * stored form directly.
 */
#include "compose/save_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/net_address.h"
#include "testing/time_zone_guard.h"

namespace ruxo {
namespace {

using Rule = SaveCheckRule;

// A reply as it is stored, with everything in order.
StoredMessage GoodReply() {
    // Every check passes. MSGID and origin carry 2:240/5.1, and REPLY holds the context's original
    // MSGID. The lone byte \x84 is not valid UTF-8, so the single-byte IBMPC set passes. Both
    // quote lines carry MM.
    StoredMessage m;
    m.from = "Erika Muster";
    m.to = "Max Muster";
    m.subject = "Re: Question";
    m.control =
        "\x01MSGID: 2:240/5.1 6b23ac60\x01REPLY: 2:240/5 11112222\x01"
        "CHRS: IBMPC 2\x01TZUTC: 0100";
    m.body =
        " MM> Hello there\r MM>> older words\r\rAnswer \x84.\r\r--- Ruxo/32 1.13c3\r"
        " * Origin: Home (2:240/5.1)\r";
    return m;
}

SaveCheckContext ReplyContext() {
    SaveCheckContext c;
    c.mode = ComposeMode::QuoteReply;
    c.from = {2, 240, 5, 1};
    c.originalMsgid = "2:240/5 11112222";
    c.quoteInitials = "MM";
    return c;
}

std::string Replace(std::string s, std::string_view what, std::string_view with) {
    // A missing target fails the test through EXPECT_NE and leaves s unchanged, so a case cannot
    // pass silently on the unchanged good message.
    const std::size_t at = s.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) s.replace(at, what.size(), with);
    return s;
}

// A Cyrillic name of 36 bytes in UTF-8, one more than a name field holds
// ("Анна-Мария Петровой").
const std::string kCyrillicName =
    "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0-\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F "
    "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xB9";

TEST(SaveCheck, FixtureMessages) {
    SetMainZone(2);
    struct Case {
        const char* name;
        std::function<void(StoredMessage&, SaveCheckContext&)> change;
        std::set<Rule> expected;
    } cases[] = {
        {"a good reply", [](StoredMessage&, SaveCheckContext&) {}, {}},
        {"CHRS: UTF-8 2 over code page 437 bytes",
         [](StoredMessage& m, SaveCheckContext&) {
             // \x84 alone is not valid UTF-8, so the UTF-8 branch reports the mismatch.
             m.control = Replace(m.control, "CHRS: IBMPC 2", "CHRS: UTF-8 2");
         },
         {Rule::CharsetMismatch}},
        {"CHRS: UTF-8 2 over UTF-8: the level is not judged",
         [](StoredMessage& m, SaveCheckContext&) {
             m.control = Replace(m.control, "CHRS: IBMPC 2", "CHRS: UTF-8 2");
             // With that byte replaced by a two-byte UTF-8 sequence all text is valid UTF-8 and
             // nothing is reported.
             m.body = Replace(m.body, "\x84", "\xC3\xA4");
         },
         {}},
        {"no CHRS over plain ASCII",
         [](StoredMessage& m, SaveCheckContext&) {
             m.control = Replace(m.control,
                                 "\x01"
                                 "CHRS: IBMPC 2",
                                 "");
             // With no byte above 0x7F left, no set needs to be named.
             m.body = Replace(m.body, "\x84", "ae");
         },
         {}},
        {"no CHRS over 8-bit text",
         [](StoredMessage& m, SaveCheckContext&) {
             // The remaining high byte with no set named reaches the last branch of the CHRS
             // check.
             m.control = Replace(m.control,
                                 "\x01"
                                 "CHRS: IBMPC 2",
                                 "");
         },
         {Rule::CharsetMismatch}},
        {"a single-byte set named over UTF-8 Cyrillic",
         [](StoredMessage& m, SaveCheckContext&) {
             m.control = Replace(m.control, "CHRS: IBMPC 2", "CHRS: CP866 2");
             // The named set is not UTF-8 while the bytes form valid UTF-8, so the "bytes are
             // UTF-8" branch fires.
             m.body = Replace(m.body, "Answer \x84", kCyrillicName);
         },
         {Rule::CharsetMismatch}},
        {"two different sets named",
         [](StoredMessage& m, SaveCheckContext&) {
             // The finding needs both names recognised as different sets; IBMPC alone over \x84
             // would pass.
             m.control +=
                 "\x01"
                 "CHRS: LATIN-1 2";
         },
         {Rule::CharsetMismatch}},
        {"MSGID of the tag@addr form",
         [](StoredMessage& m, SaveCheckContext&) {
             // The test expects the address read from this form not to match the sender.
             m.control =
                 Replace(m.control, "2:240/5.1 6b23ac60", "12345.fido-net@2:240/5.1 6b23ac60");
         },
         {Rule::MsgidAddress}},
        {"point missing in MSGID and origin",
         [](StoredMessage& m, SaveCheckContext&) {
             // Both addresses lose the point, so both address rules fire together.
             m.control = Replace(m.control, "2:240/5.1 6b23ac60", "2:240/5 6b23ac60");
             m.body = Replace(m.body, "(2:240/5.1)", "(2:240/5)");
         },
         {Rule::MsgidAddress, Rule::OriginAddress}},
        {"no MSGID",
         [](StoredMessage& m, SaveCheckContext&) {
             // Without a MSGID the original and address checks are skipped; only the missing rule
             // remains.
             m.control = Replace(m.control, "\x01MSGID: 2:240/5.1 6b23ac60", "");
         },
         {Rule::MsgidMissing}},
        {"a second MSGID left in the text",
         [](StoredMessage& m, SaveCheckContext&) {
             // This line is counted by the body MSGID scan and also flagged by CheckQuotes as a
             // control line in the text.
             m.body = "\x01MSGID: 2:240/5.1 00000001\r" + m.body;
         },
         {Rule::MsgidTwice, Rule::KludgeInText}},
        {"the original's MSGID taken over",
         [](StoredMessage& m, SaveCheckContext& c) {
             c.originalMsgid = "2:240/5.1 6b23ac60";
             // REPLY changes along with the original MSGID, so only the taken-over MSGID is
             // reported.
             m.control = Replace(m.control, "REPLY: 2:240/5 11112222", "REPLY: 2:240/5.1 6b23ac60");
         },
         {Rule::MsgidOfTheOriginal}},
        {"REPLY naming the message the original answered",
         [](StoredMessage& m, SaveCheckContext&) {
             m.control = Replace(m.control, "REPLY: 2:240/5 11112222", "REPLY: 1:2/3 00000004");
         },
         {Rule::ReplyNotOriginal}},
        {"no REPLY in a reply",
         [](StoredMessage& m, SaveCheckContext&) {
             // No REPLY leaves an empty value, which differs from the original MSGID.
             m.control = Replace(m.control, "\x01REPLY: 2:240/5 11112222", "");
         },
         {Rule::ReplyNotOriginal}},
        {"no REPLY in a new message",
         [](StoredMessage& m, SaveCheckContext& c) {
             m.control = Replace(m.control, "\x01REPLY: 2:240/5 11112222", "");
             // A new message with no original MSGID skips the REPLY rule entirely.
             c.mode = ComposeMode::NewMessage;
             c.originalMsgid.clear();
         },
         {}},
        {"a 36-byte Cyrillic name cut inside its last letter",
         [](StoredMessage& m, SaveCheckContext&) {
             m.control = Replace(m.control, "CHRS: IBMPC 2", "CHRS: UTF-8 4");
             m.body = Replace(m.body, "\x84", "\xC3\xA4");
             // 35 bytes end inside a character, making both the field and the whole text invalid
             // UTF-8, hence two rules.
             m.to = kCyrillicName.substr(0, 35);
         },
         {Rule::FieldCutInCharacter, Rule::CharsetMismatch}},
        {"no TZUTC",
         [](StoredMessage& m, SaveCheckContext&) {
             m.control = Replace(m.control, "\x01TZUTC: 0100", "");
         },
         {Rule::TzutcMissing}},
        {"a malformed TZUTC",
         [](StoredMessage& m, SaveCheckContext&) {
             // The test expects ParseTzutc to reject this form, so no zone is counted.
             m.control = Replace(m.control, "TZUTC: 0100", "TZUTC: +01:00");
         },
         {Rule::TzutcMissing}},
        {"TZUTC with a sign, twice",
         [](StoredMessage& m, SaveCheckContext&) { m.control += "\x01TZUTC: -0500"; },
         {Rule::TzutcTwice}},
        {"an origin line of 80 characters",
         [](StoredMessage& m, SaveCheckContext&) {
             // The origin line becomes 11 bytes of " * Origin: ", 57 x and 12 bytes of "
             // (2:240/5.1)": 80 in the byte unit.
             m.body = Replace(m.body, "Home", std::string(57, 'x'));
         },
         {Rule::OriginTooLong}},
        {"79 Cyrillic-heavy characters in UTF-8 are within the limit",
         [](StoredMessage& m, SaveCheckContext&) {
             m.control = Replace(m.control, "CHRS: IBMPC 2", "CHRS: UTF-8 4");
             m.body = Replace(m.body, "\x84", "\xC3\xA4");
             std::string text;
             // Each pair is one two-byte UTF-8 character. The origin line is 11 + 50 + 12 = 73
             // characters but 123 bytes, so it passes only because the UTF-8 set makes the length
             // count characters.
             for (int i = 0; i < 50; ++i) text += "\xD0\x96";
             m.body = Replace(m.body, "Home", text);
         },
         {}},
        {"a new quote without initials",
         [](StoredMessage& m, SaveCheckContext&) {
             // Only a blank stands before the single '>', while MM is expected there.
             m.body = Replace(m.body, " MM> Hello", " > Hello");
         },
         {Rule::QuoteWithoutInitials}},
        {"no initials to give: a bare prefix is right",
         [](StoredMessage& m, SaveCheckContext& c) {
             m.body = Replace(m.body, " MM> Hello", " > Hello");
             c.quoteInitials.clear();
         },
         {}},
        {"requoting with a second prefix",
         [](StoredMessage& m, SaveCheckContext&) {
             // The prefix " MM> AB>" has two '>' groups.
             m.body = Replace(m.body, " MM>> older", " MM> AB> older");
         },
         {Rule::QuoteTwoPrefixes}},
        {"a quoted kludge and SEEN-BY",
         [](StoredMessage& m, SaveCheckContext&) {
             // Both added lines look like control lines after their prefix, but the rule reports
             // once.
             m.body = " MM> @MSGID: 2:240/5 11112222\r MM> SEEN!BY: 240/5\r" + m.body;
         },
         {Rule::KludgeQuoted}},
    };
    for (const Case& c : cases) {
        StoredMessage m = GoodReply();
        SaveCheckContext ctx = ReplyContext();
        // Each case works on fresh copies, so no change leaks into the next case.
        c.change(m, ctx);
        std::set<Rule> got;
        for (const SaveFinding& f : CheckStoredMessage(m, ctx)) got.insert(f.rule);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The check of what the save would write: a reply through a gateway to a
// 36-byte Cyrillic name in UTF-8, with the reply going to REPLYTO's name.
TEST(SaveCheck, RequestsAsTheSaveWritesThem) {
    SetMainZone(2);
    // The guard sets the local zone that LocalUtcOffset reads; the assertion below expects an
    // offset of two hours at r.now.
    test::TimeZoneGuard tz(test::kZoneBerlin);
    SaveRequest r;
    r.mode = ComposeMode::QuoteReply;
    r.fromName = "Erika Muster";
    r.toName = kCyrillicName;
    r.subject = "Re: " + kCyrillicName;
    r.fromAddress = {2, 240, 5, 1};
    r.toAddress = {2, 292, 854, 0};
    r.originalFromName = "John Doe";
    r.originalMsgid = "2:292/854 5a5a5a5a";
    r.originalReply = "2:292/854 00000001";
    r.editorText =
        "To: john@example.org\n\n JD> Hi\n\n--- Ruxo/32 1.13c3\n * Origin: Home (2:240/5.1)\n";
    // CheckBeforeSave uses this value both as the MSGID serial, truncated to 32 bits, and as the
    // moment for the zone offset.
    r.now = 1782907200;

    std::set<Rule> got;
    for (const SaveFinding& f : CheckBeforeSave(r, TextSet::Utf8, "JD")) got.insert(f.rule);
    // The recipient is not the original's sender: the REPLY would name the
    // message the original answered. The name does not fit in UTF-8.
    EXPECT_EQ(got, (std::set<Rule>{Rule::ReplyNotOriginal, Rule::FieldShortened}));
    // Chosen as the original's reply address, the reply names the original.
    r.toReplyAddress = true;
    got.clear();
    for (const SaveFinding& f : CheckBeforeSave(r, TextSet::Utf8, "JD")) got.insert(f.rule);
    EXPECT_EQ(got, std::set<Rule>{Rule::FieldShortened});
    // The stored name is cut between letters, and the zone is the writer's.
    const StoredMessage stored = StoredFormOf(r, TextSet::Utf8, 1, LocalUtcOffset(r.now));
    // Because the stored name ends on a character boundary, the stored check finds no cut
    // character, which is why FieldCutInCharacter is absent above.
    EXPECT_EQ(stored.to, kCyrillicName.substr(0, 34));
    EXPECT_NE(stored.control.find("\x01TZUTC: 0200"), std::string::npos);
    // Written in code page 866 the name fits and the same text passes.
    got.clear();
    // The header bytes are then not valid UTF-8 under the single-byte set, and MSGID, origin and
    // the JD quote still match, so nothing is reported.
    for (const SaveFinding& f : CheckBeforeSave(r, TextSet::Cp866, "JD")) got.insert(f.rule);
    EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace ruxo
