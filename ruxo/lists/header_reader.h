#pragma once
// Reading message headers of one open area, as the lists need them: by
// message number, header only, never the text.
#include <cstdint>

#include "fenrix32.h"

namespace ruxo {

class HeaderReader {
 public:
  virtual ~HeaderReader() = default;
  // Highest message number of the area (0 when empty).
  virtual std::uint32_t HighestMessage() = 0;
  // Opens message `number` for reading, reads its header and closes it;
  // false when the message cannot be opened or read.
  virtual bool ReadHeader(std::uint32_t number, MessageHeader& header) = 0;
  // Unique id of message `number`, 0 when it does not exist.
  virtual std::uint32_t NumToUid(std::uint32_t number) = 0;
};

// A reader over an open library area handle, calling through the area's
// operation table. The handle stays owned by the caller.
class AreaHandleReader final : public HeaderReader {
 public:
  explicit AreaHandleReader(AreaHandle* area) : area_(area) {}
  std::uint32_t HighestMessage() override;
  bool ReadHeader(std::uint32_t number, MessageHeader& header) override;
  std::uint32_t NumToUid(std::uint32_t number) override;

 private:
  bool Valid() const;
  AreaHandle* area_;
};

}  // namespace ruxo
