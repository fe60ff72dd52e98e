// Squish helpers: the recipient-name hash of the index, full reads and
// writes, the base header and frame header records.
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "fault.h"
#include "sq_int.h"

// The fold is h = h * 16 + c, and the top bit is masked off at the end. For example, "AB" gives
// 'a' = 97, then 97 * 16 + 98 = 1650. A null name gives 0, and a byte of 0x80 or above subtracts
// from the sum.
extern "C" FENRIX_API uint32_t SquishHash(const char* name) {
    uint32_t h = 0;
    if (!name) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // The byte counts as a signed 8-bit value; only ASCII capitals fold.
        int32_t c = static_cast<int8_t>(*p);
        if (c >= 'A' && c <= 'Z') c += 32;
        h = (h << 4) + static_cast<uint32_t>(c);
        // Once bits 28 to 31 are set, they are also ORed into the low byte.
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h |= g >> 24;
            h |= g;
        }
    }
    return h & 0x7FFFFFFFu;
}

namespace fenrix::sq {

// The recipient field is copied into a buffer one byte longer, so it hashes correctly even when it
// fills its field with no terminator. SquishHash never sets bit 31, which leaves it free to carry
// the received flag.
uint32_t IndexHash(const MessageHeader& h) {
    char to[sizeof h.to + 1];
    std::memcpy(to, h.to, sizeof h.to);
    to[sizeof h.to] = '\0';
    uint32_t hash = SquishHash(to);
    if (h.attributes & FENRIX_ATTR_RECEIVED) hash |= 0x80000000u;
    return hash;
}

// Short reads are continued, and EINTR is retried. End of file before `n` bytes, or any other
// error, returns false, so callers never see a partial record.
bool ReadAt(int fd, uint64_t offset, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The write mirrors ReadAt. A zero-byte write is treated as failure, so the loop cannot spin.
bool WriteAt(int fd, uint64_t offset, const void* buf, size_t n) {
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t put = FxPwrite(fd, p, n, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

namespace {

// Every rule must hold before a header is used. The next-uid test widens to 64 bits, so a next id
// of 0xFFFFFFFF cannot wrap to 0. For example, count 3 with next id 1 gives 2 < 3 and is refused.
// All four chain ends must lie at or before the end of data.
bool HeaderValid(const BaseHeader& h) {
    if (h.highest_message != h.message_count) return false;
    if (h.message_count > kMaxMessages) return false;
    if (static_cast<uint64_t>(h.next_uid) + 1 < h.message_count) return false;
    if (h.header_length < 256 || h.header_length > 1023) return false;
    if (h.end_of_data < kBaseHeaderSize) return false;  // frames would overlay the header
    if (h.end_of_data < h.first_frame || h.end_of_data < h.last_frame ||
        h.end_of_data < h.first_free || h.end_of_data < h.last_free)
        return false;
    return true;
}

// A reader does not lock, so its end of data may be older than the file:
// another process may have appended frames since. Before calling an offset
// out of range, pick up a newer end of data from the file.
bool RefreshEnd(AreaHandle* area) {
    SqArea* sq = State(area);
    // An open holding the area exclusively is the only writer, so its own end of data is current
    // and the file is not read again.
    if (sq->exclusive) return false;
    BaseHeader h;
    if (!ReadAt(sq->sqd, 0, &h, sizeof h) || !HeaderValid(h)) return false;
    // Returns true only when the file shows a larger end of data, so callers retry a range check
    // once, and only when the answer could change.
    if (h.end_of_data <= sq->end_of_data) return false;
    sq->end_of_data = h.end_of_data;
    return true;
}

int64_t MonoNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A window serves a range only when it lies wholly inside the buffered bytes and the fill is
// younger than kWindowLifeNs. An older window may miss other writers' changes.
bool WindowHas(const SqArea* sq, uint64_t offset, size_t n) {
    return sq->window_len > 0 && offset >= sq->window_off &&
           offset + n <= static_cast<uint64_t>(sq->window_off) + sq->window_len &&
           MonoNs() - sq->window_ns < kWindowLifeNs;
}

// Reads up to kWindowBytes from `offset` (not past the end of data).
void FillWindow(SqArea* sq, uint32_t offset) {
    // The window is emptied first, so a failed allocation or read leaves no stale bytes that
    // WindowHas could match.
    sq->window_len = 0;
    if (!sq->window) {
        sq->window = static_cast<uint8_t*>(Alloc(kWindowBytes));
        if (!sq->window) return;
    }
    size_t want = kWindowBytes;
    // `offset` must not exceed `end_of_data`, or this unsigned difference would wrap.
    // ReadFrameHead fills only when more than the wanted bytes remain.
    if (want > sq->end_of_data - offset) want = sq->end_of_data - offset;
    size_t have = 0;
    while (have < want) {
        ssize_t r =
            pread(sq->sqd, sq->window + have, want - have, static_cast<off_t>(offset + have));
        if (r < 0 && errno == EINTR) continue;
        // A short read keeps what it has. The window then covers only `have` bytes.
        if (r <= 0) break;
        have += static_cast<size_t>(r);
    }
    sq->window_off = offset;
    sq->window_len = static_cast<uint32_t>(have);
    sq->window_ns = MonoNs();
}

// The sum is done in 64 bits, so a huge frame length cannot wrap past the end-of-data check.
bool FrameFits(const SqArea* sq, uint32_t offset, const FrameHeader& fh) {
    return static_cast<uint64_t>(offset) + kFrameHeaderSize + fh.frame_length <= sq->end_of_data;
}

}  // namespace

// The header is refused with the bad-file code unless HeaderValid passes. The raw copy keeps the
// header as read, and each field moves into the open's state. The high-water mark stays a unique
// id here, and the highest message is set to the count.
bool LoadHeader(AreaHandle* area) {
    SqArea* sq = State(area);
    BaseHeader h;
    if (!ReadAt(sq->sqd, 0, &h, sizeof h) || !HeaderValid(h)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    std::memcpy(sq->raw_header, &h, sizeof h);
    sq->header_length = h.header_length;
    sq->frame_header_size = h.frame_header_size;
    sq->max_count = h.max_count;
    sq->keep_days = h.keep_days;
    // Only the low 16 bits of the skip count are kept. 70000 becomes 4464, and that is what a
    // later StoreHeader writes back.
    sq->skip_count = static_cast<uint16_t>(h.skip_count);
    sq->next_uid = h.next_uid;
    sq->first_frame = h.first_frame;
    sq->last_frame = h.last_frame;
    sq->first_free = h.first_free;
    sq->last_free = h.last_free;
    sq->end_of_data = h.end_of_data;
    area->message_count = h.message_count;
    area->highest_message = h.message_count;
    area->high_water = h.high_water;
    RepairArea r;
    std::memcpy(&r, h.reserved2, sizeof r);
    sq->mark_on_disk = r.change == kChangeMark;
    // Bytes another program left in the reserved area are no slots.
    if (r.change == kChangeMark || r.change == kSlotsInUse)
        std::memcpy(sq->slots, r.slots, sizeof sq->slots);
    else
        std::memset(sq->slots, 0, sizeof sq->slots);
    return true;
}

// The header is built from zero, so the base name and any reserved bytes on disk are not written
// back. `mark` stores the change marker with the slots. With no mark, the slots are stored only
// when some slot holds a unique id. The raw copy is replaced only after a successful unmarked
// write.
bool StoreHeader(AreaHandle* area, bool mark) {
    SqArea* sq = State(area);
    BaseHeader h;
    std::memset(&h, 0, sizeof h);
    h.header_length = sq->header_length;
    h.message_count = area->message_count;
    h.highest_message = area->message_count;
    h.skip_count = sq->skip_count;
    h.high_water = area->high_water;
    h.next_uid = sq->next_uid;
    h.first_frame = sq->first_frame;
    h.last_frame = sq->last_frame;
    h.first_free = sq->first_free;
    h.last_free = sq->last_free;
    h.end_of_data = sq->end_of_data;
    h.max_count = sq->max_count;
    h.keep_days = sq->keep_days;
    h.frame_header_size = sq->frame_header_size;
    RepairArea r;
    std::memset(&r, 0, sizeof r);
    bool slots_used = false;
    for (const WriterSlot& w : sq->slots) slots_used = slots_used || w.uid != 0;
    // The marker takes precedence. With no mark and no slot in use, the marker and slot bytes are
    // all zero.
    r.change = mark ? kChangeMark : slots_used ? kSlotsInUse : 0;
    if (mark || slots_used) std::memcpy(r.slots, sq->slots, sizeof r.slots);
    std::memcpy(h.reserved2, &r, sizeof r);
    if (!WriteAt(sq->sqd, 0, &h, sizeof h)) {
        SetError(FENRIX_ENODISK);
        return false;
    }
    sq->mark_on_disk = mark;
    // The header as it stands when no change is under way; a marked one is
    // a passing state and is never compared against.
    if (!mark) std::memcpy(sq->raw_header, &h, sizeof h);
    return true;
}

// Reads the frame header at `offset`, plus, when `cap` is at least a header, up to `cap` bytes of
// it and its body into `buf`. The frame is checked against the end of data and its lengths. `*got`
// is set to the bytes kept, cut to the header plus the message length. It stays 0 when `buf` is
// not used.
bool ReadFrameHead(AreaHandle* area, uint32_t offset, FrameHeader* fh, uint8_t* buf, uint32_t cap,
                   uint32_t* got) {
    SqArea* sq = State(area);
    *got = 0;
    // An offset inside the base header is refused with the bad-argument code, not the bad-file
    // code.
    if (offset < kBaseHeaderSize) {
        SetError(FENRIX_EBADARG);
        return false;
    }
    // An offset at or past the known end of data counts only if a fresher end from the file now
    // covers it.
    if (offset >= sq->end_of_data && !(RefreshEnd(area) && offset < sq->end_of_data)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    // One read for the frame header and, when asked, the start of its body.
    uint32_t want = cap < kFrameHeaderSize ? kFrameHeaderSize : cap;
    // The read is trimmed to the bytes left only when a whole frame header still fits. A tail
    // shorter than a header keeps the full request, and the have < kFrameHeaderSize check below
    // then fails it.
    if (want > sq->end_of_data - offset && sq->end_of_data - offset >= kFrameHeaderSize)
        want = sq->end_of_data - offset;
    uint8_t small[kFrameHeaderSize];
    uint8_t* dst = cap >= kFrameHeaderSize ? buf : small;
    size_t have = 0;
    // The window serves readers only: while this open changes the base, it
    // must see the file itself.
    const bool windowed = dst == buf && !sq->exclusive;
    // The window is filled only for a read that starts where the last frame ended and has more
    // than `want` bytes left after it. A random read goes straight to the file and leaves the
    // window alone.
    if (windowed) {
        // Messages read in file order come from the read-ahead window.
        if (!WindowHas(sq, offset, kFrameHeaderSize) && offset == sq->read_end &&
            sq->end_of_data - offset > want)
            FillWindow(sq, offset);
        if (WindowHas(sq, offset, kFrameHeaderSize)) {
            have = static_cast<size_t>(sq->window_off) + sq->window_len - offset;
            if (have > want) have = want;
            std::memcpy(dst, sq->window + (offset - sq->window_off), have);
        }
    }
    // Whatever the window did not supply is read from the file.
    while (have < want) {
        ssize_t r = pread(sq->sqd, dst + have, want - have, static_cast<off_t>(offset + have));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        have += static_cast<size_t>(r);
    }
    if (have < kFrameHeaderSize) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    std::memcpy(fh, dst, sizeof *fh);
    if (fh->id != kFrameId) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    // A frame running past the end of data gets one chance, through a refreshed end, before it is
    // refused.
    if (!FrameFits(sq, offset, *fh) && !(RefreshEnd(area) && FrameFits(sq, offset, *fh))) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    // Message and rewriting frames need a message no longer than the frame, at least a full
    // message header, and control text that fits after that header. The subtraction cannot wrap,
    // because the second test already passed.
    if (fh->type == kFrameMessage || fh->type == kFrameRewriting) {
        if (fh->message_length > fh->frame_length || fh->message_length < FENRIX_HEADER_SIZE ||
            fh->control_length > fh->message_length - FENRIX_HEADER_SIZE) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
    }
    // The end of this frame becomes the point where the next windowed read counts as sequential.
    if (windowed)
        sq->read_end = static_cast<uint64_t>(offset) + kFrameHeaderSize + fh->frame_length;
    // Keep only bytes of this message.
    uint64_t limit = static_cast<uint64_t>(kFrameHeaderSize) + fh->message_length;
    if (have > limit) have = static_cast<size_t>(limit);
    if (dst == buf) *got = static_cast<uint32_t>(have);
    return true;
}

// A header-only read with the same checks, and no body bytes kept.
bool ReadFrame(AreaHandle* area, uint32_t offset, FrameHeader* fh) {
    uint32_t got = 0;
    return ReadFrameHead(area, offset, fh, nullptr, 0, &got);
}

// Both links must lie within the end of data, refreshed once if needed. Only a message frame is
// usable. Free, rewriting and unknown frames each get their own error code.
bool FrameUsable(AreaHandle* area, const FrameHeader& fh) {
    SqArea* sq = State(area);
    if ((fh.next > sq->end_of_data || fh.prev > sq->end_of_data) &&
        !(RefreshEnd(area) && fh.next <= sq->end_of_data && fh.prev <= sq->end_of_data)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    switch (fh.type) {
        case kFrameMessage: return true;
        case kFrameFree: SetError(FENRIX_EBADFRAME); return false;
        case kFrameRewriting: SetError(FENRIX_EINUSE); return false;
        default: SetError(FENRIX_EBADFILE); return false;
    }
}

bool WriteFrame(AreaHandle* area, uint32_t offset, const FrameHeader& fh) {
    if (!WriteAt(State(area)->sqd, offset, &fh, sizeof fh)) {
        SetError(FENRIX_ENODISK);
        return false;
    }
    return true;
}

namespace {
// The frame is read and checked first, so a link is written only into a valid frame header. Any
// read failure is reported as the bad-file code, whatever ReadFrame set.
bool SetLink(AreaHandle* area, uint32_t offset, uint32_t value, size_t field) {
    FrameHeader fh;
    if (!ReadFrame(area, offset, &fh)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    if (!WriteAt(State(area)->sqd, static_cast<uint64_t>(offset) + field, &value, sizeof value)) {
        SetError(FENRIX_ENODISK);
        return false;
    }
    return true;
}
}  // namespace

bool SetNextLink(AreaHandle* area, uint32_t offset, uint32_t next) {
    return SetLink(area, offset, next, offsetof(FrameHeader, next));
}

bool SetPrevLink(AreaHandle* area, uint32_t offset, uint32_t prev) {
    return SetLink(area, offset, prev, offsetof(FrameHeader, prev));
}

// Copies from the read-ahead window only when the whole range is there and not expired. On false
// nothing is copied, and the caller must read the file.
bool WindowRead(AreaHandle* area, uint64_t offset, void* dst, size_t n) {
    SqArea* sq = State(area);
    if (!WindowHas(sq, offset, n)) return false;
    std::memcpy(dst, sq->window + (offset - sq->window_off), n);
    return true;
}

// Zeroing the length is enough for WindowHas to reject every offset. The buffer itself is kept for
// reuse.
void DropWindow(AreaHandle* area) { State(area)->window_len = 0; }

// With no current frame, the next frame is the first one, so stepping forward from a reset cursor
// starts at message 1.
void ResetCursor(AreaHandle* area) {
    SqArea* sq = State(area);
    area->current_message = 0;
    sq->cur_frame = 0;
    sq->prev_frame = 0;
    sq->next_frame = sq->first_frame;
}

}  // namespace fenrix::sq
