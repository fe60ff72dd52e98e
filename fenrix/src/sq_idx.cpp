// Squish index: single records read and written in place, and the in-memory
// index cache used while the area is locked, during the purge and UidToNum.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "fault.h"
#include "sq_int.h"

namespace fenrix::sq {

namespace {

constexpr uint32_t kGrowRecords = 64;     // index file growth step
constexpr uint32_t kSegmentStep = 256;    // cache growth step
constexpr size_t kMoveChunk = 16 * 1024;  // file shift buffer (on the stack)

bool CacheLoaded(const SqArea* sq) {
    return sq->index.refs > 0 && sq->index.id == kIndexCacheId;
}

uint64_t IndexFileSize(const SqArea* sq) {
    struct stat st;
    if (fstat(sq->sqi, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

void MarkDirty(IndexCache& c, uint32_t first, uint32_t last) {
    if (c.dirty_first < 0 || first < c.dirty_first) c.dirty_first = first;
    if (c.dirty_last < 0 || last > c.dirty_last) c.dirty_last = last;
}

void FreeCache(IndexCache& c) {
    LargeRelease(c.records);
    c = IndexCache{};
    c.dirty_first = c.dirty_last = -1;
}

bool Append(AreaHandle* area, uint32_t n, const IndexRecord& rec) {
    SqArea* sq = State(area);
    IndexCache& c = sq->index;
    if (c.file_records < n) {
        // Grow the file in steps of filler records, so that a reader going by
        // the file length never meets a record without an id.
        uint32_t grown = n + kGrowRecords;
        IndexRecord fill[kGrowRecords];
        for (IndexRecord& r : fill) r = kFillerRecord;
        if (!WriteAt(sq->sqi, static_cast<uint64_t>(n) * sizeof(IndexRecord), fill, sizeof fill)) {
            SetError(FENRIX_ENODISK);
            return false;
        }
        c.file_records = grown;
    }
    if (c.used == c.allocated) {
        if (c.allocated >= kSegmentMax) {
            SetError(FENRIX_ENOMEM);
            return false;
        }
        uint32_t more = c.allocated + kSegmentStep;
        if (more > kSegmentMax) more = kSegmentMax;
        auto* grown = static_cast<IndexRecord*>(LargeAlloc(static_cast<size_t>(more) * sizeof(IndexRecord)));
        if (!grown) {
            SetError(FENRIX_ENOMEM);
            return false;
        }
        if (c.used) std::memcpy(grown, c.records, static_cast<size_t>(c.used) * sizeof(IndexRecord));
        LargeRelease(c.records);
        c.records = grown;
        c.allocated = more;
    }
    c.records[c.used++] = rec;
    MarkDirty(c, n, n);
    return true;
}

}  // namespace

bool IdxLoad(AreaHandle* area) {
    SqArea* sq = State(area);
    IndexCache& c = sq->index;
    if (CacheLoaded(sq)) {
        ++c.refs;
        return true;
    }
    uint32_t count = area->message_count;
    if (count >= kSegmentMax) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    uint32_t room = count + kSegmentStep;
    if (room > kSegmentMax) room = kSegmentMax;
    auto* recs = static_cast<IndexRecord*>(LargeAlloc(static_cast<size_t>(room) * sizeof(IndexRecord)));
    if (!recs) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    if (count && !ReadAt(sq->sqi, 0, recs, static_cast<size_t>(count) * sizeof(IndexRecord))) {
        LargeRelease(recs);
        SetError(FENRIX_EBADFILE);
        return false;
    }
    c.id = kIndexCacheId;
    c.refs = 1;
    c.file_records = static_cast<uint32_t>(IndexFileSize(sq) / sizeof(IndexRecord));
    c.exclusive_load = sq->exclusive;
    c.dirty_first = c.dirty_last = -1;
    c.used = count;
    c.allocated = room;
    c.records = recs;
    return true;
}

bool IdxRelease(AreaHandle* area) {
    SqArea* sq = State(area);
    IndexCache& c = sq->index;
    if (!CacheLoaded(sq)) return true;
    if (--c.refs > 0) return true;
    bool ok = true;
    const uint64_t count = area->message_count;
    if (c.exclusive_load &&
        FxTruncate(sq->sqi, static_cast<off_t>(count * sizeof(IndexRecord))) != 0)
        ok = false;
    if (c.dirty_first >= 1) {
        int64_t last = c.dirty_last;
        if (last > c.used) last = c.used;
        // Records past the count are fillers; a file just cut to the count
        // does not get them back.
        if (c.exclusive_load && last > static_cast<int64_t>(count)) last = static_cast<int64_t>(count);
        if (last >= c.dirty_first) {
            size_t n = static_cast<size_t>(last - c.dirty_first + 1);
            if (!WriteAt(sq->sqi, static_cast<uint64_t>(c.dirty_first - 1) * sizeof(IndexRecord),
                         c.records + (c.dirty_first - 1), n * sizeof(IndexRecord)))
                ok = false;
        }
    }
    FreeCache(c);
    if (!ok) SetError(FENRIX_ENODISK);
    return ok;
}

void IdxDiscard(AreaHandle* area) { FreeCache(State(area)->index); }

bool IdxGet(AreaHandle* area, uint32_t n, IndexRecord* rec) {
    SqArea* sq = State(area);
    if (n == 0) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    if (CacheLoaded(sq)) {
        if (n > sq->index.used) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
        *rec = sq->index.records[n - 1];
        return true;
    }
    if (!ReadAt(sq->sqi, static_cast<uint64_t>(n - 1) * sizeof(IndexRecord), rec, sizeof *rec)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    return true;
}

bool IdxPut(AreaHandle* area, uint32_t n, const IndexRecord& rec) {
    SqArea* sq = State(area);
    if (n == 0) {
        SetError(FENRIX_EBADARG);
        return false;
    }
    if (!CacheLoaded(sq)) {
        if (!WriteAt(sq->sqi, static_cast<uint64_t>(n - 1) * sizeof(IndexRecord), &rec, sizeof rec)) {
            SetError(FENRIX_ENODISK);
            return false;
        }
        return true;
    }
    IndexCache& c = sq->index;
    if (n <= c.used) {
        c.records[n - 1] = rec;
        MarkDirty(c, n, n);
        return true;
    }
    if (n == c.used + 1) return Append(area, n, rec);
    SetError(FENRIX_EBADFILE);
    return false;
}

bool IdxRemove(AreaHandle* area, uint32_t n, uint32_t count) {
    SqArea* sq = State(area);
    if (n == 0 || count == 0) return true;
    if (CacheLoaded(sq)) {
        IndexCache& c = sq->index;
        if (static_cast<uint64_t>(n) - 1 + count > c.used) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
        uint32_t tail = c.used - (n - 1) - count;
        std::memmove(c.records + (n - 1), c.records + (n - 1) + count,
                     static_cast<size_t>(tail) * sizeof(IndexRecord));
        for (uint32_t i = c.used - count; i < c.used; ++i) c.records[i] = kFillerRecord;
        MarkDirty(c, n, c.used);
        return true;
    }
    // No cache: shift the rest of the file down, then fill its end.
    const uint64_t size = IndexFileSize(sq) / sizeof(IndexRecord) * sizeof(IndexRecord);
    const uint64_t gap = static_cast<uint64_t>(count) * sizeof(IndexRecord);
    uint64_t dst = static_cast<uint64_t>(n - 1) * sizeof(IndexRecord);
    uint64_t src = dst + gap;
    if (src > size) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    char buf[kMoveChunk];  // no allocation: a kill must not fail half done
    bool ok = true;
    while (ok && src < size) {
        size_t chunk = static_cast<size_t>(size - src < kMoveChunk ? size - src : kMoveChunk);
        if (!ReadAt(sq->sqi, src, buf, chunk)) {
            SetError(FENRIX_EBADFILE);
            ok = false;
        } else if (!WriteAt(sq->sqi, dst, buf, chunk)) {
            SetError(FENRIX_ENODISK);
            ok = false;
        }
        src += chunk;
        dst += chunk;
    }
    for (uint64_t at = size - gap; ok && at < size; at += sizeof(IndexRecord)) {
        if (!WriteAt(sq->sqi, at, &kFillerRecord, sizeof kFillerRecord)) {
            SetError(FENRIX_ENODISK);
            ok = false;
        }
    }
    return ok;
}

uint32_t IdxRecords(AreaHandle* area) {
    SqArea* sq = State(area);
    uint64_t r = CacheLoaded(sq) ? sq->index.used : IndexFileSize(sq) / sizeof(IndexRecord);
    if (r > area->message_count) r = area->message_count;
    return static_cast<uint32_t>(r);
}

uint32_t IdxFindUid(AreaHandle* area, uint32_t uid, uint32_t hint) {
    IndexRecord rec;
    if (hint >= 1 && hint <= area->message_count && IdxGet(area, hint, &rec) && rec.uid == uid)
        return hint;
    uint32_t lo = 1, hi = IdxRecords(area);
    while (lo <= hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (!IdxGet(area, mid, &rec)) return 0;
        if (rec.uid == uid) return mid;
        if (rec.uid < uid) lo = mid + 1;
        else hi = mid - 1;
    }
    return 0;
}

}  // namespace fenrix::sq
