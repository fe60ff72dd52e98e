/*
 * Stores a message being composed as a draft file and reads it back. EncodeDraft writes a fixed
 * first line and then one record per field, each a name and byte length on one line and the raw
 * value on the next, and DecodeDraft parses those records by name into a Draft.
 * KeepOriginalForBody and RestoreOriginalForBody copy the replied-to message's lines, addresses
 * and date into the draft and back, so that a body not yet generated can still be built after a
 * restart. DraftKeeper writes the encoding to its path, skips writes of unchanged bytes, removes
 * the file, and loads it, treating an unreadable file as no draft.
 */
#include "compose/draft.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "access/quote_line.h"
#include "core/atomic_file.h"
#include "core/net_address.h"
#include "core/settings.h"

namespace ruxo {
namespace {

// The first line names the format and its version; version 1 files lack
// the fields of a body not made yet and of the chosen reply address.
constexpr std::string_view kFirstLine = "Ruxo/32 draft 2\n";
// Both first lines are the same length, so DecodeDraft strips either with one remove_prefix.
constexpr std::string_view kFirstLineV1 = "Ruxo/32 draft 1\n";
// Far above anything the editor holds; a larger length means damage.
constexpr std::size_t kMaxValue = 64u << 20;

// "subject" with "Hi" becomes "subject 2\nHi\n"; the length lets values hold spaces and newlines.
void Put(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += ' ';
    out += std::to_string(value.size());
    out += '\n';
    out += value;
    out += '\n';
}

void PutNumber(std::string& out, std::string_view name, std::uint32_t value) {
    Put(out, name, std::to_string(value));
}

// Accepts only decimal digits filling the whole text and fitting 32 bits: "12x", "" and "-1" fail,
// and an out-of-range value fails through the error code.
bool ParseNumber(std::string_view text, std::uint32_t* value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The text field comes last, and the original-message fields appear only while no body has been
// composed from them.
std::string EncodeDraft(const Draft& d) {
    std::string out(kFirstLine);
    PutNumber(out, "mode", static_cast<std::uint32_t>(d.mode));
    PutNumber(out, "quote", d.quote ? 1 : 0);
    Put(out, "area", d.areaTag);
    Put(out, "reading-area", d.readingAreaTag);
    PutNumber(out, "original-uid", d.originalUid);
    PutNumber(out, "change-number", d.changeNumber);
    Put(out, "original-from", d.originalFrom);
    Put(out, "original-to", d.originalTo);
    Put(out, "original-subject", d.originalSubject);
    Put(out, "original-msgid", d.originalMsgid);
    Put(out, "original-reply", d.originalReply);
    Put(out, "from-name", d.fromName);
    Put(out, "from-address", d.fromAddress);
    Put(out, "to-name", d.toName);
    Put(out, "to-address", d.toAddress);
    Put(out, "subject", d.subject);
    PutNumber(out, "attributes", d.attributes);
    PutNumber(out, "chosen-set", static_cast<std::uint32_t>(d.chosenSet));
    PutNumber(out, "original-set", static_cast<std::uint32_t>(d.originalSet));
    PutNumber(out, "composed", d.composed ? 1 : 0);
    // 0: not chosen, else the kind plus one.
    PutNumber(out, "reply-choice",
              d.replyAddressChoice ? static_cast<std::uint32_t>(*d.replyAddressChoice) + 1 : 0);
    // Omitted when there is no chosen reply name, so loading leaves the optional empty.
    if (d.replyAddressName) Put(out, "reply-name", *d.replyAddressName);
    if (!d.composed) {
        Put(out, "original-lines", d.originalLines);
        Put(out, "original-from-address", d.originalFromAddress);
        Put(out, "original-to-address", d.originalToAddress);
        PutNumber(out, "original-written", d.originalWritten);
        PutNumber(out, "original-replyto-present", d.originalReplyToPresent ? 1 : 0);
        Put(out, "original-replyto-name", d.originalReplyToName);
        Put(out, "original-replyto-address", d.originalReplyToAddress);
        Put(out, "original-replyaddr", d.originalReplyAddress);
    }
    Put(out, "text", d.text);
    return out;
}

// Fields may come in any order; a repeated name overwrites the earlier value, an absent one keeps
// the Draft default, and an unknown name is skipped with its value consumed.
Expected<Draft> DecodeDraft(std::string_view bytes) {
    if (bytes.substr(0, kFirstLine.size()) != kFirstLine &&
        bytes.substr(0, kFirstLineV1.size()) != kFirstLineV1)
        return Status::Error("not a draft of this program");
    bytes.remove_prefix(kFirstLine.size());
    Draft d;
    bool textSeen = false;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) return Status::Error("field line without its end");
        const std::string_view line = bytes.substr(0, lf);
        // The last space splits name from length, so "to-name 5" gives name "to-name" and length
        // 5.
        const std::size_t space = line.rfind(' ');
        std::uint32_t length = 0;
        if (space == std::string_view::npos || !ParseNumber(line.substr(space + 1), &length) ||
            length > kMaxValue)
            return Status::Error("damaged field line: " + std::string(line.substr(0, 40)));
        const std::string_view name = line.substr(0, space);
        bytes.remove_prefix(lf + 1);
        // The value must be followed by its own newline; otherwise the length and data disagree
        // and the file counts as damaged.
        if (bytes.size() < static_cast<std::size_t>(length) + 1 || bytes[length] != '\n')
            return Status::Error("field " + std::string(name) + " is cut short");
        const std::string_view value = bytes.substr(0, length);
        bytes.remove_prefix(static_cast<std::size_t>(length) + 1);

        auto number = [&](std::uint32_t limit, std::uint32_t* out) {
            return ParseNumber(value, out) && *out <= limit;
        };
        std::uint32_t n = 0;
        bool good = true;
        if (name == "mode") {
            // Modes are 1 to 6; 0 is rejected.
            good = number(6, &n) && n >= 1;
            d.mode = static_cast<ComposeMode>(n);
        } else if (name == "quote") {
            good = number(1, &n);
            d.quote = n != 0;
        } else if (name == "original-uid") {
            good = number(UINT32_MAX, &d.originalUid);
        } else if (name == "change-number") {
            good = number(UINT32_MAX, &d.changeNumber);
        } else if (name == "attributes") {
            good = number(UINT32_MAX, &d.attributes);
        } else if (name == "composed") {
            good = number(1, &n);
            d.composed = n != 0;
        } else if (name == "original-written") {
            good = number(UINT32_MAX, &d.originalWritten);
        } else if (name == "original-replyto-present") {
            good = number(1, &n);
            d.originalReplyToPresent = n != 0;
        } else if (name == "reply-choice") {
            // Accepts 0 for no choice or a kind plus one, matching the encoding in EncodeDraft.
            good = number(static_cast<std::uint32_t>(ReplyAddressKind::ReplyAlso) + 1, &n);
            if (n == 0)
                d.replyAddressChoice.reset();
            else
                d.replyAddressChoice = static_cast<ReplyAddressKind>(n - 1);
        } else if (name == "reply-name") {
            d.replyAddressName = std::string(value);
        } else if (name == "chosen-set" || name == "original-set") {
            // Any set value from 0 up to Utf8 is accepted.
            good = number(static_cast<std::uint32_t>(TextSet::Utf8), &n);
            (name == "chosen-set" ? d.chosenSet : d.originalSet) = static_cast<TextSet>(n);
        } else {
            // Every string field is matched by name; a name matching none gives nullptr and is
            // ignored.
            std::string* field = name == "area"                       ? &d.areaTag
                                 : name == "reading-area"             ? &d.readingAreaTag
                                 : name == "original-from"            ? &d.originalFrom
                                 : name == "original-to"              ? &d.originalTo
                                 : name == "original-subject"         ? &d.originalSubject
                                 : name == "original-msgid"           ? &d.originalMsgid
                                 : name == "original-reply"           ? &d.originalReply
                                 : name == "from-name"                ? &d.fromName
                                 : name == "from-address"             ? &d.fromAddress
                                 : name == "to-name"                  ? &d.toName
                                 : name == "to-address"               ? &d.toAddress
                                 : name == "subject"                  ? &d.subject
                                 : name == "text"                     ? &d.text
                                 : name == "original-lines"           ? &d.originalLines
                                 : name == "original-from-address"    ? &d.originalFromAddress
                                 : name == "original-to-address"      ? &d.originalToAddress
                                 : name == "original-replyto-name"    ? &d.originalReplyToName
                                 : name == "original-replyto-address" ? &d.originalReplyToAddress
                                 : name == "original-replyaddr"       ? &d.originalReplyAddress
                                                                      : nullptr;
            if (field != nullptr) field->assign(value);
            textSeen = textSeen || name == "text";
        }
        // The first out-of-range or malformed number fails the whole draft.
        if (!good) return Status::Error("bad value of " + std::string(name));
    }
    // A draft is only complete with its text field, which EncodeDraft always writes.
    if (!textSeen) return Status::Error("draft without its text");
    return d;
}

void KeepOriginalForBody(const OpenMessage& o, Draft& d) {
    d.originalLines.clear();
    // Line texts are joined as stored; RestoreOriginalForBody splits them again after each
    // newline.
    for (const TextLine* l = o.first_line; l != nullptr; l = l->next) d.originalLines += l->text;
    d.originalFromAddress = FormatNetAddress(o.from_address);
    d.originalToAddress = FormatNetAddress(o.to_address);
    // Date in the high 16 bits, time in the low: date 0x5A21 and time 0x6000 give 0x5A216000.
    d.originalWritten = static_cast<std::uint32_t>(o.written.date) << 16 | o.written.time;
    d.originalReplyToPresent = o.reply_to_present != 0;
    d.originalReplyToName = o.reply_to_name;
    d.originalReplyToAddress = FormatNetAddress(o.reply_to_address);
    d.originalReplyAddress = o.reply_address;
}

void RestoreOriginalForBody(const Draft& d, OpenMessage& o) {
    o.ClearLines();
    std::string_view rest = d.originalLines;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        // A last line without a newline is taken whole.
        const std::size_t len = lf == std::string_view::npos ? rest.size() : lf + 1;
        TextLine* line = AppendLine(o, std::string(rest.substr(0, len)));
        rest.remove_prefix(len);
        const std::string& t = line->text;
        const bool path = t.rfind("\x01PATH", 0) == 0;
        // Lines starting with \x01 count as kludges except PATH lines, which get their own flag;
        // SEEN-BY and quote lines are flagged from their text.
        line->kludge = !t.empty() && t[0] == '\x01' && !path ? 1 : 0;
        line->path = path ? 1 : 0;
        line->seen_by = t.rfind("SEEN-BY", 0) == 0 ? 1 : 0;
        line->quote = IsQuoteLine(t) ? 1 : 0;
    }
    o.from_address = ParseNetAddress(d.originalFromAddress);
    o.to_address = ParseNetAddress(d.originalToAddress);
    // Splits the packed value back into date and time, the reverse of KeepOriginalForBody.
    o.written.date = static_cast<std::uint16_t>(d.originalWritten >> 16);
    o.written.time = static_cast<std::uint16_t>(d.originalWritten & 0xFFFF);
    o.reply_to_present = d.originalReplyToPresent ? 1 : 0;
    o.reply_to_name = d.originalReplyToName;
    o.reply_to_address = ParseNetAddress(d.originalReplyToAddress);
    o.reply_address = d.originalReplyAddress;
}

std::string DraftPath() {
    const std::string profile = UserProfilePath();
    const std::size_t slash = profile.find_last_of('/');
    // A profile path without a slash gives an empty draft path.
    if (slash == std::string::npos) return {};
    return profile.substr(0, slash + 1) + "draft.txt";
}

Status DraftKeeper::Keep(const Draft& draft) {
    std::string bytes = EncodeDraft(draft);
    // Unchanged bytes since the last successful write cause no disk write.
    if (bytes == lastWritten_) return Status::Ok();
    const std::size_t slash = path_.find_last_of('/');
    if (slash != std::string::npos) {
        std::error_code ec;
        // A failure to create the directory is ignored here and surfaces as the replacement's
        // error.
        std::filesystem::create_directories(path_.substr(0, slash), ec);
    }
    // A draft may be private netmail: a new file is the user's alone (the
    // replacement keeps the mode of the file it replaces).
    if (const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        fd >= 0)
        ::close(fd);
    Status s = ReplaceFileAtomically(path_, bytes);
    // Remembered only after success, so a failed write is retried by the next Keep of the same
    // draft.
    if (s.ok()) lastWritten_ = std::move(bytes);
    return s;
}

void DraftKeeper::Remove() {
    // The removal result is ignored; clearing lastWritten_ makes the next Keep write even
    // identical bytes.
    std::remove(path_.c_str());
    lastWritten_.clear();
}

std::optional<Draft> DraftKeeper::Load() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Expected<Draft> d = DecodeDraft(bytes);
    // A missing file and a damaged one both give nullopt, so callers cannot tell them apart.
    if (!d) return std::nullopt;
    return std::move(d.value());
}

}  // namespace ruxo
