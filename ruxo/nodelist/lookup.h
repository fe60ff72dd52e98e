// The nodelist lookup as the program's windows use it: a search text (a name
// or an address with wildcards) over every configured nodelist in table
// order, into the shared result table, on a thread of its own or at once.
// This is the interface other parts of the program call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "node_entry.h"
#include "v7_reader.h"

namespace ruxo {

// The three files of one configured nodelist.
struct NodelistFiles {
    NodelistFile addressIndex, data, nameIndex;
    bool usable = true;   // false for a plain list whose index could not be made
    std::string problem;  // why, when not usable
    // A plain list's index just built: flushed and put in its place when
    // the last copy of these files goes (after the search).
    std::shared_ptr<void> pendingIndex;
};

// The files of a nodelist entry. A compiled list: directory + base name +
// ".NDX" and ".DAT", directory + name index. A plain list (base name
// "NAME.nnn" or "NAME.*"): the program's own index in `plainIndexDir`,
// built or rebuilt as needed.
NodelistFiles ResolveNodelist(const NodelistEntry& entry, const std::string& plainIndexDir);

// Directory for plain-list indexes used by the program (settable for tests;
// defaults to DefaultPlainIndexDir()).
void SetPlainIndexDir(std::string dir);
std::string PlainIndexDir();

// The search text in the order of the name index: "Joe Smith" -> "Smith, Joe".
std::string SearchIndexForm(std::string_view text);

// Searches one nodelist: an address search when the index form begins with
// a digit ("/*": the whole net without points; ".*": the node with its
// points), a name search otherwise. Returns the next free slot.
int SearchNodelist(const NodelistFiles& files, std::string_view text, NodeResultTable& table,
                   int start, const NodelistReport& report);

// Every nodelist in order, each going on from where the one before ended.
int SearchNodelists(const std::vector<NodelistFiles>& lists, std::string_view text,
                    NodeResultTable& table, int start, const NodelistReport& report);

// The configured nodelists (g_settings.nodelists) resolved.
std::vector<NodelistFiles> ConfiguredNodelists(const NodelistReport& report);

// Starts the lookup thread over the configured nodelists into the shared
// result table. `done` runs on that thread with the number of results when
// it ends; reports go to `report` from that thread too. False when the
// thread could not start or a lookup already runs.
bool StartNodelistLookup(std::string text, NodelistReport report, std::function<void(int)> done);
bool NodelistLookupRuns();

// The first node with exactly this address in the configured nodelists
// (searched in order), read into slot 0 of the given table.
std::optional<NodeEntry> FindNodeByAddress(const NetAddress& address, NodeResultTable& table,
                                           const NodelistReport& report);

}  // namespace ruxo
