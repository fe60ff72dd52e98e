/*
 * Runs the pre-save check: CheckBeforeSave builds the stored form of a request with StoredFormOf
 * and passes it to CheckStoredMessage. The context it passes holds the mode, sender address,
 * original MSGID and initials. It then adds a finding when a typed header field is longer than its
 * stored form. CheckStoredMessage splits the control information into kludges and the body into CR
 * lines once, then runs each rule over those views in turn, ending with CheckQuotes. The unit
 * chosen from the CHRS kludge decides how the origin line and quote prefixes are measured.
 * Findings are appended in rule order and copy their detail text.
 */
#include "compose/save_check.h"

#include <cctype>
#include <optional>

#include "access/quote_line.h"
#include "compose/reply.h"
#include "core/net_address.h"
#include "core/time_zone.h"
#include "core/utf8_text.h"

namespace ruxo {
namespace {

// An empty prefix always matches; a prefix longer than s never does, since substr yields a shorter
// view.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Kludges of the control information and the kludge lines of the body.
std::vector<std::string_view> ControlKludges(std::string_view control) {
    std::vector<std::string_view> out;
    // Text before the first 0x01 is skipped; each kludge runs from after its 0x01 to the next 0x01
    // or the end, and is cut at the first NUL. "\x01MSGID: a\x01TZUTC: 0100" gives "MSGID: a" and
    // "TZUTC: 0100"; a trailing 0x01 adds an empty kludge.
    std::size_t at = control.find('\x01');
    while (at != std::string_view::npos) {
        const std::size_t next = control.find('\x01', at + 1);
        std::string_view k = control.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        k = k.substr(0, k.find('\0'));
        out.push_back(k);
        at = next;
    }
    return out;
}

// Splits at each CR; a final CR closes the last line without adding an empty one, while "a\r\rb"
// yields "a", "" and "b". LF bytes stay inside the lines.
std::vector<std::string_view> BodyLines(std::string_view body) {
    std::vector<std::string_view> lines;
    while (!body.empty()) {
        const std::size_t cr = body.find('\r');
        lines.push_back(body.substr(0, cr));
        body = cr == std::string_view::npos ? std::string_view() : body.substr(cr + 1);
    }
    return lines;
}

// No colon gives an empty view, so a bare "TZUTC" kludge leaves nothing to parse.
std::string_view ValueOf(std::string_view kludge) {
    std::size_t colon = kludge.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view v = kludge.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    return v;
}

// True for any byte with its high bit set, whether or not the bytes form valid UTF-8; this is the
// test for 8-bit text.
bool HasMultiByteSequence(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Two addresses match only when FormatNetAddress prints them identically.
bool SameAddress(const NetAddress& a, const NetAddress& b) {
    return FormatNetAddress(a) == FormatNetAddress(b);
}

// The text after a quote prefix looks like a kludge or control line.
bool LooksLikeControlLine(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Leading blanks are dropped first, so a control line still counts when a blank follows the
    // quote prefix.
    if (StartsWith(text, "\x01") || StartsWith(text, "SEEN-BY") || StartsWith(text, "SEEN!BY"))
        return true;
    if (!StartsWith(text, "@")) return false;
    // "@MSGID:", "@PATH:", "@INTL 2:..." : upper-case name, then ':' or ' '.
    std::size_t i = 1;
    while (i < text.size() && (std::isupper(static_cast<unsigned char>(text[i])) ||
                               std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-'))
        ++i;
    // Needs at least two name characters after '@', then ':' or a blank. "@MSGID: x" stops at i =
    // 6 on ':' and matches. "@A: x" stops at i = 2 and does not, nor does a name running to the
    // end of the text.
    return i >= 3 && i < text.size() && (text[i] == ':' || text[i] == ' ');
}

void CheckQuotes(const std::vector<std::string_view>& lines, TextUnit unit,
                 const SaveCheckContext& ctx, std::vector<SaveFinding>& out) {
    // Each flag limits its rule to one finding, the first offending line, however many lines
    // offend.
    bool reportedInitials = false, reportedTwo = false, reportedKludge = false,
         reportedText = false;
    for (std::string_view line : lines) {
        // A line holding 0x01 anywhere counts as a control line in the text and skips the quote
        // checks. The detail drops the line's first byte, which is the 0x01 when it leads.
        if (line.find('\x01') != std::string_view::npos) {
            if (!reportedText)
                out.push_back({SaveCheckRule::KludgeInText, std::string(line.substr(1))});
            reportedText = true;
            continue;
        }
        if (!IsQuoteLine(line, unit)) continue;
        const std::size_t prefixLength = QuotePrefixLength(line, unit);
        std::string_view prefix = line.substr(0, prefixLength);
        std::string_view rest = line.substr(prefixLength);
        if (LooksLikeControlLine(rest) && !reportedKludge) {
            out.push_back({SaveCheckRule::KludgeQuoted, std::string(line)});
            reportedKludge = true;
        }
        // The '>' groups of the prefix: one, or a second prefix inside.
        int groups = 0;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (prefix[i] == '>' && (i == 0 || prefix[i - 1] != '>')) ++groups;
        if (groups > 1 && !reportedTwo) {
            out.push_back({SaveCheckRule::QuoteTwoPrefixes, std::string(line)});
            reportedTwo = true;
        }
        // A new quote: one '>' with nothing but blanks before it, while the
        // author's initials were to stand there.
        std::string_view head = prefix.substr(0, prefix.find('>'));
        // An empty head, a prefix starting with '>', is bare too. A prefix without any '>' keeps
        // itself whole as head but has zero groups, so it is never reported.
        const bool bare = head.find_first_not_of(' ') == std::string_view::npos;
        if (bare && groups == 1 && prefix.find(">>") == std::string_view::npos &&
            !ctx.quoteInitials.empty() && !reportedInitials) {
            out.push_back({SaveCheckRule::QuoteWithoutInitials, std::string(line)});
            reportedInitials = true;
        }
    }
}

}  // namespace

std::vector<SaveFinding> CheckStoredMessage(const StoredMessage& m, const SaveCheckContext& ctx) {
    std::vector<SaveFinding> out;
    // Both splits hold views into m, which lives for the whole call.
    const std::vector<std::string_view> kludges = ControlKludges(m.control);
    const std::vector<std::string_view> lines = BodyLines(m.body);

    // MSGID: once, in the control information or as a kludge line.
    std::vector<std::string_view> msgids;
    for (std::string_view k : kludges)
        if (StartsWith(k, "MSGID:")) msgids.push_back(ValueOf(k));
    // A MSGID kludge line left in the body counts as well, so one in each place makes two.
    for (std::string_view l : lines)
        if (StartsWith(l, "\x01MSGID:")) msgids.push_back(ValueOf(l));
    if (msgids.empty()) out.push_back({SaveCheckRule::MsgidMissing, {}});
    // The detail is the second value found; control kludges are collected before body lines.
    if (msgids.size() > 1) out.push_back({SaveCheckRule::MsgidTwice, std::string(msgids[1])});
    if (!msgids.empty()) {
        const std::string_view msgid = msgids.front();
        // The own-MSGID checks use only the first value found, and with no original MSGID nothing
        // is compared against it.
        if (!ctx.originalMsgid.empty() && msgid == ctx.originalMsgid)
            out.push_back({SaveCheckRule::MsgidOfTheOriginal, std::string(msgid)});
        const std::optional<NetAddress> a = KludgeValueAddress(msgid);
        // An unparsable MSGID counts like a wrong address; the detail shows the MSGID, " / ", then
        // the sender's formatted address.
        if (!a || !SameAddress(*a, ctx.from))
            out.push_back({SaveCheckRule::MsgidAddress,
                           std::string(msgid) + " / " + FormatNetAddress(ctx.from)});
    }

    // REPLY of a reply: the original's MSGID.
    if ((ctx.mode == ComposeMode::Reply || ctx.mode == ComposeMode::QuoteReply) &&
        !ctx.originalMsgid.empty()) {
        std::string_view reply;
        // With several REPLY kludges the last one is compared. None leaves reply empty, which
        // never equals the nonempty original MSGID, so a missing REPLY is reported as well.
        for (std::string_view k : kludges)
            if (StartsWith(k, "REPLY:")) reply = ValueOf(k);
        if (reply != ctx.originalMsgid)
            out.push_back(
                {SaveCheckRule::ReplyNotOriginal, std::string(reply) + " / " + ctx.originalMsgid});
    }

    // CHRS: the set the bytes are in.
    TextSet named = TextSet::None;
    bool twoSets = false;
    for (std::string_view k : kludges)
        if (StartsWith(k, "CHRS:") || StartsWith(k, "CHARSET:") || StartsWith(k, "CODEPAGE:"))
            if (TextSet s = TextSetFromKludge(k); s != TextSet::None) {
                // Kludges naming no known set are skipped. The same set named twice is not two
                // sets; only two different recognised ones are.
                twoSets = twoSets || (named != TextSet::None && named != s);
                named = s;
            }
    // Control information is left out: the set is judged on the header fields and the body only.
    const std::string allText = m.from + m.to + m.subject + m.body;
    // At most one finding, and the first match wins: two sets, then UTF-8 named over invalid
    // UTF-8, then high bytes forming valid UTF-8 under another or no set, then high bytes with no
    // set. A single-byte set over bytes that are not valid UTF-8 passes, as does anything over
    // plain ASCII.
    if (twoSets) {
        out.push_back({SaveCheckRule::CharsetMismatch, "two sets named"});
    } else if (named == TextSet::Utf8) {
        if (!IsValidUtf8(allText))
            out.push_back({SaveCheckRule::CharsetMismatch, "UTF-8 named, bytes are not UTF-8"});
    } else if (HasMultiByteSequence(allText) && IsValidUtf8(allText)) {
        out.push_back({SaveCheckRule::CharsetMismatch,
                       std::string(named == TextSet::None ? "no set" : TextSetName(named)) +
                           " named, bytes are UTF-8"});
    } else if (named == TextSet::None && HasMultiByteSequence(allText)) {
        out.push_back({SaveCheckRule::CharsetMismatch, "no set named"});
    }
    // Only a UTF-8 set measures in characters. Any other set, no set, or the last one named when
    // there are two, measures in bytes.
    const TextUnit unit = named == TextSet::Utf8 ? TextUnit::Utf8 : TextUnit::Bytes;
    // Only the first header field that is invalid UTF-8 is reported, with its bytes as detail.
    if (named == TextSet::Utf8)
        for (const std::string* field : {&m.from, &m.to, &m.subject})
            if (!IsValidUtf8(*field)) {
                out.push_back({SaveCheckRule::FieldCutInCharacter, *field});
                break;
            }

    // TZUTC: once and well-formed.
    int zones = 0;
    for (std::string_view k : kludges)
        if (StartsWith(k, "TZUTC:") && ParseTzutc(ValueOf(k))) ++zones;
    if (zones == 0) out.push_back({SaveCheckRule::TzutcMissing, {}});
    if (zones > 1) out.push_back({SaveCheckRule::TzutcTwice, {}});

    // The origin line: the last line that starts as one.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!StartsWith(*it, " * Origin: ")) continue;
        const std::string_view origin = *it;
        // Length is counted in unit: 80 ASCII bytes fail, while a UTF-8 line of more bytes but
        // fewer than 80 characters can pass.
        if (TextLength(origin, unit) > 79)
            out.push_back({SaveCheckRule::OriginTooLong, std::to_string(TextLength(origin, unit))});
        // The address lies between the last '(' and the last ')'. A ')' before the '(', or either
        // one missing, leaves no address and reports the line.
        const std::size_t open = origin.rfind('(');
        const std::size_t close = origin.rfind(')');
        std::optional<NetAddress> a;
        if (open != std::string_view::npos && close != std::string_view::npos && close > open)
            a = ParseWholeNetAddress(origin.substr(open + 1, close - open - 1));
        if (!a || !SameAddress(*a, ctx.from))
            out.push_back({SaveCheckRule::OriginAddress, std::string(origin)});
        break;
    }

    // Quote checks run last and measure prefixes in the same unit.
    CheckQuotes(lines, unit, ctx, out);
    return out;
}

StoredMessage StoredFormOf(const SaveRequest& r, TextSet set, std::uint32_t serial,
                           int tzutcMinutes) {
    StoredMessage m;
    m.from = StoredField(r.fromName, set, kNameSize);
    m.to = StoredField(r.toName, set, kNameSize);
    m.subject = StoredField(r.subject, set, kSubjectSize);
    const bool change = r.mode == ComposeMode::ChangeMessage;
    // A changed message's editor text goes through ChangedMessageBody before storing; other modes
    // store it as typed.
    m.body = StoredBody(change ? ChangedMessageBody(r.editorText) : r.editorText, set);
    const std::string reply = ChooseReplyValue(r.mode, r.toName, r.originalFromName,
                                               r.originalMsgid, r.originalReply, r.toReplyAddress);
    // The MSGID in the control information is built from the sender address and serial, together
    // with the chosen REPLY value, the set and the zone.
    m.control = BuildControlInfo(r.pid, r.fromAddress, serial, reply, set, tzutcMinutes);
    return m;
}

std::vector<SaveFinding> CheckBeforeSave(const SaveRequest& r, TextSet set,
                                         const std::string& quoteInitials) {
    SaveCheckContext ctx;
    ctx.mode = r.mode;
    ctx.from = r.fromAddress;
    ctx.originalMsgid = r.originalMsgid;
    ctx.quoteInitials = quoteInitials;
    const StoredMessage stored =
        StoredFormOf(r, set, static_cast<std::uint32_t>(r.now), LocalUtcOffset(r.now));
    std::vector<SaveFinding> out = CheckStoredMessage(stored, ctx);
    // A field longer than the header holds loses its end (in UTF-8 a name
    // of 18 Cyrillic letters already does).
    const std::pair<const std::string*, const std::string*> fields[] = {
        {&r.fromName, &stored.from}, {&r.toName, &stored.to}, {&r.subject, &stored.subject}};
    // Only the first shortened field is reported. The typed text is encoded in set before
    // comparing, so a field that fits in one set can be cut in another.
    for (const auto& [typed, kept] : fields)
        if (EncodeText(set, *typed).bytes.size() > kept->size()) {
            out.push_back({SaveCheckRule::FieldShortened, *kept});
            break;
        }
    return out;
}

// A value outside the listed rules falls through to an empty text.
const char* SaveCheckRuleText(SaveCheckRule rule) {
    switch (rule) {
        case SaveCheckRule::MsgidMissing: return "The message has no MSGID.";
        case SaveCheckRule::MsgidTwice: return "The message has more than one MSGID.";
        case SaveCheckRule::MsgidOfTheOriginal: return "The MSGID is the one of the original.";
        case SaveCheckRule::MsgidAddress:
            return "The MSGID does not carry the sender's address with its point.";
        case SaveCheckRule::ReplyNotOriginal:
            return "The REPLY kludge does not name the original's MSGID.";
        case SaveCheckRule::CharsetMismatch:
            return "The CHRS kludge does not name the set the text is written in.";
        case SaveCheckRule::FieldCutInCharacter:
            return "A name or the subject is cut inside a character.";
        case SaveCheckRule::TzutcMissing: return "The message has no TZUTC kludge.";
        case SaveCheckRule::TzutcTwice: return "The message has more than one TZUTC kludge.";
        case SaveCheckRule::OriginTooLong: return "The origin line is longer than 79 characters.";
        case SaveCheckRule::OriginAddress:
            return "The origin line does not end with the sender's address and point.";
        case SaveCheckRule::QuoteWithoutInitials:
            return "A quoted line lacks the author's initials.";
        case SaveCheckRule::QuoteTwoPrefixes:
            return "A requoted line has a second quote prefix instead of one more '>'.";
        case SaveCheckRule::KludgeQuoted: return "A control line is quoted.";
        case SaveCheckRule::KludgeInText: return "The text holds a control line.";
        case SaveCheckRule::FieldShortened:
            return "A name or the subject is longer than the header holds and is cut.";
    }
    return "";
}

}  // namespace ruxo
