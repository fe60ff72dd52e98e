#include "lists/area_side_ops.h"

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "access/side_files.h"
#include "core/area_record.h"
#include "core/settings.h"

namespace ruxo {

bool MarkAreaReadToEnd(std::size_t index) {
    AreaRecord* record = AreaAt(index);
    if (record == nullptr) return false;
    AreaHandle* area = OpenArea(AreaOpenPath(index).c_str(), AREA_OPEN_OR_CREATE, record->type);
    if (area == nullptr) return false;
    const std::int64_t highest = AreaHighestMessage(area);
    const std::uint32_t last = highest < 0 ? 0 : static_cast<std::uint32_t>(highest);
    record->last_read = static_cast<std::int32_t>(last);
    record->unread_count = 0;
    std::uint32_t uid = NumToUid(area, last);
    if (uid == 0 || uid == static_cast<std::uint32_t>(-1)) uid = 1;
    const bool written = WriteLastReadValue(*record, g_settings.config1.userNumber, uid);
    AreaClose(area);
    return written;
}

bool SetBookmark(std::uint32_t number) {
    const AreaRecord* record = g_browse.area_index >= 0 ? AreaAt(g_browse.area_index) : nullptr;
    if (record == nullptr || !AreaUsable(g_browse.area)) return false;
    const std::uint32_t uid = NumToUid(g_browse.area, number);
    if (uid == static_cast<std::uint32_t>(-1)) return false;
    return WriteBookmark(*record, g_settings.config1.userNumber, uid);
}

std::uint32_t GetBookmark() {
    const AreaRecord* record = g_browse.area_index >= 0 ? AreaAt(g_browse.area_index) : nullptr;
    if (record == nullptr || !AreaUsable(g_browse.area)) return 0;
    const std::uint32_t uid = ReadBookmark(*record, g_settings.config1.userNumber).value_or(0);
    if (uid == 0) return 0;
    const std::uint32_t number = UidToNum(g_browse.area, uid, UID_EXACT);
    return number == static_cast<std::uint32_t>(-1) ? 0 : number;
}

std::unique_ptr<HeaderReader> OpenAreaReader(std::size_t index) {
    const AreaRecord* record = AreaAt(index);
    if (record == nullptr) return nullptr;
    AreaHandle* area = OpenArea(AreaOpenPath(index).c_str(), AREA_OPEN_OR_CREATE, record->type);
    if (area != nullptr) return std::make_unique<AreaHandleReader>(area, true);
    if (g_browse.area_index == static_cast<long>(index) && AreaUsable(g_browse.area)) {
        return std::make_unique<AreaHandleReader>(g_browse.area, false);
    }
    return nullptr;
}

}  // namespace ruxo
