/*
 * Computes a message's status mark bits from its sender, recipient, subject and attributes against
 * the user's names and watch words, then maps those bits to a status bitmap id and column colours.
 * Plain-list marks test watch words as substrings and set one watch bit per field; tree-record
 * marks require whole matches and set all watch bits together.
 */
#include "lists/message_marks.h"

#include "lists/code_page_case.h"

namespace ruxo {
namespace {

bool EqualsAny(std::string_view text, const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (CpEqualNoCase(text, w)) return true;
    }
    return false;
}

bool ContainsAny(std::string_view text, const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (CpContainsNoCase(text, w)) return true;
    }
    return false;
}

}  // namespace

// Each field is read through FieldText with its full array size, so a field without a terminator
// is still bounded.
std::uint8_t PlainListMarks(const MessageHeader& header, const MarkRules& rules) {
    const std::string_view from = FieldText(header.from, sizeof header.from);
    const std::string_view to = FieldText(header.to, sizeof header.to);
    const std::string_view subject = FieldText(header.subject, sizeof header.subject);
    std::uint8_t marks = 0;
    if (EqualsAny(from, rules.names)) marks |= kMarkFromMe;
    if (EqualsAny(to, rules.names)) marks |= kMarkToMe;
    if ((header.attributes & rules.read_mask) != 0) marks |= kMarkRead;
    if (ContainsAny(from, rules.watch_words)) marks |= kMarkSenderWatched;
    if (ContainsAny(to, rules.watch_words)) marks |= kMarkRecipientWatched;
    if (ContainsAny(subject, rules.watch_words)) marks |= kMarkSubjectWatched;
    return marks;
}

std::uint8_t TreeRecordMarks(std::string_view from, std::string_view to, std::string_view subject,
                             const MarkRules& rules) {
    std::uint8_t marks = 0;
    // A name equal to both recipient and sender yields only to-me; from-me can still come from
    // another name matching the sender.
    for (const std::string& name : rules.names) {
        if (CpEqualNoCase(to, name)) {
            marks |= kMarkToMe;
        } else if (CpEqualNoCase(from, name)) {
            marks |= kMarkFromMe;
        }
    }
    // kMarkWatched is 0x38, the three watch bits together, so any match makes every column's watch
    // colour apply.
    if (EqualsAny(from, rules.watch_words) || EqualsAny(to, rules.watch_words) ||
        EqualsAny(subject, rules.watch_words)) {
        marks |= kMarkWatched;
    }
    return marks;
}

int StatusBitmapId(std::uint8_t marks, bool read) {
    // Checked in priority order: marks 0x03 unread return the to-me id 1633, not the from-me one.
    if (marks & kMarkToMe) return read ? 1639 : 1633;
    if (marks & kMarkFromMe) return read ? 1638 : 1632;
    if (marks & kMarkWatched) return read ? 1641 : 1635;
    return read ? 1640 : 1634;
}

TextColour FromColour(std::uint8_t marks) {
    // From-me outranks a watched sender, so its red wins over blue.
    if (marks & kMarkFromMe) return TextColour::Red;
    if (marks & kMarkSenderWatched) return TextColour::Blue;
    return TextColour::Normal;
}

TextColour ToColour(std::uint8_t marks) {
    if (marks & kMarkToMe) return TextColour::Red;
    if (marks & kMarkRecipientWatched) return TextColour::Blue;
    return TextColour::Normal;
}

TextColour SubjectColour(std::uint8_t marks) {
    return (marks & kMarkSubjectWatched) ? TextColour::Blue : TextColour::Normal;
}

}  // namespace ruxo
