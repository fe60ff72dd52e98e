// Squish message handles: opening (read, write, create) and closing, the
// area's list of open messages, and undoing a create that was never written.
#include <cstring>

#include "sq_int.h"

namespace fenrix::sq {

namespace {

void LinkMsg(SqArea* sq, SqMsg* m) {
    m->next = sq->messages;
    sq->messages = m;
}

bool UnlinkMsg(SqArea* sq, SqMsg* m) {
    for (SqMsg** p = &sq->messages; *p; p = &(*p)->next) {
        if (*p == m) {
            *p = m->next;
            return true;
        }
    }
    return false;
}

// The frame of message n: from the cursor when n is the current message or
// next to it, else from its index record.
bool FindFrame(AreaHandle* area, uint32_t n, uint32_t* frame) {
    SqArea* sq = State(area);
    const uint32_t cur = area->current_message;
    if (n == cur && sq->cur_frame)
        *frame = sq->cur_frame;
    else if (n == cur + 1 && sq->next_frame)
        *frame = sq->next_frame;
    else if (cur > 0 && n == cur - 1 && sq->prev_frame)
        *frame = sq->prev_frame;
    else {
        IndexRecord rec;
        if (!IdxGet(area, n, &rec)) return false;
        *frame = rec.frame;
    }
    return true;
}

uint32_t Resolve(const AreaHandle* area, uint32_t n) {
    const uint32_t cur = area->current_message;
    if (n == NUM_CUR) return cur;
    if (n == NUM_PREV) return cur ? cur - 1 : 0;
    if (n == NUM_NEXT) return cur + 1;
    return n;
}

MessageHandle* OpenExisting(AreaHandle* area, uint16_t mode, uint32_t n) {
    SqArea* sq = State(area);
    if (n == 0 || n > area->message_count) {
        if (n == 0) ResetCursor(area);
        SetError(FENRIX_ENOENT);
        return nullptr;
    }
    uint32_t frame = 0;
    FrameHeader fh;
    uint8_t head[kHeadBytes];
    uint32_t head_len = 0;
    if (!FindFrame(area, n, &frame) ||
        !ReadFrameHead(area, frame, &fh, head, mode == OPEN_WRITE ? 0 : kHeadBytes, &head_len) ||
        !FrameUsable(area, fh))
        return nullptr;
    uint32_t uid = 0;
    if (mode != OPEN_READ) {
        // Writers find their index record again by unique id.
        IndexRecord rec;
        if (!IdxGet(area, n, &rec)) return nullptr;
        if (rec.frame != frame) {
            SetError(FENRIX_EBADFILE);
            return nullptr;
        }
        uid = rec.uid;
    }
    auto* m = Msg(NewMessageHandle(area, sizeof(SqMsg)));
    if (!m) return nullptr;
    area->current_message = n;
    sq->cur_frame = frame;
    sq->next_frame = fh.next;
    sq->prev_frame = fh.prev;
    m->mode = mode;
    m->number = n;
    m->frame = frame;
    m->fh = fh;
    m->uid = uid;
    m->head_len = head_len;
    if (head_len) std::memcpy(m->head, head, head_len);
    LinkMsg(sq, m);
    SetError(FENRIX_OK);
    return &m->common;
}

MessageHandle* OpenCreate(AreaHandle* area, uint32_t n) {
    SqArea* sq = State(area);
    if (!TakeExclusive(area)) return nullptr;
    if (n > area->message_count) n = 0;
    auto* m = Msg(NewMessageHandle(area, sizeof(SqMsg)));
    bool ok = m != nullptr;
    if (ok && n == 0) {
        ok = Purge(area);
        if (ok && (area->message_count >= kMaxMessages || sq->next_uid >= 0xFFFFFFFFu)) {
            SetError(FENRIX_ENODISK);  // the base cannot take another message
            ok = false;
        }
        if (ok) {
            n = area->message_count + 1;
            m->uid = sq->next_uid++;
            ok = IdxPut(area, n, IndexRecord{0, m->uid, 0xFFFFFFFFu});
            if (ok) {
                area->message_count = n;
                area->highest_message = n;
            }
        }
    } else if (ok) {
        IndexRecord rec;
        FrameHeader fh;
        ok = IdxGet(area, n, &rec);
        if (ok && rec.frame == 0) {
            SetError(FENRIX_EBADFILE);
            ok = false;
        }
        if (ok) ok = ReadFrame(area, rec.frame, &fh) && FrameUsable(area, fh);
        if (ok) {
            m->uid = rec.uid;
            m->replacing = true;
            m->old_frame = rec.frame;
            m->old_hash = rec.hash;
            ok = IdxPut(area, n, IndexRecord{0, rec.uid, 0xFFFFFFFFu});
            if (ok) {
                fh.type = kFrameRewriting;
                ok = WriteFrame(area, rec.frame, fh);
                if (!ok) IdxPut(area, n, rec);
            }
        }
    }
    int16_t err = LastError();
    if (!ReleaseExclusive(area) && ok) {
        err = LastError();
        ok = false;
    }
    if (!ok) {
        if (m) FreeMessageHandle(&m->common);
        SetError(err);
        return nullptr;
    }
    m->mode = OPEN_CREATE;
    m->number = n;
    m->reserved_ok = true;
    std::memcpy(m->reserved, sq->raw_header, sizeof m->reserved);
    LinkMsg(sq, m);
    SetError(FENRIX_OK);
    return &m->common;
}

// Takes the record of a created message that was never written out of the
// base again (exclusive access held).
bool DropUnwritten(AreaHandle* area, SqMsg* m) {
    uint32_t k = IdxFindUid(area, m->uid, m->number);
    IndexRecord rec;
    if (k == 0 || !IdxGet(area, k, &rec) || rec.frame != 0) return true;  // already gone
    if (!IdxRemove(area, k, 1)) return false;
    RemovalFixups(area, k, false, 0, 0);
    return true;
}

}  // namespace

bool RestoreReplaced(AreaHandle* area, SqMsg* m) {
    uint32_t k = IdxFindUid(area, m->uid, m->number);
    IndexRecord rec;
    if (k == 0 || !IdxGet(area, k, &rec) || rec.frame != 0) return true;  // nothing to undo
    FrameHeader fh;
    if (!ReadFrame(area, m->old_frame, &fh)) return false;
    if (fh.type != kFrameRewriting) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    fh.type = kFrameMessage;
    if (!WriteFrame(area, m->old_frame, fh)) return false;
    if (!IdxPut(area, k, IndexRecord{m->old_frame, m->uid, m->old_hash})) return false;
    m->replacing = false;
    return true;
}

MessageHandle* SqMsgOpen(AreaHandle* area, uint16_t mode, uint32_t msgn) {
    if (InvalidMh(area)) return nullptr;
    const uint32_t n = Resolve(area, msgn);
    switch (mode) {
        case OPEN_READ:
        case OPEN_WRITE:
        case OPEN_RW: return OpenExisting(area, mode, n);
        case OPEN_CREATE: return OpenCreate(area, n);
        default: SetError(FENRIX_EBADARG); return nullptr;
    }
}

int32_t SqMsgClose(MessageHandle* msg) {
    if (InvalidMsgh(msg)) return -1;
    SqMsg* m = Msg(msg);
    AreaHandle* area = msg->area;
    SqArea* sq = State(area);
    if (m->mode == OPEN_CREATE && !m->written) {
        if (!TakeExclusive(area)) return -1;
        bool ok = m->replacing ? RestoreReplaced(area, m) : DropUnwritten(area, m);
        int16_t err = LastError();
        if (!ReleaseExclusive(area)) {
            err = LastError();
            ok = false;
        }
        if (!ok) {
            SetError(err);
            return -1;
        }
    }
    if (!UnlinkMsg(sq, m)) {
        SetError(FENRIX_EBADARG);
        return -1;
    }
    FreeMessageHandle(msg);
    SetError(FENRIX_OK);
    return 0;
}

}  // namespace fenrix::sq
