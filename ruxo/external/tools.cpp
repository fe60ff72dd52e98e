/*
 * Builds and starts the external tools for areas and messages. The tool's parameter text is split
 * into arguments, and bracketed placeholders are replaced with the temp file, the area paths or
 * tags, the echotoss log, export and import files, or a parameter the user is asked for.
 * RunAreaTool may first flush the echotoss log and write a temp file listing the areas. It then
 * spawns one child per start in its own session, and a detached thread reaps each child.
 * StartMessageToolRunner writes the export file on a thread, spawns the tool and waits for it only
 * when the result must be imported or deleted. FinishMessageTool then applies the result through
 * optional window callbacks. Relative paths are joined to a start directory that is shared under a
 * mutex.
 */
#include "external/tools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "access/area_access.h"
#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/echotoss.h"
#include "core/threads.h"

extern char** environ;

namespace ruxo {

// The 256-byte field need not end in a NUL; strnlen stops at the field's end.
std::string ToolField(const char (&field)[256]) {
    return std::string(field, strnlen(field, sizeof field));
}

std::string ToolTitle(const char (&title)[256], int index) {
    std::string t = ToolField(title);
    // An empty title becomes a 1-based name: index 0 gives "Tool 1".
    return t.empty() ? "Tool " + std::to_string(index + 1) : t;
}

bool ToolConfigured(const char (&program)[256]) { return program[0] != '\0'; }

// A double quote toggles quoting and is never kept. Quoted blanks, tabs, CR and LF stay inside the
// argument, and there is no escape character. A quote also marks an argument as present, so `a "b
// c" ""` gives "a", "b c" and an empty argument, and `x"y z"` gives "xy z". An unclosed quote runs
// to the end.
std::vector<std::string> SplitToolArguments(std::string_view text) {
    std::vector<std::string> args;
    std::string cur;
    bool in_arg = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (in_arg) args.push_back(std::move(cur));
            cur.clear();
            in_arg = false;
        } else {
            cur.push_back(c);
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(std::move(cur));
    return args;
}

namespace {

// Placeholder names are matched byte for byte, with case kept.
constexpr std::string_view kTempFile = "[TEMPFILE]";
constexpr std::string_view kArea = "[AREA]";
constexpr std::string_view kAreaTag = "[AREATAG]";
constexpr std::string_view kEchotoss = "[ECHOTOSS]";
constexpr std::string_view kTempExport = "[TEMPEXPORT]";
constexpr std::string_view kTempImport = "[TEMPIMPORT]";
constexpr std::string_view kParameter = "[PARAMETER]";

// Joins with single blanks; an empty vector gives an empty string.
std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) {
        if (!out.empty()) out.push_back(' ');
        out += s;
    }
    return out;
}

struct Placeholder {
    std::string_view name;
    std::string value;
};

// Each tool kind knows only its own names; a placeholder of the other kind is left in the argument
// literally.
std::vector<Placeholder> PlaceholdersOf(ToolKind kind, const ToolValues& v) {
    if (kind == ToolKind::Area)
        return {{kTempFile, v.tempfile},
                {kArea, Join(v.areas)},
                {kAreaTag, Join(v.tags)},
                {kEchotoss, v.echotoss},
                {kParameter, v.parameter}};
    return {{kTempExport, v.tempexport}, {kTempImport, v.tempimport}, {kParameter, v.parameter}};
}

}  // namespace

bool ToolNeedsParameter(std::string_view text) {
    return text.find(kParameter) != std::string_view::npos;
}

// An argument that is exactly [AREA] or [AREATAG] becomes one argument per area, or none for no
// areas. Inside a longer argument the blank-joined list is used instead. Text is scanned left to
// right, and an inserted value is never scanned again. An argument made only of empty placeholders
// is dropped, while an empty quoted argument is kept.
ToolArguments ExpandToolArguments(ToolKind kind, std::string_view text, const ToolValues& values) {
    ToolArguments out;
    const std::vector<Placeholder> holders = PlaceholdersOf(kind, values);
    std::size_t total = 0;
    auto add = [&](std::string arg) {
        // Each argument counts its length plus one separator byte toward the limit.
        total += arg.size() + 1;
        out.args.push_back(std::move(arg));
    };
    for (const std::string& arg : SplitToolArguments(text)) {
        if (kind == ToolKind::Area && (arg == kArea || arg == kAreaTag)) {
            for (const std::string& v : arg == kArea ? values.areas : values.tags) add(v);
            continue;
        }
        std::string result;
        for (std::size_t i = 0; i < arg.size();) {
            bool replaced = false;
            if (arg[i] == '[') {
                for (const Placeholder& p : holders) {
                    if (arg.compare(i, p.name.size(), p.name) == 0) {
                        result += p.value;
                        i += p.name.size();
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced) result.push_back(arg[i++]);
        }
        if (result.empty() && !arg.empty()) continue;  // a placeholder with no value
        add(std::move(result));
    }
    // Over the limit, no arguments are returned at all, only the error.
    if (total > kToolArgumentLimit) {
        out.args.clear();
        out.error = "The tool's arguments are longer than " + std::to_string(kToolArgumentLimit) +
                    " bytes.";
    }
    return out;
}

// Without list rows nothing starts. When a file of areas is written, there is one start, -1,
// covering all targets; otherwise there is one start per target index.
std::vector<int> AreaToolStarts(std::uint8_t flags, const std::vector<int>& targets,
                                bool list_has_rows) {
    if (!list_has_rows) return {};
    if (flags & (kAreaToolSquishCfg | kAreaToolAreasBbs)) return {-1};
    return targets;
}

std::string ToolAreaPath(std::size_t area) {
    // The path the area is open under wins; the record's base path is the fallback, and the result
    // is empty if neither exists.
    std::string path = AreaOpenPath(area);
    if (path.empty())
        if (const AreaRecord* rec = AreaAt(area))
            path.assign(rec->base_path, strnlen(rec->base_path, sizeof rec->base_path));
    return path;
}

// One line per target in the format the flags choose: "EchoArea TAG path -$" for an echo area, and
// for a net area "NetArea TAG path  -$" with two blanks. The other style gives "$path TAG" for
// Squish areas and "path TAG" for the rest. Any kind not named falls back to DupeArea. With
// neither flag set the result is empty.
std::string AreaFileText(std::uint8_t flags, const std::vector<int>& areas) {
    std::string out;
    for (int index : areas) {
        const AreaRecord* rec = AreaAt(static_cast<std::size_t>(index));
        if (rec == nullptr) continue;
        const std::string tag(rec->tag, strnlen(rec->tag, sizeof rec->tag));
        const std::string path = ToolAreaPath(static_cast<std::size_t>(index));
        const bool squish = (rec->type & TYPE_SQUISH) != 0;
        // Records with no kind bits get kind 0 and are skipped.
        const std::uint32_t kind = rec->flags & AREA_KIND_MASK ? AreaKind(*rec) : 0;
        if (kind == 0) continue;
        if (flags & kAreaToolSquishCfg) {
            const char* word = kind == KIND_ECHO    ? "EchoArea"
                               : kind == KIND_NET   ? "NetArea"
                               : kind == KIND_LOCAL ? "LocalArea"
                               : kind == KIND_BAD   ? "BadArea"
                                                    : "DupeArea";
            out += word;
            out += ' ' + tag + ' ' + path;
            // Echo areas: "%s %s%s"; the others "%s %s %s".
            if (kind != KIND_ECHO) out += ' ';
            if (squish) out += " -$";
        } else if (flags & kAreaToolAreasBbs) {
            out += (squish ? "$" : "") + path + ' ' + tag;
        } else {
            continue;
        }
        out += '\n';
    }
    return out;
}

// Truncates or creates the file. It returns true only if every byte was written and the close
// succeeded, and it closes the file even after a short write.
bool WriteToolFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

ToolValues AreaToolValues(int row, const std::vector<int>& targets, const std::string& tempfile,
                          const std::string& echotoss) {
    ToolValues v;
    v.tempfile = tempfile;
    v.echotoss = echotoss;
    // A row of 0 or more runs the tool for that one area; -1 runs it for all targets. Missing
    // records are skipped in both lists, so areas and tags stay parallel.
    std::vector<int> areas = row >= 0 ? std::vector<int>{row} : targets;
    for (int a : areas) {
        const AreaRecord* rec = AreaAt(static_cast<std::size_t>(a));
        if (rec == nullptr) continue;
        v.areas.push_back(ToolAreaPath(static_cast<std::size_t>(a)));
        v.tags.emplace_back(rec->tag, strnlen(rec->tag, sizeof rec->tag));
    }
    return v;
}

int SpawnTool(const std::string& program, const std::vector<std::string>& args, bool own_session,
              int* error) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // A program name without a slash is looked up in PATH; with a slash it is used as given. The
    // argv pointers refer into program and args, which stay alive across the call.
    const int rc = program.find('/') == std::string::npos
                       ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                       : ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // On failure the spawn's own error code is stored, not errno, and -1 is returned; the
        // error pointer is optional.
        if (error) *error = rc;
        return -1;
    }
    if (error) *error = 0;
    return static_cast<int>(pid);
}

int WaitTool(int pid) {
    int status = 0;
    // Retries when a signal interrupts the wait; any other error gives -1.
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A signal death becomes 128 plus the signal number, so signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int StartAreaTool(const std::string& program, const std::vector<std::string>& args, int* error) {
    const int pid = SpawnTool(program, args, true, error);
    // The detached thread reaps the child so it does not stay a zombie, while the caller never
    // waits for it.
    if (pid > 0) std::thread([pid] { WaitTool(pid); }).detach();
    return pid;
}

// Returns an empty run when there is nothing to start or no program. The parameter is asked before
// any file is written; no callback or an empty answer cancels the run. Then the echotoss log is
// flushed if asked, the area file is written, and one child is started per start. The first
// expansion or spawn error stops the loop, and run.pids keeps the children already started.
AreaToolRun RunAreaTool(const AreaTool& tool, const std::vector<int>& targets, bool list_has_rows,
                        const Settings& settings,
                        const std::function<std::string()>& ask_parameter) {
    AreaToolRun run;
    const std::vector<int> starts = AreaToolStarts(tool.flags, targets, list_has_rows);
    if (starts.empty() || !ToolConfigured(tool.program)) return run;
    const std::string text = ToolField(tool.parameters);
    // Asked before anything is written, once for the whole run.
    std::string parameter;
    if (ToolNeedsParameter(text)) {
        parameter = ask_parameter ? ask_parameter() : std::string();
        if (parameter.empty()) {
            run.cancelled = true;
            return run;
        }
    }
    if (tool.flags & kAreaToolFlush) FlushEchotossLogTo(ToolEchotossPath(settings));
    const std::string tempfile = ToolTempPath(settings);
    if (tool.flags & (kAreaToolSquishCfg | kAreaToolAreasBbs))
        WriteToolFile(tempfile, AreaFileText(tool.flags, targets));
    const std::string program = ToolField(tool.program);
    for (int row : starts) {
        ToolValues values = AreaToolValues(row, targets, tempfile, ToolEchotossPath(settings));
        values.parameter = parameter;
        ToolArguments args = ExpandToolArguments(ToolKind::Area, text, values);
        if (!args.error.empty()) {
            run.error = args.error;
            return run;
        }
        int err = 0;
        const int pid = StartAreaTool(program, args.args, &err);
        if (pid < 0) {
            run.error = program + ": " + std::strerror(err);
            return run;
        }
        run.pids.push_back(pid);
        run.arguments.push_back(std::move(args.args));
    }
    return run;
}

// The tool is waited for only when its output is imported or a file must be deleted after it ends.
bool MessageToolWaits(std::uint16_t flags) {
    return (flags & (kMsgToolImport | kMsgToolDeleteExport | kMsgToolDeleteImport)) != 0;
}

// On the new thread, the export file is written first when asked, and the text is cleared once
// written. The tool is spawned in the editor's session. The thread waits only when
// MessageToolWaits says so and otherwise leaves reaping to a detached thread. done is then called
// on this thread; waited tells whether exit_code was filled.
bool StartMessageToolRunner(MessageToolJob job, std::function<void(const MessageToolEnd&)> done) {
    return StartThread("ruxo-tool", ThreadSlot::ToolRunner, kThreadStack, nullptr,
                       [job = std::move(job), done = std::move(done)]() mutable {
                           MessageToolEnd end;
                           end.tool = job.tool;
                           if (job.flags & kMsgToolExport) WriteToolFile(job.export_path, job.text);
                           job.text.clear();
                           const int pid =
                               SpawnTool(job.program, job.args, false, &end.start_error);
                           if (pid > 0 && MessageToolWaits(job.flags)) {
                               end.exit_code = WaitTool(pid);
                               end.waited = true;
                           } else if (pid > 0) {
                               std::thread([pid] { WaitTool(pid); }).detach();
                           }
                           if (done) done(end);
                       });
}

void FinishMessageTool(const MessageToolEnd& end, std::uint16_t flags,
                       const std::string& export_path, const std::string& import_path,
                       const MessageToolWindow& w) {
    // A failed start only reports; nothing is imported.
    if (end.start_error != 0) {
        if (w.start_failed) w.start_failed(end);
    } else if (flags & kMsgToolImport) {
        // A nonzero exit imports only if the window agrees, and only while text is being edited.
        // Then a selection is replaced, or the whole text is cleared if the window asks for that,
        // before the import file is inserted. Every callback is optional.
        bool import = end.exit_code == 0 || (w.import_anyway && w.import_anyway(end.exit_code));
        if (import && w.editing && w.editing()) {
            if (w.has_selection && w.has_selection()) {
                if (w.delete_selection) w.delete_selection();
            } else if (w.replace_whole_text && w.replace_whole_text()) {
                if (w.clear_text) w.clear_text();
            }
            if (w.insert_file) w.insert_file(import_path);
        }
    }
    // The files are deleted whatever happened, including a failed start.
    if (flags & kMsgToolDeleteImport) std::remove(import_path.c_str());
    if (flags & kMsgToolDeleteExport) std::remove(export_path.c_str());
}

// Moves the answer to the front, dropping any older copy, and trims the list to limit. History {a,
// b, c} with answer b and limit 2 gives {b, a}; a limit of 0 leaves it empty.
void RememberParameter(std::vector<std::string>& history, const std::string& answer,
                       std::size_t limit) {
    history.erase(std::remove(history.begin(), history.end(), answer), history.end());
    history.insert(history.begin(), answer);
    if (history.size() > limit) history.resize(limit);
}

namespace {
// The start directory is shared between threads and read under this mutex. ToolStartPath joins it
// by plain concatenation, so it needs a trailing '/' to yield a proper path.
std::mutex g_start_mutex;
std::string g_start_dir;

// An absent or empty setting falls back to the given file name before the path is resolved and
// joined to the start directory.
std::string PathSetting(const std::optional<std::string>& value, const char* fallback) {
    return ToolStartPath(ResolvePath(value && !value->empty() ? *value : std::string(fallback)));
}
}  // namespace

void SetToolStartDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_start_mutex);
    g_start_dir = dir;
}

std::string ToolStartPath(const std::string& path) {
    // Empty and absolute paths are returned unchanged, without taking the lock.
    if (path.empty() || path[0] == '/') return path;
    std::lock_guard<std::mutex> lock(g_start_mutex);
    return g_start_dir + path;
}

// Each tool file has a default name used when its setting is absent or empty.
std::string ToolTempPath(const Settings& s) { return PathSetting(s.tempPath, "TempFile"); }
std::string ToolExportPath(const Settings& s) { return PathSetting(s.tempExpPath, "TempExp"); }
std::string ToolImportPath(const Settings& s) { return PathSetting(s.tempImpPath, "TempImp"); }
std::string ToolEchotossPath(const Settings& s) {
    return PathSetting(s.echotossPath, "Echotoss.Log");
}

}  // namespace ruxo
