// The area cache: what the user set per area inside the editor (description,
// aka, user name, character set, key remapping, query membership, list view)
// kept in SQUISH.INI beside RUXO.INI and merged back by tag after each parse.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/area_record.h"
#include "fenrix32.h"

namespace ruxo {

// The cache as read from the last run's files.
struct AreaCache {
    std::vector<AreaRecord> records;  // cache order
    // Query flags by record position, kept only for records that belong to
    // some query; a record without an entry has all flags zero.
    std::unordered_map<std::size_t, AreaQueryFlags> query;
    std::vector<NetAddress> akas;  // the last run's aka table
};

// The cache read by ReadAreaCache, until the load frees it.
AreaCache& CachedAreas();
void FreeAreaCache();

// Directory of SQUISH.INI (ending in '/'); the start directory unless set.
void SetAreaCacheDirectory(const std::string& directory);
std::string AreaCachePath();

// Reads SQUISH.INI and the cache entries of RUXO.INI ("Areas"/"Count",
// "Addr", "Origin") into CachedAreas(). A missing count leaves the cache
// empty. Entries that cannot be read stay zeroed and never match.
void ReadAreaCache();

// Writes the area table to SQUISH.INI (replaced whole, atomically) and the
// count, the aka table and the default origin to RUXO.INI; only when the
// area-cache dirty flag is set, which it then clears. False when SQUISH.INI
// could not be written (the flag stays set).
bool WriteAreaCache();

// Applies the cache to every area of the table, as matched by type byte and
// tag; afterwards an empty description becomes the tag.
void MergeAreaCache(AreaCache& cache);

}  // namespace ruxo
