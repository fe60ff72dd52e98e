#pragma once
// The message window's view of the area open for browsing, through the area
// access layer and the message reader. Every read holds the browsing state,
// so the worker never closes or replaces the area in the middle of one.
#include "compose/ui/message_source.h"
#include "fenrix32.h"

namespace ruxo {

class BrowseSource : public MessageSource {
public:
    int Count() override;
    std::uint32_t NumberAt(int position) override;
    int PositionOf(std::uint32_t number) override;
    OpenMessagePtr Load(int position, bool decodeView, std::uint32_t markBits,
                        bool* markedRead) override;
    std::vector<std::uint32_t> ExistingReplies(std::uint32_t number) override;
    bool ReadHeader(std::uint32_t number, MessageHeader* header) override;
    RawMessageParts ReadRaw(int position) override;
    std::int64_t MarkUnread(int position, std::uint32_t markBits) override;
    std::uint32_t FindOriginal(const std::string& tag, const std::string& msgid) override;
    void RecoverAfterFailedRead() override;
    std::string LastLoadError() override { return last_error_; }

private:
    std::vector<std::uint32_t> ExistingReplies(AreaHandle* area, std::uint32_t number);
    RawMessageParts ReadRaw(AreaHandle* area, int position);
    std::int64_t MarkUnread(AreaHandle* area, int position, std::uint32_t markBits);
    std::string last_error_;
};

}  // namespace ruxo
