#pragma once
// Copy, move, delete and export of a list of selected messages, apart from
// any window: what is written into a copied message, the records of the
// export file, and the operation itself, run on the calling thread or on a
// thread of its own with a remaining count, a cancel flag and a report of
// every message that failed or left its area.
//
// Copies and moves read through handles of their own (never the message
// window's), so they may run beside the worker. A move kills a source
// message only after its copy was written and closed; the kills of an area
// come after its copies, highest number first, so that the numbers of the
// messages still to be killed stay valid.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "access/open_message.h"
#include "access/text_sets.h"
#include "fenrix32.h"
#include "lists/message_ref.h"

namespace ruxo {

enum class MessageOp { Copy, Move, Delete, Export };

// The first line of a copied or moved message, filled with the text form of
// the destination area's own address.
std::string CopyNote(bool move, std::string_view own_address);

// Text in set `from` written in set `to`: through the converter's tables
// between its four sets, through Unicode for every other pair (a character
// `to` lacks becomes '?').
std::string ConvertText(TextSet from, TextSet to, std::string_view text);

// A message as it is written into the destination area.
struct PreparedCopy {
    MessageHeader header{};
    std::string text;     // without the closing NUL
    std::string control;  // without the closing NUL
};

// The copy of a message: the header without its reply links, the note in
// front of the text, and, when the control information names a character
// set other than the destination's, the text, names and subject converted
// to the destination's set and every kludge naming a set replaced by the
// destination's CHRS. `text` is taken up to its first NUL.
PreparedCopy PrepareCopy(const MessageHeader& header, std::string_view text,
                         std::string_view control, std::string_view note, TextSet destination);

// How an export writes its records.
struct ExportOptions {
    std::string path;
    bool append = false;         // add to the file instead of replacing it
    bool control_lines = false;  // kludge, SEEN-BY and PATH lines too
    bool header_once = false;    // the four header lines only before the first message
    int date_order = 0;
    char date_separator = '/';
    // The four header lines: sender ("%s" name, "%s" address), recipient
    // (likewise), subject ("%s"), and the date (a short-date format).
    std::string from_format = "From   : %s, %s";
    std::string to_format = "To     : %s, %s";
    std::string subject_format = "Subject: %s";
    std::string date_format = "Date   : %02u%c%02u%c%02u %02d:%02d";
    // The set the whole file is written in: IBM PC (code page 437) or UTF-8.
    // The description and the header formats are IBM PC text; each message
    // is converted from its own set.
    TextSet file_set = TextSet::Cp437;
};

// One record of the export file for a loaded message (wrapped at 80
// characters; its text_set names the set of its lines, names and subject,
// None for IBM PC): separator, area description, the header lines when
// `with_header`, the lines, closing separator, all in options.file_set.
// Every character that set lacks is written as '?' and added to *lost
// (each once, in the order met) when `lost` is given.
std::string ExportRecord(const OpenMessage& message, std::string_view area_description,
                         bool with_header, const ExportOptions& options,
                         std::u32string* lost = nullptr);

// The set an existing export file is written in, judged by its first 64 KB:
// UTF-8 when they hold non-ASCII bytes that are all well-formed UTF-8 (a
// character cut at the end of the sample allowed), IBM PC for any other
// content; None for an empty or missing file, which may be written in
// either.
TextSet ExportFileSet(const std::string& path);

// What an export does when characters its file's set lacks would be lost.
struct ExportLoss {
    std::u32string characters;  // each once, in the order met
    TextSet file_set;           // the set the file would be written in
    bool may_switch;            // the file is new or empty: UTF-8 is possible
};

// A message of an open area (found by unique id, else by number) read for
// export or printing, wrapped at `width` characters; nothing in the base is
// changed. A message shown in one of the converter's four sets comes in the
// IBM PC set (names and subject too); any other keeps its bytes, and its
// text_set names their set. Null when it cannot be read.
OpenMessagePtr LoadForOutput(AreaHandle* area, const MessageRef& ref, int width);

// Fills "%s" in a language text with the arguments in order; any other "%"
// sequence stays as it stands.
std::string FillText(std::string_view format, const std::vector<std::string_view>& args);

// Texts of the failures (built into the program).
inline constexpr const char* kUnableDestinationArea = "Unable to open destination area !";
inline constexpr const char* kUnableSourceArea = "Unable to open source area !";
inline constexpr const char* kUnableSourceMessage = "Unable to open source message !";
inline constexpr const char* kUnableCreateMessage = "Unable to create new message !";
inline constexpr const char* kUnableWriteMessage = "Unable to write new message !";
inline constexpr const char* kUnableDeleteMessage = "Unable to delete message !";
inline constexpr const char* kUnableOpenFile = "Unable to open file!";
inline constexpr const char* kUnableWriteFile = "Unable to write file!";

struct OpFailure {
    MessageRef ref;
    std::string text;
};

// A message that left its area (deleted, or moved away): the number it had
// when it was killed. Kills of one area are reported highest number first.
struct RemovedMessage {
    int area = -1;
    std::uint32_t number = 0;
    std::uint32_t uid = 0;
};

// One operation, shared between the dialog and the thread doing the work.
struct OperationJob {
    MessageOp op = MessageOp::Copy;
    MessageRefList refs;
    int destination = -1;  // copy, move
    ExportOptions export_options;
    // Export: called once on the working thread, before anything is written,
    // when some messages hold characters the file's set lacks. Returns the set
    // to write (the file's own: those characters become '?'; UTF-8 when
    // may_switch), or None to write nothing. Unset: UTF-8 when the file may
    // switch, else '?' as the file's set has no better.
    std::function<TextSet(const ExportLoss& loss)> export_loss;

    // Lowered before each message is handled; the cancel flag is looked at
    // before each message (a move still kills the sources of what it copied).
    std::atomic<long> remaining{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
    // Called on the working thread each time the remaining count was lowered.
    std::function<void(long remaining)> progress;

    // Results, complete once the operation returned.
    std::vector<OpFailure> failures;
    std::vector<RemovedMessage> removed;
    long completed = 0;      // messages copied, moved, deleted or exported
    bool cancelled = false;  // stopped by the cancel flag before the end
    bool destination_written = false;
};

// Runs the operation on the calling thread.
void RunOperation(OperationJob& job);

// Runs an operation on a thread of its own; `finished` is called on that
// thread when it ends. Join waits for it.
class OperationThread {
public:
    OperationThread() = default;
    ~OperationThread() { Join(); }
    OperationThread(const OperationThread&) = delete;
    OperationThread& operator=(const OperationThread&) = delete;

    void Start(std::shared_ptr<OperationJob> job, std::function<void()> finished);
    void Join();
    bool Started() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// The message list of the area open for browsing after messages left it:
// its message numbers in list order (Squish: 1..n, renumbered; *.MSG: file
// numbers) and the current position.
struct BrowseListAfter {
    std::vector<std::uint32_t> numbers;
    long position = -1;
    bool shown_gone = false;  // the message at the position was removed
    bool changed = false;     // some message of the area was removed
};

// Applies the removals of `area` (in the order reported) to its list.
BrowseListAfter ApplyRemovals(std::vector<std::uint32_t> numbers, long position, bool squish,
                              int area, const std::vector<RemovedMessage>& removed);

// What the message window does afterwards.
enum class ShownAfter {
    Nothing,       // the shown message stays; counters are updated
    ShowPosition,  // the shown message is gone: show the one at the position
    ClearWindow,   // the area is empty now
};
// Limits the position of a list whose shown message is gone to its last
// message and says what to show.
ShownAfter AfterRemovals(BrowseListAfter& list);

}  // namespace ruxo
