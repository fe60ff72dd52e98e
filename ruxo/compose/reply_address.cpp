/*
 * Collects where a reply to an opened message may go, and labels each choice. The sender comes
 * first, then the REPLYTO entry and each REPLYALSO address, each skipped when it has neither net
 * nor node or repeats an earlier name and address. The default moves to the REPLYTO entry only
 * when that entry was added and the reply is netmail.
 */
#include "compose/reply_address.h"

#include "core/net_address.h"

namespace ruxo {
namespace {

// Zone and point alone don't count, so a REPLYTO with a zero address adds no choice.
bool HasAddress(const NetAddress& a) { return a.net != 0 || a.node != 0; }

bool SameAddress(const NetAddress& a, const NetAddress& b) {
    return FormatNetAddress(a) == FormatNetAddress(b);
}

}  // namespace

ReplyAddressChoices ReplyAddressesOf(const OpenMessage& original, std::string_view senderName,
                                     bool destinationNet) {
    ReplyAddressChoices out;
    // The sender goes in unchecked, so it stays first even with a zero address.
    out.choices.push_back(
        {ReplyAddressKind::Sender, std::string(senderName), original.from_address});
    // Returns whether it appended; a duplicate needs the same name and the same formatted address.
    auto add = [&](ReplyAddressKind kind, const std::string& name, const NetAddress& a) {
        if (!HasAddress(a)) return false;
        for (const ReplyAddress& c : out.choices)
            if (c.name == name && SameAddress(c.address, a)) return false;
        out.choices.push_back({kind, name, a});
        return true;
    };
    if (original.reply_to_present &&
        add(ReplyAddressKind::ReplyTo,
            original.reply_to_name.empty() ? std::string(senderName) : original.reply_to_name,
            original.reply_to_address) &&
        destinationNet)
        out.preferred = out.choices.size() - 1;
    // REPLYALSO entries carry the sender's name, so one equal to the sender's own address is
    // dropped.
    for (const NetAddress& a : original.reply_also)
        add(ReplyAddressKind::ReplyAlso, std::string(senderName), a);
    return out;
}

std::string ReplyAddressLabel(const ReplyAddress& c) {
    std::string label = c.name + ", " + FormatNetAddress(c.address);
    switch (c.kind) {
        case ReplyAddressKind::ReplyTo: label += " (REPLYTO)"; break;
        case ReplyAddressKind::ReplyAlso: label += " (REPLYALSO)"; break;
        case ReplyAddressKind::Sender: break;
    }
    return label;
}

}  // namespace ruxo
