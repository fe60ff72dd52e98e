/*
 * Loads one stored message from an area into an OpenMessage, with its header fields, its kludge
 * values and its text split into classified lines. LoadHeader opens the message, reads and, where
 * needed, rewrites the header: it sets the received bit when the message is addressed to one of
 * the user's names, and sets the read marker when asked. LoadMessage then reads the control info
 * and the text. ControlToLines turns the control info into 0x01 lines placed before the text,
 * DecodeText fixes line ends, soft CRs and ROT13 in place, and BuildLines splits the result into
 * lines. ClassifyLine and InterpretKludge then flag each line and fill in the message's sets,
 * MSGID and REPLY values, addresses and time zone. Decoding must come before BuildLines, because
 * every match is made against decoded text. The LoadRules that steer all of this come from
 * RulesForArea.
 */
#include "access/message_load.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "access/access_ui.h"
#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "access/quote_line.h"
#include "access/text_sets.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "core/time_zone.h"

namespace ruxo {
namespace {

// The header bit LoadHeader sets when the message is addressed to the user.
constexpr std::uint32_t kAttrReceived = 0x0004;

// Case-sensitive, so every kludge prefix in this file must match its letter case exactly.
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Stops at the first NUL or at N, so a fixed field filled to its end is not overrun.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Compares the To field with each own name, ignoring letter case; an empty own name never matches,
// even an empty To.
bool IsOwnName(const MessageHeader& header, const LoadRules& rules) {
    std::string to(FieldText(header.to));
    for (int i = 0; i < rules.own_name_count; ++i) {
        std::string name(FieldText(rules.own_names[i]));
        if (!name.empty() && strcasecmp(to.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

// The value of a kludge after its ':' with leading blanks skipped.
std::string_view ValueAfterColon(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::size_t start = line.find_first_not_of(' ', colon + 1);
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

// The line without its closing "\n".
std::string_view Body(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

// Also true when from is at or past the end of the line.
bool BlankAfter(std::string_view line, std::size_t from) {
    for (std::size_t i = from; i < line.size(); ++i) {
        char c = line[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// "CHRS: <set>" or "CHARSET: <set>" (after the 0x01); the level after the
// set name is not looked at, an unknown set gives 0.
std::uint32_t CharsetOfKludge(std::string_view k) {
    // Exactly one blank must follow the colon: "CHRS:LATIN-1" gives 0.
    std::string_view set = StartsWith(k, "CHRS: ")      ? k.substr(6)
                           : StartsWith(k, "CHARSET: ") ? k.substr(9)
                                                        : std::string_view{};
    if (StartsWith(set, "IBMPC")) return CHARSET_IBMPC;
    if (StartsWith(set, "ASCII")) return CHARSET_ASCII;
    if (StartsWith(set, "LATIN-1")) return CHARSET_LATIN1;
    if (StartsWith(set, "MAC")) return CHARSET_MAC;
    return 0;
}

void InterpretKludge(OpenMessage& m, TextLine& line, const LoadRules& rules) {
    // ClassifyLine calls this only for lines starting with 0x01, so substr(1) is always in range.
    std::string_view k = Body(line.text).substr(1);  // after the 0x01
    const bool decoding = rules.decode_mode == kDecodeRot13;
    const bool net = (rules.area_flags & KIND_NET) != 0;
    // Any known set, named in any letter case, by CHRS, CHARSET or
    // CODEPAGE: the set the bytes are read in. The converter's code below
    // keeps its own, stricter rule.
    if (TextSet named = TextSetFromKludge(k); named != TextSet::None) m.text_set = named;
    if (StartsWith(k, "CHARSET:") || StartsWith(k, "CHRS:")) {
        // Code 0 for an unknown set leaves any earlier code in place.
        if (std::uint32_t code = CharsetOfKludge(k)) m.charset = static_cast<int>(code);
    } else if (decoding && StartsWith(k, "CNGU")) {
        line.kludge = 0;
        line.path = 1;
    } else if (StartsWith(k, "MSGID")) {
        // A MSGID without a colon stores nothing.
        if (k.find(':') != std::string_view::npos) {
            CopyField(m.msgid_value, ValueAfterColon(k));
            // Only a value that starts with a whole address gives one: the
            // "number.tag@address" and "<id@host>" forms of gateways are
            // no addresses.
            if (!net)
                if (auto a = KludgeValueAddress(FieldText(m.msgid_value))) m.from_address = *a;
        }
    } else if (StartsWith(k, "PATH")) {
        // The kludge flag is cleared, so PATH lines count as path lines and not as kludges.
        line.kludge = 0;
        line.path = 1;
    } else if (StartsWith(k, "REPLYADDR ")) {
        // Everything after "REPLYADDR " is kept as it is.
        m.reply_address = std::string(k.substr(10));
        m.reply_to_present = 1;
    } else if (StartsWith(k, "REPLYTO ")) {
        std::string_view rest = k.substr(8);
        m.reply_to_address = ParseNetAddress(rest);
        // The name is all text after the first blank: "2:292/854 UUCP" gives "UUCP".
        std::size_t blank = rest.find(' ');
        m.reply_to_name =
            blank == std::string_view::npos ? std::string() : std::string(rest.substr(blank + 1));
        m.reply_to_present = 1;
    } else if (StartsWith(k, "REPLY:")) {
        CopyField(m.reply_value, ValueAfterColon(k));
        if (!net)
            if (auto a = KludgeValueAddress(FieldText(m.reply_value))) m.to_address = *a;
    } else if (StartsWith(k, "REPLYALSO ")) {
        // Further addresses replies may go to, separated by blanks.
        std::string_view rest = k.substr(10);
        // Each blank-separated token is tried on its own; a token that is not a whole address,
        // including an empty one from a double blank, is skipped.
        while (!rest.empty()) {
            const std::size_t blank = rest.find(' ');
            if (auto a = ParseWholeNetAddress(rest.substr(0, blank))) m.reply_also.push_back(*a);
            // The last token has no blank after it, so rest becomes empty and the loop ends.
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        }
    } else if (StartsWith(k, "TZUTC:")) {
        // Only a TZUTC value that parses is kept, and the first such value wins; a malformed value
        // leaves tzutc empty for later lines.
        if (!m.tzutc) m.tzutc = ParseTzutc(ValueAfterColon(k));
    }
}

// The address of an echomail origin line: from the first digit after the
// last '(' up to the ')'.
void TakeOriginAddress(OpenMessage& m, std::string_view line) {
    // The last '(' is used, so parentheses in the system name are passed over. With no ')', the
    // rest of the line is read.
    std::size_t open = line.rfind('(');
    if (open == std::string_view::npos) return;
    std::string_view inside = line.substr(open + 1);
    inside = inside.substr(0, inside.find(')'));
    std::size_t digit = inside.find_first_of("0123456789");
    if (digit == std::string_view::npos) return;
    m.from_address = ParseNetAddress(inside.substr(digit));
}

void ClassifyLine(OpenMessage& m, TextLine& line, const LoadRules& rules) {
    const std::string& t = line.text;
    const bool decoding = rules.decode_mode == kDecodeRot13;
    // Kludge lines set the kludge flag first; InterpretKludge may then clear it again for PATH
    // lines.
    if (!t.empty() && t[0] == '\x01') {
        line.kludge = 1;
        InterpretKludge(m, line, rules);
    }
    // Checked on every line, kludge or not.
    if (StartsWith(t, "SEEN-BY") || (decoding && StartsWith(t, "FRRA-OL"))) line.seen_by = 1;
    // Matches the " * O" shape of an origin line; size() > 3 guards the read at index 3.
    if ((rules.area_flags & KIND_ECHO) && t.size() > 3 && t[1] == '*' && t[3] == 'O')
        TakeOriginAddress(m, Body(t));
    // The quote flag is worked out for every line, kludges included.
    line.quote = IsQuoteLine(t) ? 1 : 0;
}

}  // namespace

LoadRules RulesForArea(std::size_t area_index, int decode_mode) {
    LoadRules rules;
    // The user names are viewed as 36-byte name fields, the shape IsOwnName reads.
    rules.own_names = reinterpret_cast<const char(*)[36]>(g_settings.userNames.data());
    // Clamped so IsOwnName never loops past kMaxUserNames names or runs on a negative count.
    rules.own_name_count = std::clamp(g_settings.userNameCount, 0, kMaxUserNames);
    rules.read_marker = g_settings.readMarkerMask;
    // An index with no area keeps the default area_flags.
    if (const AreaRecord* area = AreaAt(area_index)) rules.area_flags = area->flags;
    rules.decode_mode = decode_mode;
    return rules;
}

TextSet AreaTextSet(std::size_t area_index) {
    const AreaRecord* area = AreaAt(area_index);
    // Passes only the area's charset bits (0 when there is no area) and the default set, with no
    // message or kludge set.
    return ShownTextSet(TextSet::None, TextSet::None,
                        area != nullptr ? area->flags & AREA_CHARSET_MASK : 0, DefaultTextSet());
}

OpenMessagePtr LoadHeader(AreaHandle* area, std::uint32_t number, bool mark_read,
                          const LoadRules& rules, bool* changed, MessageHandle** handle) {
    // Outputs are cleared first, so they hold defined values on every failure return.
    if (changed != nullptr) *changed = false;
    if (handle != nullptr) *handle = nullptr;
    MessageHandle* msg = MsgOpen(area, OPEN_RW, number);
    if (msg == nullptr) return nullptr;
    MessageHeader header{};
    // Reads the header only, with no control info and no text.
    if (MsgRead(msg, &header, 0, 0, nullptr, 0, nullptr) < 0) {
        MsgClose(msg);
        return nullptr;
    }
    // Stored names may lack their NUL; the record's copies never do.
    header.from[35] = header.to[35] = header.subject[71] = header.text_date[19] = '\0';

    bool rewrite = false;
    // Set only while the bit is missing, so the alarm sounds once per message.
    if (!(header.attributes & kAttrReceived) && IsOwnName(header, rules)) {
        header.attributes |= kAttrReceived;
        if (AccessUi* ui = CurrentAccessUi()) ui->NoteAlarm();
        rewrite = true;
    }
    // A read_marker of 0 turns marking off. changed reports only the read marker, not the received
    // bit.
    if (mark_read && rules.read_marker != 0 && !(header.attributes & rules.read_marker)) {
        header.attributes |= rules.read_marker;
        if (changed != nullptr) *changed = true;
        rewrite = true;
    }

    auto m = std::make_unique<OpenMessage>();
    m->unique_id = NumToUid(area, number);
    m->from_address = header.origin;
    m->to_address = header.destination;
    CopyField(m->to_name, FieldText(header.to));
    CopyField(m->from_name, FieldText(header.from));
    CopyField(m->subject, FieldText(header.subject));
    m->written = header.written;
    m->attributes = header.attributes;
    // Reset here; LoadMessage's kludge lines may set it later.
    m->charset = 0;
    // Takes the first of the nine reply uids that still maps to a message number; UID_EXACT
    // lookups that fail give 0 and are skipped.
    for (int i = 0; i < 9; ++i) {
        if (header.replies[i] == 0) continue;
        std::uint32_t n = UidToNum(area, header.replies[i], UID_EXACT);
        if (n != 0) {
            m->first_reply = n;
            break;
        }
    }
    m->parent = header.reply_to != 0 ? UidToNum(area, header.reply_to, UID_EXACT) : 0;
    m->header = header;

    // One write covers both changes; a failed write is reported, and the message is still
    // returned.
    if (rewrite && MsgWrite(msg, 0, &header, nullptr, 0, 0, 0, nullptr) != 0) {
        if (AccessUi* ui = CurrentAccessUi()) ui->ShowUnableToUpdateMessage();
    }
    // The open handle passes to the caller when asked for, and the caller must close it; otherwise
    // it is closed here.
    if (handle != nullptr)
        *handle = msg;
    else
        MsgClose(msg);
    return m;
}

// Bytes before the first 0x01 are skipped. Each kludge runs to the next 0x01, a NUL or length, and
// gets a '\n'. The scan ends at the first NUL. Example: "\x01A\x01B" gives "\x01A\n\x01B\n".
std::string ControlToLines(const char* control, std::size_t length) {
    std::string out;
    std::size_t i = 0;
    while (i < length && control[i] != '\0') {
        if (control[i] != '\x01') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < length && control[end] != '\0' && control[end] != '\x01') ++end;
        out.append(control + i, end - i);
        out += '\n';
        i = end;
    }
    return out;
}

std::uint32_t CharsetOfKludgeLines(std::string_view raw) {
    std::uint32_t code = 0;
    for (std::size_t at = raw.find('\x01'); at != std::string_view::npos;
         at = raw.find('\x01', at + 1)) {
        // Only a 0x01 at the start of a line counts as a kludge.
        if (at != 0 && raw[at - 1] != '\n' && raw[at - 1] != '\r') continue;
        // Later known sets replace earlier ones; unknown sets give 0 and are ignored.
        if (std::uint32_t c = CharsetOfKludge(raw.substr(at + 1))) code = c;
    }
    return code;
}

void DecodeText(std::string& text, int decode_mode, bool soft_cr_is_letter) {
    const bool rot13 = decode_mode == kDecodeRot13;
    const std::size_t n = text.size();
    // Rewrites in place: w never passes r, so unread bytes are never overwritten.
    std::size_t w = 0;
    for (std::size_t r = 0; r < n; ++r) {
        char c = text[r];
        if (c == '\x8D' && !soft_cr_is_letter) {
            c = ' ';
        } else if (c == '\r') {
            // A CR followed by LF is dropped and the LF is written on the next step; a lone CR,
            // even the last byte, becomes '\n'.
            if (r + 1 < n && text[r + 1] == '\n') continue;
            c = '\n';
        } else if (rot13) {
            if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm'))
                c = static_cast<char>(c + 13);
            else if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z'))
                c = static_cast<char>(c - 13);
        }
        // Each byte goes through one branch only: 0x8D, CR, or a ROT13 letter; all others are
        // copied as they are.
        text[w++] = c;
    }
    text.resize(w);
}

void BuildLines(OpenMessage& m, const std::string& decoded, const LoadRules& rules) {
    std::size_t start = 0;
    const std::size_t n = decoded.size();
    // Each piece ends just after its '\n', or at the end of the text for a last line without one.
    while (start < n) {
        std::size_t lf = decoded.find('\n', start);
        std::size_t end = lf == std::string::npos ? n : lf + 1;
        std::string_view piece(decoded.data() + start, end - start);
        TextLine* line;
        // A line of only blanks, tabs and line ends is stored as "\n".
        if (BlankAfter(piece, 0)) {
            line = AppendLine(m, "\n");
        } else if (IsQuoteLine(piece) && BlankAfter(piece, QuotePrefixLength(piece))) {
            // A quote line with nothing after its prefix keeps only the prefix.
            line = AppendLine(m, std::string(piece.substr(0, QuotePrefixLength(piece))) + "\n");
        } else {
            line = AppendLine(m, std::string(piece));
        }
        // Classified after normalizing, so flags are set from the stored text.
        ClassifyLine(m, *line, rules);
        start = end;
    }
}

OpenMessagePtr LoadMessage(AreaHandle* area, std::uint32_t number, bool mark_read,
                           const LoadRules& rules, bool* changed) {
    MessageHandle* msg = nullptr;
    // The handle stays open for the reads below.
    OpenMessagePtr m = LoadHeader(area, number, mark_read, rules, changed, &msg);
    if (!m) return nullptr;

    std::uint32_t ctrl_len = MsgCtrlLen(msg);
    std::uint32_t text_len = MsgTextLen(msg);
    // -1 from either length call means the message cannot be read.
    if (ctrl_len == static_cast<std::uint32_t>(-1) || text_len == static_cast<std::uint32_t>(-1)) {
        MsgClose(msg);
        return nullptr;
    }
    // Caps the lengths so a huge stored size cannot set the buffer sizes.
    ctrl_len = std::min(ctrl_len, kMaxLoadedControl);
    text_len = std::min(text_len, kMaxLoadedText);

    // Room for the bytes asked for and a NUL behind them.
    std::vector<char> control(static_cast<std::size_t>(ctrl_len) + 2, '\0');
    if (MsgRead(msg, nullptr, 0, 0, nullptr, ctrl_len + 1, control.data()) < 0) {
        MsgClose(msg);
        return nullptr;
    }
    // Kludge lines come first; the text is appended after text_start.
    std::string buffer = ControlToLines(control.data(), ctrl_len + 1);
    const std::size_t text_start = buffer.size();
    buffer.resize(text_start + text_len + 2, '\0');
    std::int32_t got =
        MsgRead(msg, nullptr, 0, text_len + 1, buffer.data() + text_start, 0, nullptr);
    MsgClose(msg);
    if (got < 0) return nullptr;
    // got is capped at the bytes asked for, so it stays inside the buffer.
    std::size_t text_bytes = std::min<std::size_t>(static_cast<std::size_t>(got), text_len + 1);
    // The stored text ends at its first NUL.
    const char* nul =
        static_cast<const char*>(std::memchr(buffer.data() + text_start, 0, text_bytes));
    // Any NUL padding after the text is cut off and does not become lines.
    if (nul != nullptr) text_bytes = static_cast<std::size_t>(nul - (buffer.data() + text_start));
    buffer.resize(text_start + text_bytes);

    // 0x8D is a soft line break, except in a set that has a character there
    // (MAC's c cedilla, CP866's capital EN, a UTF-8 continuation byte).
    const std::string_view kludges = std::string_view(buffer).substr(0, text_start);
    DecodeText(buffer, rules.decode_mode,
               CharsetOfKludgeLines(buffer) == CHARSET_MAC ||
                   !SoftCrIsBreak(TextSetOfKludgeLines(kludges)));
    // The kludge lines and text lines are classified together, in one pass, in the order they were
    // stored.
    BuildLines(*m, buffer, rules);
    return m;
}

}  // namespace ruxo
