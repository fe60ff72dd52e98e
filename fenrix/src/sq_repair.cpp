// Putting a Squish base right after a writer died part-way: the frames in
// the data file are the truth. Every frame this library writes carries its
// message's unique id, a message frame becomes type 0 only once it is
// whole, and a replaced message's frame is freed only after its
// replacement is in place. So the message chain (in unique-id order), the
// free chain, the index and the header can always be rebuilt from the
// frames, whatever step a writer died at.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "fault.h"
#include "sq_int.h"

namespace fenrix::sq {

namespace {

enum Role : uint8_t {
    kMessage,    // a message of the base (type 0, or type 3 given back)
    kRewriting,  // the old frame of a message a live writer is replacing
    kReserved,   // the frame a live writer is writing, in no chain yet
    kFree,       // on the free chain
};

struct Found {
    uint32_t off;
    FrameHeader fh;
    uint32_t uid;  // 0 = not known
    uint32_t hash;
    Role role;
    bool restore;  // type 3 of a dead writer, to become type 0 again
};

struct Entry {
    uint32_t uid;
    uint32_t frame;  // 0 = a live writer's message without a frame yet
    uint32_t found;  // index into the frames, when frame != 0
};

// A growable array on the installed memory functions (no exceptions).
template <typename T>
struct Array {
    T* p = nullptr;
    size_t n = 0, cap = 0;
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() { LargeRelease(p); }
    bool Push(const T& v) {
        if (n == cap) {
            size_t more = cap ? cap * 2 : 256;
            T* grown = static_cast<T*>(LargeAlloc(more * sizeof(T)));
            if (!grown) return false;
            if (n) std::memcpy(static_cast<void*>(grown), p, n * sizeof(T));
            LargeRelease(p);
            p = grown;
            cap = more;
        }
        p[n++] = v;
        return true;
    }
};

struct FrameUid {
    uint32_t frame;
    uint32_t uid;
};

bool Damaged() {
    SetError(FENRIX_EBADFILE);
    return false;
}

bool NoMemory() {
    SetError(FENRIX_ENOMEM);
    return false;
}

bool SameHeader(const FrameHeader& a, const FrameHeader& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

bool g_repair_at_open = true;

namespace {

// Whether a plausible frame header of a usable type starts at `off`.
bool PlausibleFrame(int fd, uint64_t off, uint64_t size, FrameHeader* fh) {
    if (off + kFrameHeaderSize > size || !ReadAt(fd, off, fh, sizeof *fh) || fh->id != kFrameId)
        return false;
    if (off + kFrameHeaderSize + fh->frame_length > size) return false;
    if (fh->type == kFrameFree) return true;
    if (fh->type != kFrameMessage && fh->type != kFrameRewriting) return false;
    return fh->message_length <= fh->frame_length && fh->message_length >= FENRIX_HEADER_SIZE &&
           fh->control_length <= fh->message_length - FENRIX_HEADER_SIZE;
}

// The next plausible frame after a damaged stretch, searched byte by byte
// from `from`; `size` when there is none.
uint64_t NextFrame(int fd, uint64_t from, uint64_t size) {
    uint8_t buf[64 * 1024];
    const uint32_t id = kFrameId;
    for (uint64_t at = from; at + kFrameHeaderSize <= size;) {
        size_t want = static_cast<size_t>(size - at < sizeof buf ? size - at : sizeof buf);
        if (!ReadAt(fd, at, buf, want)) return size;
        for (size_t i = 0; i + 4 <= want; ++i) {
            if (std::memcmp(buf + i, &id, 4) != 0) continue;
            FrameHeader fh;
            if (PlausibleFrame(fd, at + i, size, &fh)) return at + i;
        }
        if (want < 4) break;
        at += want - 3;
    }
    return size;
}

}  // namespace

bool Rebuild(AreaHandle* area, bool apply, RepairReport* report, bool salvage) {
    SqArea* sq = State(area);
    RepairReport local;
    RepairReport& rep = report ? *report : local;
    rep = RepairReport{};

    struct stat st;
    if (fstat(sq->sqd, &st) != 0) return Damaged();
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;

    // 1. The frames, in file order.
    Array<Found> frames;
    uint64_t off = kBaseHeaderSize;
    while (off + kFrameHeaderSize <= size) {
        Found f{};
        f.off = static_cast<uint32_t>(off);
        if (salvage && !PlausibleFrame(sq->sqd, off, size, &f.fh)) {
            // A damaged stretch: up to the next sound frame it becomes one
            // free frame (or slack of the frame before it when too short).
            const uint64_t next = NextFrame(sq->sqd, off + 1, size);
            if (next >= size) break;  // nothing sound after it: cut off below
            ++rep.salvaged;
            if (next - off >= kFrameHeaderSize) {
                f.fh = FrameHeader{
                    kFrameId, 0, 0,          static_cast<uint32_t>(next - off - kFrameHeaderSize),
                    0,        0, kFrameFree, 0};
                f.role = kFree;
                if (!frames.Push(f)) return NoMemory();
                ++rep.links_fixed;
                if (apply && !WriteFrame(area, f.off, f.fh)) return false;
            } else if (frames.n > 0) {
                Found& before = frames.p[frames.n - 1];
                before.fh.frame_length += static_cast<uint32_t>(next - off);
                if (apply && !WriteFrame(area, before.off, before.fh)) return false;
            } else {
                break;
            }
            off = next;
            continue;
        }
        if (!ReadAt(sq->sqd, off, &f.fh, sizeof f.fh) || f.fh.id != kFrameId) break;
        const uint64_t end = off + kFrameHeaderSize + f.fh.frame_length;
        if (end > size) break;
        if (f.fh.type == kFrameMessage || f.fh.type == kFrameRewriting) {
            const FrameHeader& fh = f.fh;
            if (fh.message_length > fh.frame_length || fh.message_length < FENRIX_HEADER_SIZE ||
                fh.control_length > fh.message_length - FENRIX_HEADER_SIZE)
                return Damaged();
            MessageHeader h;
            if (!ReadAt(sq->sqd, off + kFrameHeaderSize, &h, sizeof h)) return Damaged();
            if (h.attributes & FENRIX_ATTR_UID_STORED) f.uid = h.replies[9];
            f.hash = IndexHash(h);
            f.role = kMessage;
        } else if (f.fh.type == kFrameFree) {
            f.role = kFree;
        } else {
            return Damaged();
        }
        if (!frames.Push(f)) return NoMemory();
        off = end;
    }
    // Frames only ever grow the file: fewer of them than the header counts
    // is damage, not a writer's crash, unless the space left is the frame a
    // writer took at the end and died before it wrote its frame header.
    if (off < sq->end_of_data && !salvage) {
        bool taken = false;
        for (int i = 0; i < kSlots; ++i)
            taken = taken ||
                    (sq->slots[i].uid != 0 && sq->slots[i].new_frame == off && !SlotLive(area, i));
        if (!taken) return Damaged();
    }
    const uint32_t end_of_data = static_cast<uint32_t>(off);
    rep.frames = static_cast<uint32_t>(frames.n);
    rep.trimmed = size > off;

    // 2. The index as it stands: ids of frames written without one, and
    // the records that are compared against at the end.
    struct stat xs;
    if (fstat(sq->sqi, &xs) != 0) return Damaged();
    uint64_t old_records = static_cast<uint64_t>(xs.st_size) / sizeof(IndexRecord);
    if (old_records > 2u * kMaxMessages) old_records = 2u * kMaxMessages;
    Array<IndexRecord> old_index;
    for (uint64_t i = 0; i < old_records; ++i) {
        IndexRecord r;
        if (!ReadAt(sq->sqi, i * sizeof r, &r, sizeof r)) break;
        if (!old_index.Push(r)) return NoMemory();
    }
    Array<FrameUid> by_frame;
    for (size_t i = 0; i < old_index.n; ++i)
        if (old_index.p[i].frame >= kBaseHeaderSize &&
            !by_frame.Push({old_index.p[i].frame, old_index.p[i].uid}))
            return NoMemory();
    std::sort(by_frame.p, by_frame.p + by_frame.n,
              [](const FrameUid& a, const FrameUid& b) { return a.frame < b.frame; });
    auto indexed_uid = [&](uint32_t frame) -> uint32_t {
        FrameUid key{frame, 0};
        FrameUid* at = std::lower_bound(
            by_frame.p, by_frame.p + by_frame.n, key,
            [](const FrameUid& a, const FrameUid& b) { return a.frame < b.frame; });
        return (at != by_frame.p + by_frame.n && at->frame == frame) ? at->uid : 0;
    };

    // 3. Writers: a slot whose lock is gone belongs to a dead writer.
    bool live[kSlots];
    for (int i = 0; i < kSlots; ++i) live[i] = sq->slots[i].uid != 0 && SlotLive(area, i);
    auto live_uid = [&](uint32_t uid) {
        for (int i = 0; i < kSlots; ++i)
            if (live[i] && sq->slots[i].uid == uid) return true;
        return false;
    };

    // 4. What each frame is.
    for (size_t i = 0; i < frames.n; ++i) {
        Found& f = frames.p[i];
        if (f.role == kFree) continue;
        if (f.uid == 0) f.uid = indexed_uid(f.off);
        if (f.fh.type != kFrameRewriting) continue;
        int slot = -1;
        for (int s = 0; s < kSlots; ++s)
            if (sq->slots[s].uid != 0 && sq->slots[s].new_frame == f.off) slot = s;
        if (slot >= 0) {
            // A frame being written and not yet in the chain.
            f.role = live[slot] ? kReserved : kFree;
            if (!live[slot]) ++rep.freed;
        } else if (f.uid != 0 && live_uid(f.uid)) {
            f.role = kRewriting;
        } else {
            f.restore = true;  // its writer is gone: the message it holds is back
        }
    }

    // 5. One frame per message: a whole replacement wins over the frame it
    // replaces, a frame the index points at over a stray copy.
    Array<Entry> entries;
    for (size_t i = 0; i < frames.n; ++i) {
        const Found& f = frames.p[i];
        if ((f.role == kMessage || f.role == kRewriting) && f.uid != 0 &&
            !entries.Push({f.uid, f.off, static_cast<uint32_t>(i)}))
            return NoMemory();
    }
    auto rank = [&](const Entry& e) {
        const Found& f = frames.p[e.found];
        int r = 0;
        if (f.role == kRewriting) r -= 4;  // a live writer's old frame stays the message
        if (!f.restore) r -= 2;
        if (indexed_uid(f.off) == f.uid) r -= 1;
        return r;
    };
    // (std::sort with a total order: stable_sort would need the C++ heap.)
    std::sort(entries.p, entries.p + entries.n, [&](const Entry& a, const Entry& b) {
        if (a.uid != b.uid) return a.uid < b.uid;
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.found < b.found;
    });
    size_t kept = 0;
    for (size_t i = 0; i < entries.n; ++i) {
        if (kept > 0 && entries.p[kept - 1].uid == entries.p[i].uid) {
            Found& loser = frames.p[entries.p[i].found];
            loser.role = kFree;
            loser.restore = false;
            ++rep.freed;
            continue;
        }
        entries.p[kept++] = entries.p[i];
    }
    entries.n = kept;
    for (size_t i = 0; i < entries.n; ++i)
        if (frames.p[entries.p[i].found].restore) ++rep.restored;

    // Messages without a known id (written by a program that stores none,
    // and missing from the index) go to the end with new ids.
    uint32_t next_uid = sq->next_uid;
    for (size_t i = 0; i < entries.n; ++i)
        if (entries.p[i].uid >= next_uid) next_uid = entries.p[i].uid + 1;
    for (size_t i = 0; i < frames.n; ++i) {
        Found& f = frames.p[i];
        if (f.role == kMessage && f.restore && f.uid == 0) {
            // Being written, and nothing tells which message: never whole.
            f.role = kFree;
            f.restore = false;
            ++rep.freed;
            continue;
        }
        if ((f.role == kMessage || f.role == kRewriting) && f.uid == 0) {
            if (next_uid == 0xFFFFFFFFu) return Damaged();
            f.uid = next_uid++;
            ++rep.new_ids;
            if (!entries.Push({f.uid, f.off, static_cast<uint32_t>(i)})) return NoMemory();
        }
    }
    // A live writer's message that has no frame yet keeps its record.
    for (int s = 0; s < kSlots; ++s) {
        if (!live[s]) continue;
        bool has = false;
        for (size_t i = 0; i < entries.n && !has; ++i) has = entries.p[i].uid == sq->slots[s].uid;
        if (!has && !entries.Push({sq->slots[s].uid, 0, 0})) return NoMemory();
        if (sq->slots[s].uid >= next_uid) next_uid = sq->slots[s].uid + 1;
    }
    std::sort(entries.p, entries.p + entries.n,
              [](const Entry& a, const Entry& b) { return a.uid < b.uid; });
    if (entries.n > kMaxMessages) return Damaged();
    const uint32_t count = static_cast<uint32_t>(entries.n);
    rep.messages = count;
    for (uint64_t i = 0; i < old_index.n && i < area->message_count; ++i) {
        if (old_index.p[i].frame != 0) continue;
        if (!live_uid(old_index.p[i].uid)) ++rep.dropped;
    }

    // 6. The message chain in id order, the free chain in file order.
    uint32_t first = 0, last = 0;
    {
        uint32_t prev = 0;
        Found* prev_f = nullptr;
        for (size_t i = 0; i < entries.n; ++i) {
            if (entries.p[i].frame == 0) continue;
            Found& f = frames.p[entries.p[i].found];
            f.fh.prev = prev;
            f.fh.next = 0;
            if (prev_f)
                prev_f->fh.next = f.off;
            else
                first = f.off;
            prev = f.off;
            prev_f = &f;
        }
        last = prev;
    }
    uint32_t first_free = 0, last_free = 0;
    {
        Found* prev_f = nullptr;
        for (size_t i = 0; i < frames.n; ++i) {
            Found& f = frames.p[i];
            if (f.role != kFree) continue;
            f.fh.prev = prev_f ? prev_f->off : 0;
            f.fh.next = 0;
            if (prev_f)
                prev_f->fh.next = f.off;
            else
                first_free = f.off;
            prev_f = &f;
        }
        last_free = prev_f ? prev_f->off : 0;
    }
    for (size_t i = 0; i < frames.n; ++i) {
        Found& f = frames.p[i];
        if (f.role == kReserved) continue;  // its writer's, untouched
        FrameHeader want = f.fh;
        want.type = f.role == kFree        ? kFrameFree
                    : f.role == kRewriting ? kFrameRewriting
                                           : kFrameMessage;
        FrameHeader now;
        if (!ReadAt(sq->sqd, f.off, &now, sizeof now)) return Damaged();
        if (SameHeader(want, now)) continue;
        ++rep.links_fixed;
        if (apply && !WriteFrame(area, f.off, want)) return false;
    }

    // 7. The index.
    auto* records =
        static_cast<IndexRecord*>(LargeAlloc((count ? count : 1) * sizeof(IndexRecord)));
    if (!records) return NoMemory();
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& e = entries.p[i];
        const Found* f = e.frame ? &frames.p[e.found] : nullptr;
        if (f && f->role == kMessage)
            records[i] = IndexRecord{e.frame, e.uid, f->hash};
        else
            records[i] = IndexRecord{0, e.uid, 0xFFFFFFFFu};
    }
    // (Filler records past the count are no damage.)
    rep.index_changed =
        old_index.n < count ||
        (count && std::memcmp(old_index.p, records, count * sizeof(IndexRecord)) != 0);
    bool ok = true;
    if (apply && rep.index_changed) {
        ok = (count == 0 || WriteAt(sq->sqi, 0, records, count * sizeof(IndexRecord))) &&
             FxTruncate(sq->sqi, static_cast<off_t>(count) * sizeof(IndexRecord)) == 0;
        if (!ok) SetError(FENRIX_ENODISK);
    }
    LargeRelease(records);
    if (!ok) return false;
    if (apply && rep.trimmed && FxTruncate(sq->sqd, end_of_data) != 0) {
        SetError(FENRIX_ENODISK);
        return false;
    }

    // 8. The header, still marked: the caller's change follows.
    bool dead_slots = false;
    for (int s = 0; s < kSlots; ++s) dead_slots = dead_slots || (sq->slots[s].uid != 0 && !live[s]);
    rep.header_changed = dead_slots || area->message_count != count || sq->first_frame != first ||
                         sq->last_frame != last || sq->first_free != first_free ||
                         sq->last_free != last_free || sq->end_of_data != end_of_data ||
                         sq->next_uid != next_uid;
    if (!apply) return true;
    for (int s = 0; s < kSlots; ++s)
        if (sq->slots[s].uid != 0 && !live[s]) sq->slots[s] = WriterSlot{0, 0, 0};
    area->message_count = count;
    area->highest_message = count;
    sq->first_frame = first;
    sq->last_frame = last;
    sq->first_free = first_free;
    sq->last_free = last_free;
    sq->end_of_data = end_of_data;
    sq->next_uid = next_uid;
    sq->trusted_last = 0;
    ResetCursor(area);
    return StoreHeader(area, true);
}

bool RepairIfNeeded(AreaHandle* area) {
    SqArea* sq = State(area);
    bool dead = false;
    for (int i = 0; i < kSlots && !dead; ++i) dead = sq->slots[i].uid != 0 && !SlotLive(area, i);
    if (!sq->mark_on_disk && !dead) return true;
    // Mark first: a crash during the repair is repaired again.
    if (!sq->mark_on_disk && !StoreHeader(area, true)) return false;
    return Rebuild(area, true, nullptr);
}

}  // namespace fenrix::sq
