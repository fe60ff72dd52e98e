/*
 * Tests the draft file and its keeper. EncodeDraft and DecodeDraft must give back every Draft
 * field, refuse damaged or foreign bytes, skip unknown fields and still accept version 1 files.
 * KeepOriginalForBody and RestoreOriginalForBody must carry an original's lines, addresses, date
 * and REPLYTO into a draft and back out again. The keeper tests work in a scratch directory. They
 * check that Keep writes only when the draft differs from its last write, that Load refuses a file
 * that does not decode, that Remove deletes the file and clears that record, and that a failed
 * replacement leaves the previous whole file in place.
 */
#include "compose/draft.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "core/atomic_file.h"
#include "core/net_address.h"
#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

// A reply filled in field by field, so the round trip covers non-ASCII names, non-zero numbers,
// two different text sets and a body with awkward bytes.
Draft SampleReply() {
    Draft d;
    d.mode = ComposeMode::QuoteReply;
    d.quote = true;
    d.areaTag = "FIDO.TEST";
    d.readingAreaTag = "FIDO.TEST";
    d.originalUid = 77;
    d.originalFrom = "Алиса Пример";  // 24 bytes of Cyrillic in UTF-8
    d.originalTo = "All";
    d.originalSubject = "Question";
    d.originalMsgid = "2:240/1 00000001";
    d.fromName = "Point User";
    d.fromAddress = "2:240/5832.1";
    d.toName = "Алиса Пример";
    d.toAddress = "2:240/1";
    d.subject = "Re: Question";
    d.attributes = 0x101;
    d.chosenSet = TextSet::Cp866;
    d.originalSet = TextSet::Utf8;
    // Line ends, a field-like line, NUL and 0x01 bytes travel unchanged.
    d.text = std::string(" AP> Does anyone know?\n\ntext 5\nx\n\x01MSGID: no\0end", 48) +
             "\n--- Ruxo/32 1.13c3\n * Origin: here (2:240/5832.1)\n";
    return d;
}

// A gateway reply whose body is not made yet: only the subject was typed.
Draft SampleUnquotedGatewayReply() {
    Draft d;
    d.mode = ComposeMode::QuoteReply;
    d.quote = true;
    d.areaTag = "NETMAIL";
    d.originalFrom = "UUCP";
    d.subject = "Re: list";
    d.composed = false;
    // A chosen kind next to an empty chosen name checks that an optional holding "" comes back as
    // present rather than as absent.
    d.replyAddressChoice = ReplyAddressKind::ReplyTo;
    d.replyAddressName = "";  // a chosen name may be empty
    // The lines mix kludge, plain, quote, SEEN-BY and PATH lines, and the last one has no "\n";
    // OriginalForTheBodyIsRebuilt checks each of them in turn.
    d.originalLines =
        "\x01MSGID: 2:5020/52 1\nTo: joe@example.org\n\nHello\n JK> old\n"
        "SEEN-BY: 1/1\n\x01PATH: 1/1";
    d.originalFromAddress = "2:5020/52";
    d.originalToAddress = "2:240/5832.1";
    // Packed as date << 16 | time, so the rebuilt original must show date 0x5A21 and time 0x0C00.
    d.originalWritten = 0x5A210C00;
    d.originalReplyToPresent = true;
    d.originalReplyToName = "UUCP";
    d.originalReplyToAddress = "2:5020/52";
    d.originalReplyAddress = "joe@example.org";
    return d;
}

// Reads the file's bytes unchanged, so a test can see whether Keep rewrote what was put there.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three shapes of draft must come back equal under the defaulted operator==, which compares every
// field.
TEST(Draft, EveryFieldSurvivesTheFile) {
    const Draft d = SampleReply();
    Expected<Draft> back = DecodeDraft(EncodeDraft(d));
    ASSERT_TRUE(back.ok()) << back.status().message();
    EXPECT_EQ(back.value(), d);
    // The text holds a NUL byte; getting its full size back shows the value was read by its length
    // and not up to the NUL.
    EXPECT_EQ(back->text.size(), d.text.size());

    const Draft unquoted = SampleUnquotedGatewayReply();
    Expected<Draft> backUnquoted = DecodeDraft(EncodeDraft(unquoted));
    ASSERT_TRUE(backUnquoted.ok()) << backUnquoted.status().message();
    EXPECT_EQ(backUnquoted.value(), unquoted);
    // Each reply address kind must survive on its own, so no two kinds can encode alike.
    for (ReplyAddressKind kind :
         {ReplyAddressKind::Sender, ReplyAddressKind::ReplyTo, ReplyAddressKind::ReplyAlso}) {
        Draft chosen = SampleReply();
        chosen.replyAddressChoice = kind;
        EXPECT_EQ(DecodeDraft(EncodeDraft(chosen)).value().replyAddressChoice, kind);
    }

    Draft empty;  // a new message with nothing typed yet
    // Empty strings and default numbers must also survive, and must not be taken for missing
    // fields.
    Expected<Draft> backEmpty = DecodeDraft(EncodeDraft(empty));
    ASSERT_TRUE(backEmpty.ok());
    EXPECT_EQ(backEmpty.value(), empty);
}

// Each case must fail to decode rather than give a partly filled draft that would be offered to
// the user.
TEST(Draft, DamagedFilesAreRefusedNotMisread) {
    const std::string good = EncodeDraft(SampleReply());
    // Several cases keep the encoded file up to the first "text " and then cut it or replace what
    // follows.
    const std::size_t textAt = good.find("text ");
    ASSERT_NE(textAt, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"another file", "[Settings]\nx=1\n"},
        {"cut inside the text", good.substr(0, good.size() - 10)},
        {"cut before the text", good.substr(0, textAt)},
        {"length beyond the end", good.substr(0, textAt) + "text 999999\nabc\n"},
        {"huge length", good.substr(0, textAt) + "text 99999999999999999999\n"},
        {"length without digits", good.substr(0, textAt) + "text x\n\n"},
        {"value without its line end", good.substr(0, textAt) + "text 3\nabcd"},
        {"mode out of range", "Ruxo/32 draft 1\nmode 1\n9\ntext 0\n\n"},
        {"mode zero", "Ruxo/32 draft 1\nmode 1\n0\ntext 0\n\n"},
        {"set out of range", "Ruxo/32 draft 1\nchosen-set 3\n200\ntext 0\n\n"},
        {"negative number", "Ruxo/32 draft 1\noriginal-uid 2\n-1\ntext 0\n\n"},
        {"reply choice out of range", "Ruxo/32 draft 2\nreply-choice 1\n4\ntext 0\n\n"},
        {"composed neither 0 nor 1", "Ruxo/32 draft 2\ncomposed 1\n2\ntext 0\n\n"},
        {"written beyond 32 bits", "Ruxo/32 draft 2\noriginal-written 10\n4294967296\ntext 0\n\n"},
        {"unknown version", "Ruxo/32 draft 3\ntext 0\n\n"},
    };
    for (const Case& c : cases) {
        Expected<Draft> d = DecodeDraft(c.bytes);
        EXPECT_FALSE(d.ok()) << c.what;
    }
    // A field a later version adds is passed over.
    Expected<Draft> later =
        DecodeDraft(std::string("Ruxo/32 draft 1\nfuture 3\nabc\n") + good.substr(16));
    ASSERT_TRUE(later.ok()) << later.status().message();
    EXPECT_EQ(later.value(), SampleReply());
}

// A file of the first version (always kept with its body, no reply address
// chosen) loads as such.
TEST(Draft, FirstVersionFilesStillLoad) {
    // Written as version 1, with no composed or reply-choice field: the decoder must default to a
    // composed body and no choice, read mode value 2 as Reply, and read reply-name into
    // replyAddressName.
    Expected<Draft> d = DecodeDraft(
        "Ruxo/32 draft 1\nmode 1\n2\nreply-name 3\nAda\nsubject 5\nRe: x\ntext 2\nhi\n");
    ASSERT_TRUE(d.ok()) << d.status().message();
    EXPECT_EQ(d->mode, ComposeMode::Reply);
    EXPECT_TRUE(d->composed);
    EXPECT_FALSE(d->replyAddressChoice);
    EXPECT_EQ(d->replyAddressName, "Ada");
    EXPECT_EQ(d->subject, "Re: x");
    EXPECT_EQ(d->text, "hi");
}

// What making the body needs of the original survives the draft: lines
// with their kinds (kludges are never quoted), addresses, date, REPLYTO.
TEST(Draft, OriginalForTheBodyIsRebuilt) {
    const Draft d = SampleUnquotedGatewayReply();
    OpenMessage o;
    // A stale line in the target shows that RestoreOriginalForBody replaces the original's lines
    // instead of appending to them.
    AppendLine(o, "stale line\n");
    RestoreOriginalForBody(d, o);
    struct Line {
        const char* text;
        int kludge, seenBy, path, quote;
    } want[] = {
        {"\x01MSGID: 2:5020/52 1\n", 1, 0, 0, 0},
        {"To: joe@example.org\n", 0, 0, 0, 0},
        {"\n", 0, 0, 0, 0},
        {"Hello\n", 0, 0, 0, 0},
        {" JK> old\n", 0, 0, 0, 1},
        {"SEEN-BY: 1/1\n", 0, 1, 0, 0},
        {"\x01PATH: 1/1", 0, 0, 1, 0},
    };
    // The draft keeps only raw text, so the kludge, SEEN-BY, PATH and quote flags checked here
    // must come from classifying each line again.
    const TextLine* l = o.first_line;
    for (const Line& w : want) {
        ASSERT_NE(l, nullptr) << w.text;
        EXPECT_EQ(l->text, w.text);
        EXPECT_EQ(l->kludge, w.kludge) << w.text;
        EXPECT_EQ(l->seen_by, w.seenBy) << w.text;
        EXPECT_EQ(l->path, w.path) << w.text;
        EXPECT_EQ(l->quote, w.quote) << w.text;
        l = l->next;
    }
    // No eighth line: the stale one is gone, and the last line, which lacks its "\n", stays a
    // single line.
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(FormatNetAddress(o.from_address), "2:5020/52");
    EXPECT_EQ(FormatNetAddress(o.to_address), "2:240/5832.1");
    EXPECT_EQ(o.written.date, 0x5A21);
    EXPECT_EQ(o.written.time, 0x0C00);
    EXPECT_EQ(o.reply_to_present, 1);
    EXPECT_EQ(o.reply_to_name, "UUCP");
    EXPECT_EQ(FormatNetAddress(o.reply_to_address), "2:5020/52");
    EXPECT_EQ(o.reply_address, "joe@example.org");

    // And back: the same draft fields.
    Draft again;
    // Keeping the rebuilt original again must give back the same strings and packed date, which
    // closes the round trip.
    KeepOriginalForBody(o, again);
    EXPECT_EQ(again.originalLines, d.originalLines);
    EXPECT_EQ(again.originalWritten, d.originalWritten);
    EXPECT_EQ(again.originalReplyAddress, d.originalReplyAddress);
    EXPECT_EQ(again.originalReplyToAddress, d.originalReplyToAddress);
}

TEST(Draft, KeeperWritesOnlyChangesAndRemoves) {
    ScratchDir dir("draft");
    // The sub directory does not exist yet, so the first Keep has to create it.
    DraftKeeper keeper((dir / "sub/draft.txt").string());
    EXPECT_FALSE(keeper.Load());
    Draft d = SampleReply();
    ASSERT_TRUE(keeper.Keep(d).ok());  // makes the missing directory
    ASSERT_TRUE(keeper.Load());
    struct stat st {};
    ASSERT_EQ(::stat(keeper.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a draft is the user's alone";
    EXPECT_EQ(*keeper.Load(), d);

    // Unchanged: the file is not written again (a foreign change to it
    // stays until the draft changes).
    std::ofstream(keeper.Path(), std::ios::binary | std::ios::trunc) << "marker";
    // Keep compares with its own record of the last write, not with the file, so it writes nothing
    // here and the marker stays.
    ASSERT_TRUE(keeper.Keep(d).ok());
    EXPECT_EQ(ReadAll(keeper.Path()), "marker");
    EXPECT_FALSE(keeper.Load()) << "a damaged draft is not offered";
    // Changing the text makes the draft differ from the last write, so the next Keep replaces the
    // marker.
    d.text += "more";
    ASSERT_TRUE(keeper.Keep(d).ok());
    EXPECT_EQ(keeper.Load()->text, d.text);

    // Remove also clears the keeper's record, which is why the unchanged draft below counts as
    // new.
    keeper.Remove();
    EXPECT_FALSE(std::filesystem::exists(keeper.Path()));
    // After a removal the same draft is written again.
    ASSERT_TRUE(keeper.Keep(d).ok());
    EXPECT_TRUE(std::filesystem::exists(keeper.Path()));
}

TEST(Draft, FailedWriteKeepsTheLastWholeDraft) {
    ScratchDir dir("draft");
    DraftKeeper keeper((dir / "draft.txt").string());
    Draft d = SampleReply();
    ASSERT_TRUE(keeper.Keep(d).ok());
    Draft longer = d;
    longer.text += std::string(5000, 'x');
    FailNextReplacementAfter(100);  // the disk fills during the next write
    // The 5000 extra bytes carry the write well past the failure point. The file must still hold
    // the earlier draft whole, not a cut-off longer one.
    EXPECT_FALSE(keeper.Keep(longer).ok());
    ASSERT_TRUE(keeper.Load());
    EXPECT_EQ(*keeper.Load(), d);
    // The failed write is tried again with the next keep.
    ASSERT_TRUE(keeper.Keep(longer).ok());
    EXPECT_EQ(*keeper.Load(), longer);
}

}  // namespace
}  // namespace ruxo
