// Squish message writing: frame allocation (from the free chain or at the
// end of the data file), linking the frame into the message chain, and
// writing header, control information and text.
#include <sys/stat.h>

#include <cstring>

#include "fault.h"
#include "sq_int.h"

namespace fenrix::sq {

namespace {

// Created messages up to this size go to disk as one write of their frame.
constexpr uint64_t kImageMax = 64 * 1024;
constexpr uint64_t kPageBytes = 4096;

bool WriteAllowed(SqMsg* m) {
    if (m->mode == OPEN_CREATE || m->mode == OPEN_WRITE || m->mode == OPEN_RW) return true;
    SetError(FENRIX_EACCESS);
    return false;
}

// Walks the free chain (reading only) for the first frame of at least
// `needed` bytes. *found is 0 when none fits. Error 2 on a damaged chain.
bool FindFreeFrame(AreaHandle* area, uint32_t needed, uint32_t* found, FrameHeader* found_fh) {
    SqArea* sq = State(area);
    *found = 0;
    const uint64_t max_steps = (sq->end_of_data - kBaseHeaderSize) / kFrameHeaderSize + 1;
    uint64_t steps = 0;
    uint32_t prev = 0;
    for (uint32_t cur = sq->first_free; cur != 0;) {
        FrameHeader fh;
        if (++steps > max_steps || !ReadFrame(area, cur, &fh) || fh.type != kFrameFree ||
            fh.prev != prev || fh.next == cur) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
        if (fh.frame_length >= needed) {
            *found = cur;
            *found_fh = fh;
            return true;
        }
        prev = cur;
        cur = fh.next;
    }
    if (prev != sq->last_free) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    return true;
}

// Rewrites one link field of a frame that has been checked already.
bool WriteLink(AreaHandle* area, uint32_t offset, size_t field, uint32_t value) {
    if (!WriteAt(State(area)->sqd, static_cast<uint64_t>(offset) + field, &value, sizeof value)) {
        SetError(FENRIX_ENODISK);
        return false;
    }
    return true;
}

// A frame that a link may point at: present, sound, and of the given chain.
bool CheckChainFrame(AreaHandle* area, uint32_t offset, bool free_chain) {
    if (offset == 0) return true;
    FrameHeader fh;
    if (!ReadFrame(area, offset, &fh) ||
        (free_chain ? fh.type != kFrameFree
                    : (fh.type != kFrameMessage && fh.type != kFrameRewriting))) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    return true;
}

// Links of a new message numbered n (unique id uid): after the nearest
// earlier message that has a frame, before the one that follows it. Numbers
// reserved by other writers but not yet written have no frame and are
// skipped, so the chain stays in number order whatever order writers finish
// in. The common case needs one read: the last frame carries a lower own id,
// so every written message comes before this one.
bool NewMessageLinks(AreaHandle* area, uint32_t n, uint32_t uid, uint32_t* prev, uint32_t* next) {
    SqArea* sq = State(area);
    *prev = 0;
    if (sq->last_frame && sq->last_frame == sq->trusted_last && sq->trusted_last_uid < uid) {
        *prev = sq->last_frame;  // written by this open, nothing changed since
        *next = 0;
        return true;
    }
    if (sq->last_frame) {
        uint8_t buf[kFrameHeaderSize + sizeof(MessageHeader)];
        FrameHeader fh;
        uint32_t got = 0;
        if (!ReadFrameHead(area, sq->last_frame, &fh, buf, sizeof buf, &got)) return false;
        MessageHeader h;
        std::memcpy(&h, buf + kFrameHeaderSize, sizeof h);
        if (got == sizeof buf && fh.next == 0 &&
            (fh.type == kFrameMessage || fh.type == kFrameRewriting) &&
            (h.attributes & FENRIX_ATTR_UID_STORED) && h.replies[9] < uid) {
            *prev = sq->last_frame;
            *next = 0;
            return true;
        }
    }
    for (uint32_t k = n - 1; k >= 1; --k) {
        IndexRecord rec;
        if (!IdxGet(area, k, &rec)) return false;
        if (rec.frame != 0) {
            *prev = rec.frame;
            break;
        }
        // A message being replaced keeps its old frame in the chain until
        // its replacement is in place: the old frame is the one to follow.
        for (const WriterSlot& w : sq->slots)
            if (w.uid == rec.uid && w.old_frame != 0) *prev = w.old_frame;
        if (*prev) break;
    }
    if (*prev == 0) {
        *next = sq->first_frame;
        return true;
    }
    FrameHeader fh;
    if (!ReadFrame(area, *prev, &fh)) return false;
    if (fh.type != kFrameMessage && fh.type != kFrameRewriting) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    *next = fh.next;
    return true;
}

// Finds the record of created message m again: unless the base is exactly
// as it was right after the create, by its unique id, since its number may
// have moved.
bool Locate(AreaHandle* area, SqMsg* m, bool may_trust) {
    SqArea* sq = State(area);
    const bool unmoved = may_trust && m->reserved_ok &&
                         std::memcmp(sq->raw_header, m->reserved, sizeof m->reserved) == 0;
    uint32_t n = unmoved ? m->number : IdxFindUid(area, m->uid, m->number);
    if (n == 0) {
        SetError(FENRIX_ENOENT);  // taken out of the base meanwhile
        return false;
    }
    m->number = n;
    return true;
}

// Takes a frame of at least `needed` bytes out of the free chain, or a new
// one at the end of the data file (grown by one byte at its new end unless
// the caller writes the whole frame). The frame is in no chain afterwards.
bool TakeFrame(AreaHandle* area, uint32_t needed, bool grow_file, uint32_t* frame,
               uint32_t* frame_length) {
    SqArea* sq = State(area);
    uint32_t chosen = 0;
    FrameHeader chosen_fh{};
    if (!FindFreeFrame(area, needed, &chosen, &chosen_fh)) return false;
    if (chosen) {
        if (!CheckChainFrame(area, chosen_fh.prev, true) ||
            !CheckChainFrame(area, chosen_fh.next, true))
            return false;
        if (chosen_fh.prev) {
            if (!SetNextLink(area, chosen_fh.prev, chosen_fh.next)) return false;
        } else {
            sq->first_free = chosen_fh.next;
        }
        if (chosen_fh.next) {
            if (!SetPrevLink(area, chosen_fh.next, chosen_fh.prev)) return false;
        } else {
            sq->last_free = chosen_fh.prev;
        }
        *frame = chosen;
        *frame_length = chosen_fh.frame_length;
        return true;
    }
    const uint64_t end = static_cast<uint64_t>(sq->end_of_data) + kFrameHeaderSize + needed;
    const uint8_t zero = 0;
    if (end > 0xFFFFFFFFu || (grow_file && !WriteAt(sq->sqd, end - 1, &zero, 1))) {
        SetError(FENRIX_ENODISK);
        return false;
    }
    *frame = sq->end_of_data;
    *frame_length = needed;
    sq->end_of_data = static_cast<uint32_t>(end);
    return true;
}

// Puts the whole frame of created message m into the message chain: in
// place of the frame it replaces, or after the nearest earlier message.
// The frame header is written first (with `image`, the whole frame in one
// write): from then on the frame holds the message, and only then are the
// neighbours linked, the index record stored and a replaced frame freed.
// A crash at any step leaves frames from which the next writer rebuilds
// the rest.
bool Publish(AreaHandle* area, SqMsg* m, uint32_t frame, FrameHeader fh, uint8_t* image,
             uint32_t hash, bool* image_failed = nullptr) {
    SqArea* sq = State(area);
    const uint32_t n = m->number;
    FrameHeader old_fh{};
    uint32_t prev_link = 0, next_link = 0;
    if (m->replacing) {
        sq->trusted_last = 0;  // the old frame is about to be freed
        if (!ReadFrame(area, m->old_frame, &old_fh)) return false;
        if (old_fh.type != kFrameRewriting) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
        prev_link = old_fh.prev;
        next_link = old_fh.next;
        if (!CheckChainFrame(area, prev_link, false) || !CheckChainFrame(area, sq->last_free, true))
            return false;
    } else if (!NewMessageLinks(area, n, m->uid, &prev_link, &next_link)) {
        return false;
    }
    if (!CheckChainFrame(area, next_link, false)) return false;

    fh.id = kFrameId;
    fh.next = next_link;
    fh.prev = prev_link;
    fh.type = kFrameMessage;
    if (image) {
        std::memcpy(image, &fh, sizeof fh);
        const size_t len = kFrameHeaderSize + static_cast<size_t>(fh.message_length);
        // A write within one page is never cut short by a crash; one that
        // spans pages may be, so then the body goes first and the frame
        // header, which makes it a message, after it.
        const bool one_page = frame % kPageBytes + len <= kPageBytes;
        if (one_page ? !WriteAt(sq->sqd, frame, image, len)
                     : (!WriteAt(sq->sqd, static_cast<uint64_t>(frame) + kFrameHeaderSize,
                                 image + kFrameHeaderSize, len - kFrameHeaderSize) ||
                        !WriteAt(sq->sqd, frame, image, kFrameHeaderSize))) {
            if (image_failed) *image_failed = true;
            SetError(FENRIX_ENODISK);
            return false;
        }
    } else if (!WriteFrame(area, frame, fh)) {
        return false;
    }
    if (prev_link) {
        if (!WriteLink(area, prev_link, offsetof(FrameHeader, next), frame)) return false;
    } else {
        sq->first_frame = frame;
    }
    if (next_link) {
        if (!WriteLink(area, next_link, offsetof(FrameHeader, prev), frame)) return false;
    } else {
        sq->last_frame = frame;
    }
    const uint32_t cur = area->current_message;
    if (n == cur)
        sq->cur_frame = frame;
    else if (n == cur + 1)
        sq->next_frame = frame;
    else if (cur == n + 1)
        sq->prev_frame = frame;
    if (!IdxPut(area, n, IndexRecord{frame, m->uid, hash})) return false;
    if (m->replacing) {
        if (!FreeChainAdd(area, m->old_frame, old_fh)) return false;
        m->replacing = false;
    }
    m->write_frame = frame;
    m->frame = frame;
    m->fh = fh;
    m->pending = false;
    if (next_link == 0) {
        sq->trusted_last = frame;
        sq->trusted_last_uid = m->uid;
    }
    ReleaseSlot(area, m);
    return true;
}

// Gives back a frame that TakeFrame added at the end of the data file and
// whose first write failed (a full disk): the file is cut back to where it
// ended, so that nothing of the message remains and the base needs no
// repair (exclusive access held).
void DropNewEndFrame(AreaHandle* area, uint32_t old_end) {
    SqArea* sq = State(area);
    sq->end_of_data = old_end;
    struct stat st;
    if (fstat(sq->sqd, &st) == 0 && st.st_size > static_cast<off_t>(old_end) &&
        FxTruncate(sq->sqd, static_cast<off_t>(old_end)) != 0)
        return;  // the bytes past the end stay: the next repair cuts them
    sq->changes_at_take = FileChangesSoFar();
}

// A created message that is not whole after its first write gets a frame
// of type 3 (being written) outside both chains; its writer slot names the
// frame, so that it is freed again should the writer die. Readers meet
// its index record without a frame (error 9) until it is published.
bool AllocatePending(AreaHandle* area, SqMsg* m, uint32_t ctrl_len, uint32_t needed) {
    SqArea* sq = State(area);
    uint32_t frame = 0, frame_length = 0;
    if (!TakeFrame(area, needed, true, &frame, &frame_length)) return false;
    FrameHeader fh{};
    fh.id = kFrameId;
    fh.frame_length = frame_length;
    fh.message_length = needed;
    fh.control_length = ctrl_len;
    fh.type = kFrameRewriting;
    // The slot names the frame on disk before the frame says it is being
    // written: a frame of type 3 that no slot names is a replaced message.
    if (m->slot >= 0) sq->slots[m->slot].new_frame = frame;
    if (!StoreHeader(area, true) || !WriteFrame(area, frame, fh)) return false;
    m->write_frame = frame;
    m->fh = fh;
    m->pending = true;
    return true;
}

// Publishes a pending frame once its message is whole (exclusive access held).
bool CommitPending(AreaHandle* area, SqMsg* m) {
    if (!Locate(area, m, false)) return false;
    MessageHeader h;
    if (!ReadAt(State(area)->sqd, static_cast<uint64_t>(m->write_frame) + kFrameHeaderSize, &h,
                sizeof h)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    return Publish(area, m, m->write_frame, m->fh, nullptr, IndexHash(h));
}

// Gives the pending frame of a message whose writing failed back to the
// free chain (exclusive access held).
void AbandonPending(AreaHandle* area, SqMsg* m) {
    if (!m->pending) return;
    SqArea* sq = State(area);
    FrameHeader fh;
    if (ReadFrame(area, m->write_frame, &fh) && fh.type == kFrameRewriting &&
        FreeChainAdd(area, m->write_frame, fh) && m->slot >= 0)
        sq->slots[m->slot].new_frame = 0;
    m->pending = false;
    m->write_frame = 0;
    m->text_written = 0;
}

// An existing message rewritten in place: it must fit its message length.
bool AllocateInPlace(AreaHandle* area, SqMsg* m, uint64_t needed) {
    FrameHeader fh;
    if (!ReadFrame(area, m->frame, &fh) || !FrameUsable(area, fh)) return false;
    if (needed > fh.message_length) {
        SetError(FENRIX_ETOOBIG);
        return false;
    }
    m->fh = fh;
    m->write_frame = m->frame;
    return true;
}

// The message header as stored in a frame: own-id bit and replies[9] set
// when the unique id is known.
MessageHeader StoredHeader(const SqMsg* m, const MessageHeader& header) {
    MessageHeader h;
    std::memcpy(&h, &header, sizeof h);
    if (m->uid) {
        h.attributes |= FENRIX_ATTR_UID_STORED;
        h.replies[9] = m->uid;
    } else {
        h.attributes &= ~FENRIX_ATTR_UID_STORED;
        h.replies[9] = 0;
    }
    return h;
}

bool WriteBody(AreaHandle* area, SqMsg* m, uint16_t append, const MessageHeader* header,
               const char* text, uint32_t text_len, uint32_t ctrl_len, const char* ctrl) {
    const int fd = State(area)->sqd;
    const uint64_t body = static_cast<uint64_t>(m->write_frame) + kFrameHeaderSize;
    const FrameHeader& fh = m->fh;
    if (header) {
        MessageHeader h = StoredHeader(m, *header);
        if (!WriteAt(fd, body, &h, sizeof h)) {
            SetError(FENRIX_ENODISK);
            return false;
        }
    }
    if (ctrl && ctrl_len && !m->written) {
        uint32_t k = ctrl_len < fh.control_length ? ctrl_len : fh.control_length;
        if (k && !WriteAt(fd, body + FENRIX_HEADER_SIZE, ctrl, k)) {
            SetError(FENRIX_ENODISK);
            return false;
        }
    }
    if (text && text_len) {
        uint32_t space = fh.message_length - fh.control_length - FENRIX_HEADER_SIZE;
        uint64_t at = body + FENRIX_HEADER_SIZE + fh.control_length;
        if (append) {
            uint32_t skip = m->text_written < space ? m->text_written : space;
            at += skip;
            space -= skip;
        }
        uint32_t n = text_len < space ? text_len : space;
        if (n && !WriteAt(fd, at, text, n)) {
            SetError(FENRIX_ENODISK);
            return false;
        }
        m->text_written += n;
    }
    return true;
}

// The whole frame of a created message for one write: room for the frame
// header, then message header, control information, text, zeros after.
uint8_t* BuildImage(SqMsg* m, uint32_t needed, const MessageHeader* header, const char* text,
                    uint32_t text_len, uint32_t clen, const char* ctrl) {
    auto* image = static_cast<uint8_t*>(AllocZero(kFrameHeaderSize + static_cast<size_t>(needed)));
    if (!image) return nullptr;
    uint8_t* body = image + kFrameHeaderSize;
    MessageHeader h = StoredHeader(m, *header);
    std::memcpy(body, &h, sizeof h);
    if (ctrl && clen) std::memcpy(body + FENRIX_HEADER_SIZE, ctrl, clen);
    const uint32_t space = needed - clen - FENRIX_HEADER_SIZE;
    const uint32_t n = text_len < space ? text_len : space;
    if (text && n) std::memcpy(body + FENRIX_HEADER_SIZE + clen, text, n);
    m->text_written += n;
    return image;
}

bool StoreIndex(AreaHandle* area, SqMsg* m, const MessageHeader& header, bool located) {
    uint32_t n = located ? m->number : IdxFindUid(area, m->uid, m->number);
    if (n == 0) {
        SetError(FENRIX_ENOENT);
        return false;
    }
    m->number = n;
    return IdxPut(area, n, IndexRecord{m->write_frame, m->uid, IndexHash(header)});
}

}  // namespace

int32_t SqMsgWrite(MessageHandle* msg, uint16_t append, const MessageHeader* header,
                   const char* text, uint32_t text_len, uint32_t total_len, int32_t ctrl_len,
                   const char* ctrl) {
    if (InvalidMsgh(msg)) return -1;
    SqMsg* m = Msg(msg);
    AreaHandle* area = msg->area;
    if (!WriteAllowed(m)) return -1;
    m->head_len = 0;  // what was read at open is no longer the frame's content
    DropWindow(area);
    uint32_t clen = (ctrl && ctrl_len > 0) ? static_cast<uint32_t>(ctrl_len) : 0;
    if (!text) text_len = 0;

    const bool first = m->write_frame == 0;
    if (first && !header) {
        SetError(FENRIX_EBADARG);
        return -1;
    }
    // Frame allocation, the header, the index record and publishing a
    // message written in parts are done under exclusive access; further
    // text goes into the message's own frame.
    const bool exclusive = first || header != nullptr || m->pending;
    if (exclusive && !TakeExclusive(area)) return -1;
    bool ok = true;
    bool body_done = false;
    if (first) {
        const uint64_t total = static_cast<int32_t>(total_len) < 0 ? 0 : total_len;
        const uint64_t needed = FENRIX_HEADER_SIZE + static_cast<uint64_t>(clen) + total;
        if (m->mode == OPEN_CREATE) {
            const bool whole = text_len >= total;
            if (needed > 0xFFFFFFFFu - kFrameHeaderSize) {
                SetError(FENRIX_ENODISK);
                ok = false;
            } else {
                ok = Locate(area, m, true);
            }
            if (ok && whole && needed <= kImageMax) {
                // The usual case: the whole message in one write of its frame.
                uint8_t* image = BuildImage(m, static_cast<uint32_t>(needed), header, text,
                                            text_len, clen, ctrl);
                uint32_t frame = 0, frame_length = 0;
                if (!image) {
                    SetError(FENRIX_ENOMEM);
                    ok = false;
                } else {
                    FrameHeader fh{};
                    const uint32_t old_end = State(area)->end_of_data;
                    ok = TakeFrame(area, static_cast<uint32_t>(needed), false, &frame,
                                   &frame_length);
                    fh.frame_length = frame_length;
                    fh.message_length = static_cast<uint32_t>(needed);
                    fh.control_length = clen;
                    bool image_failed = false;
                    if (ok)
                        ok = Publish(area, m, frame, fh, image, IndexHash(*header), &image_failed);
                    if (image_failed && frame == old_end) DropNewEndFrame(area, old_end);
                    Release(image);
                }
                if (ok)
                    body_done = true;
                else
                    m->text_written = 0;
            } else if (ok) {
                ok = AllocatePending(area, m, clen, static_cast<uint32_t>(needed));
            }
        } else {
            ok = AllocateInPlace(area, m, needed);
        }
    }
    if (ok && !body_done) ok = WriteBody(area, m, append, header, text, text_len, clen, ctrl);
    if (ok) {
        m->written = true;
        if (m->pending) {
            const uint32_t space = m->fh.message_length - m->fh.control_length - FENRIX_HEADER_SIZE;
            if (m->text_written >= space) ok = CommitPending(area, m);
        } else if (header && !body_done) {
            ok = StoreIndex(area, m, *header, first);
        }
    }
    if (!ok && exclusive) FailedChange(area);
    if (!ok && first && m->mode == OPEN_CREATE) {
        int16_t err = LastError();
        AbandonPending(area, m);
        m->written = false;
        if (m->replacing) RestoreReplaced(area, m);
        SetError(err);
    }
    if (exclusive) {
        int16_t err = LastError();
        if (!ReleaseExclusive(area) && ok) {
            err = LastError();
            ok = false;
        }
        SetError(err);
    }
    if (!ok) return -1;
    SetError(FENRIX_OK);
    return 0;
}

bool FinishCreated(AreaHandle* area, SqMsg* m) { return !m->pending || CommitPending(area, m); }

bool FreeChainAdd(AreaHandle* area, uint32_t offset, FrameHeader fh) {
    SqArea* sq = State(area);
    if (!CheckChainFrame(area, sq->last_free, true)) return false;
    fh.next = 0;
    fh.prev = sq->last_free;
    fh.type = kFrameFree;
    if (!WriteFrame(area, offset, fh)) return false;
    if (sq->last_free) {
        if (!SetNextLink(area, sq->last_free, offset)) return false;
    } else {
        sq->first_free = offset;
    }
    sq->last_free = offset;
    return true;
}

}  // namespace fenrix::sq
