// JAM area engine: a base is four files sharing one path (.jhr headers,
// .jdt text, .jdx index, .jlr last-read records). Message numbers are the
// base's own numbers (base number + index slot), so a number is also the
// message's unique id and stays with the message until the base is packed.
// A killed message keeps its number: its header is marked deleted and its
// index slot emptied. Writers hold the format's lock (the first byte of the
// .jhr file) while they change the base; a new or replaced message is
// appended (text, then header, then its index slot) so that a reader never
// finds a slot that points at something half written.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fault.h"
#include "fenrix_int.h"
#include "jam_int.h"
#include "sdm_int.h"

namespace fenrix {
namespace {

constexpr uint32_t kMaxNumber = 0xFFFFFFFCu;  // above: NUM_CUR, NUM_PREV, NUM_NEXT
constexpr uint32_t kMaxSubfields = 1u << 20;  // a header's subfields, bytes
constexpr int64_t kLockBudgetMs = 1000;       // how long another holder is waited for

struct JamArea {
    char* path;  // base path + room for the extension
    size_t base_len;
    int fd_hdr, fd_txt, fd_idx;
    JamBaseHeader head;
    uint32_t slots;
    uint32_t* offs;  // header offset per slot, kJamNone when empty
    uint8_t* alive;  // 1 when the slot holds a message that is not deleted
    uint32_t cap;
    uint32_t alive_count;
    int64_t idx_size_seen;
    uint32_t mod_seen;
    int lock_depth;
    bool fresh;  // checked against the files since the lock was taken
    uint32_t open_msgs;
    uint32_t hwm;
    // The whole .jhr file as last read under the lock, kept in step with
    // our own writes: headers are read from here, not one by one from disk.
    uint8_t* img;
    size_t img_len, img_cap;
    bool img_stale;    // a write of ours left it unsure: read it again
    int64_t txt_size;  // .jdt size as last seen
    // A list reads every header through its own handle: the last closed
    // handle (still registered, marked closed) and a spare control buffer
    // are kept for the next open instead of going back to the allocator.
    MessageHandle* spare_msg;
    JamBuf spare_ctrl;
};

struct JamMsg {
    MessageHandle pub;
    uint16_t mode;
    uint32_t num;  // 0: a new message whose number is given when it is stored
    bool exists;   // num held a live message when the handle was opened
    uint32_t hdr_off;
    JamMsgHeader jh;
    MessageHeader mh;
    JamBuf ctrl;  // NUL-terminated
    uint32_t pos;
    // Pending write: stored once the whole text is there (or on close).
    bool pending;
    bool text_set;
    bool ctrl_set;
    MessageHeader w_mh;
    JamBuf w_ctrl;
    JamBuf w_text;
    uint32_t w_total;
};

JamArea* St(AreaHandle* a) { return static_cast<JamArea*>(a->private_state); }
JamMsg* Mp(MessageHandle* m) { return reinterpret_cast<JamMsg*>(m); }

const char* PathOf(JamArea* s, const char* ext) {
    std::memcpy(s->path + s->base_len, ext, 5);
    return s->path;
}

int64_t FileSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool ReadAt(int fd, void* buf, size_t n, uint64_t at) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n) {
        ssize_t r = pread(fd, p, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}

bool WriteAt(int fd, const void* buf, size_t n, uint64_t at) {
    auto* p = static_cast<const uint8_t*>(buf);
    while (n) {
        ssize_t r = FxPwrite(fd, p, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}

uint32_t Now() {
    time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    // Local time counted as seconds since 1970, as the format stores dates.
    return static_cast<uint32_t>(t + tm.tm_gmtoff);
}

// --- the lock -------------------------------------------------------------

int64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sets (F_WRLCK, F_RDLCK) or clears (F_UNLCK) the format's lock on the first
// byte of .jhr, retrying about a second while another holder has it.
// Open-file-description locks: other processes see an ordinary record lock,
// and closing another descriptor of the same file in this process does not
// drop it.
bool SetLock(JamArea* s, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // The budget is a time, not a number of tries: on a busy machine each
    // pause can last much longer than asked.
    const int64_t deadline = MonotonicMs() + kLockBudgetMs;
    for (;;) {
        if (fcntl(s->fd_hdr, F_OFD_SETLK, &fl) == 0) return true;
        if (type == F_UNLCK || (errno != EAGAIN && errno != EACCES && errno != EINTR)) break;
        if (MonotonicMs() >= deadline) break;
        struct timespec ts {
            0, 10 * 1000 * 1000
        };
        nanosleep(&ts, nullptr);
    }
    if (type != F_UNLCK) SetError(FENRIX_EINUSE);
    return false;
}

bool TakeLock(JamArea* s) {
    if (s->lock_depth > 0) {
        ++s->lock_depth;
        return true;
    }
    if (!SetLock(s, F_WRLCK)) return false;
    s->lock_depth = 1;
    s->fresh = false;
    return true;
}

void DropLock(JamArea* s, bool all) {
    if (s->lock_depth == 0) return;
    s->lock_depth = all ? 0 : s->lock_depth - 1;
    if (s->lock_depth > 0) return;
    s->fresh = false;
    SetLock(s, F_UNLCK);
}

// Shared lock for reading the files when no lock of ours is held: a writer
// that follows the format cannot be half way through a record meanwhile.
struct ReadLock {
    JamArea* s;
    bool taken = false;
    explicit ReadLock(JamArea* st) : s(st) {}
    bool Take() {
        if (s->lock_depth > 0) return true;  // our own write lock covers it
        taken = SetLock(s, F_RDLCK);
        return taken;
    }
    ~ReadLock() {
        if (taken) SetLock(s, F_UNLCK);
    }
};

// --- the header image -------------------------------------------------------

// Copies the fixed header stored at `off` out of the image; false when it
// does not lie wholly inside.
bool HdrAt(const JamArea* s, uint64_t off, JamMsgHeader* out) {
    if (off < sizeof(JamBaseHeader) || off > s->img_len || s->img_len - off < sizeof *out)
        return false;
    std::memcpy(out, s->img + off, sizeof *out);
    return true;
}

// Writes to .jhr and keeps the image the same as the file.
bool HdrWrite(JamArea* s, const void* p, size_t n, uint64_t at) {
    if (!WriteAt(s->fd_hdr, p, n, at)) {
        s->img_stale = true;  // part of it may have reached the file
        return false;
    }
    if (at > s->img_len) {
        s->img_stale = true;
        return true;
    }
    if (at + n > s->img_cap) {
        size_t want = s->img_cap ? s->img_cap : 4096;
        while (want < at + n) want *= 2;
        void* grown = LargeResize(s->img, want);
        if (!grown) {
            s->img_stale = true;
            return true;
        }
        s->img = static_cast<uint8_t*>(grown);
        s->img_cap = want;
    }
    std::memcpy(s->img + at, p, n);
    if (at + n > s->img_len) s->img_len = at + n;
    return true;
}

void HdrTruncate(JamArea* s, int64_t size) {
    FxTruncate(s->fd_hdr, size);
    if (size >= 0 && static_cast<uint64_t>(size) < s->img_len) s->img_len = size_t(size);
    if (FileSize(s->fd_hdr) != int64_t(s->img_len)) s->img_stale = true;
}

// --- the index --------------------------------------------------------------

void SyncCounts(AreaHandle* a) {
    JamArea* s = St(a);
    a->message_count = s->alive_count;
    a->highest_message = 0;
    for (uint32_t i = s->slots; i-- > 0;)
        if (s->alive[i]) {
            a->highest_message = s->head.base_msg_num + i;
            break;
        }
}

bool Reserve(JamArea* s, uint32_t n) {
    if (n <= s->cap) return true;
    uint32_t want = s->cap ? s->cap : 64;
    while (want < n) want = want > 0x7FFFFFFFu ? n : want * 2;
    void* o = Resize(s->offs, size_t{want} * sizeof(uint32_t));
    if (!o) return false;
    s->offs = static_cast<uint32_t*>(o);
    void* l = Resize(s->alive, want);
    if (!l) return false;
    s->alive = static_cast<uint8_t*>(l);
    s->cap = want;
    return true;
}

// Reads the base header, the whole index and the header file (under the
// shared lock unless we hold the lock), checking every slot's header.
bool Load(AreaHandle* a) {
    JamArea* s = St(a);
    s->slots = 0;
    s->alive_count = 0;
    s->img_stale = true;  // until the whole load succeeded
    s->img_len = 0;
    SyncCounts(a);
    ReadLock lock(s);
    if (!lock.Take()) return false;
    JamBaseHeader h;
    const int64_t hdr_size = FileSize(s->fd_hdr);
    const int64_t idx_size = FileSize(s->fd_idx);
    if (hdr_size < int64_t{sizeof h} || hdr_size > 0xFFFFFFFFll || idx_size < 0 ||
        !ReadAt(s->fd_hdr, &h, sizeof h, 0) || h.signature != kJamSignature ||
        h.base_msg_num == 0 || idx_size % 8 != 0 ||
        idx_size / 8 > int64_t{kMaxNumber} - h.base_msg_num + 1) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    const uint32_t slots = static_cast<uint32_t>(idx_size / 8);
    const size_t size = static_cast<size_t>(hdr_size);
    if (!Reserve(s, slots)) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    if (size > s->img_cap) {
        void* fresh = LargeAlloc(size);
        if (!fresh) {
            SetError(FENRIX_ENOMEM);
            return false;
        }
        LargeRelease(s->img);
        s->img = static_cast<uint8_t*>(fresh);
        s->img_cap = size;
    }
    constexpr uint32_t kChunk = 8192;  // index records per read
    const uint32_t per = slots < kChunk ? slots : kChunk;
    auto* chunk = static_cast<JamIndexRecord*>(Alloc(sizeof(JamIndexRecord) * (per ? per : 1)));
    if (!chunk) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    for (uint32_t at = 0; at < slots;) {
        uint32_t n = slots - at < per ? slots - at : per;
        if (!ReadAt(s->fd_idx, chunk, n * sizeof(JamIndexRecord), uint64_t{at} * 8)) {
            Release(chunk);
            SetError(FENRIX_EBADFILE);
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) s->offs[at + k] = chunk[k].hdr_offset;
        at += n;
    }
    Release(chunk);
    // The header file in blocks of 1 MB; each block's headers are checked
    // while it is fresh in the cache (slots whose header lies further on,
    // after a rewrite, wait for their block).
    uint32_t alive = 0, next = 0;
    for (size_t got = 0; got < size || next < slots;) {
        if (got < size) {
            const size_t n = size - got < (size_t{1} << 20) ? size - got : size_t{1} << 20;
            if (!ReadAt(s->fd_hdr, s->img + got, n, got)) {
                SetError(FENRIX_EBADFILE);
                return false;
            }
            got += n;
            s->img_len = got;
        }
        for (; next < slots; ++next) {
            const uint32_t off = s->offs[next];
            s->alive[next] = 0;
            if (off == kJamNone) continue;
            if (got < size && uint64_t{off} + sizeof(JamMsgHeader) > got) break;
            JamMsgHeader mh;
            if (!HdrAt(s, off, &mh) || mh.signature != kJamSignature ||
                mh.message_number != h.base_msg_num + next) {
                SetError(FENRIX_EBADFILE);
                return false;
            }
            if (!(mh.attribute & kJamDeleted)) {
                s->alive[next] = 1;
                ++alive;
            }
        }
    }
    s->head = h;
    s->slots = slots;
    s->alive_count = alive;
    s->idx_size_seen = idx_size;
    s->mod_seen = h.mod_counter;
    s->txt_size = FileSize(s->fd_txt);
    s->img_stale = false;
    SyncCounts(a);
    return true;
}

// Reloads when another program changed the base since it was read. While we
// hold the lock nobody else changes it, so one check per lock is enough.
bool Refresh(AreaHandle* a) {
    JamArea* s = St(a);
    if (s->lock_depth > 0 && s->fresh && !s->img_stale) return true;
    uint32_t mod = 0;
    const bool same = !s->img_stale && FileSize(s->fd_idx) == s->idx_size_seen &&
                      FileSize(s->fd_hdr) == int64_t(s->img_len) &&
                      ReadAt(s->fd_hdr, &mod, sizeof mod, offsetof(JamBaseHeader, mod_counter)) &&
                      mod == s->mod_seen;
    if (!same && !Load(a)) return false;
    s->fresh = s->lock_depth > 0;
    return true;
}

bool Alive(JamArea* s, uint32_t n) {
    return n >= s->head.base_msg_num && n - s->head.base_msg_num < s->slots &&
           s->alive[n - s->head.base_msg_num];
}

// Stores the base header fields that change with the messages.
bool WriteBaseHeader(JamArea* s) {
    s->head.active_msgs = s->alive_count;
    ++s->head.mod_counter;
    if (!HdrWrite(s, &s->head, offsetof(JamBaseHeader, reserved), 0)) return false;
    s->mod_seen = s->head.mod_counter;
    return true;
}

// --- messages ---------------------------------------------------------------

// Reads the stored header of message n with its subfields and text bounds.
bool ReadMessage(AreaHandle* a, JamMsg* m, uint32_t n) {
    JamArea* s = St(a);
    const uint32_t off = s->offs[n - s->head.base_msg_num];
    JamMsgHeader jh;
    if (!HdrAt(s, off, &jh) || jh.signature != kJamSignature || jh.subfield_len > kMaxSubfields ||
        s->img_len - off - sizeof jh < jh.subfield_len) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    if (int64_t{jh.txt_offset} + jh.txt_len > s->txt_size) {
        s->txt_size = FileSize(s->fd_txt);  // another program may have added text
        if (int64_t{jh.txt_offset} + jh.txt_len > s->txt_size) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
    }
    MessageHeader mh{};
    // Parsed into the area's spare buffer; it changes places with the
    // handle's once the parse succeeded.
    JamBuf& ctrl = s->spare_ctrl;
    ctrl.len = 0;
    if (!JamParseSubfields(s->img + off + sizeof jh, jh.subfield_len, &mh, &ctrl) || ctrl.failed) {
        SetError(ctrl.failed ? FENRIX_ENOMEM : FENRIX_EBADFILE);
        ctrl.Free();
        return false;
    }
    mh.attributes = FidoAttrFromJam(jh.attribute);
    mh.written = StampFromJamTime(jh.date_written);
    mh.arrived =
        jh.date_processed == jh.date_written ? mh.written : StampFromJamTime(jh.date_processed);
    FormatDateText(mh.written, mh.text_date);
    mh.reply_to = jh.reply_to;
    // Replies: the first one and the chain of its siblings.
    mh.replies[0] = jh.reply_1st;
    uint32_t r = jh.reply_1st;
    for (int k = 1; k < 10 && Alive(s, r); ++k) {
        JamMsgHeader rh;
        if (!HdrAt(s, s->offs[r - s->head.base_msg_num], &rh)) break;
        r = rh.reply_next;
        bool seen = r == n;
        for (int j = 0; j < k; ++j) seen = seen || mh.replies[j] == r;
        if (seen || !Alive(s, r)) break;
        mh.replies[k] = r;
    }
    m->hdr_off = off;
    m->jh = jh;
    m->mh = mh;
    const JamBuf old = m->ctrl;
    m->ctrl = ctrl;
    ctrl = old;
    return true;
}

// --- reply links --------------------------------------------------------------
// A message's replies form a chain: its Reply1st names the first, each
// reply's ReplyNext the one after it. Links name message numbers, which stay
// with their messages, so rewriting a header elsewhere in .jhr keeps them.

constexpr uint32_t kMaxChain = 4096;  // replies followed in one chain

uint64_t LinkAt(JamArea* s, uint32_t n, size_t field) {
    return uint64_t{s->offs[n - s->head.base_msg_num]} + field;
}

uint32_t NextOf(JamArea* s, uint32_t n) {
    JamMsgHeader h;
    return HdrAt(s, s->offs[n - s->head.base_msg_num], &h) ? h.reply_next : 0;
}

bool SetLink(JamArea* s, uint32_t n, size_t field, uint32_t to) {
    JamMsgHeader h;
    if (!HdrAt(s, s->offs[n - s->head.base_msg_num], &h)) return false;
    uint32_t now;
    std::memcpy(&now, reinterpret_cast<const uint8_t*>(&h) + field, sizeof now);
    return now == to || HdrWrite(s, &to, sizeof to, LinkAt(s, n, field));
}

// The live replies of a chain starting at `first`, in order; `tail` gets the
// link after the last (0 at a proper end). A chain that meets a number
// twice ends there, so a damaged base cannot make this loop.
struct Chain {
    JamBuf list;  // uint32_t numbers
    uint32_t tail = 0;
    size_t size() const { return list.len / sizeof(uint32_t); }
    uint32_t at(size_t i) const {
        uint32_t v;
        std::memcpy(&v, list.data + i * sizeof v, sizeof v);
        return v;
    }
    bool has(uint32_t n) const {
        for (size_t i = 0; i < size(); ++i)
            if (at(i) == n) return true;
        return false;
    }
    ~Chain() { list.Free(); }
};

void Walk(JamArea* s, uint32_t first, uint32_t self, Chain* c) {
    uint32_t r = first;
    while (Alive(s, r) && r != self && !c->has(r) && c->size() < kMaxChain) {
        c->list.Add(&r, sizeof r);
        r = NextOf(s, r);
    }
    c->tail = r;
}

bool Listed(const uint32_t* replies, uint32_t n) {
    for (int k = 0; k < 10; ++k)
        if (replies[k] == n) return true;
    return false;
}

// How the reply chain of message `self` changes when it is written with
// `want` as its replies[]: replies the writer was shown (`shown`) and left
// out are taken out of the chain, replies it added go on at the end, the
// rest of the chain (also past the ten a header shows) stays as it is.
struct ReplyPlan {
    Chain keep;       // the chain afterwards
    Chain gone;       // replies taken out
    size_t kept = 0;  // keep[0, kept) were in the chain before
    uint32_t first = 0;
};

void PlanReplies(JamArea* s, uint32_t self, uint32_t old_first, const uint32_t* shown,
                 const uint32_t* want, ReplyPlan* p) {
    Chain old;
    Walk(s, old_first, self, &old);
    for (size_t i = 0; i < old.size(); ++i) {
        const uint32_t r = old.at(i);
        if (shown && Listed(shown, r) && !Listed(want, r))
            p->gone.list.Add(&r, sizeof r);
        else
            p->keep.list.Add(&r, sizeof r);
    }
    p->kept = p->keep.size();
    p->keep.tail = old.tail;
    for (int k = 0; k < 10; ++k) {
        const uint32_t r = want[k];
        if (Alive(s, r) && r != self && !old.has(r) && !p->keep.has(r))
            p->keep.list.Add(&r, sizeof r);
    }
    if (p->keep.size())
        p->first = p->keep.at(0);
    else
        p->first = old.size() ? old.tail : old_first;
}

// Writes the sibling links of a planned chain (after the owner's own header,
// which carries the first link, was written).
void ApplyReplies(JamArea* s, const ReplyPlan& p) {
    const size_t n = p.keep.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t r = p.keep.at(i);
        if (i + 1 < n)
            SetLink(s, r, offsetof(JamMsgHeader, reply_next), p.keep.at(i + 1));
        else if (i < p.kept)
            SetLink(s, r, offsetof(JamMsgHeader, reply_next), p.keep.tail);
    }
    for (size_t i = 0; i < p.gone.size(); ++i)
        SetLink(s, p.gone.at(i), offsetof(JamMsgHeader, reply_next), 0);
}

// Takes message n out of the reply chain of `parent`: the link that led to
// it (the parent's Reply1st or the previous sibling's ReplyNext) skips it.
void Unlink(JamArea* s, uint32_t parent, uint32_t n) {
    if (!Alive(s, parent) || parent == n || !Alive(s, n)) return;
    JamMsgHeader ph;
    if (!HdrAt(s, s->offs[parent - s->head.base_msg_num], &ph)) return;
    Chain c;
    Walk(s, ph.reply_1st, parent, &c);
    for (size_t i = 0; i < c.size(); ++i) {
        if (c.at(i) != n) continue;
        const uint32_t after = NextOf(s, n);
        if (i == 0)
            SetLink(s, parent, offsetof(JamMsgHeader, reply_1st), after);
        else
            SetLink(s, c.at(i - 1), offsetof(JamMsgHeader, reply_next), after);
        SetLink(s, n, offsetof(JamMsgHeader, reply_next), 0);
        return;
    }
}

// Puts message n at the end of the reply chain of `parent` unless it is in it.
void LinkToParent(JamArea* s, uint32_t parent, uint32_t n) {
    if (!Alive(s, parent) || parent == n || !Alive(s, n)) return;
    JamMsgHeader ph;
    if (!HdrAt(s, s->offs[parent - s->head.base_msg_num], &ph)) return;
    Chain c;
    Walk(s, ph.reply_1st, parent, &c);
    if (c.has(n) || c.size() >= kMaxChain) return;
    if (c.size() == 0)
        SetLink(s, parent, offsetof(JamMsgHeader, reply_1st), n);
    else
        SetLink(s, c.at(c.size() - 1), offsetof(JamMsgHeader, reply_next), n);
}

// Stores the pending write of a handle (under the base lock).
bool Commit(AreaHandle* a, JamMsg* m) {
    JamArea* s = St(a);
    m->pending = false;
    if (!TakeLock(s)) return false;
    struct Unlock {
        JamArea* s;
        ~Unlock() { DropLock(s, false); }
    } unlock{s};
    if (!Refresh(a)) return false;

    const uint32_t base = s->head.base_msg_num;
    uint32_t num = m->num ? m->num : base + s->slots;
    if (num < base || num - base > s->slots || num > kMaxNumber) {
        SetError(m->num ? FENRIX_ENOENT : FENRIX_ENODISK);
        return false;
    }
    const uint32_t slot = num - base;
    const bool replacing = slot < s->slots && s->alive[slot];
    if (replacing && (!m->exists || s->offs[slot] != m->hdr_off) && m->mode != OPEN_CREATE) {
        SetError(FENRIX_EINUSE);  // someone else replaced it meanwhile
        return false;
    }
    JamMsgHeader old{};
    if (replacing && !HdrAt(s, s->offs[slot], &old)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    const bool rewrite = m->mode != OPEN_CREATE && m->exists;  // keep what the header cannot say
    const MessageHeader& h = m->w_mh;
    const char* ctrl = m->ctrl_set ? reinterpret_cast<const char*>(m->w_ctrl.data)
                       : m->exists ? reinterpret_cast<const char*>(m->ctrl.data)
                                   : nullptr;

    JamBuf rec;
    JamMsgHeader jh{};
    if (rewrite) jh = m->jh;
    jh.signature = kJamSignature;
    jh.revision = kJamRevision;
    jh.message_number = num;
    jh.reply_to = h.reply_to;
    uint32_t shown[10], want[10];  // the header is packed: copies, aligned
    std::memcpy(shown, m->mh.replies, sizeof shown);
    std::memcpy(want, h.replies, sizeof want);
    ReplyPlan plan;
    PlanReplies(s, num, replacing ? old.reply_1st : 0, m->exists ? shown : nullptr, want, &plan);
    jh.reply_1st = plan.first;
    if (replacing) jh.reply_next = old.reply_next;
    jh.date_written = JamTimeFromStamp(h.written);
    jh.date_processed = JamTimeFromStamp(h.arrived);
    if (!rewrite) {
        jh.password_crc = kJamNone;
        jh.attribute = a->echo ? uint32_t{kJamTypeEcho} : 0u;
    }
    jh.attribute = JamAttrFromFido(h.attributes, jh.attribute & ~kJamDeleted);
    // The date it was received is the moment the read mark is first set.
    if ((jh.attribute & kJamRead) && !(rewrite && (m->jh.attribute & kJamRead)) &&
        jh.date_received == 0)
        jh.date_received = Now();
    char id[128];
    jh.msgid_crc =
        JamCtrlValue(ctrl, "MSGID", id, sizeof id) ? JamCrc(id, std::strlen(id)) : kJamNone;
    jh.reply_crc =
        JamCtrlValue(ctrl, "REPLY", id, sizeof id) ? JamCrc(id, std::strlen(id)) : kJamNone;
    rec.Add(&jh, sizeof jh);
    JamBuildSubfields(h, ctrl, &rec);
    // Subfields we do not show (attached files, binary data) stay as stored.
    if (rewrite && replacing && s->img_len - s->offs[slot] - sizeof old >= old.subfield_len)
        JamKeepForeignSubfields(s->img + s->offs[slot] + sizeof old, old.subfield_len, &rec);
    if (rec.failed || plan.keep.list.failed || plan.gone.list.failed) {
        rec.Free();
        SetError(FENRIX_ENOMEM);
        return false;
    }
    auto* stored = reinterpret_cast<JamMsgHeader*>(rec.data);
    stored->subfield_len = static_cast<uint32_t>(rec.len - sizeof jh);

    const int64_t txt_end = FileSize(s->fd_txt), hdr_end = FileSize(s->fd_hdr);
    if (txt_end < 0 || hdr_end < 0 || txt_end > 0xFFFFFFFFll ||
        hdr_end + int64_t(rec.len) > 0xFFFFFFFFll) {
        rec.Free();
        SetError(FENRIX_ENODISK);
        return false;
    }
    bool ok = true;
    if (m->text_set) {
        // Text is stored without the NUL terminators callers pass along.
        size_t n = m->w_text.len;
        while (n && m->w_text.data[n - 1] == 0) --n;
        if (int64_t(n) > 0xFFFFFFFFll - txt_end) ok = false;
        stored->txt_offset = static_cast<uint32_t>(txt_end);
        stored->txt_len = static_cast<uint32_t>(n);
        ok = ok && WriteAt(s->fd_txt, m->w_text.data, n, static_cast<uint64_t>(txt_end));
    } else if (!rewrite) {
        stored->txt_offset = static_cast<uint32_t>(txt_end);
        stored->txt_len = 0;
    }

    uint32_t new_off;
    if (ok && rewrite && replacing && !m->text_set && stored->subfield_len == old.subfield_len) {
        // Same size: the header is rewritten where it is.
        new_off = s->offs[slot];
        ok = HdrWrite(s, rec.data, rec.len, new_off);
    } else {
        new_off = static_cast<uint32_t>(hdr_end);
        JamIndexRecord ix{JamCrc(h.to, strnlen(h.to, sizeof h.to)), new_off};
        ok = ok && HdrWrite(s, rec.data, rec.len, new_off) &&
             WriteAt(s->fd_idx, &ix, sizeof ix, uint64_t{slot} * 8);
        if (ok && replacing) {
            uint32_t attr = old.attribute | kJamDeleted;
            HdrWrite(s, &attr, sizeof attr,
                     uint64_t{s->offs[slot]} + offsetof(JamMsgHeader, attribute));
        }
    }
    if (!ok) {
        // Nothing of the new message stays behind.
        FxTruncate(s->fd_txt, txt_end);
        HdrTruncate(s, hdr_end);
        if (slot == s->slots) FxTruncate(s->fd_idx, off_t{slot} * 8);
        rec.Free();
        SetError(FENRIX_ENODISK);
        return false;
    }
    if (slot == s->slots) {
        if (!Reserve(s, s->slots + 1)) {
            rec.Free();
            SetError(FENRIX_ENOMEM);
            return false;
        }
        ++s->slots;
        s->idx_size_seen = int64_t{s->slots} * 8;
        s->alive[slot] = 0;
    }
    if (!s->alive[slot]) ++s->alive_count;
    s->alive[slot] = 1;
    s->offs[slot] = new_off;
    if (m->text_set && int64_t{stored->txt_offset} + stored->txt_len > s->txt_size)
        s->txt_size = int64_t{stored->txt_offset} + stored->txt_len;
    ApplyReplies(s, plan);
    // A reply stands in the chain of the message it answers, and only there.
    if (replacing && old.reply_to != h.reply_to) Unlink(s, old.reply_to, num);
    LinkToParent(s, h.reply_to, num);
    WriteBaseHeader(s);
    SyncCounts(a);
    rec.Free();

    m->num = num;
    m->exists = true;
    a->current_message = num;
    m->text_set = m->ctrl_set = false;
    m->w_text.Free();
    m->w_ctrl.Free();
    if (!ReadMessage(a, m, num)) return false;
    return true;
}

void FreeMsg(JamMsg* m) {
    m->ctrl.Free();
    m->w_ctrl.Free();
    m->w_text.Free();
}

// A handle for message reading or writing: the kept one when there is one
// (cleared as a new one would be, its control buffer kept), else a new one.
MessageHandle* TakeHandle(AreaHandle* a) {
    JamArea* s = St(a);
    MessageHandle* pub = s->spare_msg;
    if (!pub) return NewMessageHandle(a, sizeof(JamMsg));
    s->spare_msg = nullptr;
    JamMsg* m = Mp(pub);
    JamBuf ctrl = m->ctrl;
    ctrl.len = 0;
    // Everything up to the pending write cleared; w_mh is always assigned
    // before it is used and the write buffers were freed at close.
    std::memset(static_cast<void*>(m), 0, offsetof(JamMsg, w_mh));
    m->w_total = 0;
    m->ctrl = ctrl;
    pub->area = a;
    pub->id = FENRIX_MSG_ID;
    return pub;
}

// Closes a handle: it is marked closed (so every call with it fails from
// now on) and kept for the next open when none is kept yet.
void PutHandle(AreaHandle* a, MessageHandle* pub) {
    JamArea* s = St(a);
    JamMsg* m = Mp(pub);
    if (s->spare_msg) {
        FreeMsg(m);
        FreeMessageHandle(pub);
        return;
    }
    m->w_ctrl.Free();
    m->w_text.Free();
    pub->id = 0;
    s->spare_msg = pub;
}

void FreeArea(AreaHandle* a) {
    JamArea* s = St(a);
    if (s) {
        DropLock(s, true);
        if (s->fd_hdr >= 0) close(s->fd_hdr);
        if (s->fd_txt >= 0) close(s->fd_txt);
        if (s->fd_idx >= 0) close(s->fd_idx);
        Release(s->path);
        LargeRelease(s->img);
        Release(s->offs);
        Release(s->alive);
        s->spare_ctrl.Free();
        if (s->spare_msg) {
            FreeMsg(Mp(s->spare_msg));
            FreeMessageHandle(s->spare_msg);
            s->spare_msg = nullptr;
        }
    }
    FreeAreaHandle(a);
}

// --- the 17 operations --------------------------------------------------

int32_t JamAreaClose(AreaHandle* a) {
    if (InvalidMh(a)) return -1;
    if (St(a)->open_msgs != 0) {
        SetError(FENRIX_EMSGOPEN);
        return -1;
    }
    FreeArea(a);
    SetError(FENRIX_OK);
    return 0;
}

MessageHandle* JamMsgOpen(AreaHandle* a, uint16_t mode, uint32_t n) {
    if (InvalidMh(a)) return nullptr;
    JamArea* s = St(a);
    if (mode > OPEN_RW) {
        SetError(FENRIX_EBADARG);
        return nullptr;
    }
    if (!Refresh(a)) return nullptr;
    const uint32_t base = s->head.base_msg_num;
    if (n == NUM_CUR) {
        n = a->current_message;
    } else if (n == NUM_PREV || n == NUM_NEXT) {
        uint32_t cur = a->current_message;
        uint32_t found = 0;
        if (n == NUM_NEXT) {
            uint32_t i = cur < base ? 0 : cur - base + 1;
            for (; i < s->slots && !found; ++i)
                if (s->alive[i]) found = base + i;
        } else {
            uint32_t i = cur <= base ? 0 : (cur - base < s->slots ? cur - base : s->slots);
            while (i-- > 0 && !found)
                if (s->alive[i]) found = base + i;
        }
        if (!found) {
            SetError(FENRIX_ENOENT);
            return nullptr;
        }
        n = found;
        a->current_message = n;
    }
    if (mode == OPEN_CREATE && n != 0 && (n < base || n - base > s->slots)) {
        SetError(n < base ? FENRIX_EBADARG : FENRIX_ENOENT);
        return nullptr;
    }
    if (mode != OPEN_CREATE && !Alive(s, n)) {
        SetError(FENRIX_ENOENT);
        return nullptr;
    }
    MessageHandle* pub = TakeHandle(a);
    if (!pub) return nullptr;
    JamMsg* m = Mp(pub);
    m->mode = mode;
    m->num = n;
    if (Alive(s, n)) {
        if (!ReadMessage(a, m, n)) {
            PutHandle(a, pub);
            return nullptr;
        }
        m->exists = true;
    }
    if (n) a->current_message = n;
    ++s->open_msgs;
    SetError(FENRIX_OK);
    return pub;
}

int32_t JamMsgClose(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return -1;
    JamMsg* m = Mp(pub);
    AreaHandle* a = pub->area;
    int32_t rc = 0;
    if (m->pending && !Commit(a, m)) rc = -1;
    --St(a)->open_msgs;
    PutHandle(a, pub);
    if (rc == 0) SetError(FENRIX_OK);
    return rc;
}

int32_t JamMsgRead(MessageHandle* pub, MessageHeader* header, uint32_t offset, uint32_t wanted,
                   char* text, uint32_t ctrl_wanted, char* ctrl) {
    if (InvalidMsgh(pub)) return -1;
    JamMsg* m = Mp(pub);
    if (m->mode == OPEN_CREATE || m->mode == OPEN_WRITE) {
        SetError(FENRIX_EACCESS);
        return -1;
    }
    if (header) *header = m->mh;
    int32_t got = 0;
    if (text && wanted && offset < m->jh.txt_len) {
        uint32_t n = m->jh.txt_len - offset;
        if (n > wanted) n = wanted;
        if (n > INT32_MAX) n = INT32_MAX;
        if (!ReadAt(St(pub->area)->fd_txt, text, n, uint64_t{m->jh.txt_offset} + offset)) {
            SetError(FENRIX_EBADFILE);
            return -1;
        }
        got = static_cast<int32_t>(n);
        m->pos = offset + n;
    }
    if (ctrl && ctrl_wanted) {
        uint32_t have = m->ctrl.len ? static_cast<uint32_t>(m->ctrl.len) : 1;
        uint32_t n = have < ctrl_wanted ? have : ctrl_wanted;
        if (m->ctrl.len)
            std::memcpy(ctrl, m->ctrl.data, n);
        else
            ctrl[0] = '\0';
        if (n < have) ctrl[n - 1] = '\0';
    }
    SetError(FENRIX_OK);
    return got;
}

int32_t JamMsgWrite(MessageHandle* pub, uint16_t append, const MessageHeader* header,
                    const char* text, uint32_t text_len, uint32_t total_len, int32_t ctrl_len,
                    const char* ctrl) {
    if (InvalidMsgh(pub)) return -1;
    JamMsg* m = Mp(pub);
    AreaHandle* a = pub->area;
    if (m->mode == OPEN_READ) {
        SetError(FENRIX_EACCESS);
        return -1;
    }
    if (!m->pending) {
        if (!m->exists && !header) {
            SetError(FENRIX_EBADARG);
            return -1;
        }
        m->w_mh = m->mh;
    }
    if (header) m->w_mh = *header;
    if (ctrl && ctrl_len > 0) {
        m->w_ctrl.Free();
        size_t n = strnlen(ctrl, static_cast<size_t>(ctrl_len));
        m->w_ctrl.Add(ctrl, n);
        m->w_ctrl.Add("", 1);
        m->ctrl_set = true;
    }
    if (text && text_len > 0 && !append) {
        m->w_text.Free();
        m->w_text.Add(text, text_len);
        m->text_set = true;
        m->w_total = total_len > text_len ? total_len : text_len;
    } else if (text && text_len > 0) {
        if (!m->text_set) {
            // Appending to a stored text: start from it.
            m->w_text.Free();
            if (m->exists && m->jh.txt_len) {
                m->w_text.Add("", 0);
                void* p = Alloc(m->jh.txt_len);
                if (!p || !ReadAt(St(a)->fd_txt, p, m->jh.txt_len, m->jh.txt_offset)) {
                    Release(p);
                    SetError(p ? FENRIX_EBADFILE : FENRIX_ENOMEM);
                    return -1;
                }
                m->w_text.Add(p, m->jh.txt_len);
                Release(p);
            }
            m->text_set = true;
            m->w_total = 0;
        }
        m->w_text.Add(text, text_len);
    } else if (!m->exists && !m->text_set) {
        m->text_set = true;  // a new message without text so far
        m->w_total = total_len;
    }
    if (m->w_text.failed || m->w_ctrl.failed) {
        m->pending = false;
        SetError(FENRIX_ENOMEM);
        return -1;
    }
    m->pending = true;
    if (m->text_set && m->w_text.len < m->w_total) {
        SetError(FENRIX_OK);
        return 0;  // more text follows
    }
    if (!Commit(a, m)) return -1;
    SetError(FENRIX_OK);
    return 0;
}

int32_t JamMsgKill(AreaHandle* a, uint32_t n) {
    if (InvalidMh(a)) return -1;
    JamArea* s = St(a);
    if (!TakeLock(s)) return -1;
    struct Unlock {
        JamArea* s;
        ~Unlock() { DropLock(s, false); }
    } unlock{s};
    if (!Refresh(a)) return -1;
    if (!Alive(s, n)) {
        SetError(FENRIX_ENOENT);
        return -1;
    }
    uint32_t slot = n - s->head.base_msg_num;
    uint32_t off = s->offs[slot];
    JamMsgHeader self;
    if (!HdrAt(s, off, &self)) {
        SetError(FENRIX_EBADFILE);
        return -1;
    }
    const uint32_t attr = self.attribute | kJamDeleted;
    Unlink(s, self.reply_to, n);
    const JamIndexRecord gone{kJamNone, kJamNone};
    if (!HdrWrite(s, &attr, sizeof attr, uint64_t{off} + offsetof(JamMsgHeader, attribute)) ||
        !WriteAt(s->fd_idx, &gone, sizeof gone, uint64_t{slot} * 8)) {
        SetError(FENRIX_ENODISK);
        return -1;
    }
    s->alive[slot] = 0;
    s->offs[slot] = kJamNone;
    --s->alive_count;
    WriteBaseHeader(s);
    SyncCounts(a);
    SetError(FENRIX_OK);
    return 0;
}

int32_t JamAreaLock(AreaHandle* a) {
    if (InvalidMh(a)) return -1;
    if (!TakeLock(St(a))) return -1;
    if (!Refresh(a)) {
        DropLock(St(a), false);
        return -1;
    }
    SetError(FENRIX_OK);
    return 0;
}

int32_t JamAreaUnlock(AreaHandle* a) {
    if (InvalidMh(a)) return -1;
    if (St(a)->lock_depth == 0) {
        SetError(FENRIX_ENOLOCK);
        return -1;
    }
    DropLock(St(a), false);
    SetError(FENRIX_OK);
    return 0;
}

int32_t JamMsgSetPos(MessageHandle* pub, uint32_t pos) {
    if (InvalidMsgh(pub)) return -1;
    Mp(pub)->pos = pos;
    SetError(FENRIX_OK);
    return 0;
}

uint32_t JamMsgGetPos(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return static_cast<uint32_t>(-1);
    SetError(FENRIX_OK);
    return Mp(pub)->pos;
}

uint32_t JamNumToUid(AreaHandle* a, uint32_t n) {
    if (InvalidMh(a)) return 0;
    if (!Alive(St(a), n)) {
        SetError(FENRIX_ENOENT);
        return 0;
    }
    SetError(FENRIX_OK);
    return n;
}

uint32_t JamUidToNum(AreaHandle* a, uint32_t uid, uint16_t mode) {
    if (InvalidMh(a)) return 0;
    JamArea* s = St(a);
    const uint32_t base = s->head.base_msg_num;
    uint32_t found = 0;
    if (Alive(s, uid)) {
        found = uid;
    } else if (mode == UID_NEXT) {
        for (uint32_t i = uid < base ? 0 : uid - base; i < s->slots && !found; ++i)
            if (s->alive[i]) found = base + i;
    } else if (mode == UID_PREV && uid > base) {
        uint32_t i = uid - base < s->slots ? uid - base : s->slots;
        while (i-- > 0 && !found)
            if (s->alive[i]) found = base + i;
    }
    SetError(found ? FENRIX_OK : FENRIX_ENOENT);
    return found;
}

uint32_t JamGetHwm(AreaHandle* a) {
    if (InvalidMh(a)) return 0;
    SetError(FENRIX_OK);
    return St(a)->hwm;
}

int32_t JamSetHwm(AreaHandle* a, uint32_t n) {
    if (InvalidMh(a)) return -1;
    St(a)->hwm = n;
    a->high_water = n;
    SetError(FENRIX_OK);
    return 0;
}

uint32_t JamMsgTextLen(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return 0;
    JamMsg* m = Mp(pub);
    SetError(FENRIX_OK);
    if (m->pending && m->text_set) return static_cast<uint32_t>(m->w_text.len);
    return m->jh.txt_len;
}

uint32_t JamMsgCtrlLen(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return 0;
    JamMsg* m = Mp(pub);
    SetError(FENRIX_OK);
    return m->ctrl.len ? static_cast<uint32_t>(m->ctrl.len) : 1;
}

uint32_t JamNextUid(AreaHandle* a) {
    if (InvalidMh(a)) return 0;
    JamArea* s = St(a);
    if (!Refresh(a)) return 0;
    SetError(FENRIX_OK);
    return s->head.base_msg_num + s->slots;
}

const AreaOps kJamOps = {
    JamAreaClose, JamMsgOpen,    JamMsgClose,   JamMsgRead,    JamMsgWrite, JamMsgKill,
    JamAreaLock,  JamAreaUnlock, JamMsgSetPos,  JamMsgGetPos,  JamNumToUid, JamUidToNum,
    JamGetHwm,    JamSetHwm,     JamMsgTextLen, JamMsgCtrlLen, JamNextUid,
};

// Writes an empty base: the three data files first, the header file last,
// so a base whose .jhr exists has all its files.
bool CreateBase(JamArea* s) {
    static const char* const kData[] = {".jdt", ".jdx", ".jlr"};
    for (const char* ext : kData) {
        int fd = open(PathOf(s, ext), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || FxTruncate(fd, 0) != 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        close(fd);
    }
    int fd = open(PathOf(s, ".jhr"), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    JamBaseHeader h{};
    h.signature = kJamSignature;
    h.date_created = Now();
    h.password_crc = kJamNone;
    h.base_msg_num = 1;
    bool ok = FxTruncate(fd, 0) == 0 && WriteAt(fd, &h, sizeof h, 0);
    close(fd);
    return ok;
}

}  // namespace
}  // namespace fenrix

namespace fenrix {
namespace {

// The area's JAM state, or null (error 1 or 6) when it is not a JAM area.
JamArea* JamStateOf(AreaHandle* a, const char* user) {
    if (InvalidMh(a)) return nullptr;
    if (a->operations->AreaClose != JamAreaClose || !user) {
        SetError(FENRIX_EBADARG);
        return nullptr;
    }
    return St(a);
}

// Finds the user's record: its offset, or -1 when there is none; -2 (error
// set) when the file cannot be read or is damaged.
int64_t FindLastRead(int fd, uint32_t crc, JamLastRead* rec) {
    int64_t size = FileSize(fd);
    if (size < 0 || size % int64_t{sizeof(JamLastRead)} != 0) {
        SetError(FENRIX_EBADFILE);
        return -2;
    }
    JamLastRead chunk[256];
    for (int64_t at = 0; at < size;) {
        size_t n = static_cast<size_t>(size - at < int64_t{sizeof chunk} ? size - at
                                                                         : int64_t{sizeof chunk});
        if (!ReadAt(fd, chunk, n, static_cast<uint64_t>(at))) {
            SetError(FENRIX_EBADFILE);
            return -2;
        }
        for (size_t k = 0; k < n / sizeof(JamLastRead); ++k)
            if (chunk[k].user_crc == crc) {
                *rec = chunk[k];
                return at + int64_t(k * sizeof(JamLastRead));
            }
        at += int64_t(n);
    }
    return -1;
}

}  // namespace
}  // namespace fenrix

using namespace fenrix;

extern "C" {

FENRIX_API int32_t JamGetLastRead(AreaHandle* area, const char* user, uint32_t* last_read,
                                  uint32_t* high_read) {
    JamArea* s = JamStateOf(area, user);
    if (!s) return -1;
    int fd = open(PathOf(s, ".jlr"), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(FENRIX_ENOENT);
        return -1;
    }
    JamLastRead rec{};
    int64_t at = FindLastRead(fd, JamCrc(user, std::strlen(user)), &rec);
    close(fd);
    if (at < 0) {
        if (at == -1) SetError(FENRIX_ENOENT);
        return -1;
    }
    if (last_read) *last_read = rec.last_read_msg;
    if (high_read) *high_read = rec.high_read_msg;
    SetError(FENRIX_OK);
    return 0;
}

FENRIX_API int32_t JamSetLastRead(AreaHandle* area, const char* user, uint32_t last_read,
                                  uint32_t high_read) {
    JamArea* s = JamStateOf(area, user);
    if (!s) return -1;
    if (!TakeLock(s)) return -1;
    int fd = open(PathOf(s, ".jlr"), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        DropLock(s, false);
        SetError(FENRIX_ENODISK);
        return -1;
    }
    const uint32_t crc = JamCrc(user, std::strlen(user));
    JamLastRead rec{};
    int64_t at = FindLastRead(fd, crc, &rec);
    bool ok = at != -2;
    if (ok) {
        if (at == -1) {
            at = FileSize(fd);
            rec.user_crc = crc;
            rec.user_id = crc;  // no user numbers here: the name's CRC serves as the id
        }
        rec.last_read_msg = last_read;
        rec.high_read_msg = high_read;
        const int64_t end = FileSize(fd);
        ok = at >= 0 && WriteAt(fd, &rec, sizeof rec, static_cast<uint64_t>(at));
        if (!ok) {
            if (end >= 0 && at >= end) FxTruncate(fd, end);  // no torn record stays
            SetError(FENRIX_ENODISK);
        }
    }
    close(fd);
    DropLock(s, false);
    if (ok) SetError(FENRIX_OK);
    return ok ? 0 : -1;
}

}  // extern "C"

int32_t JamValidate(const char* name) {
    size_t n = std::strlen(name);
    char* path = static_cast<char*>(Alloc(n + 5));
    if (!path) {
        SetError(FENRIX_ENOMEM);
        return 0;
    }
    std::memcpy(path, name, n);
    bool ok = true;
    static const char* const kExt[] = {".jhr", ".jdt", ".jdx"};
    for (const char* ext : kExt) {
        std::memcpy(path + n, ext, 5);
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) ok = false;
    }
    Release(path);
    SetError(FENRIX_OK);
    return ok ? 1 : 0;
}

AreaHandle* JamOpenArea(const char* name, uint16_t mode, uint16_t type) {
    if (!name || !*name) {
        SetError(FENRIX_EBADARG);
        return nullptr;
    }
    AreaHandle* a = NewAreaHandle(type, &kJamOps, sizeof(JamArea));
    if (!a) return nullptr;
    JamArea* s = St(a);
    s->fd_hdr = s->fd_txt = s->fd_idx = -1;
    s->base_len = std::strlen(name);
    s->path = static_cast<char*>(Alloc(s->base_len + 5));
    if (!s->path) {
        FreeArea(a);
        SetError(FENRIX_ENOMEM);
        return nullptr;
    }
    std::memcpy(s->path, name, s->base_len);
    struct stat st;
    bool exists = stat(PathOf(s, ".jhr"), &st) == 0;
    if (mode == AREA_CREATE || (mode == AREA_OPEN_OR_CREATE && !exists)) {
        if (!CreateBase(s)) {
            FreeArea(a);
            SetError(FENRIX_ENODISK);
            return nullptr;
        }
    } else if (!exists) {
        FreeArea(a);
        SetError(FENRIX_ENOENT);
        return nullptr;
    }
    s->fd_hdr = open(PathOf(s, ".jhr"), O_RDWR | O_CLOEXEC);
    s->fd_txt = open(PathOf(s, ".jdt"), O_RDWR | O_CLOEXEC);
    s->fd_idx = open(PathOf(s, ".jdx"), O_RDWR | O_CLOEXEC);
    if (s->fd_hdr < 0 || s->fd_txt < 0 || s->fd_idx < 0) {
        FreeArea(a);
        SetError(FENRIX_EBADFILE);
        return nullptr;
    }
    a->high_water = 0;
    if (!Load(a)) {
        int16_t code = LastError();
        FreeArea(a);
        SetError(code);
        return nullptr;
    }
    SetError(FENRIX_OK);
    return a;
}
