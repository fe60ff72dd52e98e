// Wrappers for every file change of the library, with the test hook that
// ends the process before a chosen change.
#include "fault.h"

#include <stdio.h>
#include <unistd.h>

namespace fenrix {

namespace {
long g_changes = 0;
long g_fault_at = 0;
int g_fault_code = 0;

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

long FileChangesSoFar() { return __atomic_load_n(&g_changes, __ATOMIC_RELAXED); }

ssize_t FxPwrite(int fd, const void* buf, size_t n, off_t offset) {
    BeforeChange();
    return pwrite(fd, buf, n, offset);
}

int FxTruncate(int fd, off_t length) {
    BeforeChange();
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
