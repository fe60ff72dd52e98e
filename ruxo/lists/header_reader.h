#pragma once
// Reading message headers of one open area, as the lists need them: by
// message number, header only, never the text.
#include <cstdint>

#include "access/text_sets.h"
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
    // The same, and the set the message's kludges name (None when none
    // does), for showing its names and subject.
    virtual bool ReadHeaderAndSet(std::uint32_t number, MessageHeader& header, TextSet& set) {
        set = TextSet::None;
        return ReadHeader(number, header);
    }
    // Unique id of message `number`, 0 when it does not exist.
    virtual std::uint32_t NumToUid(std::uint32_t number) = 0;

    // Around reading many headers in a row: a reader may hold the area's
    // lock meanwhile so that the library keeps its index in memory.
    virtual void BeginBulk() {}
    virtual void EndBulk() {}
    class BulkRead {
    public:
        explicit BulkRead(HeaderReader& r) : r_(r) { r_.BeginBulk(); }
        ~BulkRead() { r_.EndBulk(); }
        BulkRead(const BulkRead&) = delete;
        BulkRead& operator=(const BulkRead&) = delete;

    private:
        HeaderReader& r_;
    };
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
    bool ReadHeaderAndSet(std::uint32_t number, MessageHeader& header, TextSet& set) override;
    std::uint32_t NumToUid(std::uint32_t number) override;
    // With a handle of its own, takes the area lock (Squish keeps the index
    // in memory while it is held, so unique ids need no file read each; JAM
    // checks the files against its copy once instead of per message); goes
    // on unlocked when the lock cannot be had.
    void BeginBulk() override;
    void EndBulk() override;
    AreaHandle* Handle() const { return area_; }

private:
    bool ReadOne(std::uint32_t number, MessageHeader& header, TextSet* set);
    AreaHandle* area_;
    bool owned_;
    bool locked_ = false;
};

}  // namespace ruxo
