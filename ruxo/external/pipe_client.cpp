/*
 * Sends one command to the editor over a Unix stream socket and reports whether the editor read
 * all of it. The function fills the address, connects with a send timeout, writes the whole
 * command and half-closes the writing side. It then polls until the peer closes its end, which
 * counts as delivery; a reset or a timeout counts as failure. Every error goes out through one
 * lambda that sets the optional error text and returns the result code.
 */
#include "external/pipe_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ruxo {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `end`, clamped to 0 so poll returns at once instead of getting a negative
// timeout, which means waiting forever; a deadline 30 ms past gives 0.
int MsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PipeSendResult SendPipeCommand(const std::string& socket_path, std::string_view command,
                               std::string* error, std::chrono::milliseconds limit) {
    auto fail = [&](PipeSendResult r, const std::string& why) {
        if (error) *error = why;
        return r;
    };
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must keep a byte for the terminating NUL that the zeroed addr supplies, so a path
    // of exactly sizeof sun_path bytes is refused.
    if (socket_path.empty() || socket_path.size() >= sizeof addr.sun_path)
        return fail(PipeSendResult::NoEditor, "no usable socket path");
    std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(PipeSendResult::Failed, std::string("socket: ") + std::strerror(errno));
    // Closes the socket on every return below, early failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Sends and the connect itself wait at most the limit.
    timeval tv{};
    // Splits the limit into seconds and microseconds: 10000 ms gives 10 s and 0 us, 1500 ms gives
    // 1 s and 500000 us.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        // A missing socket file, or one nobody listens on, means no editor rather than a broken
        // connection.
        if (e == ENOENT || e == ECONNREFUSED)
            return fail(PipeSendResult::NoEditor,
                        "no Ruxo/32 is running (" + socket_path + ": " + std::strerror(e) + ")");
        return fail(PipeSendResult::Failed, socket_path + ": " + std::strerror(e));
    }
    // The deadline starts before the sends, so time spent sending shortens the wait for the
    // editor's close.
    const Clock::time_point end = Clock::now() + limit;
    std::size_t done = 0;
    while (done < command.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would
        // end the process; short writes continue from `done`.
        const ssize_t n = ::send(fd, command.data() + done, command.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(PipeSendResult::Failed, std::string("send: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The editor closes its end once it has read everything; a connection
    // it dropped unread ends with a reset instead.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, MsLeft(end));
        if (ready == 0) return fail(PipeSendResult::Failed, "the editor did not take the command");
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(PipeSendResult::Failed, std::string("poll: ") + std::strerror(errno));
        }
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // An orderly close after the half-close is the only outcome reported as delivered.
        if (n == 0) return PipeSendResult::Delivered;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(PipeSendResult::Failed,
                        std::string("the editor dropped the command: ") + std::strerror(errno));
        }
        // Nothing is ever written back; whatever comes is ignored.
    }
}

}  // namespace ruxo
