/*
 * Parses the text commands of the control socket and turns a rescan into the areas it names.
 * SplitPipeReads cuts a client's stream into fixed-size reads. ParsePipeCommand upper-cases each
 * read, takes family and variant from its first two characters and keeps an argument. PipeLogEntry
 * gives the log line for the two invalid outcomes. SelectPipeAreas maps a command onto indices of
 * an area list, reading a list file through a caller-supplied reader for R@.
 */
#include "external/pipe_command.h"

#include <algorithm>

#include "core/area_record.h"

namespace ruxo {
namespace {

// ASCII-only upper-casing, independent of the locale; bytes above 0x7F pass through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

// Up to the first CR or LF.
std::string_view ToLineEnd(std::string_view s) {
    const std::size_t end = s.find_first_of("\r\n");
    return end == std::string_view::npos ? s : s.substr(0, end);
}

// "echo" matches "ECHO", but "ECHO " with a trailing blank does not, since the lengths differ.
bool SameTag(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace

std::vector<std::string_view> SplitPipeReads(std::string_view stream) {
    std::vector<std::string_view> reads;
    // A 600-byte stream gives reads of 259, 259 and 82 bytes, and an empty stream gives none; a
    // command crossing a boundary becomes two commands.
    for (std::size_t at = 0; at < stream.size(); at += kPipeReadSize)
        reads.push_back(stream.substr(at, kPipeReadSize));
    return reads;
}

PipeCommand ParsePipeCommand(std::string_view read) {
    // The read buffer is zero-filled: a NUL ends the command.
    const std::size_t nul = read.find('\0');
    if (nul != std::string_view::npos) read = read.substr(0, nul);
    PipeCommand cmd;
    const std::string upper = UpperCopy(read);
    for (char c : ToLineEnd(upper))
        cmd.shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);

    // An empty read has family NUL and is InvalidFamily; a one-character read has variant NUL.
    const char family = upper.empty() ? '\0' : upper[0];
    const char variant = upper.size() > 1 ? upper[1] : '\0';
    if (family == 'W') {
        // A lone W, or W with any variant but E, does nothing and is not logged.
        cmd.action = variant == 'E' ? PipeAction::FlushEchotoss : PipeAction::None;
        return cmd;
    }
    if (family != 'R') {
        cmd.action = PipeAction::InvalidFamily;
        return cmd;
    }
    switch (variant) {
        case ' ': {
            // Variant ' ' guarantees at least two characters, so substr(2) is in range; the tag
            // comes from `upper`, so "r echo" gives "ECHO".
            std::string_view arg = ToLineEnd(std::string_view(upper).substr(2));
            // Only the leading '*' is looked at: "R *X" also rescans everything.
            if (!arg.empty() && arg[0] == '*') {
                cmd.action = PipeAction::RescanAll;
                return cmd;
            }
            // Tags hold no blanks: blanks a script left behind do not count.
            while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t')) arg.remove_suffix(1);
            cmd.action = PipeAction::RescanTag;
            cmd.argument = std::string(arg);
            return cmd;
        }
        case '@': {
            // The file name keeps its case: on this system another case names
            // another file. One blank may separate it from "R@".
            std::string_view name = read.substr(2);
            if (!name.empty() && (name[0] == ' ' || name[0] == '\t')) name.remove_prefix(1);
            cmd.action = PipeAction::RescanFile;
            // An empty name leaves the argument empty, and SelectPipeAreas then selects nothing.
            cmd.argument = std::string(ToLineEnd(name));
            return cmd;
        }
        case 'E': cmd.action = PipeAction::RescanEcho; return cmd;
        case 'L': cmd.action = PipeAction::RescanLocal; return cmd;
        case 'N': cmd.action = PipeAction::RescanNet; return cmd;
        // Any other second character, including the NUL of a lone "R", is InvalidVariant.
        default: cmd.action = PipeAction::InvalidVariant; return cmd;
    }
}

std::string PipeLogEntry(const PipeCommand& command) {
    switch (command.action) {
        case PipeAction::InvalidFamily: return "Invalid Pipe Command: '" + command.shown + "'\n";
        case PipeAction::InvalidVariant: return "invalid pipe command |" + command.shown + "|\n";
        default: return {};
    }
}

std::vector<int> SelectPipeAreas(const PipeCommand& command, const std::vector<PipeArea>& areas,
                                 const PipeFileReader& read_file) {
    // One flag per area, so an area named twice, in the file or by several lines, comes out once
    // and in table order.
    std::vector<char> chosen(areas.size(), 0);
    auto by_flag = [&](std::uint32_t bit) {
        for (std::size_t i = 0; i < areas.size(); ++i)
            if (areas[i].flags & bit) chosen[i] = 1;
    };
    auto by_tag = [&](std::string_view tag) {
        for (std::size_t i = 0; i < areas.size(); ++i)
            if (SameTag(areas[i].tag, tag)) chosen[i] = 1;
    };
    switch (command.action) {
        case PipeAction::RescanTag:
            // An empty tag selects nothing, even an area whose tag is empty.
            if (!command.argument.empty()) by_tag(command.argument);
            break;
        case PipeAction::RescanAll: std::fill(chosen.begin(), chosen.end(), 1); break;
        case PipeAction::RescanEcho: by_flag(KIND_ECHO); break;
        case PipeAction::RescanLocal: by_flag(KIND_LOCAL); break;
        case PipeAction::RescanNet: by_flag(KIND_NET); break;
        case PipeAction::RescanFile: {
            // No name, no reader or an unreadable file selects nothing.
            if (command.argument.empty() || !read_file) break;
            const std::optional<std::string> text = read_file(command.argument);
            if (!text) break;
            // Lines of at most 259 characters, as a 260-byte line buffer
            // reads them: a longer line goes on as the next one.
            std::string_view rest(*text);
            while (!rest.empty()) {
                std::size_t end = rest.find('\n');
                // A 300-character line without a newline is taken as 259 and then 41 characters,
                // each matched as a tag of its own.
                std::size_t take = end == std::string_view::npos ? rest.size() : end + 1;
                take = std::min(take, kPipeReadSize);
                // ToLineEnd also drops the CR of a CRLF line; the tag keeps its case from the
                // file, since SameTag ignores case.
                std::string_view line = ToLineEnd(rest.substr(0, take));
                rest.remove_prefix(take);
                if (!line.empty()) by_tag(line);
            }
            break;
        }
        default: break;
    }
    std::vector<int> out;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i]) out.push_back(static_cast<int>(i));
    return out;
}

}  // namespace ruxo
