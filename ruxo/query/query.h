#pragma once
// A query as the query window holds it: up to 20 criteria, where the search
// starts (unread messages or all), and which areas it covers; the presets
// "[Reset]" and "Personal mail scan"; saved queries as 1540-byte records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "query/matcher.h"

namespace ruxo {

inline constexpr std::size_t kMaxCriteria = 20;
inline constexpr std::size_t kCriterionTextMax = 71;  // characters; the field is 72 bytes

// Where a search starts in each area.
enum class SearchStart : std::uint32_t { Unread = 0, All = 1 };

// Which areas a search covers.
enum class AreaChoice : std::uint32_t {
    OpenArea = 0,  // the area open in the message window
    ByHand = 1,    // the areas selected in the area list of the window
    Netmail = 2,
    Echo = 3,
    Local = 4,
    All = 5,
};

struct Query {
    std::vector<QueryCriterion> criteria;
    SearchStart start = SearchStart::All;
    AreaChoice areas = AreaChoice::OpenArea;
};

// A criterion of `kind` with `text` (bytes of the program's own set,
// truncated to 71 characters).
QueryCriterion MakeCriterion(CriterionKind kind, std::string_view text);
std::string CriterionText(const QueryCriterion& c);

// Appends one criterion per kind that is asked for, in the order sender,
// recipient, subject, text, while fewer than 20 exist. Nothing for an empty
// text. Returns how many were added.
std::size_t AddCriteria(Query& query, std::string_view text, bool sender, bool recipient,
                        bool subject, bool body);

// The presets at the top of the saved-query list.
Query ResetQuery();  // no criteria, all messages, the open area
// One recipient criterion per user name (table order), unread messages, all areas.
Query PersonalMailScan(const Settings& settings);

// The areas a choice selects, in area-table order. `open_area` is the area
// open in the message window (-1 none); `by_hand` the hand-made selection.
std::vector<int> AreasForChoice(AreaChoice choice, int open_area, const std::vector<int>& by_hand);

// The saved record of a query (name truncated to 63 bytes; unused fields 0)
// and the query of a record (a count over 20 is read as 20, values out of
// range as the defaults).
SavedQuery ToRecord(std::string_view name, const Query& query);
Query FromRecord(const SavedQuery& record);
std::string RecordName(const SavedQuery& record);
// The record's 1540 bytes as stored, little-endian, and back (false when the
// bytes are not exactly one record).
std::string EncodeRecord(const SavedQuery& record);
bool DecodeRecord(std::string_view bytes, SavedQuery* record);

// Saves a query under a name in the settings: false when the name is empty
// or 25 queries exist. With the hand-made area choice the areas are
// remembered in their query flags (word = the query's number). Marks the
// saved queries (and the area cache when flags changed) as changed.
bool SaveQuery(Settings& settings, std::string_view name, const Query& query,
               const std::vector<int>& by_hand_areas);
// The areas remembered for saved query `q`.
std::vector<int> RememberedAreas(std::size_t q);

}  // namespace ruxo
