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
std::string g_serialDirectory;

constexpr std::size_t kRecordSize = 8;

std::uint32_t Get32(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void Put32(unsigned char* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The stored last serial; 0 when the file is empty, short or damaged.
std::uint32_t ReadStored(int fd) {
    unsigned char b[kRecordSize + 1];
    ssize_t n;
    while ((n = pread(fd, b, sizeof b, 0)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(kRecordSize)) return 0;
    const std::uint32_t value = Get32(b), check = Get32(b + 4);
    return check == static_cast<std::uint32_t>(~value) ? value : 0;
}

// One write of the whole record at its place: the record never spans two
// disk sectors, so it is either the old or the new one.
bool WriteStored(int fd, std::uint32_t value) {
    unsigned char b[kRecordSize];
    Put32(b, value);
    Put32(b + 4, ~value);
    ssize_t n;
    while ((n = pwrite(fd, b, sizeof b, 0)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(kRecordSize) && ftruncate(fd, kRecordSize) == 0;
}

}  // namespace

std::uint32_t ReserveMsgidSerials(const std::string& directory, std::uint32_t now,
                                  std::uint32_t count, std::string* error) {
    if (count == 0) count = 1;
    std::lock_guard<std::mutex> guard(g_serialMutex);
    const std::string path = directory + kSerialFileName;

    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    bool locked = false;
    if (fd >= 0) {
        // An open-file-description lock: the program's threads and other
        // programs wait for each other alike.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        while (!(locked = fcntl(fd, F_OFD_SETLKW, &fl) == 0) && errno == EINTR) {
        }
    }
    if (!locked && error) *error = path + ": " + std::strerror(errno);

    std::uint32_t last = g_lastIssued;
    if (locked) last = std::max(last, ReadStored(fd));
    // Past the top of the 32-bit range the serials wrap; that is years away.
    const std::uint32_t first = now > last ? now : last + 1;
    const std::uint32_t end = first + (count - 1);
    g_lastIssued = end;
    if (locked && !WriteStored(fd, end) && error) *error = path + ": " + std::strerror(errno);

    if (fd >= 0) close(fd);  // drops the lock
    return first;
}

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
