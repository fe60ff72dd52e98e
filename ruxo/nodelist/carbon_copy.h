// Carbon copies: the ad-hoc list of extra recipients of a netmail message,
// and the resolving of "CC: " lines of a message text through the nodelists.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "lookup.h"

namespace ruxo {

inline constexpr int kMaxAdHocCcs = 256;
inline constexpr const char* kTextTooManyCcs = "Too many CCs !";
inline constexpr const char* kTextLookingFor = "Looking for '%s' in your nodelists !";
inline constexpr const char* kTextNotFound = "Could not find '%s' in any of your nodelists !";

// The ad-hoc list, read when the message is saved (one copy per entry).
struct AdHocCcList {
    std::vector<CcMember> entries;
    // False (and nothing added) when the list holds kMaxAdHocCcs entries.
    bool Add(std::string_view name, const NetAddress& address);
    void Remove(const std::vector<int>& rows);  // the entries behind close up
    void Clear() { entries.clear(); }
};
AdHocCcList& GlobalCcList();

// The names of the "CC: " lines (the keyword in any letter case at the start
// of a line): the rest split at ',' and ';', leading blanks skipped, empty
// names left out. Trailing blanks are kept as written.
std::vector<std::string> CcLineNames(std::string_view text);

// What resolving the CC lines came to.
struct CcResolveResult {
    // Result slots for the user to pick from (found several times in one
    // nodelist), in order, and whether each starts selected.
    std::vector<int> choiceSlots;
    std::vector<bool> choiceSelected;
    std::vector<std::string> notFound;  // names no nodelist knows
    int refused = 0;                    // single results beyond the list's limit
    int nextSlot = 0;                   // first free slot of the result table
};

// Resolves every CC line: each name is searched in the nodelists one after
// the other; a nodelist that finds it exactly once adds it to `list` (its
// slot is used again), one that finds it several times leaves its results
// for the user to choose. `progress` is told each name before its search.
CcResolveResult ResolveCcLines(std::string_view text, const std::vector<NodelistFiles>& lists,
                               NodeResultTable& table, AdHocCcList& list,
                               const std::function<void(const std::string&)>& progress,
                               const NodelistReport& report);

}  // namespace ruxo
