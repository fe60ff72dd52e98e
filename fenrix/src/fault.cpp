// Wrappers for every file change of the library, with the test hook that
// ends the process before a chosen change.
#include "fault.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenrix {

namespace {
long g_changes = 0;
long g_fault_at = 0;
int g_fault_code = 0;
bool g_disk_full = false;

// Bytes of the file, or -1 when unknown.
off_t SizeOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

void BeforeChange() {
    long n = __atomic_add_fetch(&g_changes, 1, __ATOMIC_RELAXED);
    if (g_fault_at != 0 && n == g_fault_at) _exit(g_fault_code);
}
}  // namespace

void SetWriteFault(long k, int exit_code) {
    g_changes = 0;
    g_fault_at = k;
    g_fault_code = exit_code;
}

void SetDiskFull(bool full) { __atomic_store_n(&g_disk_full, full, __ATOMIC_RELAXED); }

long FileChangesSoFar() { return __atomic_load_n(&g_changes, __ATOMIC_RELAXED); }

ssize_t FxPwrite(int fd, const void* buf, size_t n, off_t offset) {
    BeforeChange();
    if (__atomic_load_n(&g_disk_full, __ATOMIC_RELAXED)) {
        // What is left of the file's last page of 4096 bytes still takes data.
        const off_t size = SizeOf(fd);
        const off_t room = (size + 4095) / 4096 * 4096;
        if (size >= 0 && offset + static_cast<off_t>(n) > room) {
            if (offset >= room) {
                errno = ENOSPC;
                return -1;
            }
            n = static_cast<size_t>(room - offset);
        }
    }
    return pwrite(fd, buf, n, offset);
}

int FxTruncate(int fd, off_t length) {
    BeforeChange();
    if (__atomic_load_n(&g_disk_full, __ATOMIC_RELAXED) && length > SizeOf(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return ftruncate(fd, length);
}

int FxRename(const char* from, const char* to) {
    BeforeChange();
    return rename(from, to);
}

int FxUnlink(const char* path) {
    BeforeChange();
    return unlink(path);
}

}  // namespace fenrix
