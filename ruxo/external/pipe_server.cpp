/*
 * Serves the control socket. It picks a directory only the owner may enter, binds a mode-0600 Unix
 * stream socket there and runs one thread that polls an eventfd used for waking, the listening
 * socket and every open client connection. Each connection is buffered up to max_bytes until the
 * client closes its end, then cut into reads and handed to the handler in order; idle or failed
 * connections are closed unhandled. Start removes a stale socket file but refuses a live one, and
 * Stop unlinks the file only if it is still the one Start made.
 */
#include "external/pipe_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/threads.h"
#include "external/pipe_command.h"

namespace ruxo {
namespace {

using Clock = std::chrono::steady_clock;

// A directory only `uid` may enter: a real directory (no symlink), owned by
// it, no access for group or others.
bool PrivateDirectory(const std::string& dir, uid_t uid, std::string* why) {
    struct stat st {};
    // lstat, not stat, so a symlink fails the directory check instead of being followed.
    if (::lstat(dir.c_str(), &st) != 0) {
        *why = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = dir + " is not a directory";
        return false;
    }
    if (st.st_uid != uid) {
        *why = dir + " belongs to another user";
        return false;
    }
    // Any group or other permission bit, even read alone, is refused.
    if (st.st_mode & 077) {
        *why = dir + " is open to other users";
        return false;
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un* addr, std::string* error) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path) {
        if (error) *error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

void CloseFd(int& fd) {
    // Resetting to -1 lets Loop and then the destructor both call this without closing a
    // descriptor twice.
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::string PipeSocketPath(bool create, std::string* error) {
    std::string why;
    const uid_t uid = ::geteuid();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime directory that passes the check is used; otherwise its reason is
    // discarded and the /tmp directory is tried.
    if (runtime != nullptr && runtime[0] == '/' && PrivateDirectory(runtime, uid, &why))
        return std::string(runtime) + "/ruxo";
    const std::string dir = "/tmp/ruxo-" + std::to_string(uid);
    // EEXIST is accepted because the check below decides whether an existing directory is usable.
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = dir + ": " + std::strerror(errno);
        return {};
    }
    if (!PrivateDirectory(dir, uid, &why)) {
        if (error) *error = why;
        return {};
    }
    return dir + "/ruxo";
}

bool PeerIsOwner(int fd, uid_t owner) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // A failed query or an unexpected length counts as another user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == owner;
}

struct PipeServer::State {
    PipeServerOptions options;
    Handler handler;
    int listen_fd = -1;
    int wake_fd = -1;
    ino_t inode = 0;  // of the socket file we made
    dev_t device = 0;
    std::atomic<bool> stop{false};
    ThreadWord word;
    std::atomic<std::size_t> accepted{0}, refused{0}, served{0}, dropped{0};

    struct Conn {
        int fd = -1;
        std::string data;
        // Set once bytes past max_bytes arrived; reading goes on so that the close is still seen.
        bool overflow = false;
        Clock::time_point since;
    };
    std::vector<Conn> conns;

    void Log(const std::string& entry) {
        if (options.log) options.log(entry);
    }

    void Serve(Conn& c) {
        if (c.overflow)
            Log("Pipe client wrote more than " + std::to_string(options.max_bytes) +
                " bytes; the rest was dropped\n");
        // Only the bytes kept are handed on; an empty stream calls the handler zero times but
        // still counts as served.
        for (std::string_view read : SplitPipeReads(c.data))
            if (handler) handler(read);
        ++served;
    }

    // Reads what the client sent; true when the connection is finished
    // (served or failed) and is to be closed.
    bool ReadFrom(Conn& c) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                // With max_bytes 4144 and 4000 bytes held, a 4096-byte recv keeps 144 bytes and
                // sets overflow; once full, room is 0.
                const std::size_t room =
                    c.data.size() < options.max_bytes ? options.max_bytes - c.data.size() : 0;
                const std::size_t take = std::min(room, static_cast<std::size_t>(n));
                c.data.append(buf, take);
                if (take < static_cast<std::size_t>(n)) c.overflow = true;
                // Reads until the socket would block, so one POLLIN drains everything available.
                continue;
            }
            if (n == 0) {
                Serve(c);
                return true;
            }
            if (errno == EINTR) continue;
            // Nothing more for now: the connection waits for the next poll.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            ++dropped;
            return true;
        }
    }

    void AcceptSome() {
        // A bounded number per round, so that open connections are read too.
        for (int i = 0; i < 256 && conns.size() < options.max_connections; ++i) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;  // EAGAIN, or an error the next round sees again
            if (!PeerIsOwner(fd, options.owner)) {
                ::close(fd);
                ++refused;
                Log("Pipe connection from another user refused\n");
                continue;
            }
            ++accepted;
            conns.push_back(Conn{fd, {}, false, Clock::now()});
        }
    }

    void Loop() {
        std::vector<pollfd> fds;
        while (!stop.load()) {
            fds.clear();
            // Index 0 is the eventfd and index 1 the listener; connection i sits at index i + 2,
            // which the sweep below relies on.
            fds.push_back({wake_fd, POLLIN, 0});
            // While full, new clients wait in the listen queue.
            const bool room = conns.size() < options.max_connections;
            // poll ignores a negative fd, so while full, new clients stay in the kernel's listen
            // queue.
            fds.push_back({room ? listen_fd : -1, POLLIN, 0});
            for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
            // The 100 ms timeout lets idle limits be enforced even when nothing arrives.
            const int ready = ::poll(fds.data(), fds.size(), 100);
            // EINTR just starts another round; any other poll error ends the thread and closes
            // every connection.
            if (ready < 0 && errno != EINTR) break;
            if (stop.load()) break;
            if (fds[0].revents & POLLIN) {
                std::uint64_t v;
                // Draining the eventfd counter keeps it from staying readable and spinning the
                // loop.
                [[maybe_unused]] ssize_t r = ::read(wake_fd, &v, sizeof v);
            }
            const Clock::time_point now = Clock::now();
            std::vector<Conn> kept;
            kept.reserve(conns.size());
            for (std::size_t i = 0; i < conns.size(); ++i) {
                Conn& c = conns[i];
                bool done = false;
                // POLLHUP and POLLERR are handled through recv, whose result tells a close from an
                // error.
                if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) done = ReadFrom(c);
                // `since` is the accept time, so a client still writing after idle_limit is
                // dropped too.
                if (!done && now - c.since > options.idle_limit) {
                    ++dropped;
                    done = true;
                }
                if (done) {
                    CloseFd(c.fd);
                } else {
                    kept.push_back(std::move(c));
                }
            }
            conns.swap(kept);
            // Accepting after the sweep keeps new connections out of this round's index mapping.
            if (fds[1].revents & POLLIN) AcceptSome();
        }
        for (Conn& c : conns) CloseFd(c.fd);
        conns.clear();
        CloseFd(listen_fd);
    }

    // Removes the socket file when it is still the one this server made.
    void Unlink() {
        struct stat st {};
        // Comparing inode and device leaves alone a socket that another server has since created
        // at the same path.
        if (::lstat(options.path.c_str(), &st) == 0 && st.st_ino == inode && st.st_dev == device)
            ::unlink(options.path.c_str());
    }

    ~State() {
        CloseFd(listen_fd);
        CloseFd(wake_fd);
    }
};

PipeServer::PipeServer() = default;

PipeServer::~PipeServer() { Stop(); }

bool PipeServer::Start(const PipeServerOptions& options, Handler handler, std::string* error) {
    if (state_ && !stopped_) {
        if (error) *error = "already running";
        return false;
    }
    auto st = std::make_shared<State>();
    st->options = options;
    // An owner of -1 means the effective user of this process.
    if (st->options.owner == static_cast<uid_t>(-1)) st->options.owner = ::geteuid();
    st->handler = std::move(handler);
    sockaddr_un addr{};
    if (!FillAddress(options.path, &addr, error)) return false;

    struct stat old {};
    if (::lstat(options.path.c_str(), &old) == 0) {
        if (!S_ISSOCK(old.st_mode)) {
            if (error) *error = options.path + " exists and is not a socket";
            return false;
        }
        // A socket someone still answers on belongs to another running
        // editor; one nobody answers on is left over from a crash.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A probe socket that cannot be created counts as not live, so the file is removed.
        const bool live =
            probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            if (error) *error = options.path + " is served by another Ruxo/32";
            return false;
        }
        ::unlink(options.path.c_str());
    }

    st->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    st->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // On failure the State destructor closes whichever descriptor did open.
    if (st->listen_fd < 0 || st->wake_fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(st->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (error) *error = options.path + ": " + std::strerror(errno);
        return false;
    }
    struct stat made {};
    // The mode is set before listen, so no client gets in while the file still has its bind-time
    // mode; lstat records the identity Unlink later compares.
    if (::chmod(options.path.c_str(), 0600) != 0 || ::lstat(options.path.c_str(), &made) != 0 ||
        ::listen(st->listen_fd, SOMAXCONN) != 0) {
        if (error) *error = options.path + ": " + std::strerror(errno);
        ::unlink(options.path.c_str());
        return false;
    }
    st->inode = made.st_ino;
    st->device = made.st_dev;
    // The thread holds its own shared_ptr, so State lives as long as Loop runs.
    if (!StartThread("ruxo-pipe", ThreadSlot::PipeServer, kThreadStack, &st->word,
                     [st] { st->Loop(); })) {
        if (error) *error = "the server thread could not be started";
        st->Unlink();
        return false;
    }
    state_ = std::move(st);
    stopped_ = false;
    return true;
}

bool PipeServer::Stop(std::chrono::milliseconds limit) {
    // Repeated calls, and a call on a server never started, return true at once.
    if (!state_ || stopped_) return true;
    stopped_ = true;
    State* st = state_.get();
    st->stop.store(true);
    const std::uint64_t one = 1;
    // Writing 1 to the eventfd wakes poll at once instead of after its 100 ms timeout.
    [[maybe_unused]] ssize_t w = ::write(st->wake_fd, &one, sizeof one);
    const bool ended = WaitForThreadEnd(st->word, limit);
    // The socket file is removed even when the thread did not end within the limit.
    st->Unlink();
    return ended;
}

bool PipeServer::Running() const { return state_ && !stopped_ && ThreadRuns(state_->word); }

PipeServer::Stats PipeServer::GetStats() const {
    Stats s;
    // All zero before the first successful Start.
    if (!state_) return s;
    s.accepted = state_->accepted.load();
    s.refused = state_->refused.load();
    s.served = state_->served.load();
    s.dropped = state_->dropped.load();
    return s;
}

}  // namespace ruxo
