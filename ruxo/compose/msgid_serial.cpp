#include "compose/msgid_serial.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace ruxo {

namespace {

std::mutex g_serialMutex;
std::uint32_t g_lastIssued = 0;  // within this run

bool ReadAll(int fd, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The stored last serial: 4 bytes little-endian; 0 when missing or damaged.
std::uint32_t ReadStored(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    unsigned char b[5];
    bool ok = ReadAll(fd, b, 4);
    // A file of another size is not ours: ignore it.
    bool exact = ok && !ReadAll(fd, b + 4, 1);
    close(fd);
    if (!exact) return 0;
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// Replaces the file through a temporary file, so a crash leaves either the
// old or the new value.
bool WriteStored(const std::string& path, std::uint32_t value, std::string* error) {
    const std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = temp + ": " + std::strerror(errno);
        return false;
    }
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    bool ok = WriteAll(fd, b, 4) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        if (error) *error = path + ": " + std::strerror(errno);
        unlink(temp.c_str());
    }
    return ok;
}

}  // namespace

std::uint32_t ReserveMsgidSerials(const std::string& directory, std::uint32_t now,
                                  std::uint32_t count, std::string* error) {
    if (count == 0) count = 1;
    std::lock_guard<std::mutex> guard(g_serialMutex);
    const std::string lockPath = directory + kSerialLockName;
    const std::string path = directory + kSerialFileName;

    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    bool locked = false;
    if (lockFd >= 0) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        while (!(locked = fcntl(lockFd, F_OFD_SETLKW, &fl) == 0) && errno == EINTR) {
        }
    }
    if (!locked && error) *error = lockPath + ": " + std::strerror(errno);

    std::uint32_t last = g_lastIssued;
    if (locked) last = std::max(last, ReadStored(path));
    // Past the top of the 32-bit range the serials wrap; that is years away.
    std::uint32_t first = now > last ? now : last + 1;
    std::uint32_t end = first + (count - 1);
    g_lastIssued = end;
    if (locked) WriteStored(path, end, error);

    if (lockFd >= 0) close(lockFd);  // drops the lock
    return first;
}

namespace {
std::string g_serialDirectory;  // guarded by g_serialMutex
}  // namespace

void SetMsgidSerialDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> guard(g_serialMutex);
    g_serialDirectory = directory;
}

std::string MsgidSerialDirectory() {
    std::lock_guard<std::mutex> guard(g_serialMutex);
    return g_serialDirectory.empty() ? std::string("./") : g_serialDirectory;
}

void ResetMsgidSerialMemory() {
    std::lock_guard<std::mutex> guard(g_serialMutex);
    g_lastIssued = 0;
}

}  // namespace ruxo
