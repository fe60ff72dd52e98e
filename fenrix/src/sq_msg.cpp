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

// The frame of message n is the one its index record names: the cursor
// frames may be stale (another process killed, purged or created messages
// since), so stepping through the base is checked against the index too.
// A record without a frame is a message still being written: error 9.
bool FindFrame(AreaHandle* area, uint32_t n, uint32_t* frame, uint32_t* uid) {
    IndexRecord rec;
    if (!IdxGet(area, n, &rec)) return false;
    if (rec.frame == 0) {
        SetError(FENRIX_EINUSE);
        return false;
    }
    *frame = rec.frame;
    *uid = rec.uid;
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
    uint32_t frame = 0, uid = 0;
    FrameHeader fh;
    uint8_t head[kHeadBytes];
    uint32_t head_len = 0;
    // Between reading record n and its frame another process may free the
    // frame or give it to another message. A frame that is not usable, or
    // carries another id than the record, is looked at again when record n
    // changed meanwhile; otherwise what it shows is what the base holds.
    for (int attempt = 0;; ++attempt) {
        if (!FindFrame(area, n, &frame, &uid)) return nullptr;
        bool ok =
            ReadFrameHead(area, frame, &fh, head, mode == OPEN_WRITE ? 0 : kHeadBytes, &head_len) &&
            FrameUsable(area, fh);
        bool other_id = false;
        if (ok && head_len >= kFrameHeaderSize + sizeof(MessageHeader)) {
            MessageHeader h;
            std::memcpy(&h, head + kFrameHeaderSize, sizeof h);
            other_id = (h.attributes & FENRIX_ATTR_UID_STORED) && h.replies[9] != uid;
        }
        if (ok && !other_id) break;
        if (attempt == 0) {
            DropWindow(area);  // the read-ahead may hold the frame as it was
            continue;
        }
        const int16_t err = LastError();
        uint32_t again = 0, again_uid = 0;
        const bool changed = attempt < 3 && FindFrame(area, n, &again, &again_uid) &&
                             (again != frame || again_uid != uid);
        if (!changed) {
            if (other_id) break;  // an id stored by another program: still the record's frame
            if (LastError() != FENRIX_EINUSE) SetError(err);  // (a record just marked: 9)
            return nullptr;
        }
    }
    if (mode == OPEN_READ) uid = 0;  // readers take it from the stored header
    auto* m = Msg(NewMessageHandle(area, sizeof(SqMsg)));
    if (!m) return nullptr;
    m->slot = -1;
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
    // A new message without a purge changes the header and a record past
    // the count, which a crash leaves unseen: no change mark is needed.
    if (!TakeExclusive(area, false)) return nullptr;
    if (n > area->message_count) n = 0;
    const bool purges = n == 0 && sq->max_count != 0 && area->message_count >= sq->max_count &&
                        sq->skip_count < area->message_count;
    if ((n != 0 || purges) && !MarkChange(area)) {
        int16_t err = LastError();
        ReleaseExclusive(area);
        SetError(err);
        return nullptr;
    }
    auto* m = Msg(NewMessageHandle(area, sizeof(SqMsg)));
    bool ok = m != nullptr;
    if (m) m->slot = -1;
    if (ok && n == 0) {
        ok = Purge(area);
        if (ok && (area->message_count >= kMaxMessages || sq->next_uid >= 0xFFFFFFFFu)) {
            SetError(FENRIX_ENODISK);  // the base cannot take another message
            ok = false;
        }
        if (ok) {
            n = area->message_count + 1;
            ok = ClaimSlot(area, m, sq->next_uid, 0);
            if (ok) m->uid = sq->next_uid++;
            if (ok) ok = IdxPut(area, n, IndexRecord{0, m->uid, 0xFFFFFFFFu});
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
        if (ok) ok = ClaimSlot(area, m, rec.uid, rec.frame);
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
    if (!ok) {
        FailedChange(area);
        if (m) ReleaseSlot(area, m);
    }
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
    m->reserved_ok = !sq->mark_on_disk;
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
    if (k == 0 || !IdxGet(area, k, &rec) || rec.frame != 0) {
        ReleaseSlot(area, m);
        return true;  // already gone
    }
    if (!IdxRemove(area, k, 1)) return false;
    RemovalFixups(area, k, false, 0, 0);
    ReleaseSlot(area, m);
    return true;
}

}  // namespace

bool RestoreReplaced(AreaHandle* area, SqMsg* m) {
    uint32_t k = IdxFindUid(area, m->uid, m->number);
    IndexRecord rec;
    if (k == 0 || !IdxGet(area, k, &rec) || rec.frame != 0) {
        ReleaseSlot(area, m);
        return true;  // nothing to undo
    }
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
    ReleaseSlot(area, m);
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
    if (m->mode == OPEN_CREATE && (!m->written || m->pending || m->slot >= 0)) {
        if (!TakeExclusive(area)) return -1;
        // Unwritten: undone; written in parts: published now.
        bool ok = !m->written ? (m->replacing ? RestoreReplaced(area, m) : DropUnwritten(area, m))
                              : FinishCreated(area, m);
        if (ok)
            ReleaseSlot(area, m);
        else
            FailedChange(area);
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
