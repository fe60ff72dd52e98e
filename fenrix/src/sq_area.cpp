// Squish area engine: opening and creating a base, closing it, the
// library-wide list of open Squish areas and its close-all, and the
// purge limits (SquishSetMaxMsg).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <pthread.h>

#include "fault.h"
#include "sq_int.h"

using namespace fenrix;
using namespace fenrix::sq;

namespace {

// Open Squish areas of this process, for the close-all hook. Threads open
// and close areas of their own concurrently, so the list is guarded.
AreaHandle* g_open_areas = nullptr;
pthread_mutex_t g_open_areas_lock = PTHREAD_MUTEX_INITIALIZER;

void Console(const char* line) {
    ssize_t r = write(STDERR_FILENO, line, std::strlen(line));
    (void)r;
}

void Unlink(AreaHandle* area) {
    fenrix::Guard guard(g_open_areas_lock);
    for (AreaHandle** p = &g_open_areas; *p; p = &State(*p)->next_open) {
        if (*p == area) {
            *p = State(area)->next_open;
            return;
        }
    }
}

char* PathWith(const char* name, const char* ext) {
    size_t n = std::strlen(name), e = std::strlen(ext);
    char* path = static_cast<char*>(Alloc(n + e + 1));
    if (!path) return nullptr;
    std::memcpy(path, name, n);
    std::memcpy(path + n, ext, e + 1);
    return path;
}

void CloseFiles(SqArea* sq) {
    if (sq->sqd >= 0) close(sq->sqd);
    if (sq->sqi >= 0) close(sq->sqi);
    sq->sqd = sq->sqi = -1;
}

// Opens an existing base: both files and a sound header. Error 5 when a file
// is missing, 2 for a bad header.
bool OpenExisting(AreaHandle* area, const char* sqd, const char* sqi) {
    SqArea* sq = State(area);
    sq->sqd = open(sqd, O_RDWR | O_CLOEXEC);
    if (sq->sqd >= 0) sq->sqi = open(sqi, O_RDWR | O_CLOEXEC);
    if ((sq->sqd < 0 || sq->sqi < 0) && (errno == EROFS || errno == EACCES)) {
        // A base on a read-only medium or without write permission still
        // reads; every change then fails.
        CloseFiles(sq);
        sq->sqd = open(sqd, O_RDONLY | O_CLOEXEC);
        if (sq->sqd >= 0) sq->sqi = open(sqi, O_RDONLY | O_CLOEXEC);
    }
    if (sq->sqd < 0 || sq->sqi < 0) {
        CloseFiles(sq);
        SetError(FENRIX_ENOENT);
        return false;
    }
    if (!LoadHeader(area)) {
        CloseFiles(sq);
        return false;
    }
    // A base that a writer left half changed (or holding slots) is put
    // right now when nobody holds its lock, so that readers see it whole.
    bool slots = false;
    for (const WriterSlot& w : sq->slots) slots = slots || w.uid != 0;
    if ((sq->mark_on_disk || slots) && g_repair_at_open) TryRepairAtOpen(area);
    ResetCursor(area);
    return true;
}

// Creates an empty base (truncating existing files under the base lock, so
// that no other process is in the middle of a change). On failure the files
// are deleted when this call made them or had already emptied them; a base
// whose lock another process holds is left as it is.
bool CreateBase(AreaHandle* area, const char* name, const char* sqd, const char* sqi) {
    SqArea* sq = State(area);
    const bool had_sqd = access(sqd, F_OK) == 0;
    const bool had_sqi = access(sqi, F_OK) == 0;
    bool emptied = false;
    auto fail = [&](int code) {
        CloseFiles(sq);
        if (!had_sqd || emptied) unlink(sqd);
        if (!had_sqi || emptied) unlink(sqi);
        SetError(code);
        return false;
    };
    sq->sqd = open(sqd, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (sq->sqd >= 0) sq->sqi = open(sqi, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (sq->sqd < 0 || sq->sqi < 0) return fail(errno == ENOENT ? FENRIX_ENOENT : FENRIX_ENODISK);
    if (!FileLock(area)) return fail(LastError());
    BaseHeader h;
    std::memset(&h, 0, sizeof h);
    h.header_length = kBaseHeaderSize;
    h.next_uid = 1;
    CopyName(h.base_name, sizeof h.base_name, name);
    h.end_of_data = kBaseHeaderSize;
    h.frame_header_size = kFrameHeaderSize;
    emptied = true;
    bool ok = FxTruncate(sq->sqd, 0) == 0 && FxTruncate(sq->sqi, 0) == 0 &&
              WriteAt(sq->sqd, 0, &h, sizeof h);
    if (!ok) SetError(FENRIX_ENODISK);
    if (ok) ok = LoadHeader(area);
    FileUnlock(area);
    if (!ok) return fail(LastError());
    ResetCursor(area);
    return true;
}

}  // namespace

AreaHandle* SquishOpenArea(const char* name, uint16_t mode, uint16_t type) {
    if (!name) {
        SetError(FENRIX_EBADARG);
        return nullptr;
    }
    if (mode != AREA_OPEN && mode != AREA_CREATE && mode != AREA_OPEN_OR_CREATE) {
        SetError(FENRIX_ENOENT);
        return nullptr;
    }
    AreaHandle* area = NewAreaHandle(type, &kSquishOps, sizeof(SqArea));
    if (!area) return nullptr;
    SqArea* sq = State(area);
    sq->sqd = sq->sqi = -1;
    sq->owner_pid = getpid();
    sq->index.dirty_first = sq->index.dirty_last = -1;
    char* sqd = PathWith(name, ".sqd");
    char* sqi = PathWith(name, ".sqi");
    bool ok = false;
    if (!sqd || !sqi) {
        SetError(FENRIX_ENOMEM);
    } else if (mode == AREA_CREATE) {
        ok = CreateBase(area, name, sqd, sqi);
    } else {
        ok = OpenExisting(area, sqd, sqi);
        // Create only when there is no data file at all: a data file that
        // lost its index is not wiped.
        if (!ok && mode == AREA_OPEN_OR_CREATE && LastError() == FENRIX_ENOENT &&
            access(sqd, F_OK) != 0 && errno == ENOENT)
            ok = CreateBase(area, name, sqd, sqi);
    }
    Release(sqd);
    Release(sqi);
    if (!ok) {
        int16_t err = LastError();
        FreeAreaHandle(area);
        SetError(err);
        return nullptr;
    }
    {
        fenrix::Guard guard(g_open_areas_lock);
        sq->next_open = g_open_areas;
        g_open_areas = area;
    }
    SetError(FENRIX_OK);
    return area;
}

namespace fenrix::sq {

int32_t SqAreaClose(AreaHandle* area) {
    if (InvalidMh(area)) return -1;
    SqArea* sq = State(area);
    while (sq->messages) {
        if (SqMsgClose(&sq->messages->common) != 0) {
            SetError(FENRIX_EMSGOPEN);
            return -1;
        }
    }
    bool ok = true;
    if (sq->exclusive) ok = ReleaseExclusive(area) && ok;
    if (sq->area_lock_count > 0) {
        sq->area_lock_count = 1;
        sq->file_lock_count = 1;
        ok = SqAreaUnlock(area) == 0 && ok;
    }
    if (sq->index.refs > 0) {
        sq->index.refs = 1;
        ok = IdxRelease(area) && ok;
    }
    FileUnlock(area);
    CloseFiles(sq);
    Release(sq->window);
    sq->window = nullptr;
    Unlink(area);
    FreeAreaHandle(area);
    SetError(ok ? FENRIX_OK : FENRIX_ENODISK);
    return 0;
}

}  // namespace fenrix::sq

// The first open area of this process, or null. A forked child that exits
// must not touch its parent's bases: the open file descriptions, and with
// them the locks, are shared.
AreaHandle* FirstOwnOpenArea() {
    fenrix::Guard guard(g_open_areas_lock);
    for (AreaHandle* a = g_open_areas; a; a = State(a)->next_open)
        if (State(a)->owner_pid == getpid()) return a;
    return nullptr;
}

void SquishCloseAll() {
    {
        fenrix::Guard guard(g_open_areas_lock);
        if (!g_open_areas) return;
    }
    // Closing unlinks the area, which takes the list lock: pick one area at a
    // time and close it without holding the lock.
    while (AreaHandle* a = FirstOwnOpenArea()) {
        Console("Fenrix is closing an open area...\r\n");
        if (!AreaIdOk(a) || SqAreaClose(a) != 0) {
            Console("Fenrix had problems closing this area!\r\n");
            Unlink(a);
        }
    }
    Console("Fenrix is done closing areas.\r\n");
    fenrix::Guard guard(g_open_areas_lock);
    g_open_areas = nullptr;
}

extern "C" FENRIX_API void SquishSetMaxMsg(AreaHandle* area, uint32_t max_count,
                                           uint32_t skip_count, uint32_t keep_days) {
    if (InvalidMh(area)) return;
    if (!(area->type & TYPE_SQUISH)) {
        SetError(FENRIX_EBADARG);
        return;
    }
    SqArea* sq = State(area);
    const bool set_max = max_count != 0xFFFFFFFFu;
    const bool set_skip = skip_count != 0xFFFFFFFFu;
    const bool set_keep = keep_days != 0xFFFFFFFFu;
    if ((!set_max || max_count == sq->max_count) &&
        (!set_skip || static_cast<uint16_t>(skip_count) == sq->skip_count) &&
        (!set_keep || static_cast<uint16_t>(keep_days) == sq->keep_days)) {
        SetError(FENRIX_OK);
        return;
    }
    if (!TakeExclusive(area, false)) return;  // the header only
    if (set_max) sq->max_count = max_count;
    if (set_skip) sq->skip_count = static_cast<uint16_t>(skip_count);
    if (set_keep) sq->keep_days = static_cast<uint16_t>(keep_days);
    if (ReleaseExclusive(area)) SetError(FENRIX_OK);
}
