// Squish base locking: the one-byte lock at offset 0 of the data file,
// exclusive access around every change, and the caller's nestable area lock.
//
// The byte lock is an open-file-description lock, so it belongs to this open
// of the base: a second open of the same base in this process conflicts with
// it like another process would, and closing some other descriptor of the
// file does not drop it.
#include <errno.h>
#include <fcntl.h>
#include <time.h>

#include <cstring>

#include "sq_int.h"

namespace fenrix::sq {

namespace {

bool TryLockByte(int fd, short type, bool* retry) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    *retry = (errno == EAGAIN || errno == EACCES || errno == EINTR);
    return false;
}

int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool FileLock(AreaHandle* area) {
    SqArea* sq = State(area);
    if (sq->file_lock_count++ > 0 || !SharingEnabled()) return true;
    // Holders keep the lock for microseconds, so try again every few
    // milliseconds, within the same total budget of five seconds.
    const int64_t deadline = NowMs() + kLockBudgetMs;
    for (;;) {
        bool retry = false;
        if (TryLockByte(sq->sqd, F_WRLCK, &retry)) {
            sq->file_locked = true;
            DropWindow(area);
            return true;
        }
        if (!retry || NowMs() >= deadline) break;
        struct timespec pause = {0, kLockRetryUs * 1000L};
        nanosleep(&pause, nullptr);
    }
    --sq->file_lock_count;
    SetError(FENRIX_EINUSE);
    return false;
}

void FileUnlock(AreaHandle* area) {
    SqArea* sq = State(area);
    if (sq->file_lock_count == 0) return;
    if (--sq->file_lock_count == 0 && sq->file_locked) {
        bool retry = false;
        TryLockByte(sq->sqd, F_UNLCK, &retry);
        sq->file_locked = false;
    }
}

bool TakeExclusive(AreaHandle* area) {
    SqArea* sq = State(area);
    if (sq->exclusive) {
        SetError(FENRIX_EINUSE);
        return false;
    }
    if (!FileLock(area)) return false;
    DropWindow(area);
    // Pick up what other processes changed while we did not hold the lock.
    if (!LoadHeader(area)) {
        FileUnlock(area);
        return false;
    }
    if (!(sq->released_ok && std::memcmp(sq->raw_header, sq->released, sizeof sq->released) == 0))
        sq->trusted_last = 0;
    sq->exclusive = true;
    return true;
}

bool ReleaseExclusive(AreaHandle* area) {
    SqArea* sq = State(area);
    if (!sq->exclusive) {
        SetError(FENRIX_ENOLOCK);
        return false;
    }
    DropWindow(area);
    bool ok = StoreHeader(area);
    sq->released_ok = ok;
    if (ok) std::memcpy(sq->released, sq->raw_header, sizeof sq->released);
    FileUnlock(area);
    sq->exclusive = false;
    return ok;
}

int32_t SqAreaLock(AreaHandle* area) {
    if (InvalidMh(area)) return -1;
    SqArea* sq = State(area);
    if (sq->area_lock_count++ > 0) return 0;
    if (!FileLock(area)) {
        --sq->area_lock_count;
        return -1;
    }
    // The index cache is sized from the message count, so the count must be
    // the one on disk now, not the one of our last look.
    if (!sq->exclusive && !LoadHeader(area)) {
        FileUnlock(area);
        --sq->area_lock_count;
        return -1;
    }
    if (!IdxLoad(area)) {
        FileUnlock(area);
        --sq->area_lock_count;
        return -1;
    }
    SetError(FENRIX_OK);
    return 0;
}

int32_t SqAreaUnlock(AreaHandle* area) {
    if (InvalidMh(area)) return -1;
    SqArea* sq = State(area);
    if (sq->area_lock_count == 0) {
        SetError(FENRIX_ENOLOCK);
        return -1;
    }
    if (--sq->area_lock_count == 0) {
        bool ok = IdxRelease(area);
        FileUnlock(area);
        if (!ok) return -1;
    }
    SetError(FENRIX_OK);
    return 0;
}

}  // namespace fenrix::sq
