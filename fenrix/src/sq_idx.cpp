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
constexpr size_t kMoveChunk = 16 * 1024;  // file shift buffer (on the stack)

bool CacheLoaded(const SqArea* sq) { return sq->index.refs > 0 && sq->index.id == kIndexCacheId; }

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
    for (uint32_t i = 0; i < c.nblocks; ++i) LargeRelease(c.blocks[i]);
    LargeRelease(c.blocks);
    LargeRelease(c.tree);
    c = IndexCache{};
    c.dirty_first = c.dirty_last = -1;
}

// ---- the block list and its Fenwick tree ----

void TreeAdd(IndexCache& c, uint32_t block, int32_t delta) {
    for (uint32_t i = block + 1; i <= c.block_cap; i += i & (~i + 1))
        c.tree[i] = static_cast<uint32_t>(static_cast<int64_t>(c.tree[i]) + delta);
}

void TreeBuild(IndexCache& c) {
    std::memset(c.tree, 0, (static_cast<size_t>(c.block_cap) + 1) * sizeof(uint32_t));
    for (uint32_t i = 1; i <= c.block_cap; ++i) {
        if (i <= c.nblocks) c.tree[i] += c.blocks[i - 1]->used;
        uint32_t parent = i + (i & (~i + 1));
        if (parent <= c.block_cap) c.tree[parent] += c.tree[i];
    }
}

// The block holding record n (1 <= n <= live) and n's place in it.
void Find(const IndexCache& c, uint32_t n, uint32_t* block, uint32_t* at) {
    if (c.packed) {
        *block = (n - 1) / kBlockRecords;
        *at = (n - 1) % kBlockRecords;
        return;
    }
    uint32_t pos = 0, rest = n;
    uint32_t step = 1;
    while (step * 2 <= c.block_cap) step *= 2;
    for (; step; step /= 2) {
        if (pos + step <= c.block_cap && c.tree[pos + step] < rest) {
            pos += step;
            rest -= c.tree[pos];
        }
    }
    *block = pos;  // 0-based: the first block whose prefix reaches n
    *at = rest - 1;
}

bool GrowBlocks(IndexCache& c, uint32_t want) {
    if (want <= c.block_cap) return true;
    uint32_t cap = c.block_cap ? c.block_cap : 16;
    while (cap < want) cap *= 2;
    auto* blocks = static_cast<IndexBlock**>(LargeAlloc(cap * sizeof(IndexBlock*)));
    auto* tree =
        static_cast<uint32_t*>(LargeAlloc((static_cast<size_t>(cap) + 1) * sizeof(uint32_t)));
    if (!blocks || !tree) {
        LargeRelease(blocks);
        LargeRelease(tree);
        SetError(FENRIX_ENOMEM);
        return false;
    }
    if (c.nblocks) std::memcpy(blocks, c.blocks, c.nblocks * sizeof(IndexBlock*));
    LargeRelease(c.blocks);
    LargeRelease(c.tree);
    c.blocks = blocks;
    c.tree = tree;
    c.block_cap = cap;
    TreeBuild(c);
    return true;
}

// Appends a real record after record live.
bool PushBack(IndexCache& c, const IndexRecord& rec) {
    if (c.nblocks == 0 || c.blocks[c.nblocks - 1]->used == kBlockRecords) {
        if (!GrowBlocks(c, c.nblocks + 1)) return false;
        auto* b = static_cast<IndexBlock*>(LargeAlloc(sizeof(IndexBlock)));
        if (!b) {
            SetError(FENRIX_ENOMEM);
            return false;
        }
        b->used = 0;
        c.blocks[c.nblocks++] = b;
    }
    IndexBlock* b = c.blocks[c.nblocks - 1];
    b->recs[b->used++] = rec;
    TreeAdd(c, c.nblocks - 1, 1);
    ++c.live;
    if (c.live > c.used) c.used = c.live;
    return true;
}

// Packs the blocks again once removals have left many of them part empty.
void Compact(IndexCache& c) {
    uint32_t dst = 0, dst_at = 0;
    for (uint32_t src = 0; src < c.nblocks; ++src) {
        IndexBlock* b = c.blocks[src];
        for (uint32_t i = 0; i < b->used; ++i) {
            if (dst_at == kBlockRecords) {
                ++dst;
                dst_at = 0;
            }
            c.blocks[dst]->recs[dst_at++] = b->recs[i];  // dst <= src: never ahead
        }
    }
    uint32_t keep = c.live ? dst + 1 : 0;
    if (c.live) c.blocks[dst]->used = dst_at;
    for (uint32_t i = 0; i + 1 < keep; ++i) c.blocks[i]->used = kBlockRecords;
    for (uint32_t i = keep; i < c.nblocks; ++i) LargeRelease(c.blocks[i]);
    c.nblocks = keep;
    TreeBuild(c);
    c.packed = true;
}

// Removes real records n..n+count-1 (all within 1..live).
void RemoveReal(IndexCache& c, uint32_t n, uint32_t count) {
    while (count > 0) {
        uint32_t bi = 0, at = 0;
        Find(c, n, &bi, &at);
        IndexBlock* b = c.blocks[bi];
        uint32_t k = b->used - at < count ? b->used - at : count;
        if (bi + 1 < c.nblocks) c.packed = false;  // a hole before the last block
        std::memmove(b->recs + at, b->recs + at + k, (b->used - at - k) * sizeof(IndexRecord));
        b->used -= k;
        TreeAdd(c, bi, -static_cast<int32_t>(k));
        c.live -= k;
        count -= k;
    }
    if (c.nblocks > 8 && c.nblocks > 2 * (c.live / kBlockRecords + 1)) Compact(c);
}

IndexRecord RecordAt(const IndexCache& c, uint32_t n) {
    if (n > c.live) return kFillerRecord;
    uint32_t bi = 0, at = 0;
    Find(c, n, &bi, &at);
    return c.blocks[bi]->recs[at];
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
    if (c.used >= kSegmentMax) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    if (!PushBack(c, rec)) return false;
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
    c = IndexCache{};
    c.dirty_first = c.dirty_last = -1;
    const uint32_t blocks = (count + kBlockRecords - 1) / kBlockRecords;
    bool ok = GrowBlocks(c, blocks ? blocks : 1);
    for (uint32_t i = 0; ok && i < blocks; ++i) {
        auto* b = static_cast<IndexBlock*>(LargeAlloc(sizeof(IndexBlock)));
        if (!b) {
            SetError(FENRIX_ENOMEM);
            ok = false;
            break;
        }
        const uint32_t first = i * kBlockRecords;
        b->used = count - first < kBlockRecords ? count - first : kBlockRecords;
        c.blocks[c.nblocks++] = b;
        if (!ReadAt(sq->sqi, static_cast<uint64_t>(first) * sizeof(IndexRecord), b->recs,
                    static_cast<size_t>(b->used) * sizeof(IndexRecord))) {
            SetError(FENRIX_EBADFILE);
            ok = false;
        }
    }
    if (!ok) {
        FreeCache(c);
        return false;
    }
    TreeBuild(c);
    c.packed = true;
    c.id = kIndexCacheId;
    c.refs = 1;
    c.file_records = static_cast<uint32_t>(IndexFileSize(sq) / sizeof(IndexRecord));
    c.exclusive_load = sq->exclusive;
    c.used = c.live = count;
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
        if (c.exclusive_load && last > static_cast<int64_t>(count))
            last = static_cast<int64_t>(count);
        if (last >= c.dirty_first) {
            // One write of the dirty range (in pieces only when memory is short).
            const uint32_t first = static_cast<uint32_t>(c.dirty_first);
            const uint32_t total = static_cast<uint32_t>(last - c.dirty_first + 1);
            uint32_t piece = total;
            auto* buf = static_cast<IndexRecord*>(
                LargeAlloc(static_cast<size_t>(piece) * sizeof(IndexRecord)));
            if (!buf) {
                piece = 1024;
                buf = static_cast<IndexRecord*>(
                    LargeAlloc(static_cast<size_t>(piece) * sizeof(IndexRecord)));
            }
            if (!buf) ok = false;
            for (uint32_t done = 0; buf && ok && done < total; done += piece) {
                const uint32_t k = total - done < piece ? total - done : piece;
                uint32_t n = first + done;
                uint32_t i = 0;
                // Walk the blocks from the first record of the piece.
                if (n <= c.live) {
                    uint32_t bi = 0, at = 0;
                    Find(c, n, &bi, &at);
                    while (i < k && n + i <= c.live) {
                        IndexBlock* b = c.blocks[bi];
                        uint32_t take = b->used - at;
                        if (take > k - i) take = k - i;
                        if (take > c.live - (n + i) + 1) take = c.live - (n + i) + 1;
                        std::memcpy(buf + i, b->recs + at, take * sizeof(IndexRecord));
                        i += take;
                        ++bi;
                        at = 0;
                    }
                }
                for (; i < k; ++i) buf[i] = kFillerRecord;
                if (!WriteAt(sq->sqi, static_cast<uint64_t>(n - 1) * sizeof(IndexRecord), buf,
                             static_cast<size_t>(k) * sizeof(IndexRecord)))
                    ok = false;
            }
            LargeRelease(buf);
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
        *rec = RecordAt(sq->index, n);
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
        if (!WriteAt(sq->sqi, static_cast<uint64_t>(n - 1) * sizeof(IndexRecord), &rec,
                     sizeof rec)) {
            SetError(FENRIX_ENODISK);
            return false;
        }
        return true;
    }
    IndexCache& c = sq->index;
    if (n <= c.live) {
        uint32_t bi = 0, at = 0;
        Find(c, n, &bi, &at);
        c.blocks[bi]->recs[at] = rec;
        MarkDirty(c, n, n);
        return true;
    }
    if (n <= c.used) {
        // A filler's place: the fillers before it become real records.
        while (c.live + 1 < n)
            if (!PushBack(c, kFillerRecord)) return false;
        if (!PushBack(c, rec)) return false;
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
        // Fillers past the real records stay fillers.
        if (n <= c.live) {
            uint32_t real = c.live - n + 1 < count ? c.live - n + 1 : count;
            RemoveReal(c, n, real);
        }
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
        if (rec.uid < uid)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

}  // namespace fenrix::sq
