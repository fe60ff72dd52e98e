// Writing a composed message into its area: the header from the form, the
// body in FidoNet form and the area's character set, fresh control
// information (PID, MSGID, REPLY, CHRS), carbon copies for the members of a
// carbon-copy list, the reply link in the original, the written mark for the
// echo-toss log, the browsing list and the address book. Also the small
// writer of file-request messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/open_message.h"
#include "core/settings.h"
#include "core/status.h"
#include "core/time_zone.h"

namespace ruxo {

// "17 Dec 26  11:20:10" (day, month, year modulo 100, time).
std::string FtsDateText(const std::tm& local);
// Minutes the local zone lies west of UTC (the header's UTC offset).
std::int16_t UtcOffsetMinutes(const std::tm& local);

// The control information in its stored order: PID (when on), MSGID with
// the serial as eight lower-case hex digits, REPLY (when not empty), CHRS of
// the set the message is written in (IBM PC when none), TZUTC with the
// writer's offset from UTC in minutes east (when given). Each kludge starts
// with 0x01.
std::string BuildControlInfo(bool pid, const NetAddress& from, std::uint32_t serial,
                             std::string_view reply, TextSet set,
                             std::optional<int> tzutcMinutes = std::nullopt);

// The REPLY value of a saved message: for a reply, the original's MSGID when
// the recipient is still the original's sender (exact case), else the
// original's own REPLY; for a changed message its own REPLY; nothing for the
// other modes. A reply to one of the addresses the original named for
// replies (REPLYTO, REPLYALSO) answers the original itself, whatever name
// that address has.
std::string ChooseReplyValue(ComposeMode mode, std::string_view toName,
                             std::string_view originalFromName, std::string_view originalMsgid,
                             std::string_view originalReply, bool toReplyAddress = false);

// The stored body: line feeds become carriage returns, then the UTF-8 text
// is written in `set` (a character the set lacks becomes '?'; the save asks
// before that happens, see UnwritableCharacters).
std::string StoredBody(std::string_view editorText, TextSet set);

// A header field written in `set` and cut to fit `size` bytes with its NUL,
// never inside a character.
std::string StoredField(std::string_view utf8, TextSet set, std::size_t size);

// The set a new message is written in when the user chose none: a reply or
// a changed message keeps the set of its original (as shown: chosen by hand
// or named by its kludges) when that is known; everything else takes the
// destination area's configured set, else the default set (IBM PC unless
// the user changed it).
TextSet WritingTextSet(ComposeMode mode, TextSet originalSet, std::uint32_t areaCode,
                       TextSet defaultSet);

// The text of a changed message without the kludge lines the editor showed
// at its top (only those: text after a PATH or other kludge line further
// down stays).
std::string ChangedMessageBody(std::string_view editorText);

struct SaveRequest {
    ComposeMode mode = ComposeMode::NewMessage;
    std::size_t destination = 0;   // area index
    std::uint32_t attributes = 0;  // the attribute boxes
    std::uint32_t markBits = 0;    // read marker bits ORed into every message
    // Names, subject and text are UTF-8, as the user typed them.
    std::string fromName, toName, subject;
    NetAddress fromAddress{}, toAddress{};
    std::string editorText;  // "\n" line ends, tear and origin included
    // The set the message is written in; None: the destination area's set
    // (WritingTextSet for a new message).
    TextSet textSet = TextSet::None;
    // The original of a reply (and the message being changed), and the area
    // it is in; -1: the area open for browsing.
    std::uint32_t originalUid = 0;
    long originalArea = -1;
    // The number of the message being changed; 0: the one at the browsing
    // position.
    std::uint32_t changeNumber = 0;
    // The message being changed is the one of unique id `originalUid` (a
    // change continued from a draft: numbers may have moved since); when
    // that message is gone nothing is written.
    bool changeByUid = false;
    std::string originalFromName, originalMsgid, originalReply;
    // The recipient is one of the original's reply addresses (REPLYTO,
    // REPLYALSO): REPLY names the original.
    bool toReplyAddress = false;
    // Members of the carbon-copy list named in the to-name field.
    bool carbonCopyList = false;
    std::vector<CcMember> carbonCopies;
    bool aliasNickname = false;  // the to name is an alias nickname
    bool pid = false;
    std::time_t now = 0;
    std::string serialDirectory;  // where the MSGID serial file lives
    // Asked before carbon copies of a changed message are written.
    std::function<bool()> confirmChangedCopies;
};

// The characters of the names, subject and text (as StoredBody takes it)
// that `set` cannot hold, each once.
std::u32string UnwritableCharacters(const SaveRequest& request, TextSet set);

struct SaveOutcome {
    // Why nothing was saved; its code is the library's error code.
    Status status = Status::Error("not saved");
    bool ok() const { return status.ok(); }
    int written = 0;           // messages written (the message and its copies)
    std::uint32_t number = 0;  // number of the saved message
    std::uint32_t uniqueId = 0;
    bool intoCurrent = false;  // written into the area open for browsing
    bool dropped = false;      // the base dropped old messages to make room
};

// Saves into the destination area; the area open for browsing (g_browse) is
// used and updated when it is the destination. Returns what happened.
SaveOutcome SaveMessage(const SaveRequest& request);

// A file-request message to "Sysop" at `address` in area `area`, from the
// user's first name and address. True when written.
bool WriteFileRequest(std::size_t area, std::string_view subject, const NetAddress& address,
                      std::time_t now);

}  // namespace ruxo
