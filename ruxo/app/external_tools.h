#pragma once
// The windows' side of external control and external tools: the control
// socket started when start-up has finished and stopped at shutdown, area
// tools run from the area list, message tools run from the message
// window's Tools menu with their end (window message 4228) handled here,
// and the [PARAMETER] prompt.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "external/pipe_runner.h"
#include "external/pipe_server.h"
#include "external/tools.h"
#include "widgets/app_context.h"

class QWidget;

namespace ruxo {

class AreaListWindow;
class MainWindow;

// Texts the program shows about tools (built in, as quoted by users' docs).
inline constexpr const char* kToolFailedToLoadText = "User application failed to load '%1'";
inline constexpr const char* kToolExitCodeText =
    "User application returned with exitcode '%1' - Import data anyway ?";
inline constexpr const char* kReplaceWholeText = "Replace whole text ?";

// The control socket of the run: a server that takes commands from the
// owner's scripts and a runner that carries them out (rescans through the
// area list's scan, "WE" flushes the echotoss log, errors to ruxo.err in
// the start directory).
class ExternalControl {
public:
    ExternalControl() = default;
    ~ExternalControl();
    // Starts both; false when the socket cannot be made (the reason goes to
    // ruxo.err and the program runs without external control). `areaList`
    // is read at each rescan and may become null.
    bool Start(const std::string& startDir, std::shared_ptr<std::atomic<AreaListWindow*>> areaList);
    // Stops the server and the runner, each waited for at most 1024 ms.
    void Stop();
    bool Running() const { return server_.Running(); }
    const std::string& SocketPath() const { return path_; }

private:
    PipeServer server_;
    std::unique_ptr<PipeRunner> runner_;
    std::string path_;
};

// Asks for the [PARAMETER] text (dialog 2003) with the parameter history of
// the context's settings; an answer goes to the front of the history.
// Empty when cancelled.
std::string AskToolParameter(QWidget* owner, AppContext& context);

// Commands 2220-2229 of the area list: runs the tool on the targets and
// reports a start that failed.
void RunAreaToolCommand(QWidget* owner, AppContext& context, int tool,
                        const std::vector<int>& targets, bool listHasRows);

// The message tools of the message window (commands 2912-2921).
class MessageTools : public QObject {
    Q_OBJECT
public:
    explicit MessageTools(MainWindow* window);
    // Menu texts from the tools' titles; only tools with a program can be
    // chosen. Called at start and after the tool settings changed.
    void UpdateMenu();
    // Runs tool t on the editor text (reading: on the shown message's lines).
    // Its end arrives as window message ToolEnded (4228), whose value packs
    // the start error (high 32 bits), the exit code (bits 16-31) and the
    // tool (bits 0-15).
    void Run(int tool);
    bool Busy() const { return running_ >= 0; }

protected:
    bool event(QEvent* e) override;

private:
    void Ended(const MessageToolEnd& end);
    void SetWindowsEnabled(bool enabled);
    std::string TextForTool() const;

    QPointer<MainWindow> window_;
    int running_ = -1;  // the tool running, -1 none
    std::uint16_t flags_ = 0;
    std::string exportPath_, importPath_;
};

}  // namespace ruxo
