// The whole area load at start-up (parse the tosser configuration, merge the
// area cache) and the per-area setting commands of the area configuration
// page.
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

// Commands of the area configuration page's pop-up menu.
inline constexpr std::uint16_t kCmdAreaNameFirst = 2721;   // .. 2739: name index
inline constexpr std::uint16_t kCmdAreaNameLast = 2739;
inline constexpr std::uint16_t kCmdAreaAkaFirst = 2741;    // .. 2759: aka index
inline constexpr std::uint16_t kCmdAreaAkaLast = 2759;
inline constexpr std::uint16_t kCmdCharsetIbmPc = 2761;
inline constexpr std::uint16_t kCmdCharsetAscii = 2762;
inline constexpr std::uint16_t kCmdCharsetLatin1 = 2763;
inline constexpr std::uint16_t kCmdCharsetMac = 2764;      // and any other up to 2769
inline constexpr std::uint16_t kCmdCharsetLast = 2769;
inline constexpr std::uint16_t kCmdKeyRemapOn = 2771;
inline constexpr std::uint16_t kCmdKeyRemapOff = 2772;
inline constexpr std::uint16_t kCmdDeleteOrigin = 2773;

// Applies one command to every listed area (indexes out of range are
// skipped); `refresh` is called for each area handled. Every command but
// 2773 sets the area-cache dirty flag. False for a command outside the page's
// set.
bool ApplyAreaCommand(std::uint16_t command, const std::vector<std::size_t>& areas,
                      const std::function<void(std::size_t)>& refresh = {});

}  // namespace ruxo
