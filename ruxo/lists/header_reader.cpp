#include "lists/header_reader.h"

#include <cstring>

namespace ruxo {

bool AreaHandleReader::Valid() const {
  return area_ != nullptr && area_->id == FENRIX_AREA_ID && area_->operations != nullptr;
}

std::uint32_t AreaHandleReader::HighestMessage() {
  return Valid() ? area_->highest_message : 0;
}

bool AreaHandleReader::ReadHeader(std::uint32_t number, MessageHeader& header) {
  if (!Valid()) return false;
  MessageHandle* msg = area_->operations->MsgOpen(area_, OPEN_READ, number);
  if (msg == nullptr) return false;
  const std::int32_t got =
      area_->operations->MsgRead(msg, &header, 0, 0, nullptr, 0, nullptr);
  area_->operations->MsgClose(msg);
  if (got < 0) return false;
  // Names and subject are used as C strings: make sure each field ends.
  header.from[sizeof header.from - 1] = '\0';
  header.to[sizeof header.to - 1] = '\0';
  header.subject[sizeof header.subject - 1] = '\0';
  return true;
}

std::uint32_t AreaHandleReader::NumToUid(std::uint32_t number) {
  return Valid() ? area_->operations->NumToUid(area_, number) : 0;
}

}  // namespace ruxo
