#pragma once
// What the message window reads from the area open for browsing. The
// program's implementation goes through the area access layer; tests give
// the window a fixture of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "access/open_message.h"

namespace ruxo {

// The raw parts of one message, for the header-information dialog.
struct RawMessageParts {
    bool ok = false;
    MessageHeader header{};
    std::uint32_t uniqueId = 0;
    std::vector<std::uint8_t> text;
    std::vector<std::uint8_t> control;
};

class MessageSource {
public:
    virtual ~MessageSource() = default;
    // Messages in the area open for browsing (0 when none is open).
    virtual int Count() = 0;
    // Message number at a list position, 0 when out of range.
    virtual std::uint32_t NumberAt(int position) = 0;
    // List position of a message number, -1 when it is not in the list.
    virtual int PositionOf(std::uint32_t number) = 0;
    // Loads the message at a position with its display lines; marks it read
    // with markBits when none of them is set (markedRead reports it).
    // Null when it cannot be read.
    virtual OpenMessagePtr Load(int position, bool decodeView, std::uint32_t markBits,
                                bool* markedRead) = 0;
    // Numbers of the replies of a message that still exist, in link order.
    virtual std::vector<std::uint32_t> ExistingReplies(std::uint32_t number) = 0;
    // The header of a message by number; false when it cannot be read.
    virtual bool ReadHeader(std::uint32_t number, MessageHeader* header) = 0;
    // Header, text and control information of the message at a position.
    virtual RawMessageParts ReadRaw(int position) = 0;
    // Clears the received bit and the mark bits; the new attributes, or -1
    // when the message could not be changed.
    virtual std::int64_t MarkUnread(int position, std::uint32_t markBits) = 0;
    // Unique id of the message in the area with this tag whose control
    // information holds "\x01MSGID: " + msgid; 0 when there is none.
    virtual std::uint32_t FindOriginal(const std::string& tag, const std::string& msgid) = 0;
    // A message could not be read: when the base still holds messages, the
    // area is opened again so that its message list is rebuilt.
    virtual void RecoverAfterFailedRead() {}
    // Why the last Load failed, as the library says it (code and text).
    virtual std::string LastLoadError() { return {}; }
};

}  // namespace ruxo
