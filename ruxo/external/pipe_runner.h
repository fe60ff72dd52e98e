#pragma once
// Carries out the commands that arrive through the control socket, on one
// thread of its own, in the order they came. Rescans are gathered: the
// commands that arrived while a rescan ran are carried out together by the
// next one, each area once, so that a burst of commands never starts a
// thread or a scan per command and still every area asked for is counted
// after the request arrived.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "external/pipe_command.h"

namespace ruxo {

// Appends one entry to the error log: the file opened for appending, one
// write, closed again; an entry that cannot be written is dropped.
void AppendErrorLog(const std::string& path, const std::string& entry);

// Reads a whole file named by "R@" (at most 16 MiB); nullopt when it
// cannot be opened.
std::optional<std::string> ReadPipeListFile(const std::string& path);

struct PipeRunnerHooks {
    // Recounts the areas (indices, table order); runs on the runner thread
    // and returns when done.
    std::function<void(const std::vector<int>& areas)> rescan;
    // Writes the echotoss log now.
    std::function<void()> flush_echotoss;
    // Error log entries.
    std::function<void(const std::string& entry)> log;
    // Reads a file named by "R@"; by default ReadPipeListFile.
    PipeFileReader read_file;
    // The areas to choose from; by default the area table.
    std::function<std::vector<PipeArea>()> areas;
};

class PipeRunner {
public:
    explicit PipeRunner(PipeRunnerHooks hooks);
    ~PipeRunner();  // Stop()
    PipeRunner(const PipeRunner&) = delete;
    PipeRunner& operator=(const PipeRunner&) = delete;

    // Starts the thread; false when it could not be started.
    bool Start();
    // Queues one read of the server (any thread).
    void Submit(std::string_view read);
    // Stops after the command in hand, at most `limit`; what is still queued
    // is dropped (the program is ending). True when the thread ended.
    bool Stop(std::chrono::milliseconds limit = std::chrono::milliseconds(1024));
    // Waits until everything queued so far was carried out (tests).
    bool WaitIdle(std::chrono::milliseconds limit);

    // Commands taken from the queue, and rescans started.
    std::size_t CommandsRun() const;
    std::size_t RescansRun() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace ruxo
