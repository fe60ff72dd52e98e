#include "lists/area_list_logic.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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
        if (row.area >= 0 && (!targets_only || row.target)) list.push_back(row.area);
    }
    return list;
}

int NextAreaWithUnread(const std::vector<int>& order, int current,
                       const std::function<std::int64_t(int area)>& unread) {
    const std::size_t n = order.size();
    std::size_t start = 0;  // the current area not in the list: from the top
    for (std::size_t i = 0; i < n; ++i)
        if (order[i] == current) {
            start = i + 1;
            break;
        }
    for (std::size_t k = 0; k < n; ++k) {
        const int area = order[(start + k) % n];
        if (area != current && unread(area) > 0) return area;
    }
    return -1;
}

namespace {

std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string AreaGroupOf(const std::map<std::string, std::string>& groups, std::string_view tag) {
    const std::string key = UpperAscii(tag);
    for (const auto& [t, g] : groups)
        if (UpperAscii(t) == key) return g;
    return {};
}

bool SetAreaGroup(std::map<std::string, std::string>& groups, std::string_view tag,
                  std::string_view group) {
    const std::string key = UpperAscii(tag);
    bool changed = false;
    for (auto it = groups.begin(); it != groups.end();) {
        if (UpperAscii(it->first) == key && it->second != group) {
            it = groups.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (!group.empty() && AreaGroupOf(groups, tag).empty()) {
        groups[std::string(tag)] = std::string(group);
        changed = true;
    }
    return changed;
}

std::vector<AreaRow> UngroupedAreaRows(const std::vector<AreaRow>& rows) {
    std::vector<AreaRow> out;
    out.reserve(rows.size());
    for (const AreaRow& r : rows)
        if (r.area >= 0) out.push_back(r);
    return out;
}

std::vector<AreaRow> GroupAreaRows(const std::vector<AreaRow>& rows, const AreaView& areas,
                                   const std::map<std::string, std::string>& groups,
                                   const AreaGroupTitles& titles) {
    // Buckets: 0 netmail, 1 local, 2 named groups, 3 echo, 4 bad and dupe.
    std::vector<AreaRow> byKind[5];
    std::map<std::string, std::pair<std::string, std::vector<AreaRow>>> named;  // upper name ->
    for (const AreaRow& r : rows) {
        if (r.area < 0 || static_cast<std::size_t>(r.area) >= areas.size() ||
            areas[r.area] == nullptr)
            continue;
        const AreaRecord& a = *areas[r.area];
        const std::string group =
            AreaGroupOf(groups, std::string_view(a.tag, strnlen(a.tag, sizeof a.tag)));
        if (!group.empty()) {
            auto& slot = named[UpperAscii(group)];
            if (slot.first.empty()) slot.first = group;
            slot.second.push_back(r);
            continue;
        }
        const std::uint32_t kind = AreaKind(a);
        const int bucket = kind == KIND_NET     ? 0
                           : kind == KIND_LOCAL ? 1
                           : kind == KIND_ECHO  ? 3
                                                : 4;
        byKind[bucket].push_back(r);
    }
    std::vector<AreaRow> out;
    out.reserve(rows.size() + named.size() + 4);
    auto emit = [&out](const std::string& title, const std::vector<AreaRow>& members) {
        if (members.empty()) return;
        AreaRow heading;
        heading.area = -1;
        heading.heading = title;
        heading.total.clear();
        out.push_back(std::move(heading));
        out.insert(out.end(), members.begin(), members.end());
    };
    emit(titles.netmail, byKind[0]);
    emit(titles.local, byKind[1]);
    for (const auto& [key, group] : named) emit(group.first, group.second);
    emit(titles.echo, byKind[3]);
    emit(titles.other, byKind[4]);
    return out;
}

}  // namespace ruxo
