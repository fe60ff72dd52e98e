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
constexpr int kLockTries = 100;               // 10 ms apart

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
    uint32_t open_msgs;
    uint32_t hwm;
};

struct JamMsg {
    MessageHandle pub;
    uint16_t mode;
    uint32_t num;  // 0: a new message whose number is given when it is stored
    bool exists;   // num held a live message when the handle was opened
    uint32_t hdr_off;
    JamMsgHeader jh;
    uint8_t* raw;  // stored subfields
    uint32_t raw_len;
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

bool TakeLock(JamArea* s) {
    if (s->lock_depth > 0) {
        ++s->lock_depth;
        return true;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (int i = 0; i < kLockTries; ++i) {
        // Open-file-description locks: other processes see an ordinary
        // record lock, and closing another descriptor of the same file in
        // this process does not drop it.
        if (fcntl(s->fd_hdr, F_OFD_SETLK, &fl) == 0) {
            s->lock_depth = 1;
            return true;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
        struct timespec ts {
            0, 10 * 1000 * 1000
        };
        nanosleep(&ts, nullptr);
    }
    SetError(FENRIX_EINUSE);
    return false;
}

void DropLock(JamArea* s, bool all) {
    if (s->lock_depth == 0) return;
    s->lock_depth = all ? 0 : s->lock_depth - 1;
    if (s->lock_depth > 0) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    fcntl(s->fd_hdr, F_OFD_SETLK, &fl);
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

// Reads the base header and the whole index, checking every slot's header.
bool Load(AreaHandle* a) {
    JamArea* s = St(a);
    s->slots = 0;
    s->alive_count = 0;
    SyncCounts(a);
    JamBaseHeader h;
    int64_t hdr_size = FileSize(s->fd_hdr);
    int64_t idx_size = FileSize(s->fd_idx);
    if (hdr_size < 0 || idx_size < 0 || !ReadAt(s->fd_hdr, &h, sizeof h, 0) ||
        h.signature != kJamSignature || h.base_msg_num == 0 || idx_size % 8 != 0 ||
        idx_size / 8 > int64_t{kMaxNumber} - h.base_msg_num + 1) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    uint32_t slots = static_cast<uint32_t>(idx_size / 8);
    if (!Reserve(s, slots)) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    JamIndexRecord chunk[512];
    for (uint32_t at = 0; at < slots;) {
        uint32_t n = slots - at < 512 ? slots - at : 512;
        if (!ReadAt(s->fd_idx, chunk, n * sizeof(JamIndexRecord), uint64_t{at} * 8)) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) s->offs[at + k] = chunk[k].hdr_offset;
        at += n;
    }
    uint32_t alive = 0;
    for (uint32_t i = 0; i < slots; ++i) {
        s->alive[i] = 0;
        uint32_t off = s->offs[i];
        if (off == kJamNone) continue;
        JamMsgHeader mh;
        if (off < sizeof(JamBaseHeader) || int64_t{off} + int64_t{sizeof mh} > hdr_size ||
            !ReadAt(s->fd_hdr, &mh, sizeof mh, off) || mh.signature != kJamSignature ||
            mh.message_number != h.base_msg_num + i) {
            SetError(FENRIX_EBADFILE);
            return false;
        }
        if (!(mh.attribute & kJamDeleted)) {
            s->alive[i] = 1;
            ++alive;
        }
    }
    s->head = h;
    s->slots = slots;
    s->alive_count = alive;
    s->idx_size_seen = idx_size;
    s->mod_seen = h.mod_counter;
    SyncCounts(a);
    return true;
}

// Reloads the index when another program changed the base since.
bool Refresh(AreaHandle* a) {
    JamArea* s = St(a);
    uint32_t mod = 0;
    if (FileSize(s->fd_idx) == s->idx_size_seen &&
        ReadAt(s->fd_hdr, &mod, sizeof mod, offsetof(JamBaseHeader, mod_counter)) &&
        mod == s->mod_seen)
        return true;
    return Load(a);
}

bool Alive(JamArea* s, uint32_t n) {
    return n >= s->head.base_msg_num && n - s->head.base_msg_num < s->slots &&
           s->alive[n - s->head.base_msg_num];
}

// Stores the base header fields that change with the messages.
bool WriteBaseHeader(JamArea* s) {
    s->head.active_msgs = s->alive_count;
    ++s->head.mod_counter;
    if (!WriteAt(s->fd_hdr, &s->head, offsetof(JamBaseHeader, reserved), 0)) return false;
    s->mod_seen = s->head.mod_counter;
    return true;
}

// --- messages ---------------------------------------------------------------

// Reads the stored header of message n with its subfields and text bounds.
bool ReadMessage(AreaHandle* a, JamMsg* m, uint32_t n) {
    JamArea* s = St(a);
    uint32_t off = s->offs[n - s->head.base_msg_num];
    int64_t hdr_size = FileSize(s->fd_hdr), txt_size = FileSize(s->fd_txt);
    JamMsgHeader jh;
    if (!ReadAt(s->fd_hdr, &jh, sizeof jh, off) || jh.signature != kJamSignature ||
        jh.subfield_len > kMaxSubfields ||
        int64_t{off} + int64_t{sizeof jh} + jh.subfield_len > hdr_size ||
        int64_t{jh.txt_offset} + jh.txt_len > txt_size) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    auto* raw = static_cast<uint8_t*>(Alloc(jh.subfield_len ? jh.subfield_len : 1));
    if (!raw) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    MessageHeader mh{};
    JamBuf ctrl;
    if (!ReadAt(s->fd_hdr, raw, jh.subfield_len, uint64_t{off} + sizeof jh) ||
        !JamParseSubfields(raw, jh.subfield_len, &mh, &ctrl) || ctrl.failed) {
        SetError(ctrl.failed ? FENRIX_ENOMEM : FENRIX_EBADFILE);
        Release(raw);
        ctrl.Free();
        return false;
    }
    mh.attributes = FidoAttrFromJam(jh.attribute);
    mh.written = StampFromJamTime(jh.date_written);
    mh.arrived = StampFromJamTime(jh.date_processed);
    FormatDateText(mh.written, mh.text_date);
    mh.reply_to = jh.reply_to;
    // Replies: the first one and the chain of its siblings.
    mh.replies[0] = jh.reply_1st;
    uint32_t r = jh.reply_1st;
    for (int k = 1; k < 10 && Alive(s, r); ++k) {
        JamMsgHeader rh;
        if (!ReadAt(s->fd_hdr, &rh, sizeof rh, s->offs[r - s->head.base_msg_num])) break;
        r = rh.reply_next;
        bool seen = r == n;
        for (int j = 0; j < k; ++j) seen = seen || mh.replies[j] == r;
        if (seen || !Alive(s, r)) break;
        mh.replies[k] = r;
    }
    m->hdr_off = off;
    m->jh = jh;
    Release(m->raw);
    m->raw = raw;
    m->raw_len = jh.subfield_len;
    m->mh = mh;
    m->ctrl.Free();
    m->ctrl = ctrl;
    return true;
}

// Links `reply` after the last sibling of the replies to `orig` when the
// header lists it but the chain does not hold it yet.
void LinkReplies(AreaHandle* a, uint32_t orig, const MessageHeader& h) {
    JamArea* s = St(a);
    for (int k = 1; k < 10; ++k) {
        uint32_t want = h.replies[k];
        if (!Alive(s, want) || want == orig) continue;
        uint32_t r = h.replies[0];
        uint32_t last = 0;
        bool found = false;
        for (int hops = 0; hops < 64 && Alive(s, r); ++hops) {
            if (r == want) found = true;
            last = r;
            JamMsgHeader rh;
            if (!ReadAt(s->fd_hdr, &rh, sizeof rh, s->offs[r - s->head.base_msg_num])) return;
            if (rh.reply_next == 0) break;
            r = rh.reply_next;
        }
        if (found || last == 0) continue;
        WriteAt(
            s->fd_hdr, &want, sizeof want,
            uint64_t{s->offs[last - s->head.base_msg_num]} + offsetof(JamMsgHeader, reply_next));
    }
}

// Takes message n out of its parent's reply chain: the link that led to it
// (the parent's first reply or the previous sibling's next) skips it.
void Unlink(JamArea* s, uint32_t n) {
    JamMsgHeader self, ph;
    if (!ReadAt(s->fd_hdr, &self, sizeof self, s->offs[n - s->head.base_msg_num])) return;
    const uint32_t p = self.reply_to;
    if (!Alive(s, p) || p == n) return;
    uint64_t at = s->offs[p - s->head.base_msg_num];
    if (!ReadAt(s->fd_hdr, &ph, sizeof ph, at)) return;
    uint64_t link = at + offsetof(JamMsgHeader, reply_1st);
    uint32_t r = ph.reply_1st;
    for (int hops = 0; hops < 1000 && r != n; ++hops) {
        if (!Alive(s, r)) return;
        at = s->offs[r - s->head.base_msg_num];
        JamMsgHeader rh;
        if (!ReadAt(s->fd_hdr, &rh, sizeof rh, at)) return;
        link = at + offsetof(JamMsgHeader, reply_next);
        r = rh.reply_next;
    }
    if (r == n) WriteAt(s->fd_hdr, &self.reply_next, sizeof self.reply_next, link);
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
    if (replacing && !ReadAt(s->fd_hdr, &old, sizeof old, s->offs[slot])) {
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
    jh.reply_1st = h.replies[0];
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
    if (rewrite) JamKeepForeignSubfields(m->raw, m->raw_len, &rec);
    if (rec.failed) {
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
        ok = WriteAt(s->fd_hdr, rec.data, rec.len, new_off);
    } else {
        new_off = static_cast<uint32_t>(hdr_end);
        JamIndexRecord ix{JamCrc(h.to, strnlen(h.to, sizeof h.to)), new_off};
        ok = ok && WriteAt(s->fd_hdr, rec.data, rec.len, new_off) &&
             WriteAt(s->fd_idx, &ix, sizeof ix, uint64_t{slot} * 8);
        if (ok && replacing) {
            uint32_t attr = old.attribute | kJamDeleted;
            WriteAt(s->fd_hdr, &attr, sizeof attr,
                    uint64_t{s->offs[slot]} + offsetof(JamMsgHeader, attribute));
        }
    }
    if (!ok) {
        // Nothing of the new message stays behind.
        FxTruncate(s->fd_txt, txt_end);
        FxTruncate(s->fd_hdr, hdr_end);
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
    WriteBaseHeader(s);
    SyncCounts(a);
    LinkReplies(a, num, h);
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
    Release(m->raw);
    m->ctrl.Free();
    m->w_ctrl.Free();
    m->w_text.Free();
}

void FreeArea(AreaHandle* a) {
    JamArea* s = St(a);
    if (s) {
        DropLock(s, true);
        if (s->fd_hdr >= 0) close(s->fd_hdr);
        if (s->fd_txt >= 0) close(s->fd_txt);
        if (s->fd_idx >= 0) close(s->fd_idx);
        Release(s->path);
        Release(s->offs);
        Release(s->alive);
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
    MessageHandle* pub = NewMessageHandle(a, sizeof(JamMsg));
    if (!pub) return nullptr;
    JamMsg* m = Mp(pub);
    m->mode = mode;
    m->num = n;
    if (Alive(s, n)) {
        if (!ReadMessage(a, m, n)) {
            FreeMsg(m);
            FreeMessageHandle(pub);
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
    FreeMsg(m);
    --St(a)->open_msgs;
    FreeMessageHandle(pub);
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
    uint32_t attr;
    if (!ReadAt(s->fd_hdr, &attr, sizeof attr, uint64_t{off} + offsetof(JamMsgHeader, attribute))) {
        SetError(FENRIX_EBADFILE);
        return -1;
    }
    attr |= kJamDeleted;
    Unlink(s, n);
    const JamIndexRecord gone{kJamNone, kJamNone};
    if (!WriteAt(s->fd_hdr, &attr, sizeof attr,
                 uint64_t{off} + offsetof(JamMsgHeader, attribute)) ||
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
