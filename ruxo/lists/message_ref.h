#pragma once
// One selected message as it travels between windows: the lists hand
// MessageRef lists to copy, move, delete, export and print, and message
// drags carry one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

struct MessageRef {
    std::uint32_t uid = 0;     // unique id of the message in its area
    std::uint32_t number = 0;  // message number when the list was built
    int area = 0;              // index into the area table

    friend bool operator==(const MessageRef&, const MessageRef&) = default;
};

using MessageRefList = std::vector<MessageRef>;

// The type of a message drag; a drop is accepted only with exactly this type.
inline constexpr const char* kMessageDragType = "Ruxo/32 Message";

// The bytes a message drag carries: a u32 count, then per message its
// unique id, number and area index (u32 each), little-endian.
std::string EncodeMessageRefs(const MessageRefList& refs);
// Nothing when the bytes are not such a list (wrong length or count).
std::optional<MessageRefList> DecodeMessageRefs(std::string_view bytes);

// The drag pointer for a number of messages: 2203 one, 2204 two, 2205 more.
int MessageDragPointerId(std::size_t count);

}  // namespace ruxo
