// The record of one loaded message (OpenMessage) and its display lines
// (TextLine), as the message reader builds them and the message window, the
// text layout, reply/quote and the Rexx host use them.
//
// The lines form a doubly linked list owned by the OpenMessage: destroying
// the record frees every line. The list helpers below keep first/last and
// the neighbour links consistent; code that relinks lines itself must do the
// same. Lines are made and freed only through these helpers: they come from
// the message's own blocks (LinePool), so that the lines of a message lie
// together in memory in the order they were read and a walk over them runs
// at memory speed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/text_sets.h"
#include "fenrix32.h"

namespace ruxo {

// How the message window composes a message.
enum class ComposeMode : std::uint8_t {
    NewMessage = 1,
    Reply = 2,
    QuoteReply = 3,
    ChangeMessage = 4,
    Forward = 5,
    QuoteForward = 6,
};

// One line of a message. `text` includes the closing "\n" (the last line of
// a message may lack it).
struct TextLine {
    TextLine* next = nullptr;
    TextLine* previous = nullptr;
    std::string text;
    std::int32_t kludge = 0;   // starts with 0x01 and is not a PATH line
    std::int32_t seen_by = 0;  // starts with "SEEN-BY" (or "FRRA-OL" while decoding)
    std::int32_t path = 0;     // starts with 0x01 "PATH" (or 0x01 "CNGU" while decoding)
    std::int32_t quote = 0;    // a quote line (IsQuoteLine)
};

// The blocks a message's lines are allocated from. A freed line goes to a
// free list and is reused by the next line made; everything is released
// together when the message clears its lines.
class LinePool {
public:
    TextLine* Make() {
        if (free_ != nullptr) {
            TextLine* line = free_;
            free_ = line->next;
            line->next = nullptr;
            return line;
        }
        if (used_ == block_size_) {
            // Blocks grow with the message: a short one costs one small
            // block, a long one few allocations.
            block_size_ = block_size_ == 0 ? kFirstBlock : std::min(block_size_ * 2, kLargestBlock);
            blocks_.emplace_back(new TextLine[block_size_]);
            used_ = 0;
        }
        return &blocks_.back()[used_++];
    }
    void Free(TextLine* line) {
        *line = TextLine{};  // gives the text's memory back
        line->next = free_;
        free_ = line;
    }
    void Clear() {
        blocks_.clear();
        free_ = nullptr;
        used_ = block_size_ = 0;
    }
    // Lines the blocks have room for (what the pool holds in memory).
    std::size_t Capacity() const {
        std::size_t n = 0, size = kFirstBlock;
        for (std::size_t i = 0; i < blocks_.size(); ++i, size = std::min(size * 2, kLargestBlock))
            n += size;
        return n;
    }

private:
    static constexpr std::size_t kFirstBlock = 32;
    static constexpr std::size_t kLargestBlock = 4096;
    std::vector<std::unique_ptr<TextLine[]>> blocks_;
    std::size_t used_ = 0;        // lines taken from the last block
    std::size_t block_size_ = 0;  // size of the last block
    TextLine* free_ = nullptr;
};

inline constexpr std::size_t kNameSize = 36;
inline constexpr std::size_t kSubjectSize = 72;
inline constexpr std::size_t kKludgeValueSize = 256;

// The message shown in the message window. Never copied: it owns its lines.
struct OpenMessage {
    NetAddress from_address{};  // sender; header, MSGID kludge or origin line
    NetAddress to_address{};    // recipient; header or REPLY kludge
    char to_name[kNameSize]{};
    char from_name[kNameSize]{};
    char subject[kSubjectSize]{};
    std::uint32_t attributes = 0;
    std::uint32_t first_reply = 0;  // number of the first reply that still exists, 0 none
    std::uint32_t parent = 0;       // number of the message this one replies to, 0 none
    DosStamp written{};
    char reply_value[kKludgeValueSize]{};  // text behind "REPLY:", cut to 255 bytes
    char msgid_value[kKludgeValueSize]{};  // text behind "MSGID:", cut to 255 bytes
    TextLine* first_line = nullptr;
    TextLine* last_line = nullptr;
    std::int32_t charset = 0;  // CHARSET_* code of CHRS/CHARSET, 0 none
    // The set the stored bytes (text, names, subject) are in, as the last
    // CHRS, CHARSET or CODEPAGE kludge names it; None when none does.
    TextSet text_set = TextSet::None;
    std::int32_t reply_to_present = 0;  // REPLYTO or REPLYADDR found
    std::string reply_to_name;          // name part of REPLYTO
    NetAddress reply_to_address{};      // address part of REPLYTO
    std::string reply_address;          // text of REPLYADDR
    // Addresses of the REPLYALSO kludges, in the order found.
    std::vector<NetAddress> reply_also;
    // The writer's offset from UTC (minutes east) from the TZUTC kludge;
    // none when the message has no well-formed one.
    std::optional<int> tzutc;
    std::uint32_t unique_id = 0;
    MessageHeader header{};

    OpenMessage() = default;
    OpenMessage(const OpenMessage&) = delete;
    OpenMessage& operator=(const OpenMessage&) = delete;
    ~OpenMessage() { ClearLines(); }

    // Frees every line.
    void ClearLines() {
        line_pool.Clear();
        first_line = last_line = nullptr;
    }

    LinePool line_pool;  // where the lines live; only the list helpers use it
};

using OpenMessagePtr = std::unique_ptr<OpenMessage>;

// Appends a new line with the given text and no flags; returns it.
inline TextLine* AppendLine(OpenMessage& message, std::string text) {
    TextLine* line = message.line_pool.Make();
    line->text = std::move(text);
    line->previous = message.last_line;
    if (message.last_line != nullptr)
        message.last_line->next = line;
    else
        message.first_line = line;
    message.last_line = line;
    return line;
}

// Inserts a new line after `after` (at the front when `after` is null);
// returns it.
inline TextLine* InsertLineAfter(OpenMessage& message, TextLine* after, std::string text) {
    TextLine* line = message.line_pool.Make();
    line->text = std::move(text);
    line->previous = after;
    line->next = after != nullptr ? after->next : message.first_line;
    if (line->next != nullptr)
        line->next->previous = line;
    else
        message.last_line = line;
    if (after != nullptr)
        after->next = line;
    else
        message.first_line = line;
    return line;
}

// Unlinks a line of this message and frees it; returns the line that followed.
inline TextLine* RemoveLine(OpenMessage& message, TextLine* line) {
    TextLine* next = line->next;
    if (line->previous != nullptr)
        line->previous->next = next;
    else
        message.first_line = next;
    if (next != nullptr)
        next->previous = line->previous;
    else
        message.last_line = line->previous;
    message.line_pool.Free(line);
    return next;
}

// Number of lines in the list.
inline std::size_t LineCount(const OpenMessage& message) {
    std::size_t n = 0;
    for (const TextLine* line = message.first_line; line != nullptr; line = line->next) ++n;
    return n;
}

}  // namespace ruxo
