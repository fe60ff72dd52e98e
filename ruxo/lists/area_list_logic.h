#pragma once
// What the area list shows and how it orders and searches its rows, apart
// from any window: cell texts from the area record, the five sort orders,
// the quick search, the targets of a context-menu operation and the list of
// areas handed to a job.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/area_record.h"

namespace ruxo {

// Sort orders, stored in the settings as their command ids.
inline constexpr int kSortByTag = 2215;
inline constexpr int kSortByKind = 2216;
inline constexpr int kSortByUnread = 2217;
inline constexpr int kSortByConfig = 2218;
inline constexpr int kSortByDescription = 2230;
bool IsAreaSortOrder(int command);

// Columns of the area list, in their order; each has a switch in `AreaL`.
enum class AreaColumn { Tag = 0, Description = 1, Unread = 2, Total = 3 };
inline constexpr int kAreaColumnTitleIds[4] = {1102, 1116, 1103, 1111};
// The visible columns for the four switches of `AreaL`.
std::vector<AreaColumn> VisibleAreaColumns(const std::int32_t switches[4]);

// One row of the list. The tag and description are read from the area
// record itself; the counter texts are the row's own copies. A group
// heading is a row of area -1 with its title.
struct AreaRow {
    int area = 0;
    std::string heading;
    std::string unread;       // "" until counted, "" when 0
    std::string total = "?";  // "?" until counted
    bool target = false;
};

// Counter texts of an area record. `no_messages` is the text shown as total
// of an empty area (language string 1016).
std::string AreaTotalText(const AreaRecord& area, std::string_view no_messages);
std::string AreaUnreadText(const AreaRecord& area);
void UpdateAreaRow(AreaRow& row, const AreaRecord& area, std::string_view no_messages);

// Fresh rows, one per area in configuration order ("?" and empty unread).
std::vector<AreaRow> MakeAreaRows(std::size_t area_count);

// Areas in configuration order; entry i is area i.
using AreaView = std::vector<const AreaRecord*>;

// True when row a sorts before row b under `order`.
bool AreaRowLess(int order, const AreaRecord& a, int index_a, const AreaRecord& b, int index_b);
// Sorts rows by `order`; rows whose keys are equal keep configuration order.
void SortAreaRows(std::vector<AreaRow>& rows, int order, const AreaView& areas);

// Quick search: the first area in configuration order whose description or
// tag starts with `text` (ignoring case); when none does, the text is
// shortened by its last character and tried again; the empty text (or no
// match at all) gives area 0. Returns -1 only when there are no areas.
int QuickSearchArea(std::string_view text, const AreaView& areas);

// Targets before a context menu: every row's target flag becomes its
// selected state, unless the menu was requested on a row (`context_row`,
// -1 for none) that is not selected; then only that row is a target.
void SetAreaTargets(std::vector<AreaRow>& rows, const std::vector<bool>& selected, int context_row);

// Areas of a job, in list order: every row ("all" commands) or the targets.
std::vector<int> JobAreaList(const std::vector<AreaRow>& rows, bool targets_only);

// Grouping the list: netmail areas first, then local areas, then the
// groups the user named (by name, ignoring case), then echo areas in no
// group, then bad and dupe areas; a group the user named for an area takes
// it out of its kind's group. Within a group the areas keep the order of
// `rows`. Each group that has areas starts with its heading row; headings
// in `rows` are dropped first. `groups` maps area tags (as written, compared
// ignoring case) to group names.
struct AreaGroupTitles {
    std::string netmail = "Netmail", local = "Local", echo = "Echomail", other = "Bad and dupe";
};
std::vector<AreaRow> GroupAreaRows(const std::vector<AreaRow>& rows, const AreaView& areas,
                                   const std::map<std::string, std::string>& groups,
                                   const AreaGroupTitles& titles);
// The rows without their headings.
std::vector<AreaRow> UngroupedAreaRows(const std::vector<AreaRow>& rows);
// The group an area's tag was put in ("" for none).
std::string AreaGroupOf(const std::map<std::string, std::string>& groups, std::string_view tag);
// Puts the tag into `group` (empty: out of any group); true when it changed.
bool SetAreaGroup(std::map<std::string, std::string>& groups, std::string_view tag,
                  std::string_view group);

// Reading on at the end of an area: the first area after `current` in the
// list's order (`order`: area indices as the rows show them) whose unread
// count is above 0, going round past the last row; `current` itself never.
// `unread` gives an area's count (and may count an area not yet counted).
// -1 when no other area has unread mail.
int NextAreaWithUnread(const std::vector<int>& order, int current,
                       const std::function<std::int64_t(int area)>& unread);

}  // namespace ruxo
