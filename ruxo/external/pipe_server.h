#pragma once
// The control socket: a Unix-domain stream socket in the owner's runtime
// directory through which scripts beside the editor send commands. A client
// connects, writes, closes; the server reads until the end of the stream and
// hands over what was written, cut into reads of 259 bytes, each one
// command. Nothing is written back. Only the owner's processes get in: the
// directory is the owner's alone, the socket has mode 0600 and every
// connection's peer credentials are checked.
//
// The server thread never blocks on one client: it serves many connections
// at once, limits how many it holds open, drops a connection that does not
// finish within the idle limit and reads at most `max_bytes` of each.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ruxo {

// The socket's path: "ruxo" in $XDG_RUNTIME_DIR when that is a directory of
// the owner's that no one else may enter, else in "/tmp/ruxo-<uid>" (created
// with mode 0700 when `create`). Empty with the reason in `error` when no
// safe directory exists.
std::string PipeSocketPath(bool create, std::string* error = nullptr);

// Whether the process at the other end of a connected Unix socket runs as
// `owner` (SO_PEERCRED).
bool PeerIsOwner(int fd, uid_t owner);

struct PipeServerOptions {
    std::string path;                            // the socket
    uid_t owner = static_cast<uid_t>(-1);        // -1: the effective user
    std::size_t max_connections = 256;           // held open at once; more wait
    std::chrono::milliseconds idle_limit{3000};  // until the client closes
    std::size_t max_bytes = 16 * 259;            // read per connection; the rest is dropped
    // Error log entries (each with its line end); may be empty.
    std::function<void(const std::string& entry)> log;
};

class PipeServer {
public:
    // Called on the server thread for every read, in order; must not block.
    using Handler = std::function<void(std::string_view read)>;

    PipeServer();
    ~PipeServer();  // Stop()
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Creates the socket and starts the server thread. False with the
    // reason when the socket cannot be created (another editor serves it,
    // the path is taken by something else, ...): the program then runs
    // without external control.
    bool Start(const PipeServerOptions& options, Handler handler, std::string* error = nullptr);
    // Asks the thread to stop and waits for it at most `limit`; the socket
    // file is removed. True when the thread ended.
    bool Stop(std::chrono::milliseconds limit = std::chrono::milliseconds(1024));
    bool Running() const;

    struct Stats {
        std::size_t accepted = 0;  // connections taken
        std::size_t refused = 0;   // another user's
        std::size_t served = 0;    // read to the end and handed over
        std::size_t dropped = 0;   // idle too long or failed
    };
    Stats GetStats() const;

    struct State;

private:
    std::shared_ptr<State> state_;  // kept after Stop for the figures
    bool stopped_ = false;
};

}  // namespace ruxo
