// Where a reply can go: the original's sender, the gateway its REPLYTO
// kludge names (with REPLYADDR, the address behind the gateway) and the
// further addresses of its REPLYALSO kludges. The user picks one when there
// is more than one; the REPLYTO gateway is preferred for netmail, as the
// reply's body then carries the gateway's "To:" line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "access/open_message.h"

namespace ruxo {

enum class ReplyAddressKind : std::uint8_t { Sender, ReplyTo, ReplyAlso };

struct ReplyAddress {
    ReplyAddressKind kind = ReplyAddressKind::Sender;
    std::string name;  // UTF-8
    NetAddress address{};
};

struct ReplyAddressChoices {
    std::vector<ReplyAddress> choices;  // the sender first; no address twice
    std::size_t preferred = 0;          // index of the default choice
};

// The addresses of `original` (its reply-to name in UTF-8, as the form keeps
// it); `senderName` is the original's sender in UTF-8. The REPLYTO address
// is preferred when the reply is netmail.
ReplyAddressChoices ReplyAddressesOf(const OpenMessage& original, std::string_view senderName,
                                     bool destinationNet);

// One line of the choice: "UUCP, 2:292/854 (REPLYTO)".
std::string ReplyAddressLabel(const ReplyAddress& choice);

}  // namespace ruxo
