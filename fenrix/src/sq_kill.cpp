// Squish message removal: MsgKill, the fix-ups of counts and cursor after a
// message left the base, and the maximum-count purge.
#include <cstring>

#include "sq_int.h"

namespace fenrix::sq {

namespace {

bool CheckFrame(AreaHandle* area, uint32_t offset, uint16_t type_a, uint16_t type_b) {
    if (offset == 0) return true;
    FrameHeader fh;
    if (!ReadFrame(area, offset, &fh) || (fh.type != type_a && fh.type != type_b)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    return true;
}

bool Relink(AreaHandle* area, uint32_t prev, uint32_t next) {
    SqArea* sq = State(area);
    if (prev) {
        if (!SetNextLink(area, prev, next)) return false;
    } else {
        sq->first_frame = next;
    }
    if (next) {
        if (!SetPrevLink(area, next, prev)) return false;
    } else {
        sq->last_frame = prev;
    }
    return true;
}

// Makes the message whose frame is `frame` the current one (number n).
bool CursorTo(AreaHandle* area, uint32_t n, uint32_t frame) {
    SqArea* sq = State(area);
    FrameHeader fh;
    if (n == 0 || frame == 0 || !ReadFrame(area, frame, &fh) || fh.type != kFrameMessage)
        return false;
    area->current_message = n;
    sq->cur_frame = frame;
    sq->next_frame = fh.next;
    sq->prev_frame = fh.prev;
    return true;
}

}  // namespace

void RemovalFixups(AreaHandle* area, uint32_t n, bool has_frame, uint32_t prev, uint32_t next) {
    SqArea* sq = State(area);
    const uint32_t cur = area->current_message;
    if (has_frame && n == cur + 1) sq->next_frame = next;
    if (has_frame && cur == n + 1) sq->prev_frame = prev;
    if (n == cur) {
        int16_t err = LastError();
        if (!(has_frame && CursorTo(area, cur - 1, prev))) ResetCursor(area);
        SetError(err);
    } else if (cur > n) {
        area->current_message = cur - 1;
    }
    area->message_count -= 1;
    area->highest_message = area->message_count;
    if (area->message_count == 0) {
        sq->first_frame = sq->last_frame = 0;
        ResetCursor(area);
    }
}

int32_t SqMsgKill(AreaHandle* area, uint32_t n) {
    if (InvalidMh(area)) return -1;
    if (n == 0 || n > area->message_count) {
        SetError(FENRIX_ENOENT);
        return -1;
    }
    if (!TakeExclusive(area)) return -1;
    State(area)->trusted_last = 0;  // frames are about to be freed
    bool ok = true;
    IndexRecord rec;
    FrameHeader fh;
    if (n > area->message_count) {
        SetError(FENRIX_ENOENT);
        ok = false;
    }
    if (ok) ok = IdxGet(area, n, &rec);
    if (ok && rec.frame == 0) {
        SetError(FENRIX_EINUSE);  // another writer is creating or replacing it
        ok = false;
    }
    if (ok) ok = ReadFrame(area, rec.frame, &fh) && FrameUsable(area, fh);
    SqArea* sq = State(area);
    if (ok)
        ok = CheckFrame(area, fh.prev, kFrameMessage, kFrameRewriting) &&
             CheckFrame(area, fh.next, kFrameMessage, kFrameRewriting) &&
             CheckFrame(area, sq->last_free, kFrameFree, kFrameFree);
    if (ok) ok = Relink(area, fh.prev, fh.next);
    if (ok) ok = IdxRemove(area, n, 1);
    if (ok) {
        RemovalFixups(area, n, true, fh.prev, fh.next);
        ok = FreeChainAdd(area, rec.frame, fh);
    }
    if (!ok) FailedChange(area);
    int16_t err = LastError();
    if (!ReleaseExclusive(area) && ok) {
        err = LastError();
        ok = false;
    }
    if (!ok) {
        SetError(err);
        return -1;
    }
    SetError(FENRIX_OK);
    return 0;
}

bool Purge(AreaHandle* area) {
    SqArea* sq = State(area);
    const uint32_t count = area->message_count;
    const uint32_t max = sq->max_count;
    const uint32_t skip = sq->skip_count;
    if (max == 0 || count < max || skip >= count) return true;
    uint32_t k = count - max + 1;
    if (k > count - skip) k = count - skip;

    sq->trusted_last = 0;  // frames are about to be freed
    if (!IdxLoad(area)) return false;
    auto* frames = static_cast<uint32_t*>(Alloc(static_cast<size_t>(k) * sizeof(uint32_t)));
    auto* headers = static_cast<FrameHeader*>(Alloc(static_cast<size_t>(k) * sizeof(FrameHeader)));
    bool ok = frames && headers;
    if (!ok) SetError(FENRIX_ENOMEM);

    // Read and check everything first; change nothing on a damaged base.
    uint32_t used = 0;
    for (uint32_t i = 0; ok && i < k; ++i) {
        IndexRecord rec;
        ok = IdxGet(area, skip + 1 + i, &rec);
        if (!ok || rec.frame == 0) continue;  // reserved by a writer, no frame yet
        ok = ReadFrame(area, rec.frame, &headers[used]) && FrameUsable(area, headers[used]);
        if (ok) frames[used++] = rec.frame;
    }
    const uint32_t before = used ? headers[0].prev : 0;
    const uint32_t after = used ? headers[used - 1].next : 0;
    if (ok)
        ok = CheckFrame(area, before, kFrameMessage, kFrameRewriting) &&
             CheckFrame(area, after, kFrameMessage, kFrameRewriting) &&
             CheckFrame(area, sq->last_free, kFrameFree, kFrameFree);

    if (ok && used) {
        // Append the removed frames to the free chain in order.
        const uint32_t tail = sq->last_free;
        for (uint32_t i = 0; ok && i < used; ++i) {
            FrameHeader fh = headers[i];
            fh.type = kFrameFree;
            fh.prev = i == 0 ? tail : frames[i - 1];
            fh.next = i + 1 < used ? frames[i + 1] : 0;
            ok = WriteFrame(area, frames[i], fh);
        }
        if (ok && tail) ok = SetNextLink(area, tail, frames[0]);
        if (ok && !tail) sq->first_free = frames[0];
        if (ok) sq->last_free = frames[used - 1];
        if (ok) ok = Relink(area, before, after);
    }
    if (ok) ok = IdxRemove(area, skip + 1, k);
    if (ok) {
        area->message_count = count - k;
        area->highest_message = area->message_count;
        const uint32_t cur = area->current_message;
        if (cur > skip + k) {
            area->current_message = cur - k;
            if (cur == skip + k + 1) sq->prev_frame = before;
        } else if (cur > skip) {
            IndexRecord rec;
            int16_t err = LastError();
            if (!(skip > 0 && IdxGet(area, skip, &rec) && CursorTo(area, skip, rec.frame)))
                ResetCursor(area);
            SetError(err);
        } else if (cur == skip && cur > 0) {
            sq->next_frame = after;
        } else if (cur == 0) {
            sq->next_frame = sq->first_frame;
        }
        if (area->message_count == 0) {
            sq->first_frame = sq->last_frame = 0;
            ResetCursor(area);
        }
    }
    Release(frames);
    Release(headers);
    int16_t err = LastError();
    if (!IdxRelease(area) && ok) {
        err = LastError();
        ok = false;
    }
    SetError(err);
    return ok;
}

}  // namespace fenrix::sq
