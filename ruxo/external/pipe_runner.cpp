/*
 * Carries out control-socket reads on a thread of their own. Submit appends raw reads to a
 * mutex-guarded queue. Loop takes the whole queue at once, parses each read, logs the invalid ones
 * and flushes echotoss in place. It merges the areas of every rescan into one flag vector, so a
 * batch ends in at most one rescan call. The busy flag and the condition variable let WaitIdle see
 * an empty queue with no batch running; Stop sets the stop flag, clears the queue and wakes the
 * thread.
 */
#include "external/pipe_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/area_record.h"
#include "core/threads.h"

namespace ruxo {

void AppendErrorLog(const std::string& path, const std::string& entry) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write, so that entries of several threads never interleave.
    [[maybe_unused]] ssize_t n = ::write(fd, entry.data(), entry.size());
    ::close(fd);
}

std::optional<std::string> ReadPipeListFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // 16 << 20 is 16 MiB, 16777216 bytes.
    constexpr std::size_t kLimit = 16u << 20;
    std::string text;
    char buf[8192];
    // The last 8 KiB block can pass the limit by up to 8191 bytes, which the resize below cuts
    // off.
    while (text.size() < kLimit && in.read(buf, sizeof buf).gcount() > 0)
        text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLimit) text.resize(kLimit);
    return text;
}

namespace {

std::vector<PipeArea> TableAreas() {
    std::vector<PipeArea> out;
    const std::size_t n = AreaCount();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const AreaRecord* a = AreaAt(i);
        // The tag array need not end in a NUL, so strnlen bounds the view by the array size; the
        // view points into the record instead of copying it.
        out.push_back({std::string_view(a->tag, strnlen(a->tag, sizeof a->tag)), a->flags});
    }
    return out;
}

}  // namespace

struct PipeRunner::State {
    PipeRunnerHooks hooks;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool busy = false;
    std::atomic<bool> stop{false};
    ThreadWord word;
    std::atomic<std::size_t> commands{0}, rescans{0};

    void Log(const std::string& entry) {
        if (hooks.log) hooks.log(entry);
    }

    void Loop() {
        for (;;) {
            std::deque<std::string> batch;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Clearing busy and notifying before the wait is what releases WaitIdle once a
                // batch ends.
                busy = false;
                cv.notify_all();
                // With stop set the thread returns even if reads are still queued.
                cv.wait(lock, [&] { return stop.load() || !queue.empty(); });
                if (stop.load()) return;
                // Submit can keep adding while this batch runs; those reads form the next batch.
                batch.swap(queue);
                busy = true;
            }
            // The area list is taken once per batch, so every command of the batch indexes the
            // same list.
            const std::vector<PipeArea> areas = hooks.areas ? hooks.areas() : TableAreas();
            const PipeFileReader reader = hooks.read_file ? hooks.read_file : ReadPipeListFile;
            std::vector<char> wanted(areas.size(), 0);
            bool any = false;
            for (const std::string& read : batch) {
                // Checked per command, so Stop also ends a batch between its commands.
                if (stop.load()) return;
                ++commands;
                const PipeCommand cmd = ParsePipeCommand(read);
                if (std::string entry = PipeLogEntry(cmd); !entry.empty()) Log(entry);
                if (cmd.action == PipeAction::FlushEchotoss) {
                    if (hooks.flush_echotoss) hooks.flush_echotoss();
                    continue;
                }
                for (int a : SelectPipeAreas(cmd, areas, reader)) {
                    wanted[static_cast<std::size_t>(a)] = 1;
                    any = true;
                }
            }
            // A batch that selects no area, such as only WE or invalid commands, starts no rescan
            // and leaves the rescan count unchanged.
            if (!any || stop.load()) continue;
            std::vector<int> list;
            for (std::size_t i = 0; i < wanted.size(); ++i)
                if (wanted[i]) list.push_back(static_cast<int>(i));
            // "RE" and "R ECHO" arriving together for one echo area tagged ECHO give a single
            // rescan that lists it once.
            ++rescans;
            if (hooks.rescan) hooks.rescan(list);
        }
    }
};

PipeRunner::PipeRunner(PipeRunnerHooks hooks) : state_(std::make_shared<State>()) {
    state_->hooks = std::move(hooks);
}

PipeRunner::~PipeRunner() { Stop(); }

bool PipeRunner::Start() {
    std::shared_ptr<State> st = state_;
    // The thread holds its own shared_ptr copy, so State stays alive while Loop runs, even after
    // the runner is destroyed.
    return StartThread("ruxo-pipe-cmd", ThreadSlot::AreaScan, kThreadStack, &st->word,
                       [st] { st->Loop(); });
}

void PipeRunner::Submit(std::string_view read) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queue.emplace_back(read);
    state_->cv.notify_all();
}

bool PipeRunner::Stop(std::chrono::milliseconds limit) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop.store(true);
        state_->queue.clear();
        state_->cv.notify_all();
    }
    return WaitForThreadEnd(state_->word, limit);
}

bool PipeRunner::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // False when the limit passes first; the predicate is checked again on each notify from Submit
    // and Loop.
    return state_->cv.wait_for(lock, limit, [&] { return state_->queue.empty() && !state_->busy; });
}

std::size_t PipeRunner::CommandsRun() const { return state_->commands.load(); }
std::size_t PipeRunner::RescansRun() const { return state_->rescans.load(); }

}  // namespace ruxo
