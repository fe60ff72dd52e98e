// Squish.Cfg / Areas.Bbs parser.
#include "core/squish_cfg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/net_address.h"
#include "fenrix32.h"

namespace ruxo {
namespace {

struct FileId {
    dev_t dev;
    ino_t ino;
};

struct ParserState {
    bool in_areas_bbs = false;       // non-keyword lines are Areas.Bbs areas
    bool bbs_title_pending = false;  // the first such line is the title
    std::vector<FileId> chain;       // files being read, outermost first
    int files = 0;                   // files opened in this load
    std::uint64_t bytes = 0;         // bytes read in this load
    bool limit_noted = false;        // the limit was noted in `skipped`
};

ParserState g_state;
ConfigParseContext g_context;

// Reads a file line by line through a large buffer. Lines longer than
// kConfigLineMax are cut; the rest up to the line end is dropped.
class LineReader {
public:
    // `budget` counts the bytes that the whole load may still read.
    LineReader(std::FILE* f, std::uint64_t* used) : f_(f), used_(used) {}
    // Whether the reading stopped at the limit of the load.
    bool AtLimit() const { return at_limit_; }

    // The line without its line end (a CR before the LF is dropped too, as a
    // DOS text file reads); had_newline tells whether a LF ended it.
    bool Next(std::string& line, bool& had_newline) {
        line.clear();
        had_newline = false;
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                if (*used_ >= kMaxConfigBytes) {
                    at_limit_ = true;
                    len_ = pos_ = 0;
                    break;
                }
                len_ = std::fread(buf_, 1, sizeof buf_, f_);
                *used_ += len_;
                pos_ = 0;
                if (len_ == 0) break;
            }
            any = true;
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            const std::size_t chunk =
                nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : len_ - pos_;
            if (line.size() < kConfigLineMax)
                line.append(start, std::min(chunk, kConfigLineMax - line.size()));
            pos_ += chunk;
            if (nl) {
                ++pos_;
                had_newline = true;
                break;
            }
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return any;
    }

private:
    std::FILE* f_;
    std::uint64_t* used_;
    bool at_limit_ = false;
    char buf_[65536];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// Upper case of the ASCII letters only, as configuration keywords and tags
// are compared; bytes above 127 stay as they are.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(text[i]) != AsciiUpper(prefix[i])) return false;
    return true;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

// Splits off the next blank-separated word.
std::string_view NextWord(std::string_view& text) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(b);
    std::size_t e = text.find(' ');
    std::string_view word = text.substr(0, e);
    text.remove_prefix(e == std::string_view::npos ? text.size() : e);
    return word;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool IsRelative(std::string_view path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return false;
    return true;
}

// Directory of the main Squish.Cfg, up to and including its last separator;
// empty when the path names no directory.
std::string SquishCfgDirectory() {
    const std::string& cfg = g_context.squish_cfg_path;
    std::size_t cut = cfg.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : cfg.substr(0, cut + 1);
}

// Parses a name from INCLUDE or AREASBBS: as given (against the current
// directory), then against the directory of the main Squish.Cfg. Returns the
// name that could be read, or an empty string.
std::string ParseIncluded(std::string_view argument) {
    std::string name = RemapAllPairs(UpperConfigPath(argument), g_context.remap);
    if (name.empty()) return {};
    if (ParseSquishCfg(name)) return name;
    if (!IsRelative(name)) return {};
    std::string dir = SquishCfgDirectory();
    if (dir.empty()) return {};
    std::string combined = dir + name;
    if (ParseSquishCfg(combined)) return combined;
    return {};
}

void AddAreasBbsLine(std::string_view line) {
    if (line.empty() || line[0] == '#') return;
    std::uint8_t type = TYPE_ECHO | TYPE_MSG;
    if (line[0] == '$') {
        type = TYPE_ECHO | TYPE_SQUISH;
        line.remove_prefix(1);
    }
    std::string_view rest = line;
    std::string_view path = NextWord(rest);
    std::string_view tag = NextWord(rest);
    if (path.empty() || tag.empty()) return;  // no tag: nothing to add
    AreaRecord rec{};
    CopyField(rec.tag, sizeof rec.tag, tag);
    // Upper-cased in place (no temporary string per line).
    CopyField(rec.base_path, sizeof rec.base_path, path);
    if (IsDosPath(path))
        for (char* c = rec.base_path; *c; ++c) *c = AsciiUpper(*c);
    rec.type = type;
    rec.flags = KIND_ECHO;
    AppendArea(rec);
}

void HandleLine(std::string& raw, bool had_newline) {
    // Tabs are rare: jump from one to the next.
    for (char* t = static_cast<char*>(std::memchr(raw.data(), '\t', raw.size())); t != nullptr;
         t = static_cast<char*>(std::memchr(t + 1, '\t', raw.size() - (t + 1 - raw.data())))) {
        *t = ' ';
    }
    // A NUL ends the line, as it would for a C string.
    std::size_t nul = raw.find('\0');
    if (nul != std::string::npos) raw.resize(nul);
    if (raw.empty()) return;
    if (raw[0] == '%' || raw[0] == ';') return;
    if (raw.size() + (had_newline ? 1 : 0) <= 2) return;

    std::string_view line(raw);
    std::size_t lead = line.find_first_not_of(' ');
    if (lead == std::string_view::npos) return;
    line.remove_prefix(lead);

    std::string_view args = line;
    NextWord(args);
    std::size_t ab = args.find_first_not_of(' ');
    args = ab == std::string_view::npos ? std::string_view() : args.substr(ab);

    if (StartsWithNoCase(line, "ECHOAREA ")) {
        AddConfigArea(args, TYPE_ECHO, KIND_ECHO);
    } else if (StartsWithNoCase(line, "NETAREA ")) {
        AddConfigArea(args, 0, KIND_NET);
    } else if (StartsWithNoCase(line, "BADAREA ")) {
        AddConfigArea(args, 0, KIND_BAD);
    } else if (StartsWithNoCase(line, "DUPEAREA ")) {
        AddConfigArea(args, 0, KIND_DUPE);
    } else if (StartsWithNoCase(line, "ADDRESS ")) {
        const std::string text(args);
        AddAka(text.c_str());
    } else if (StartsWithNoCase(line, "INCLUDE ")) {
        ParseIncluded(TrimRight(args));
    } else if (StartsWithNoCase(line, "ORIGIN ")) {
        SetDefaultOrigin(std::string(TrimRight(args)));
    } else if (StartsWithNoCase(line, "AREASBBS ")) {
        const bool saved_mode = g_state.in_areas_bbs;
        const bool saved_title = g_state.bbs_title_pending;
        g_state.in_areas_bbs = true;
        g_state.bbs_title_pending = true;
        std::string_view argument = TrimRight(args);
        g_context.areas_bbs_path = RemapAllPairs(UpperConfigPath(argument), g_context.remap);
        std::string read = ParseIncluded(argument);
        if (!read.empty()) g_context.areas_bbs_path = read;
        g_state.in_areas_bbs = saved_mode;
        g_state.bbs_title_pending = saved_title;
    } else if (StartsWithNoCase(line, "LOCALAREA ")) {
        AddConfigArea(args, TYPE_ECHO, KIND_LOCAL);
    } else if (g_state.in_areas_bbs) {
        if (g_state.bbs_title_pending) {
            g_state.bbs_title_pending = false;
            return;
        }
        AddAreasBbsLine(line);
    }
}

}  // namespace

ConfigParseContext& ParseContext() { return g_context; }

void ResetConfigParser() {
    g_state = ParserState{};
    g_context.skipped.clear();
}

std::string UpperConfigPath(std::string_view path) {
    return IsDosPath(path) ? Upper(path) : std::string(path);
}

std::string RemapAllPairs(std::string path, const std::vector<DriveRemapPair>& remap) {
    for (const DriveRemapPair& pair : remap) {
        if (pair.from.size() < 2 || pair.to.empty() || path.size() < 2) continue;
        if (StartsWithNoCase(path, pair.from.substr(0, 2))) path[0] = AsciiUpper(pair.to[0]);
    }
    return path;
}

std::string RemapFirstPair(std::string path, const std::vector<DriveRemapPair>& remap) {
    for (const DriveRemapPair& pair : remap) {
        if (pair.from.size() < 2 || pair.to.empty() || path.size() < 2) continue;
        if (StartsWithNoCase(path, pair.from.substr(0, 2))) {
            path[0] = AsciiUpper(pair.to[0]);
            break;
        }
    }
    return path;
}

bool ParseSquishCfg(const std::string& path) {
    if (path.empty()) return false;
    const std::string real = ResolvePath(path);
    auto note_limit = [&](const char* what) {
        if (g_state.limit_noted) return;
        g_state.limit_noted = true;
        g_context.skipped.push_back(path + ": " + what +
                                    "; the rest of the configuration is not read");
    };
    if (g_state.files >= kMaxConfigFiles) {
        note_limit("more than 4096 files were read");
        return true;
    }
    // Opened without waiting, so that a pipe without a writer cannot hold
    // up the start; only a regular file is read.
    const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        const char* kind = S_ISFIFO(st.st_mode)   ? "a pipe"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a regular file";
        g_context.skipped.push_back(path + ": skipped, " + kind + " is not a configuration file");
        return true;
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return false;
    }
    ++g_state.files;
    // A file that includes itself, directly or through others, is read once
    // on the chain; the repeated reference is skipped.
    for (const FileId& id : g_state.chain) {
        if (id.dev == st.st_dev && id.ino == st.st_ino) {
            std::fclose(f);
            return true;
        }
    }
    if (static_cast<int>(g_state.chain.size()) >= kMaxIncludeDepth) {
        std::fclose(f);
        return true;
    }
    g_state.chain.push_back(FileId{st.st_dev, st.st_ino});
    {
        auto reader = std::make_unique<LineReader>(f, &g_state.bytes);
        std::string line;
        line.reserve(kConfigLineMax + 1);
        bool had_newline = false;
        while (reader->Next(line, had_newline)) HandleLine(line, had_newline);
        if (reader->AtLimit()) note_limit("more than 1 GB was read");
    }
    g_state.chain.pop_back();
    std::fclose(f);
    return true;
}

namespace {

// The flags of an area line, each a space, a dash and a letter: " -0" and
// " -$" exact, " -H" and " -P" in any case (p: where the first " -P"
// starts). One pass over the dashes of the line.
struct AreaLineFlags {
    bool pass_through = false;
    bool squish = false;
    bool private_mail = false;
    std::size_t p = std::string_view::npos;
};

AreaLineFlags ScanAreaLineFlags(std::string_view text) {
    AreaLineFlags f;
    if (text.empty()) return f;  // an empty view may have no data at all
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* d = static_cast<const char*>(std::memchr(begin, '-', text.size()));
         d != nullptr && d + 1 < end; d = static_cast<const char*>(std::memchr(
                                          d + 1, '-', static_cast<std::size_t>(end - d - 1)))) {
        if (d == begin || d[-1] != ' ') continue;
        switch (d[1]) {
            case '0': f.pass_through = true; break;
            case '$': f.squish = true; break;
            case 'H':
            case 'h': f.private_mail = true; break;
            case 'P':
            case 'p':
                if (f.p == std::string_view::npos) f.p = static_cast<std::size_t>(d - 1 - begin);
                break;
            default: break;
        }
    }
    return f;
}

}  // namespace

void AddConfigArea(std::string_view text, std::uint8_t echo_type, std::uint32_t kind) {
    const AreaLineFlags flags = ScanAreaLineFlags(text);
    if (flags.pass_through) return;  // pass-through area
    std::string_view rest = text;
    std::string_view tag = NextWord(rest);
    std::string_view path = NextWord(rest);
    if (tag.empty() || path.empty()) return;  // no base to open

    AreaRecord rec{};
    // The description keeps the tag as written; the tag itself is upper case.
    CopyField(rec.description, sizeof rec.description, tag);
    CopyField(rec.tag, sizeof rec.tag, tag);
    for (char* c = rec.tag; *c; ++c) *c = AsciiUpper(*c);
    if (g_context.remap.empty()) {
        CopyField(rec.base_path, sizeof rec.base_path, path);
        if (IsDosPath(path))
            for (char* c = rec.base_path; *c; ++c) *c = AsciiUpper(*c);
    } else {
        CopyField(rec.base_path, sizeof rec.base_path,
                  RemapFirstPair(UpperConfigPath(path), g_context.remap));
    }

    rec.type = static_cast<std::uint8_t>((flags.squish ? TYPE_SQUISH : TYPE_MSG) | echo_type);
    rec.flags = kind;
    if (flags.private_mail) rec.flags |= AREA_PRIVATE;

    // " -P" in any case, followed at once by the area's own address.
    if (flags.p != std::string_view::npos) {
        const NetAddress addr = ParseNetAddress(text.substr(flags.p + 3));
        const int index = (addr.net || addr.node) ? AddAkaAddress(addr) : 0;
        if (index > 0) rec.aka_index = static_cast<std::uint16_t>(index);
    }
    rec.flags |= CHARSET_IBMPC;
    AppendArea(rec);
}

}  // namespace ruxo
