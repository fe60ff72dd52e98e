// The Rexx host: runs one configured script at a time on a thread of its own
// through the bridge library, registers the fourteen RUXO* functions that
// reach the open message, the configuration and the area table through Rexx
// variables, and routes the script's SAY, trace output and PULL to the Rexx
// console. Everything the script asks of the windows goes through the
// RexxFrontEnd interface, which the user interface implements by doing the
// work on its own thread and returning when it is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/threads.h"

namespace ruxo {

// Triggers of a script entry, in value order.
enum RexxTrigger : std::uint16_t {
    kRexxTriggerMenu = 0,
    kRexxTriggerShow = 1,
    kRexxTriggerEdit = 2,
    kRexxTriggerSave = 3,
};
inline constexpr int kRexxTriggerCount = 4;
// "Menu/Toolbar", "Show message", "Edit message", "Save message"; "" beyond.
const char* RexxTriggerText(int trigger);

// Output line kinds.
inline constexpr int kRexxSay = 1;
inline constexpr int kRexxTrace = 2;

// Texts built into the host.
inline constexpr const char* kRexxNotLoaded =
    "Rexx could not be loaded (might be not installed)...";
inline constexpr const char* kRexxInterfaceTitle = "Ruxo/32 Rexx interface";
inline constexpr const char* kRexxIgnored = "Rexx script '%s' has been ignored";
inline constexpr const char* kRexxEnvironment = "Ruxo/32";

// The header fields of the message window as texts, with their room
// (characters before the NUL).
struct RexxHeaderBlock {
    std::string fromName, fromAddress, toName, toAddress, subject, attributes;
};
inline constexpr std::size_t kRexxNameRoom = 35;
inline constexpr std::size_t kRexxSubjectRoom = 71;
inline constexpr std::size_t kRexxAttributeRoom = 259;
inline constexpr std::size_t kRexxInputRoom = 199;
inline constexpr std::size_t kRexxTextBufferSize = 260000;

// What the script thread asks of the user interface. The host calls these on
// the script thread; the waiting ones return when the work is done.
class RexxFrontEnd {
public:
    virtual ~RexxFrontEnd() = default;
    // Not waited for.
    virtual void ScriptStarting() = 0;  // empty the output and input, enable stop
    virtual void AppendOutput(const std::string& line, int kind) = 0;
    virtual void ShowConsole() = 0;
    virtual void HideConsole() = 0;  // and activate the main window
    virtual void ClearOutput() = 0;
    // The script ended with `code`; `keepShown` when trace output or an error
    // showed the console.
    virtual void ScriptEnded(long code, bool keepShown) = 0;
    // Waited for.
    virtual bool MessagePresent() = 0;
    virtual bool EditMode() = 0;
    virtual int CurrentMessage() = 0;  // list position + 1, 0 when none
    virtual int SelectedArea() = 0;    // index in the area list, -1 when none
    virtual void GetHeader(RexxHeaderBlock* header) = 0;
    virtual void SetHeader(const RexxHeaderBlock& header) = 0;
    virtual std::string GetSelectedText() = 0;
    virtual void SetSelectedText(const std::string& text) = 0;
    virtual std::string GetWholeText() = 0;
    virtual void SetWholeText(const std::string& text) = 0;
    virtual bool TextSelected() = 0;
    virtual bool InsertText(const std::string& text) = 0;
    // The parameter prompt; false when cancelled.
    virtual bool Prompt(std::string* line) = 0;
    // RUXODESCRIBEAREA: set the area's description (ApplyAreaDescription)
    // and refresh its row in the area list.
    virtual void SetAreaDescription(std::size_t index, const std::string& description) = 0;
    // The Rexx message window; returns when the user closed it.
    virtual void ShowMessage(const std::string& title, const std::string& body) = 0;
    // The error box of a refused start (called on the starting thread).
    virtual void ShowRefused(const std::string& text) = 0;
};

class RexxHost {
public:
    // `bridgeDirectory`: where libruxorexx.so lies (the program's directory).
    RexxHost(RexxFrontEnd* frontEnd, std::string bridgeDirectory);
    // Stops a running script and waits for its thread, at most 2 s.
    ~RexxHost();
    RexxHost(const RexxHost&) = delete;
    RexxHost& operator=(const RexxHost&) = delete;

    // Starts the script of `entry`. While a script runs the start is refused
    // with the ignored-message naming the entry's description; false then.
    bool Start(const RexxEntry& entry);
    // Starts every entry with this trigger, in table order (only the first
    // can start while it runs).
    void StartByTrigger(std::uint16_t trigger, const std::vector<RexxEntry>& table);

    bool Running() const { return running_.load(); }
    bool WaitingForInput() const;
    // Hands a line to a script waiting in PULL (up to 199 characters); false,
    // and nothing taken, when no script waits.
    bool ProvideInput(const std::string& line);
    // The stop button: sets the stop flag, halts the script and ends a
    // pending read. No effect when no script runs.
    void Stop();
    // Tests and shutdown: waits until no script runs; false on time-out.
    bool WaitIdle(int milliseconds);

    // Used by the script thread's callbacks.
    struct Context;

private:
    void Run(std::string path);
    RexxFrontEnd* frontEnd_;
    std::string bridgeDirectory_;
    std::atomic<bool> running_{false};
    ThreadWord thread_;
    Context* context_ = nullptr;  // exists while a script runs
    std::mutex mutex_;
};

// Writes an area's description (cut to its field) and marks the area cache
// changed.
void ApplyAreaDescription(std::size_t index, const std::string& description);

// Set while a script start has been asked for until the script thread has
// ended; the worker's show-message job waits while it is set.
bool RexxScriptRunning();

}  // namespace ruxo
