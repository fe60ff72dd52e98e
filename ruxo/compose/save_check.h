// The check of a message before it is saved: what other software reading it
// relies on. MSGID present once, not the original's, its address the
// sender's with the point; REPLY naming the original; the CHRS kludge naming
// the set the bytes are really in; header fields not cut inside a UTF-8
// character; one well-formed TZUTC; the origin line within 79 characters and
// carrying the sender's point; quotes as FidoNet quotes them (initials and
// "> " for new quotes, one more '>' when requoting, control lines never
// quoted). The check reads the message as it will be stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/text_sets.h"
#include "compose/message_save.h"

namespace ruxo {

enum class SaveCheckRule : std::uint8_t {
    MsgidMissing,
    MsgidTwice,
    MsgidOfTheOriginal,
    MsgidAddress,      // not the sender's address (or the point is missing)
    ReplyNotOriginal,  // a reply whose REPLY is not the original's MSGID
    CharsetMismatch,   // CHRS names another set than the bytes are in
    FieldCutInCharacter,
    TzutcMissing,
    TzutcTwice,
    OriginTooLong,
    OriginAddress,  // the origin line lacks the sender's address or point
    QuoteWithoutInitials,
    QuoteTwoPrefixes,  // requoting added a second prefix instead of a '>'
    KludgeQuoted,
    KludgeInText,
    FieldShortened,  // a name or the subject does not fit its header field
};

struct SaveFinding {
    SaveCheckRule rule;
    std::string detail;  // what was found (UTF-8), may be empty
};

// The message as it is stored: header fields, control information (each
// kludge after its 0x01) and body (CR line ends), all bytes as written.
struct StoredMessage {
    std::string from, to, subject;
    std::string control;
    std::string body;
};

// What the stored message is checked against.
struct SaveCheckContext {
    ComposeMode mode = ComposeMode::NewMessage;
    NetAddress from{};
    std::string originalMsgid;  // empty: the original had none (or no original)
    // The initials new quotes should carry; empty when the author's name
    // gives none or the initials are switched off.
    std::string quoteInitials;
};

std::vector<SaveFinding> CheckStoredMessage(const StoredMessage& message,
                                            const SaveCheckContext& context);

// The stored form of a request as the save writes it in `set` (the MSGID
// serial and the zone as given).
StoredMessage StoredFormOf(const SaveRequest& request, TextSet set, std::uint32_t serial,
                           int tzutcMinutes);

// The check of a request before it is saved.
std::vector<SaveFinding> CheckBeforeSave(const SaveRequest& request, TextSet set,
                                         const std::string& quoteInitials);

// The text naming a rule, as the window lists it.
const char* SaveCheckRuleText(SaveCheckRule rule);

}  // namespace ruxo
