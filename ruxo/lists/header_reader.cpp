#include "lists/header_reader.h"

#include <algorithm>
#include <string>

#include "access/fenrix_binding.h"

namespace ruxo {

AreaHandleReader::~AreaHandleReader() {
    EndBulk();
    if (owned_ && area_ != nullptr && AreaUsable(area_)) AreaClose(area_);
}

void AreaHandleReader::BeginBulk() {
    // Only a handle of the reader's own: a borrowed one is in use elsewhere.
    if (!owned_ || locked_ || area_ == nullptr || !AreaUsable(area_) ||
        !(area_->type & (TYPE_SQUISH | TYPE_JAM))) {
        return;
    }
    locked_ = area_->operations->AreaLock(area_) == 0;
}

void AreaHandleReader::EndBulk() {
    if (!locked_) return;
    locked_ = false;
    if (AreaUsable(area_)) area_->operations->AreaUnlock(area_);
}

std::uint32_t AreaHandleReader::HighestMessage() {
    const std::int64_t highest = AreaHighestMessage(area_);
    return highest < 0 ? 0 : static_cast<std::uint32_t>(highest);
}

bool AreaHandleReader::ReadHeader(std::uint32_t number, MessageHeader& header) {
    return ReadOne(number, header, nullptr);
}

bool AreaHandleReader::ReadHeaderAndSet(std::uint32_t number, MessageHeader& header, TextSet& set) {
    return ReadOne(number, header, &set);
}

bool AreaHandleReader::ReadOne(std::uint32_t number, MessageHeader& header, TextSet* set) {
    MessageHandle* msg = MsgOpen(area_, OPEN_READ, number);
    if (msg == nullptr) return false;
    // The control information only when the set is asked for: it is small
    // and lies beside the header.
    std::string control;
    if (set != nullptr) control.assign(std::min<std::uint32_t>(MsgCtrlLen(msg), 65536), '\0');
    const std::int32_t got =
        MsgRead(msg, &header, 0, 0, nullptr, static_cast<std::uint32_t>(control.size()),
                control.empty() ? nullptr : control.data());
    MsgClose(msg);
    if (got < 0) return false;
    if (set != nullptr) *set = TextSetOfControl(control);
    // Names and subject are used as C strings: make sure each field ends.
    header.from[sizeof header.from - 1] = '\0';
    header.to[sizeof header.to - 1] = '\0';
    header.subject[sizeof header.subject - 1] = '\0';
    return true;
}

std::uint32_t AreaHandleReader::NumToUid(std::uint32_t number) {
    const std::uint32_t uid = ruxo::NumToUid(area_, number);
    return uid == static_cast<std::uint32_t>(-1) ? 0 : uid;
}

}  // namespace ruxo
