#include "lists/area_side_ops.h"

#include <algorithm>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "access/side_files.h"
#include "core/area_counts.h"
#include "core/area_record.h"
#include "core/settings.h"

namespace ruxo {

std::int64_t CountedUnread(std::size_t index) {
    const AreaRecord* area = AreaAt(index);
    if (area == nullptr) return 0;
    if (area->scanned == 0 && !ScanArea(index)) return 0;
    return std::max<std::int64_t>(0, area->unread_count);
}

bool MarkAreaReadToEnd(std::size_t index) {
    AreaRecord* record = AreaAt(index);
    if (record == nullptr) return false;
    AreaHandle* area = OpenArea(AreaOpenPath(index).c_str(), AREA_OPEN_OR_CREATE, record->type);
    if (area == nullptr) return false;
    const std::int64_t highest = AreaHighestMessage(area);
    const std::uint32_t last = highest < 0 ? 0 : static_cast<std::uint32_t>(highest);
    PublishAreaCounts(
        {index, kCountLastRead | kCountUnread, 0, static_cast<std::int32_t>(last), 0, 0});
    std::uint32_t uid = NumToUid(area, last);
    if (uid == 0 || uid == static_cast<std::uint32_t>(-1)) uid = 1;
    const bool written = WriteLastReadValue(*record, g_settings.config1.userNumber, uid);
    AreaClose(area);
    return written;
}

bool SetBookmark(std::uint32_t number) {
    return g_browse.WithArea([&](AreaHandle* area, long index) {
        const AreaRecord* record = index >= 0 ? AreaAt(static_cast<std::size_t>(index)) : nullptr;
        if (record == nullptr || !AreaUsable(area)) return false;
        const std::uint32_t uid = NumToUid(area, number);
        if (uid == static_cast<std::uint32_t>(-1)) return false;
        return WriteBookmark(*record, g_settings.config1.userNumber, uid);
    });
}

std::uint32_t GetBookmark() {
    return g_browse.WithArea([](AreaHandle* area, long index) -> std::uint32_t {
        const AreaRecord* record = index >= 0 ? AreaAt(static_cast<std::size_t>(index)) : nullptr;
        if (record == nullptr || !AreaUsable(area)) return 0;
        const std::uint32_t uid = ReadBookmark(*record, g_settings.config1.userNumber).value_or(0);
        if (uid == 0) return 0;
        const std::uint32_t number = UidToNum(area, uid, UID_EXACT);
        return number == static_cast<std::uint32_t>(-1) ? 0 : number;
    });
}

namespace {

// A reader over the browsing handle for another thread: each call holds the
// browsing state, and reads nothing once another area has replaced it.
class BrowsingAreaReader final : public HeaderReader {
public:
    explicit BrowsingAreaReader(long index) : index_(index) {}
    std::uint32_t HighestMessage() override {
        return With([](AreaHandleReader& r) { return r.HighestMessage(); }, 0u);
    }
    bool ReadHeader(std::uint32_t number, MessageHeader& header) override {
        return With([&](AreaHandleReader& r) { return r.ReadHeader(number, header); }, false);
    }
    bool ReadHeaderAndSet(std::uint32_t number, MessageHeader& header, TextSet& set) override {
        set = TextSet::None;
        return With([&](AreaHandleReader& r) { return r.ReadHeaderAndSet(number, header, set); },
                    false);
    }
    std::uint32_t NumToUid(std::uint32_t number) override {
        return With([&](AreaHandleReader& r) { return r.NumToUid(number); }, 0u);
    }

private:
    template <typename F, typename T>
    T With(F&& fn, T none) {
        return g_browse.WithArea([&](AreaHandle* area, long index) {
            if (index != index_ || !AreaUsable(area)) return none;
            AreaHandleReader reader(area, false);
            return fn(reader);
        });
    }
    long index_;
};

}  // namespace

std::unique_ptr<HeaderReader> OpenAreaReader(std::size_t index) {
    const AreaRecord* record = AreaAt(index);
    if (record == nullptr) return nullptr;
    AreaHandle* area = OpenArea(AreaOpenPath(index).c_str(), AREA_OPEN_OR_CREATE, record->type);
    if (area != nullptr) return std::make_unique<AreaHandleReader>(area, true);
    const bool browsing = g_browse.WithArea([&](AreaHandle* handle, long at) {
        return at == static_cast<long>(index) && AreaUsable(handle);
    });
    if (browsing) return std::make_unique<BrowsingAreaReader>(static_cast<long>(index));
    return nullptr;
}

}  // namespace ruxo
