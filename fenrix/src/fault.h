// File changes of the library go through these wrappers, so that a test can
// end the process just before its K-th change (pwrite, ftruncate, rename,
// unlink) and then check what the next opener finds, or make the disk full.
#pragma once

#include <sys/types.h>

namespace fenrix {

// Arms the hook: the process calls _exit(exit_code) instead of making its
// k-th file change from now on. k = 0 disarms it.
void SetWriteFault(long k, int exit_code);
// While set, the file system acts as a full one: a write past the file's
// last 4096-byte page writes what fits in that page and fails there with
// ENOSPC, and a truncate that would grow a file fails; writes within the
// file's pages and everything else succeed.
void SetDiskFull(bool full);
// File changes made since the hook was last armed (or since start).
long FileChangesSoFar();

ssize_t FxPwrite(int fd, const void* buf, size_t n, off_t offset);
int FxTruncate(int fd, off_t length);
int FxRename(const char* from, const char* to);
int FxUnlink(const char* path);

}  // namespace fenrix
