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

// A reader over an open library area handle, through the handle-testing
// wrappers of the area access layer. With `owned` the reader closes the
// handle when it goes; otherwise the handle stays the caller's.
class AreaHandleReader final : public HeaderReader {
 public:
  explicit AreaHandleReader(AreaHandle* area, bool owned = false) : area_(area), owned_(owned) {}
  ~AreaHandleReader() override;
  AreaHandleReader(const AreaHandleReader&) = delete;
  AreaHandleReader& operator=(const AreaHandleReader&) = delete;

  std::uint32_t HighestMessage() override;
  bool ReadHeader(std::uint32_t number, MessageHeader& header) override;
  std::uint32_t NumToUid(std::uint32_t number) override;
  AreaHandle* Handle() const { return area_; }

 private:
  AreaHandle* area_;
  bool owned_;
};

}  // namespace ruxo
