// Squish message removal: MsgKill, the kill of many messages at once
// (SquishKillMsgs), the fix-ups of counts and cursor after a message left
// the base, and the maximum-count purge.
#include <algorithm>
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

namespace {

// One message of a batch kill, in descending number order.
struct Doomed {
    uint32_t number;
    uint32_t frame;
    FrameHeader fh;
};

// Kills the messages of `doomed` (descending numbers, no duplicates) under
// exclusive access, leaving the same bytes as killing them one by one from
// the highest: survivors linked past each stretch of killed frames, the
// killed frames appended to the free chain in that order, index records
// removed. Everything is read and checked first; false before any write
// when something does not fit (then nothing changed).
bool KillBatch(AreaHandle* area, Doomed* doomed, size_t count, uint32_t* frames, void* scratch) {
    SqArea* sq = State(area);
    for (size_t k = 0; k < count; ++k) {
        Doomed& d = doomed[k];
        IndexRecord rec;
        if (d.number == 0 || d.number > area->message_count) {
            SetError(FENRIX_ENOENT);
            return false;
        }
        if (!IdxGet(area, d.number, &rec)) return false;
        if (rec.frame == 0) {
            SetError(FENRIX_EINUSE);  // another writer is creating or replacing it
            return false;
        }
        d.frame = rec.frame;
        if (!ReadFrame(area, rec.frame, &d.fh) || !FrameUsable(area, d.fh)) return false;
    }
    for (size_t k = 0; k < count; ++k) frames[k] = doomed[k].frame;
    std::sort(frames, frames + count);
    if (std::adjacent_find(frames, frames + count) != frames + count) {
        SetError(FENRIX_EBADFILE);  // two numbers share a frame: a damaged index
        return false;
    }
    auto killed = [&](uint32_t f) {
        return f != 0 && std::binary_search(frames, frames + count, f);
    };
    // Stretches of the chain: doomed[i] and doomed[i + 1] belong together
    // when they are neighbours in the chain.
    struct Stretch {
        uint32_t before, after;
    };
    auto* stretches = static_cast<Stretch*>(scratch);  // room for count
    size_t nstretches = 0;
    for (size_t i = 0; i < count;) {
        size_t j = i;
        while (j + 1 < count && doomed[j].fh.prev == doomed[j + 1].frame &&
               doomed[j + 1].fh.next == doomed[j].frame)
            ++j;
        const Stretch st{doomed[j].fh.prev, doomed[i].fh.next};
        // A stretch must end at frames that stay; anything else is a chain
        // out of number order, left to the one-by-one kill.
        if (killed(st.before) || killed(st.after) ||
            !CheckFrame(area, st.before, kFrameMessage, kFrameRewriting) ||
            !CheckFrame(area, st.after, kFrameMessage, kFrameRewriting)) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
        stretches[nstretches++] = st;
        i = j + 1;
    }
    if (!CheckFrame(area, sq->last_free, kFrameFree, kFrameFree)) return false;

    // Writes, in the order the one-by-one kills make them final.
    const uint32_t cur = area->current_message;
    const uint32_t cur_frame = sq->cur_frame;
    for (size_t k = 0; k < nstretches; ++k)
        if (!Relink(area, stretches[k].before, stretches[k].after)) return false;
    const uint32_t tail = sq->last_free;
    for (size_t i = 0; i < count; ++i) {
        FrameHeader fh = doomed[i].fh;
        fh.type = kFrameFree;
        fh.prev = i == 0 ? tail : doomed[i - 1].frame;
        fh.next = i + 1 < count ? doomed[i + 1].frame : 0;
        if (!WriteFrame(area, doomed[i].frame, fh)) return false;
    }
    if (tail) {
        if (!SetNextLink(area, tail, doomed[0].frame)) return false;
    } else {
        sq->first_free = doomed[0].frame;
    }
    sq->last_free = doomed[count - 1].frame;
    // Index records go by runs of consecutive numbers, the highest run first
    // so that the numbers of the lower ones stay as they are.
    for (size_t i = 0; i < count;) {
        size_t j = i;
        while (j + 1 < count && doomed[j + 1].number + 1 == doomed[j].number) ++j;
        if (!IdxRemove(area, doomed[j].number, static_cast<uint32_t>(j - i + 1))) return false;
        i = j + 1;
    }

    // Counts and cursor. The current message, when killed, gives way to the
    // nearest message below it that stays; its neighbours are read back from
    // its frame as the chain now stands.
    uint32_t below = 0;  // killed numbers below the (new) current one
    uint32_t stays = cur;
    uint32_t stays_frame = cur_frame;
    bool cursor_lost = false;
    for (size_t k = 0; k < count; ++k) {
        const Doomed& d = doomed[k];
        if (d.number == stays && stays != 0) {
            // Walk down past killed numbers: the frame before this one.
            stays = d.number - 1;
            stays_frame = d.fh.prev;
            if (stays == 0) cursor_lost = true;
        } else if (d.number < stays) {
            ++below;
        }
    }
    area->message_count -= static_cast<uint32_t>(count);
    area->highest_message = area->message_count;
    if (area->message_count == 0) {
        sq->first_frame = sq->last_frame = 0;
        ResetCursor(area);
    } else if (cur == 0 || cursor_lost) {
        ResetCursor(area);
    } else {
        const int16_t err = LastError();
        if (!CursorTo(area, stays - below, stays_frame)) ResetCursor(area);
        SetError(err);
    }
    return true;
}

}  // namespace

int32_t SqKillMany(AreaHandle* area, const uint32_t* numbers, uint32_t count) {
    if (InvalidMh(area)) return -1;
    if (count == 0) {
        SetError(FENRIX_OK);
        return 0;
    }
    if (numbers == nullptr) {
        SetError(FENRIX_EBADARG);
        return -1;
    }
    // One block: the messages, their frames sorted, the stretches.
    const size_t bytes = count * (sizeof(Doomed) + sizeof(uint32_t) + sizeof(uint32_t) * 2);
    auto* block = static_cast<uint8_t*>(Alloc(bytes));
    if (block == nullptr) {
        SetError(FENRIX_ENOMEM);
        return -1;
    }
    auto* doomed = reinterpret_cast<Doomed*>(block);
    auto* frames = reinterpret_cast<uint32_t*>(block + count * sizeof(Doomed));
    void* scratch = block + count * (sizeof(Doomed) + sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i) doomed[i] = Doomed{numbers[i], 0, {}};
    std::sort(doomed, doomed + count,
              [](const Doomed& a, const Doomed& b) { return a.number > b.number; });
    for (size_t i = 1; i < count; ++i)
        if (doomed[i].number == doomed[i - 1].number) {
            Release(block);
            SetError(FENRIX_EBADARG);
            return -1;
        }
    if (!TakeExclusive(area)) {
        Release(block);
        return -1;
    }
    State(area)->trusted_last = 0;  // frames are about to be freed
    // The index is read from memory for the whole batch.
    const bool loaded = IdxLoad(area);
    // The index file keeps its length with filler records at its end, as
    // after one-by-one kills, rather than being cut to the count.
    if (loaded && State(area)->index.refs == 1) State(area)->index.exclusive_load = false;
    bool ok = loaded && KillBatch(area, doomed, count, frames, scratch);
    if (!ok) FailedChange(area);
    int16_t err = LastError();
    if (loaded && !IdxRelease(area) && ok) {
        err = LastError();
        ok = false;
    }
    if (!ReleaseExclusive(area) && ok) {
        err = LastError();
        ok = false;
    }
    Release(block);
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

extern "C" FENRIX_API int32_t SquishKillMsgs(AreaHandle* area, const uint32_t* numbers,
                                             uint32_t count) {
    if (InvalidMh(area)) return -1;
    if (!(area->type & TYPE_SQUISH)) {
        fenrix::SetError(FENRIX_EBADARG);
        return -1;
    }
    return fenrix::sq::SqKillMany(area, numbers, count);
}
