#pragma once
// One selected message as it travels between windows: the lists hand
// MessageRef lists to copy, move, delete, export and print, and message
// drags carry one.
#include <cstdint>
#include <vector>

namespace ruxo {

struct MessageRef {
  std::uint32_t uid = 0;     // unique id of the message in its area
  std::uint32_t number = 0;  // message number when the list was built
  int area = 0;              // index into the area table

  friend bool operator==(const MessageRef&, const MessageRef&) = default;
};

using MessageRefList = std::vector<MessageRef>;

}  // namespace ruxo
