// The "written" mark of the areas and the echotoss log that passes the tags
// of the written areas to the tosser, with the exit-code bits that tell it
// which kinds of areas to process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/status.h"

namespace ruxo {

inline constexpr std::uint32_t kExitNetmail = 1;
inline constexpr std::uint32_t kExitEchomail = 2;
inline constexpr std::uint32_t kExitLocal = 4;

// Appends the tag of every written area to the echotoss log (the settings'
// path, "Echotoss.Log" when unset), clears the marks and returns the
// exit-code bits accumulated over the run. Serialised: flushes from several
// threads never interleave, duplicate a tag or lose a mark.
std::uint32_t FlushEchotossLog();
// The same with an explicit log path.
std::uint32_t FlushEchotossLogTo(const std::string& path);

// How the last flush that had tags to write went: when the log could not be
// written the marks were kept for the next flush, and this names the file
// and the reason.
Status LastEchotossFlush();

// The accumulated exit-code bits without flushing.
std::uint32_t EchotossExitBits();
// Start of a run (tests).
void ResetEchotossExitBits();

// Changes an area's flags under the same lock as the written mark, so that
// a setting change never drops a concurrent mark.
void UpdateAreaFlags(std::size_t index, std::uint32_t clear_mask, std::uint32_t set_mask);

}  // namespace ruxo
