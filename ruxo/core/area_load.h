// The whole area load at start-up: parse the tosser configuration, merge the
// area cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ruxo {

// Status texts for the start-up dialog, by language string id.
inline constexpr int kStatusReadingConfig = 1151;
inline constexpr int kStatusConfigParsed = 1152;
inline constexpr int kStatusCacheMerged = 1153;
using AreaLoadStatus = std::function<void(int string_id)>;

// Origin text of areas without an origin file of their own.
// Reads the query definitions and the area cache, parses the Squish.Cfg of
// the settings, merges the cache, frees it, sets the area-cache dirty flag
// and fills in the default origin when none is set. The status callback (may
// be empty) receives 1151, 1152 and 1153.
void LoadAreaConfig(const AreaLoadStatus& status = {});

// Reads "Queries" ("Count" 16-bit, "#%d" 1540 bytes, at most 25) from
// RUXO.INI into the settings.
void ReadQueryDefinitions();

}  // namespace ruxo
