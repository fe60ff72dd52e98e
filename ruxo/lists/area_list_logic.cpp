#include "lists/area_list_logic.h"

#include <algorithm>

#include "lists/code_page_case.h"

namespace ruxo {
namespace {

std::string_view Tag(const AreaRecord& a) { return FieldText(a.tag, sizeof a.tag); }
std::string_view Description(const AreaRecord& a) {
    return FieldText(a.description, sizeof a.description);
}

}  // namespace

bool IsAreaSortOrder(int command) {
    return command == kSortByTag || command == kSortByKind || command == kSortByUnread ||
           command == kSortByConfig || command == kSortByDescription;
}

std::vector<AreaColumn> VisibleAreaColumns(const std::int32_t switches[4]) {
    std::vector<AreaColumn> columns;
    for (int i = 0; i < 4; ++i) {
        if (switches[i]) columns.push_back(static_cast<AreaColumn>(i));
    }
    return columns;
}

std::string AreaTotalText(const AreaRecord& area, std::string_view no_messages) {
    if (area.scanned == 0) return "?";
    if (area.message_count == -1) return "???";
    if (area.message_count == 0) return std::string(no_messages);
    return std::to_string(area.message_count);
}

std::string AreaUnreadText(const AreaRecord& area) {
    if (area.scanned == 0 || area.message_count <= 0 || area.unread_count == 0) return {};
    return std::to_string(area.unread_count);
}

void UpdateAreaRow(AreaRow& row, const AreaRecord& area, std::string_view no_messages) {
    row.total = AreaTotalText(area, no_messages);
    row.unread = AreaUnreadText(area);
}

std::vector<AreaRow> MakeAreaRows(std::size_t area_count) {
    std::vector<AreaRow> rows(area_count);
    for (std::size_t i = 0; i < area_count; ++i) rows[i].area = static_cast<int>(i);
    return rows;
}

bool AreaRowLess(int order, const AreaRecord& a, int index_a, const AreaRecord& b, int index_b) {
    int c = 0;
    switch (order) {
        case kSortByTag: c = CpCompareNoCase(Tag(a), Tag(b)); break;
        case kSortByKind: {
            // Higher kind bit first: net, local, echo, bad, dupe.
            const std::uint32_t ka = a.flags & AREA_KIND_MASK;
            const std::uint32_t kb = b.flags & AREA_KIND_MASK;
            c = ka == kb ? CpCompareNoCase(Description(a), Description(b)) : (ka > kb ? -1 : 1);
            break;
        }
        case kSortByUnread:
            c = a.unread_count == b.unread_count ? CpCompareNoCase(Description(a), Description(b))
                                                 : (a.unread_count > b.unread_count ? -1 : 1);
            break;
        case kSortByDescription: c = CpCompareNoCase(Description(a), Description(b)); break;
        default: break;
    }
    if (c != 0) return c < 0;
    return index_a < index_b;
}

void SortAreaRows(std::vector<AreaRow>& rows, int order, const AreaView& areas) {
    std::sort(rows.begin(), rows.end(), [&](const AreaRow& x, const AreaRow& y) {
        return AreaRowLess(order, *areas[x.area], x.area, *areas[y.area], y.area);
    });
}

int QuickSearchArea(std::string_view text, const AreaView& areas) {
    if (areas.empty()) return -1;
    while (!text.empty()) {
        for (std::size_t i = 0; i < areas.size(); ++i) {
            if (CpStartsWithNoCase(Description(*areas[i]), text) ||
                CpStartsWithNoCase(Tag(*areas[i]), text)) {
                return static_cast<int>(i);
            }
        }
        text.remove_suffix(1);
    }
    return 0;
}

void SetAreaTargets(std::vector<AreaRow>& rows, const std::vector<bool>& selected,
                    int context_row) {
    const bool on_unselected =
        context_row >= 0 && static_cast<std::size_t>(context_row) < rows.size() &&
        !(static_cast<std::size_t>(context_row) < selected.size() && selected[context_row]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (on_unselected) {
            rows[i].target = static_cast<int>(i) == context_row;
        } else {
            rows[i].target = i < selected.size() && selected[i];
        }
    }
}

std::vector<int> JobAreaList(const std::vector<AreaRow>& rows, bool targets_only) {
    std::vector<int> list;
    list.reserve(rows.size());
    for (const AreaRow& row : rows) {
        if (!targets_only || row.target) list.push_back(row.area);
    }
    return list;
}

}  // namespace ruxo
