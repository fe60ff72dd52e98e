#pragma once
// External tools: up to ten programs on the area list (area tools) and ten
// on the message window (message tools), stored as the fixed records of the
// settings. This is everything about them apart from any window: titles,
// the parameter text turned into an argument list with its placeholders
// filled in, the temporary area file, which starts a command makes, and
// what happens when a message tool has ended.
//
// A tool never starts through a shell. Its parameter text is first split
// into arguments (blanks separate, double quotes group), and only then are
// the placeholders replaced inside each argument, so a tag, a path or an
// answer holding shell characters stays one plain argument.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace ruxo {

// Flags of an area tool.
inline constexpr std::uint8_t kAreaToolSquishCfg = 0x01;  // temporary file, Squish.Cfg form
inline constexpr std::uint8_t kAreaToolAreasBbs = 0x02;   // temporary file, Areas.Bbs form
inline constexpr std::uint8_t kAreaToolFlush = 0x04;      // write the echotoss log first
// Flags of a message tool.
inline constexpr std::uint16_t kMsgToolExport = 0x01;        // editor text to the export file
inline constexpr std::uint16_t kMsgToolImport = 0x02;        // import file into the message
inline constexpr std::uint16_t kMsgToolDeleteExport = 0x04;  // delete the export file after
inline constexpr std::uint16_t kMsgToolDeleteImport = 0x08;  // delete the import file after

// Commands: area tool t is 2220 + t, message tool t is 2912 + t.
inline constexpr int kCmdAreaTool0 = 2220;
inline constexpr int kCmdMessageTool0 = 2912;

// The text of a fixed field (up to its first NUL).
std::string ToolField(const char (&field)[256]);
// A tool's menu title; an empty one is "Tool n" (n counted from 1).
std::string ToolTitle(const char (&title)[256], int index);
// Whether a tool is set up (has a program).
bool ToolConfigured(const char (&program)[256]);

// Splits a parameter text into arguments: runs of blanks separate, double
// quotes group (and are removed); "" is an empty argument.
std::vector<std::string> SplitToolArguments(std::string_view text);

enum class ToolKind { Area, Message };

// The values of the placeholders of a run.
struct ToolValues {
    std::string tempfile;            // [TEMPFILE]
    std::string echotoss;            // [ECHOTOSS]
    std::vector<std::string> areas;  // [AREA]: base paths, one per area, list order
    std::vector<std::string> tags;   // [AREATAG]
    std::string tempexport;          // [TEMPEXPORT]
    std::string tempimport;          // [TEMPIMPORT]
    std::string parameter;           // [PARAMETER]: the user's answer
};

// Whether the text asks the user for [PARAMETER].
bool ToolNeedsParameter(std::string_view text);

// The arguments of a run, at most this many bytes in all.
inline constexpr std::size_t kToolArgumentLimit = 128 * 1024;

struct ToolArguments {
    std::vector<std::string> args;
    std::string error;  // not empty: the run is refused
};

// Splits the text, then replaces the placeholders of the kind inside each
// argument (those of the other kind stay as written). An argument that is
// exactly [AREA] or [AREATAG] becomes one argument per area; inside a
// longer argument the values are joined by single blanks. An argument that
// a placeholder left empty is dropped, unless it was written as "".
ToolArguments ExpandToolArguments(ToolKind kind, std::string_view text, const ToolValues& values);

// ---- area tools ------------------------------------------------------------

// The starts of an area tool run on the list's target rows: -1 for one
// start with no row (the tool takes all targets), else one start per target
// area in list order. None when the list has no rows.
std::vector<int> AreaToolStarts(std::uint8_t flags, const std::vector<int>& targets,
                                bool list_has_rows);

// The base path a tool gets for an area: the real path the program opens.
std::string ToolAreaPath(std::size_t area);

// The temporary area file: one line per area (areas of no kind skipped),
// each ending in a line end. Squish.Cfg form: "EchoArea TAG PATH -$",
// "NetArea TAG PATH  -$" and the same for LocalArea, BadArea, DupeArea, the
// " -$" only for Squish bases. Areas.Bbs form: "$PATH TAG" for a Squish base,
// "PATH TAG" for a *.MSG area.
std::string AreaFileText(std::uint8_t flags, const std::vector<int>& areas);
// Writes (truncates) the file; false when it cannot be written.
bool WriteToolFile(const std::string& path, std::string_view bytes);

// The placeholder values of an area tool start: `row` an area, or -1 for
// all `targets`.
ToolValues AreaToolValues(int row, const std::vector<int>& targets, const std::string& tempfile,
                          const std::string& echotoss);

// ---- starting programs -------------------------------------------------------

// Starts a program with these arguments (argv[0] is the program), no shell.
// A program without a slash is looked up in PATH. Returns the process id,
// or -1 with the system's error code in `error`.
int SpawnTool(const std::string& program, const std::vector<std::string>& args, bool own_session,
              int* error);
// Waits for a started program; its exit code, or 128 + the signal that
// ended it.
int WaitTool(int pid);
// Starts an area tool on its own (the program does not wait for it; the
// process is reaped in the background). The process id, or -1.
int StartAreaTool(const std::string& program, const std::vector<std::string>& args, int* error);

// Everything a run of an area tool on the list's targets does: writes the
// echotoss log first (0x04), writes the temporary area file (0x01, 0x02; a
// file that cannot be written is left out), asks for [PARAMETER] once
// (nothing starts when the answer is empty), then starts the tool once or
// once per target.
struct AreaToolRun {
    std::vector<int> pids;                            // the started processes
    std::vector<std::vector<std::string>> arguments;  // of each start, in order
    bool cancelled = false;                           // the parameter was not answered
    std::string error;                                // a start that failed, or arguments refused
};
AreaToolRun RunAreaTool(const AreaTool& tool, const std::vector<int>& targets, bool list_has_rows,
                        const Settings& settings,
                        const std::function<std::string()>& ask_parameter);

// ---- message tools -------------------------------------------------------------

struct MessageToolJob {
    int tool = 0;
    std::uint16_t flags = 0;
    std::string program;
    std::vector<std::string> args;
    std::string text;  // the editor text, written to the export file with kMsgToolExport
    std::string export_path;
};

struct MessageToolEnd {
    int tool = 0;
    int start_error = 0;  // 0 when the program started
    int exit_code = 0;    // the program's result; 0 when not waited for
    bool waited = false;
};

// Whether the program waits for a message tool (it imports or deletes
// files afterwards).
bool MessageToolWaits(std::uint16_t flags);

// Runs a message tool on a thread of its own: writes the export file,
// starts the program, waits for it when the flags ask for that, then calls
// `done` on that thread. False when the thread could not be started.
bool StartMessageToolRunner(MessageToolJob job, std::function<void(const MessageToolEnd&)> done);

// What the end of a message tool asks of the message window.
struct MessageToolWindow {
    std::function<void(const MessageToolEnd&)> start_failed;
    std::function<bool(int exit_code)> import_anyway;  // asked when the result is not 0
    std::function<bool()> editing;                     // a message is being edited
    std::function<bool()> has_selection;
    std::function<bool()> replace_whole_text;  // asked when nothing is selected
    std::function<void()> clear_text;
    std::function<void()> delete_selection;
    std::function<void(const std::string& path)> insert_file;
};

// The end of a message tool on the window's side: the failed start is
// reported; otherwise an importing tool's file goes into the message (after
// asking when the tool failed); in every case the files the flags name are
// deleted.
void FinishMessageTool(const MessageToolEnd& end, std::uint16_t flags,
                       const std::string& export_path, const std::string& import_path,
                       const MessageToolWindow& window);

// The parameter history: the answer goes first, an older equal entry is
// removed, at most `limit` entries stay.
void RememberParameter(std::vector<std::string>& history, const std::string& answer,
                       std::size_t limit = kMaxOldParams);

// Paths of the temporary files from the settings ("TempFile", "TempExp",
// "TempImp" when unset), and of the echotoss log; a relative path is taken
// in the start directory, as every file of the program's own.
void SetToolStartDirectory(const std::string& dir);  // ends with '/'; "" = current
std::string ToolStartPath(const std::string& path);
std::string ToolTempPath(const Settings& s);
std::string ToolExportPath(const Settings& s);
std::string ToolImportPath(const Settings& s);
std::string ToolEchotossPath(const Settings& s);

}  // namespace ruxo
