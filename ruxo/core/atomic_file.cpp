#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace ruxo {
namespace {

std::atomic<long> g_fail_after{-1};

constexpr std::string_view kTempMark = ".tmp-";

// The umask, read without changing it (umask() itself would race with other
// threads creating files).
mode_t ProcessUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 022;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
        return mode_t(mask & 0777);
    }
    return 022;
}

// Writes the pieces one after the other. A simulated full disk
// (FailNextReplacementAfter) lets that many bytes of the whole reach the
// file and then fails.
bool WriteAll(int fd, std::span<const std::string_view> pieces) {
    long budget = g_fail_after.exchange(-1);
    for (std::string_view piece : pieces) {
        const char* data = piece.data();
        std::size_t size = piece.size();
        if (budget >= 0 && static_cast<std::size_t>(budget) < size) {
            if (budget > 0 && ::write(fd, data, static_cast<std::size_t>(budget)) < 0) return false;
            errno = ENOSPC;
            return false;
        }
        if (budget >= 0) budget -= static_cast<long>(size);
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Directory (with a trailing '/', or empty for the current one) and name.
void SplitPath(const std::string& path, std::string* dir, std::string* name) {
    const std::size_t slash = path.find_last_of('/');
    *dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link points to, else `path` itself.
std::string Target(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

}  // namespace

void FailNextReplacementAfter(long bytes) { g_fail_after = bytes; }

int RemoveStaleTemporaries(const std::string& path) {
    std::string dir, name;
    SplitPath(path, &dir, &name);
    const std::string prefix = name + std::string(kTempMark);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return 0;
    int removed = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string_view entry = e->d_name;
        if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) continue;
        // <name>.tmp-<pid>-XXXXXX
        const std::string rest(entry.substr(prefix.size()));
        char* end = nullptr;
        const long pid = std::strtol(rest.c_str(), &end, 10);
        if (pid <= 0 || end == rest.c_str() || *end != '-') continue;
        if (pid == static_cast<long>(::getpid())) continue;  // another thread of ours
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string full = dir + std::string(entry);
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

Status BeginReplacement(const std::string& path, std::span<const std::string_view> pieces,
                        PendingReplacement* out) {
    AbandonReplacement(*out);
    const std::string target = Target(path);
    RemoveStaleTemporaries(target);
    struct stat old;
    const bool existed = ::stat(target.c_str(), &old) == 0;

    std::string temp = target + std::string(kTempMark) + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int e = errno;
        return Status::Error(path + ": cannot create a temporary file: " + std::strerror(e), e);
    }
    const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~ProcessUmask());
    if (!WriteAll(fd, pieces) || ::fchmod(fd, mode) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Status::Error(path + ": cannot write the file: " + std::strerror(saved), saved);
    }
    out->path = path;
    out->target = target;
    out->temporary = std::move(temp);
    out->fd = fd;
    return Status::Ok();
}

Status CommitReplacement(PendingReplacement& p, struct stat* written) {
    if (p.fd < 0) return Status::Error(p.path + ": nothing to replace", EINVAL);
    bool ok = ::fsync(p.fd) == 0;
    int saved = errno;
    if (ok && written != nullptr && ::fstat(p.fd, written) != 0) {
        ok = false;
        saved = errno;
    }
    if (::close(p.fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    p.fd = -1;
    if (ok && ::rename(p.temporary.c_str(), p.target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(p.temporary.c_str());
        return Status::Error(p.path + ": cannot write the file: " + std::strerror(saved), saved);
    }
    // Make the rename itself durable.
    std::string dir, name;
    SplitPath(p.target, &dir, &name);
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Status::Ok();
}

void AbandonReplacement(PendingReplacement& p) {
    if (p.fd < 0) return;
    ::close(p.fd);
    ::unlink(p.temporary.c_str());
    p.fd = -1;
}

Status ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                             struct stat* written) {
    PendingReplacement pending;
    const std::string_view pieces[1] = {bytes};
    Status st = BeginReplacement(path, pieces, &pending);
    return st.ok() ? CommitReplacement(pending, written) : st;
}

}  // namespace ruxo
