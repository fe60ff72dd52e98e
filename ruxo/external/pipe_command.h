#pragma once
// The command language of the control socket: what a client wrote, cut into
// reads of at most 259 bytes, each read one command. A command is
// case-insensitive; its first character names the family (R rescan, W
// write), the second the variant. This file depends on nothing but the
// standard library, so the fuzzer builds it alone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

// One read of the server takes at most this many bytes; each is a command.
inline constexpr std::size_t kPipeReadSize = 259;

enum class PipeAction {
    RescanTag,       // "R tag": the areas with that tag
    RescanAll,       // "R *"
    RescanFile,      // "R@ file": the areas whose tags the file lists
    RescanEcho,      // "RE"
    RescanLocal,     // "RL"
    RescanNet,       // "RN"
    FlushEchotoss,   // "WE"
    None,            // "W" with another variant: no effect
    InvalidFamily,   // logged "Invalid Pipe Command: '...'"
    InvalidVariant,  // an unknown "R" variant, logged "invalid pipe command |...|"
};

struct PipeCommand {
    PipeAction action = PipeAction::None;
    // The tag (upper case) of RescanTag, the file name (case kept) of
    // RescanFile; empty otherwise.
    std::string argument;
    // The command upper-cased up to its first line end, control characters
    // shown as '?': what an error log entry quotes.
    std::string shown;
};

// Cuts what one client wrote into the reads the server takes, in order.
std::vector<std::string_view> SplitPipeReads(std::string_view stream);

// Parses one read. A NUL ends the command as it would end a C string.
PipeCommand ParsePipeCommand(std::string_view read);

// The error log entry of a command, with its line end; empty when the
// command is not logged.
std::string PipeLogEntry(const PipeCommand& command);

// What the selection needs of an area: its tag and its kind bits.
struct PipeArea {
    std::string_view tag;
    std::uint32_t flags = 0;
};

// Reads a file named by "R@"; nullopt when it cannot be read.
using PipeFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The areas (indices into `areas`, in table order, each once) a rescan
// command selects; empty for the other commands. Tags are compared ignoring
// the case of ASCII letters.
std::vector<int> SelectPipeAreas(const PipeCommand& command, const std::vector<PipeArea>& areas,
                                 const PipeFileReader& read_file);

}  // namespace ruxo
