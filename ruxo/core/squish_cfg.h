// Reader of the tosser's configuration: Squish.Cfg, the files it includes
// and the Areas.Bbs it names. Each area line appends one AreaRecord to the
// area table; ADDRESS lines fill the aka table; ORIGIN sets the default
// origin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

// Longest line taken from a configuration file; the rest of a longer line is
// dropped so that it can never be read as a line of its own.
inline constexpr std::size_t kConfigLineMax = 2047;
// Deepest nesting of INCLUDE/AREASBBS files followed.
inline constexpr int kMaxIncludeDepth = 32;
// What one load reads at most: files opened (the same file included many
// times over counts each time) and bytes read from all of them together.
inline constexpr int kMaxConfigFiles = 4096;
inline constexpr std::uint64_t kMaxConfigBytes = std::uint64_t{1} << 30;

// One drive remapping pair, each "X:" (a letter and a colon).
struct DriveRemapPair {
    std::string from;
    std::string to;
};

// What the parser needs from the settings: the main Squish.Cfg path (for
// relative includes), the remapping pairs, and where to put the Areas.Bbs
// path. Filled by the loader; tests set it directly.
struct ConfigParseContext {
    std::string squish_cfg_path;
    std::vector<DriveRemapPair> remap;
    std::string areas_bbs_path;  // set by the parser
    // Entries that were not read, each naming the file and why (a device or
    // a pipe instead of a file, a limit reached); set by the parser.
    std::vector<std::string> skipped;
};

ConfigParseContext& ParseContext();

// Clears the Areas.Bbs mode, the include chain, the limits' counts and the
// skipped entries (start of a load).
void ResetConfigParser();

// Parses one configuration file; false when it cannot be opened. Follows
// INCLUDE and AREASBBS lines; a file that is already being read further up
// the include chain is skipped (counted as read). Only regular files are
// read: anything else (a device, a pipe) is skipped and noted in `skipped`
// of the context, as is everything past the limits above.
bool ParseSquishCfg(const std::string& path);

// Appends one area from the argument text of an area keyword line.
// echo_type is TYPE_ECHO or 0, kind one of the KIND_ bits.
void AddConfigArea(std::string_view text, std::uint8_t echo_type, std::uint32_t kind);

// Upper-cases a path written for DOS/OS/2 (drive letter or backslash); a
// POSIX path keeps its case, as the file system is case-sensitive.
std::string UpperConfigPath(std::string_view path);

// Remapping of an INCLUDE/AREASBBS name: every pair in table order is tried
// against the name as changed by the earlier pairs.
std::string RemapAllPairs(std::string path, const std::vector<DriveRemapPair>& remap);
// Remapping of an area's base path: the first pair that matches decides.
std::string RemapFirstPair(std::string path, const std::vector<DriveRemapPair>& remap);

}  // namespace ruxo
