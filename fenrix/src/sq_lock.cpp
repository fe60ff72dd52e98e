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

#include "fault.h"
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

bool TakeExclusive(AreaHandle* area, bool mark) {
    SqArea* sq = State(area);
    if (sq->exclusive) {
        SetError(FENRIX_EINUSE);
        return false;
    }
    const bool fresh = sq->file_lock_count == 0;
    if (!FileLock(area)) return false;
    DropWindow(area);
    // Pick up what other processes changed while we did not hold the lock,
    // and put right what a writer that died in the middle left behind.
    if (!LoadHeader(area)) {
        FileUnlock(area);
        return false;
    }
    // A program that knows nothing of slots may have written the header
    // meanwhile: this open's slots go back in.
    for (SqMsg* m = sq->messages; m; m = m->next)
        if (m->slot >= 0 && m->slot < kSlots)
            sq->slots[m->slot] = WriterSlot{m->uid, m->replacing ? m->old_frame : 0,
                                            m->pending ? m->write_frame : 0};
    if (fresh && !RepairIfNeeded(area)) {
        FileUnlock(area);
        return false;
    }
    if (!(sq->released_ok && std::memcmp(sq->raw_header, sq->released, sizeof sq->released) == 0))
        sq->trusted_last = 0;
    // From here until the release the base may be half changed: say so in
    // the header first, so that a crash is repaired by the next writer.
    if (mark && !sq->mark_on_disk && !StoreHeader(area, true)) {
        FileUnlock(area);
        return false;
    }
    sq->exclusive = true;
    sq->keep_mark = false;
    sq->changes_at_take = FileChangesSoFar();
    return true;
}

void TryRepairAtOpen(AreaHandle* area) {
    SqArea* sq = State(area);
    if (!SharingEnabled() || sq->file_lock_count != 0) return;
    bool retry = false;
    if (!TryLockByte(sq->sqd, F_WRLCK, &retry)) return;  // a live writer is at work
    sq->file_lock_count = 1;
    sq->file_locked = true;
    const int16_t err = LastError();
    // A base that cannot be repaired still opens for reading.
    if (LoadHeader(area) && RepairIfNeeded(area) && sq->mark_on_disk) StoreHeader(area, false);
    SetError(err);
    FileUnlock(area);
}

bool MarkChange(AreaHandle* area) {
    SqArea* sq = State(area);
    if (sq->mark_on_disk) return true;
    const bool ok = StoreHeader(area, true);
    sq->changes_at_take = FileChangesSoFar();
    return ok;
}

void FailedChange(AreaHandle* area) {
    SqArea* sq = State(area);
    if (sq->exclusive && FileChangesSoFar() != sq->changes_at_take) sq->keep_mark = true;
}

namespace {
// The index on disk lags the frames while a cache changed under an area
// lock is not yet written back.
bool IndexLags(const SqArea* sq) {
    return sq->index.refs > 0 && sq->index.id == kIndexCacheId && sq->index.dirty_first >= 0;
}
}  // namespace

bool ReleaseExclusive(AreaHandle* area) {
    SqArea* sq = State(area);
    if (!sq->exclusive) {
        SetError(FENRIX_ENOLOCK);
        return false;
    }
    DropWindow(area);
    const bool mark = IndexLags(sq) || sq->keep_mark;
    sq->keep_mark = false;
    bool ok = StoreHeader(area, mark);
    sq->released_ok = ok && !mark;
    if (sq->released_ok) std::memcpy(sq->released, sq->raw_header, sizeof sq->released);
    FileUnlock(area);
    sq->exclusive = false;
    return ok;
}

namespace {

bool SlotLock(int fd, int i, short type, bool test_only, bool* held_by_other) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kSlotLockBase + i);
    fl.l_len = 1;
    fl.l_pid = 0;
    if (test_only) {
        if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
            *held_by_other = true;  // cannot tell: never take a live writer for dead
            return false;
        }
        *held_by_other = fl.l_type != F_UNLCK;
        return true;
    }
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

bool SlotLive(AreaHandle* area, int i) {
    SqArea* sq = State(area);
    if (sq->own_slots & (1u << i)) return true;
    bool held = true;
    SlotLock(sq->sqd, i, F_WRLCK, true, &held);
    return held;
}

bool ClaimSlot(AreaHandle* area, SqMsg* m, uint32_t uid, uint32_t old_frame) {
    SqArea* sq = State(area);
    bool dummy = false;
    for (int i = 0; i < kSlots; ++i) {
        if ((sq->own_slots & (1u << i)) || sq->slots[i].uid != 0) continue;
        if (!SlotLock(sq->sqd, i, F_WRLCK, false, &dummy)) continue;
        sq->own_slots = static_cast<uint16_t>(sq->own_slots | (1u << i));
        sq->slots[i] = WriterSlot{uid, old_frame, 0};
        m->slot = i;
        return true;
    }
    SetError(FENRIX_EINUSE);  // as many messages are being written as the base can track
    return false;
}

void ReleaseSlot(AreaHandle* area, SqMsg* m) {
    SqArea* sq = State(area);
    const int i = m->slot;
    if (i < 0 || i >= kSlots) return;
    if (sq->slots[i].uid == m->uid) sq->slots[i] = WriterSlot{0, 0, 0};
    sq->own_slots = static_cast<uint16_t>(sq->own_slots & ~(1u << i));
    bool dummy = false;
    SlotLock(sq->sqd, i, F_UNLCK, false, &dummy);
    m->slot = -1;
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
    // the one on disk now, not the one of our last look; and what a dead
    // writer left is put right before the index is read.
    if (!sq->exclusive &&
        (!LoadHeader(area) || (sq->file_lock_count == 1 && !RepairIfNeeded(area)))) {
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
        // The index on disk has caught up with the frames: clear the mark.
        if (ok && sq->mark_on_disk && !sq->exclusive && sq->file_lock_count == 1)
            ok = StoreHeader(area, false);
        FileUnlock(area);
        if (!ok) return -1;
    }
    SetError(FENRIX_OK);
    return 0;
}

}  // namespace fenrix::sq
