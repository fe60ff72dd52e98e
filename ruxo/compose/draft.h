// The message being written, kept on disk so that nothing typed is lost
// when the program or the machine stops: a small file of our own beside the
// user profile, rewritten whole (temporary file and rename) every few
// seconds while it changes and when the program ends, removed when the
// message is saved or discarded. The next start offers to continue it.
//
// The file is text: a first line naming the format, then one field after
// the other as "<name> <length>\n", the value's bytes and "\n". Lengths are
// checked before use; unknown names are skipped, so a newer program's file
// still opens. Version 1 files (kept only once the body was there, without
// the reply address chosen) still load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/open_message.h"
#include "access/text_sets.h"
#include "compose/reply_address.h"
#include "core/status.h"

namespace ruxo {

struct Draft {
    ComposeMode mode = ComposeMode::NewMessage;
    bool quote = false;
    // Area tags: where it goes, and the area that was open for reading when
    // writing started (the original's area for a reply or a change).
    std::string areaTag, readingAreaTag;
    // The original of a reply or the message changed.
    std::uint32_t originalUid = 0;
    std::uint32_t changeNumber = 0;
    std::string originalFrom, originalTo, originalSubject, originalMsgid, originalReply;
    // The header fields and the text as typed (UTF-8, "\n" line ends).
    std::string fromName, fromAddress, toName, toAddress, subject;
    std::uint32_t attributes = 0;
    TextSet chosenSet = TextSet::None;
    TextSet originalSet = TextSet::None;
    std::string text;
    // False while the body (quote, templates) has not been made yet: the
    // header fields alone were typed, and continuing makes the body when
    // the text is first entered, as it would have been.
    bool composed = true;
    // The reply address the user chose among the original's (none: not
    // asked or cancelled), and the name taken from REPLYTO or REPLYALSO:
    // the reply names the original in its REPLY when it goes there.
    std::optional<ReplyAddressKind> replyAddressChoice;
    std::optional<std::string> replyAddressName;
    // What making the body of a reply or forward needs of the original,
    // kept only while it is not made: its lines (each with its "\n") and
    // the header values quoting and the gateway's "To:" line use.
    std::string originalLines, originalFromAddress, originalToAddress;
    std::uint32_t originalWritten = 0;  // DOS date << 16 | DOS time
    bool originalReplyToPresent = false;
    std::string originalReplyToName, originalReplyToAddress, originalReplyAddress;

    bool operator==(const Draft&) const = default;
};

std::string EncodeDraft(const Draft& draft);
// A damaged or foreign file gives an error naming what is wrong.
Expected<Draft> DecodeDraft(std::string_view bytes);

// What making the body needs of `original`, and the original rebuilt from a
// draft (its lines typed as the message reader types them).
void KeepOriginalForBody(const OpenMessage& original, Draft& draft);
void RestoreOriginalForBody(const Draft& draft, OpenMessage& original);

// The drafts file beside the user profile; empty when there is no place.
std::string DraftPath();

// Writes drafts to one file, only when something changed since the last
// write (or since the file was removed).
class DraftKeeper {
public:
    explicit DraftKeeper(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }
    // Writes `draft` unless it is what was written last. True when the file
    // holds it afterwards.
    Status Keep(const Draft& draft);
    // Removes the file (the message was saved or discarded).
    void Remove();
    // The draft the file holds; nothing when there is none or it cannot be
    // read (an unreadable one is left for the user to look at).
    std::optional<Draft> Load() const;

private:
    std::string path_;
    std::string lastWritten_;
};

}  // namespace ruxo
