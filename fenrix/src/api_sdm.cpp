// *.MSG areas: a directory in which every message is one file named by its
// number (12.msg). The area keeps a sorted list of the numbers found by the
// last directory scan plus its own changes; each message handle owns one
// open file. Echo areas keep their high-water mark in message 1.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ctrl_info.h"
#include "fault.h"
#include "fenrix_int.h"
#include "sdm_int.h"

namespace fenrix {
namespace {

constexpr uint32_t kHwmUnread = 0xFFFFFFFFu;
constexpr uint32_t kFirstBlock = 512;
// Kludge lines beyond this many body bytes are not looked for.
constexpr uint32_t kMaxKludgeBlock = 1u << 20;
constexpr uint32_t kHwmAttributes = 0x010D;  // private, received, sent, local
const char kHwmSubject[] = "High wadda' mark";
const char kHwmBody[] =
    "NOECHO\r"
    "\r"
    "This message only stores the high-water mark of this area for the\r"
    "programs that share it. It carries no text: please ignore it.\r"
    "\r"
    "\r";

struct SdmArea {
    char* dir;  // with trailing '/'
    size_t dir_len;
    char* path;      // scratch for dir + file name
    uint32_t* nums;  // sorted message numbers
    uint32_t count;
    uint32_t cap;
    bool hwm_changed;
    uint32_t open_msgs;
    uint32_t temp_serial;
    bool stale_seen;  // the last scan met temporary files of writers that may be dead
};

struct SdmMsg {
    MessageHandle pub;
    uint16_t mode;
    int fd;
    uint32_t num;
    uint32_t pos;
    int64_t msg_len;      // file size - 190; -1 while not measured
    char* ctrl;           // parsed control information, address kludges applied
    int32_t ctrl_len;     // strlen + 1; -1 while not parsed
    uint32_t kludge_len;  // body bytes taken by the kludge lines
    uint32_t zp_len;      // address kludge bytes this handle wrote after the header
    NetAddress orig, dest;
    bool created;  // opened with OPEN_CREATE
    bool is_new;   // the file did not exist before this handle
    bool body_written;
    bool written;
    bool write_failed;
    char temp_name[40];  // rewriting an existing message: the file renamed over it on close
    char target_name[16];
};

SdmArea* St(AreaHandle* a) { return static_cast<SdmArea*>(a->private_state); }
SdmMsg* Mp(MessageHandle* m) { return reinterpret_cast<SdmMsg*>(m); }

const char* PathOf(SdmArea* s, const char* file) {
    std::snprintf(s->path + s->dir_len, 48, "%s", file);
    return s->path;
}

// Name under which message n exists ("n.msg", else "n.MSG"); false when none.
bool ExistingName(SdmArea* s, uint32_t n, char out[16]) {
    MsgFileName(n, out);
    struct stat st;
    if (lstat(PathOf(s, out), &st) == 0) return true;
    std::snprintf(out, 16, "%u.MSG", n);
    return lstat(PathOf(s, out), &st) == 0;
}

bool InList(const SdmArea* s, uint32_t n) {
    return std::binary_search(s->nums, s->nums + s->count, n);
}

void SyncCounts(AreaHandle* a) {
    SdmArea* s = St(a);
    a->message_count = s->count;
    a->highest_message = s->count ? s->nums[s->count - 1] : 0;
}

bool GrowList(SdmArea* s) {
    uint32_t cap = s->cap ? s->cap * 2 : 256;
    auto* grown = static_cast<uint32_t*>(Resize(s->nums, size_t{cap} * sizeof(uint32_t)));
    if (!grown) return false;
    s->nums = grown;
    s->cap = cap;
    return true;
}

// Reads the directory into the sorted number list.
bool Scan(AreaHandle* a) {
    SdmArea* s = St(a);
    DIR* d = opendir(s->dir);
    if (!d) {
        SetError(FENRIX_ENOENT);
        return false;
    }
    const int dfd = dirfd(d);
    s->count = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_type == DT_DIR) continue;
        if (std::strncmp(e->d_name, ".fenrix-", 8) == 0) s->stale_seen = true;
        uint32_t n = MsgNumberFromName(e->d_name);
        if (n == 0) continue;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, 0) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kStoredHeaderSize)) continue;
        if (s->count + 1 >= s->cap && !GrowList(s)) {
            closedir(d);
            std::sort(s->nums, s->nums + s->count);
            SyncCounts(a);
            SetError(FENRIX_ENOMEM);
            return false;
        }
        s->nums[s->count++] = n;
        // Give other threads a turn during long scans.
        if (s->count % 128 == 127) sched_yield();
    }
    closedir(d);
    std::sort(s->nums, s->nums + s->count);
    // "12.msg" and "12.MSG" are one message number.
    s->count = static_cast<uint32_t>(std::unique(s->nums, s->nums + s->count) - s->nums);
    SyncCounts(a);
    return true;
}

bool InsertNumber(AreaHandle* a, uint32_t n) {
    SdmArea* s = St(a);
    uint32_t* at = std::lower_bound(s->nums, s->nums + s->count, n);
    if (at != s->nums + s->count && *at == n) return true;
    size_t idx = static_cast<size_t>(at - s->nums);
    if (s->count + 1 >= s->cap && !GrowList(s)) {
        SetError(FENRIX_ENOMEM);
        return false;
    }
    std::memmove(s->nums + idx + 1, s->nums + idx, (s->count - idx) * sizeof(uint32_t));
    s->nums[idx] = n;
    ++s->count;
    SyncCounts(a);
    return true;
}

void RemoveNumber(AreaHandle* a, uint32_t n) {
    SdmArea* s = St(a);
    uint32_t* at = std::lower_bound(s->nums, s->nums + s->count, n);
    if (at == s->nums + s->count || *at != n) return;
    size_t idx = static_cast<size_t>(at - s->nums);
    std::memmove(s->nums + idx, s->nums + idx + 1, (s->count - idx - 1) * sizeof(uint32_t));
    --s->count;
    SyncCounts(a);
}

bool WriteAll(int fd, const void* buf, size_t n, uint64_t at) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = FxPwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += static_cast<uint64_t>(w);
    }
    return true;
}

// Reads up to n bytes; returns the count read, or -1 on error.
int64_t ReadUpTo(int fd, void* buf, size_t n, uint64_t at) {
    char* p = static_cast<char*>(buf);
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

int64_t FileSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A file in the area's directory that no *.msg scan matches, created
// exclusively; its name goes to name_out. The name carries the writer's
// process id and the number of the message it becomes (".fenrix-PID-N.tmp"),
// so that the next writer can tell the files of a writer that died.
int CreateTemp(SdmArea* s, char name_out[40], uint32_t number) {
    for (int tries = 0; tries < 100; ++tries) {
        if (tries == 0)
            std::snprintf(name_out, 40, ".fenrix-%d-%u.tmp", static_cast<int>(getpid()), number);
        else
            std::snprintf(name_out, 40, ".fenrix-%d-%u-%u.tmp", static_cast<int>(getpid()), number,
                          s->temp_serial++);
        int fd = open(PathOf(s, name_out), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Removes what writers that died left in the directory: their temporary
// files and the empty file that held the number of a new message they were
// writing (a file under 190 bytes is no message).
void CleanStale(SdmArea* s) {
    if (!s->stale_seen) return;
    s->stale_seen = false;
    DIR* d = opendir(s->dir);
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        int pid = 0;
        unsigned number = 0;
        int used = 0;
        if (std::sscanf(e->d_name, ".fenrix-%d-%u%n", &pid, &number, &used) != 2 || pid <= 0)
            continue;
        const char* rest = e->d_name + used;
        if (std::strcmp(rest, ".tmp") != 0 && rest[0] != '-') continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer lives (or cannot be told)
        // A name too long for the copy is none of ours: never remove a cut one.
        char name[40];
        const size_t name_len = std::strlen(e->d_name);
        if (name_len >= sizeof name) continue;
        std::memcpy(name, e->d_name, name_len + 1);
        FxUnlink(PathOf(s, name));
        char target[16];
        struct stat st;
        MsgFileName(number, target);
        if (number != 0 && lstat(PathOf(s, target), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == 0)
            FxUnlink(PathOf(s, target));
    }
    closedir(d);
}

// Moves a message handle that is about to rewrite an existing message
// whole onto a temporary file that replaces the message on close, so that
// a failure never leaves the message half-written. The stored header is
// carried over unless the write brings its own.
bool SwitchToTemp(SdmArea* s, SdmMsg* m, bool copy_header) {
    char temp[40];
    int fd = CreateTemp(s, temp, m->num);
    if (fd < 0) return false;
    if (copy_header) {
        StoredMsgHeader st;
        int src = open(PathOf(s, m->target_name), O_RDONLY | O_CLOEXEC);
        bool ok = src >= 0 && ReadUpTo(src, &st, sizeof st, 0) == static_cast<int64_t>(sizeof st);
        if (src >= 0) close(src);
        if (!ok || !WriteAll(fd, &st, sizeof st, 0)) {
            close(fd);
            unlink(PathOf(s, temp));
            return false;
        }
    }
    close(m->fd);
    m->fd = fd;
    std::memcpy(m->temp_name, temp, sizeof temp);
    return true;
}

void AddressesFromStored(const StoredMsgHeader& st, NetAddress* orig, NetAddress* dest) {
    const uint16_t zone = DefaultZone();
    *orig = {zone, st.orig_net, st.orig_node, 0};
    *dest = {zone, st.dest_net, st.dest_node, 0};
    if (st.times_read != 0 && st.cost == static_cast<uint16_t>(~st.times_read))
        orig->point = st.times_read;
}

bool ReadStored(SdmMsg* m, StoredMsgHeader* st) {
    if (ReadUpTo(m->fd, st, sizeof *st, 0) != static_cast<int64_t>(sizeof *st)) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    return true;
}

void ForgetParse(SdmMsg* m) {
    Release(m->ctrl);
    m->ctrl = nullptr;
    m->ctrl_len = -1;
    m->kludge_len = 0;
    m->msg_len = -1;
}

// Collects the kludge lines at the start of the body into the handle's
// control information and applies the address kludges to its addresses.
// Reads as much of the body as the kludge lines take, not just a first
// block, so a long kludge block is never cut into text.
bool Parse(SdmMsg* m, const StoredMsgHeader& st) {
    int64_t size = FileSize(m->fd);
    if (size < 0) {
        SetError(FENRIX_EBADFILE);
        return false;
    }
    uint64_t body = size > kStoredHeaderSize ? static_cast<uint64_t>(size) - kStoredHeaderSize : 0;
    uint32_t block = kFirstBlock;
    char* ctrl = nullptr;
    uint32_t consumed = 0;
    for (;;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(block, body));
        char* buf = static_cast<char*>(Alloc(want + 1));
        if (!buf) {
            SetError(FENRIX_ENOMEM);
            return false;
        }
        int64_t got = ReadUpTo(m->fd, buf, want, kStoredHeaderSize);
        if (got < 0) {
            Release(buf);
            SetError(FENRIX_EBADFILE);
            return false;
        }
        buf[got] = '\0';
        uint32_t rest = static_cast<uint32_t>(got);
        const char* next = buf;
        ctrl = CopyToControlBuf(buf, &next, &rest);
        if (!ctrl) {
            Release(buf);
            SetError(FENRIX_ENOMEM);
            return false;
        }
        consumed = static_cast<uint32_t>(got) - rest;
        // Complete when everything was read, or the bytes after the kludge
        // lines show that no further kludge line follows ("AREA:" needs five).
        bool complete = static_cast<uint64_t>(got) >= body || static_cast<size_t>(got) < want ||
                        rest >= 5 || (rest > 0 && buf[consumed] != 'A') || block >= kMaxKludgeBlock;
        Release(buf);
        if (complete) break;
        Release(ctrl);
        ctrl = nullptr;
        block *= 8;
    }
    AddressesFromStored(st, &m->orig, &m->dest);
    ConvertControlInfo(ctrl, &m->orig, &m->dest);
    m->ctrl = ctrl;
    m->ctrl_len = static_cast<int32_t>(std::strlen(ctrl) + 1);
    m->kludge_len = consumed;
    m->msg_len = static_cast<int64_t>(body);
    return true;
}

bool EnsureParsed(SdmMsg* m) {
    if (m->ctrl_len >= 0) return true;
    if (m->mode == OPEN_WRITE) {
        SetError(FENRIX_EACCESS);
        return false;
    }
    StoredMsgHeader st;
    return ReadStored(m, &st) && Parse(m, st);
}

// Reads the stored header of message 1 when it exists; 1 when it was read,
// 0 when message 1 does not exist, -1 when it exists but cannot be read.
int ReadMessageOne(SdmArea* s, StoredMsgHeader* st) {
    char name[16];
    if (!ExistingName(s, 1, name)) return 0;
    int fd = open(PathOf(s, name), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = ReadUpTo(fd, st, sizeof *st, 0) == static_cast<int64_t>(sizeof *st);
    close(fd);
    if (!ok) return -1;
    st->from[35] = '\0';
    return 1;
}

// Writes the high-water message (message 1) through a temporary file.
// A message 1 that is not a high-water message is never overwritten.
bool WriteHwmMessage(AreaHandle* a) {
    SdmArea* s = St(a);
    StoredMsgHeader old;
    int one = ReadMessageOne(s, &old);
    if (one < 0 || (one == 1 && std::strcmp(old.from, HighWaterSignature()) != 0)) return true;

    MessageHeader h{};
    CopyName(h.from, sizeof h.from, HighWaterSignature());
    CopyName(h.to, sizeof h.to, HighWaterSignature());
    CopyName(h.subject, sizeof h.subject, kHwmSubject);
    h.origin.zone = h.destination.zone = DefaultZone();
    h.written = h.arrived = NowStamp();
    h.reply_to = a->high_water;
    h.attributes = kHwmAttributes;
    StoredMsgHeader st;
    StoredFromHeader(&h, &st);

    char temp[40], target[16];
    if (!ExistingName(s, 1, target)) MsgFileName(1, target);
    int fd = CreateTemp(s, temp, 1);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, &st, sizeof st, 0) &&
              WriteAll(fd, kHwmBody, sizeof kHwmBody, sizeof st) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) {
        char from[PATH_MAX];
        std::snprintf(from, sizeof from, "%s", PathOf(s, temp));
        ok = FxRename(from, PathOf(s, target)) == 0;
    }
    if (!ok) unlink(PathOf(s, temp));
    return ok;
}

void FreeArea(AreaHandle* a) {
    SdmArea* s = St(a);
    if (s) {
        Release(s->dir);
        Release(s->path);
        Release(s->nums);
    }
    FreeAreaHandle(a);
}

uint32_t ReadHwm(AreaHandle* a) {
    if (a->high_water != kHwmUnread) return a->high_water;
    StoredMsgHeader st;
    int one = ReadMessageOne(St(a), &st);
    if (one == 0) return 0;  // no message 1 yet: stays unread
    uint32_t mark = 0;
    if (one == 1 && std::strcmp(st.from, HighWaterSignature()) == 0) mark = st.reply_to;
    a->high_water = mark;
    return mark;
}

// --- the 17 operations --------------------------------------------------

int32_t SdmAreaClose(AreaHandle* a) {
    if (InvalidMh(a)) return -1;
    SdmArea* s = St(a);
    bool hwm_failed = false;
    if (s->hwm_changed) {
        hwm_failed = !WriteHwmMessage(a);
        s->hwm_changed = false;
    }
    if (s->open_msgs != 0) {
        SetError(FENRIX_EMSGOPEN);
        return -1;
    }
    FreeArea(a);
    if (hwm_failed) {
        // Closed, but the mark could not be stored.
        SetError(FENRIX_ENODISK);
        return -1;
    }
    SetError(FENRIX_OK);
    return 0;
}

MessageHandle* SdmMsgOpen(AreaHandle* a, uint16_t mode, uint32_t n) {
    if (InvalidMh(a)) return nullptr;
    SdmArea* s = St(a);
    if (mode > OPEN_RW) {
        SetError(FENRIX_EBADARG);
        return nullptr;
    }
    if (n == NUM_CUR) {
        n = a->current_message;
    } else if (n == NUM_PREV || n == NUM_NEXT) {
        uint32_t cur = a->current_message;
        uint32_t* end = s->nums + s->count;
        uint32_t* at = n == NUM_PREV ? std::lower_bound(s->nums, end, cur)
                                     : std::upper_bound(s->nums, end, cur);
        if (n == NUM_PREV ? at == s->nums : at == end) {
            SetError(FENRIX_ENOENT);
            return nullptr;
        }
        n = n == NUM_PREV ? at[-1] : *at;
        a->current_message = n;
    }

    int fd = -1;
    bool is_new = false;
    char temp[40] = {0}, target[16] = {0};
    if (mode != OPEN_CREATE) {
        if (!InList(s, n) || !ExistingName(s, n, target)) {
            SetError(FENRIX_ENOENT);
            return nullptr;
        }
        int flags = mode == OPEN_READ ? O_RDONLY : mode == OPEN_WRITE ? O_WRONLY : O_RDWR;
        fd = open(PathOf(s, target), flags | O_CLOEXEC);
        if (fd < 0) {
            SetError(FENRIX_ENOENT);
            return nullptr;
        }
    } else if (n == 0) {
        CleanStale(s);
        // A new message: highest + 1, created exclusively so that a file
        // another program made since the last scan is never overwritten.
        for (int tries = 0;; ++tries) {
            uint32_t high = a->highest_message;
            n = (a->echo && high == 0) ? 2 : high + 1;
            if (high >= kMaxMsgNumber || tries >= 64) {
                SetError(FENRIX_ENODISK);
                return nullptr;
            }
            MsgFileName(n, target);
            fd = open(PathOf(s, target), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) break;
            if (errno != EEXIST) {
                SetError(FENRIX_ENODISK);
                return nullptr;
            }
            if (!a->locked && !Scan(a)) return nullptr;
            if (a->highest_message < n) a->highest_message = n;
        }
        is_new = true;
    } else {
        CleanStale(s);
        if (n > kMaxMsgNumber) {
            SetError(FENRIX_EBADARG);
            return nullptr;
        }
        if (!ExistingName(s, n, target)) {
            MsgFileName(n, target);
            fd = open(PathOf(s, target), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            is_new = fd >= 0;
        }
        if (fd < 0) {
            // Rewriting an existing message: build it in a temporary file
            // and put it in place on close, so the old one stays whole until
            // the new one is.
            fd = CreateTemp(s, temp, n);
        }
        if (fd < 0) {
            SetError(FENRIX_ENODISK);
            return nullptr;
        }
    }
    if (is_new) {
        // The empty file holds the number (scans pass over files shorter
        // than a header); the message is written into a temporary file that
        // takes its place on close, so that no reader ever sees it half
        // written.
        close(fd);
        fd = CreateTemp(s, temp, n);
        if (fd < 0) {
            FxUnlink(PathOf(s, target));
            SetError(FENRIX_ENODISK);
            return nullptr;
        }
    }

    auto fail = [&](int code) -> MessageHandle* {
        close(fd);
        if (is_new) FxUnlink(PathOf(s, target));
        if (temp[0]) FxUnlink(PathOf(s, temp));
        SetError(code);
        return nullptr;
    };

    MessageHandle* pub = NewMessageHandle(a, sizeof(SdmMsg));
    if (!pub) return fail(FENRIX_ENOMEM);
    if (mode == OPEN_CREATE) {
        uint32_t keep_high = a->highest_message;
        if (!InsertNumber(a, n)) {
            FreeMessageHandle(pub);
            return fail(FENRIX_ENOMEM);
        }
        if (a->highest_message < keep_high) a->highest_message = keep_high;
    }
    SdmMsg* m = Mp(pub);
    m->mode = mode;
    m->fd = fd;
    m->num = n;
    m->pos = 0;
    m->msg_len = mode == OPEN_CREATE ? 0 : -1;
    m->ctrl = nullptr;
    m->ctrl_len = -1;
    m->created = mode == OPEN_CREATE;
    m->is_new = is_new;
    std::memcpy(m->temp_name, temp, sizeof temp);
    std::memcpy(m->target_name, target, sizeof target);
    a->current_message = n;
    ++s->open_msgs;
    SetError(FENRIX_OK);
    return pub;
}

int32_t SdmMsgClose(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return -1;
    SdmMsg* m = Mp(pub);
    AreaHandle* a = pub->area;
    SdmArea* s = St(a);
    int32_t rc = 0;
    if (m->temp_name[0]) {
        bool keep = m->written && !m->write_failed;
        // A new message that never got a whole header, or whose writing
        // failed, is no message: it is not put in place.
        if (m->is_new && FileSize(m->fd) < static_cast<int64_t>(kStoredHeaderSize)) keep = false;
        if (keep && !m->is_new) {
            // Keep the old file's permissions for the new one.
            struct stat old;
            if (stat(PathOf(s, m->target_name), &old) == 0) fchmod(m->fd, old.st_mode & 07777);
            keep = fsync(m->fd) == 0;
        }
        if (close(m->fd) != 0) keep = false;
        char from[PATH_MAX];
        std::snprintf(from, sizeof from, "%s", PathOf(s, m->temp_name));
        bool put = keep && FxRename(from, PathOf(s, m->target_name)) == 0;
        if (!put) {
            FxUnlink(from);
            if (m->is_new) {
                FxUnlink(PathOf(s, m->target_name));
                RemoveNumber(a, m->num);
            }
            if (keep || (m->written && !m->is_new)) {
                SetError(FENRIX_ENODISK);
                rc = -1;
            }
        }
    } else {
        close(m->fd);
    }
    Release(m->ctrl);
    --s->open_msgs;
    FreeMessageHandle(pub);
    if (rc == 0) SetError(FENRIX_OK);
    return rc;
}

int32_t SdmMsgRead(MessageHandle* pub, MessageHeader* header, uint32_t offset, uint32_t wanted,
                   char* text, uint32_t ctrl_wanted, char* ctrl) {
    if (InvalidMsgh(pub)) return -1;
    SdmMsg* m = Mp(pub);
    if (m->mode == OPEN_WRITE) {
        SetError(FENRIX_EACCESS);
        return -1;
    }
    if (header || m->ctrl_len < 0) {
        StoredMsgHeader st;
        if (!ReadStored(m, &st)) return -1;
        if (m->ctrl_len < 0 && !Parse(m, st)) return -1;
        if (header) {
            HeaderFromStored(&st, header);
            header->origin = m->orig;
            header->destination = m->dest;
        }
    }
    int32_t got = 0;
    if (text && wanted) {
        if (wanted > INT32_MAX) wanted = INT32_MAX;
        uint64_t at = uint64_t{kStoredHeaderSize} + m->kludge_len + offset;
        int64_t r = ReadUpTo(m->fd, text, wanted, at);
        if (r < 0) {
            SetError(FENRIX_EBADFILE);
            return -1;
        }
        got = static_cast<int32_t>(r);
        m->pos = offset + static_cast<uint32_t>(got);
    }
    if (ctrl && ctrl_wanted) {
        uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(m->ctrl_len), ctrl_wanted);
        std::memcpy(ctrl, m->ctrl, n);
        if (n < static_cast<uint32_t>(m->ctrl_len)) ctrl[n - 1] = '\0';
    }
    SetError(FENRIX_OK);
    return got;
}

int32_t SdmMsgWrite(MessageHandle* pub, uint16_t append, const MessageHeader* header,
                    const char* text, uint32_t text_len, uint32_t total_len, int32_t ctrl_len,
                    const char* ctrl) {
    (void)total_len;
    if (InvalidMsgh(pub)) return -1;
    SdmMsg* m = Mp(pub);
    if (m->mode == OPEN_READ) {
        SetError(FENRIX_EACCESS);
        return -1;
    }
    const bool has_ctrl = ctrl && ctrl_len > 0;
    const bool has_text = text && text_len > 0;

    int64_t size = FileSize(m->fd);
    if (size < 0) {
        SetError(FENRIX_ENODISK);
        return -1;
    }
    // The body (re)starts here: kludge lines, then text, and nothing of an
    // older body stays behind them.
    bool body_start = !append && (has_text || has_ctrl || (m->created && !m->body_written));
    if (append && has_ctrl) {
        // Kludge lines sit before the text: they can only be written while
        // the body is still empty.
        if (size > static_cast<int64_t>(kStoredHeaderSize + m->zp_len)) {
            SetError(FENRIX_EBADARG);
            return -1;
        }
        body_start = true;
    }

    // A bounded, terminated copy of the caller's control information.
    char* ctrl_copy = nullptr;
    if (has_ctrl) {
        size_t n = strnlen(ctrl, static_cast<size_t>(ctrl_len));
        ctrl_copy = static_cast<char*>(Alloc(n + 1));
        if (!ctrl_copy) {
            SetError(FENRIX_ENOMEM);
            return -1;
        }
        std::memcpy(ctrl_copy, ctrl, n);
        ctrl_copy[n] = '\0';
    }
    // Everything that needs memory comes before the first byte is written.
    char* lines = has_ctrl ? CvtCtrlToKludge(ctrl_copy) : nullptr;
    if (has_ctrl && !lines) {
        Release(ctrl_copy);
        SetError(FENRIX_ENOMEM);
        return -1;
    }
    if (body_start && !m->temp_name[0] && !SwitchToTemp(St(pub->area), m, header == nullptr)) {
        Release(ctrl_copy);
        MsgFreeCtrlBuf(lines);
        SetError(FENRIX_ENODISK);
        return -1;
    }
    auto fail = [&](int code) {
        Release(ctrl_copy);
        MsgFreeCtrlBuf(lines);
        m->write_failed = true;
        ForgetParse(m);
        SetError(code);
        return -1;
    };

    if (header) {
        StoredMsgHeader st;
        StoredFromHeader(header, &st);
        if (!WriteAll(m->fd, &st, sizeof st, 0)) return fail(FENRIX_ENODISK);
    }
    uint64_t at = kStoredHeaderSize;
    if (body_start) {
        if (header) {
            char zp[kZPLinesMax];
            m->zp_len = static_cast<uint32_t>(BuildZPLines(header, ctrl_copy, zp, sizeof zp));
            if (!WriteAll(m->fd, zp, m->zp_len, at)) return fail(FENRIX_ENODISK);
        }
        at += m->zp_len;
        if (has_ctrl) {
            size_t n = std::strlen(lines);
            if (!WriteAll(m->fd, lines, n, at)) return fail(FENRIX_ENODISK);
            at += n;
        }
        if (has_text) {
            if (!WriteAll(m->fd, text, text_len, at)) return fail(FENRIX_ENODISK);
            at += text_len;
        }
        if (FxTruncate(m->fd, static_cast<off_t>(at)) != 0) return fail(FENRIX_ENODISK);
        m->body_written = true;
    } else if (append && has_text) {
        int64_t end = FileSize(m->fd);
        if (end < 0) return fail(FENRIX_ENODISK);
        at = std::max<uint64_t>(static_cast<uint64_t>(end), kStoredHeaderSize);
        if (!WriteAll(m->fd, text, text_len, at)) return fail(FENRIX_ENODISK);
        m->body_written = true;
    }
    Release(ctrl_copy);
    MsgFreeCtrlBuf(lines);
    ForgetParse(m);
    m->written = true;
    SetError(FENRIX_OK);
    return 0;
}

int32_t SdmMsgKill(AreaHandle* a, uint32_t n) {
    if (InvalidMh(a)) return -1;
    SdmArea* s = St(a);
    char name[16];
    if (!InList(s, n) || !ExistingName(s, n, name) || FxUnlink(PathOf(s, name)) != 0) {
        SetError(FENRIX_ENOENT);
        return -1;
    }
    RemoveNumber(a, n);
    uint32_t mark = ReadHwm(a);
    if (mark == n && n != 0) {
        a->high_water = n - 1;
        s->hwm_changed = true;
    }
    SetError(FENRIX_OK);
    return 0;
}

int32_t SdmAreaLock(AreaHandle* a) {
    if (InvalidMh(a)) return -1;
    SetError(FENRIX_OK);
    return 0;
}

int32_t SdmAreaUnlock(AreaHandle* a) {
    if (InvalidMh(a)) return -1;
    SetError(FENRIX_OK);
    return 0;
}

int32_t SdmMsgSetPos(MessageHandle* pub, uint32_t pos) {
    if (InvalidMsgh(pub)) return -1;
    Mp(pub)->pos = pos;
    SetError(FENRIX_OK);
    return 0;
}

uint32_t SdmMsgGetPos(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return 0xFFFFFFFFu;
    SetError(FENRIX_OK);
    return Mp(pub)->pos;
}

uint32_t SdmNumToUid(AreaHandle* a, uint32_t n) {
    if (InvalidMh(a)) return 0;
    if (!InList(St(a), n)) {
        SetError(FENRIX_ENOENT);
        return 0;
    }
    SetError(FENRIX_OK);
    return n;
}

uint32_t SdmUidToNum(AreaHandle* a, uint32_t uid, uint16_t mode) {
    if (InvalidMh(a)) return 0;
    SdmArea* s = St(a);
    uint32_t* end = s->nums + s->count;
    uint32_t* at = std::lower_bound(s->nums, end, uid);
    uint32_t found = 0;
    if (at != end && *at == uid)
        found = uid;
    else if (mode == UID_NEXT && at != end)
        found = *at;
    else if (mode == UID_PREV && at != s->nums)
        found = at[-1];
    SetError(found ? FENRIX_OK : FENRIX_ENOENT);
    return found;
}

uint32_t SdmGetHwm(AreaHandle* a) {
    if (InvalidMh(a)) return 0;
    uint32_t mark = ReadHwm(a);
    SetError(FENRIX_OK);
    return mark;
}

int32_t SdmSetHwm(AreaHandle* a, uint32_t n) {
    if (InvalidMh(a)) return -1;
    if (n != a->high_water) St(a)->hwm_changed = true;
    a->high_water = n;
    SetError(FENRIX_OK);
    return 0;
}

uint32_t SdmMsgTextLen(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return 0;
    SdmMsg* m = Mp(pub);
    if (!EnsureParsed(m)) return 0;
    SetError(FENRIX_OK);
    int64_t len = m->msg_len - static_cast<int64_t>(m->kludge_len);
    return len > 0 ? static_cast<uint32_t>(std::min<int64_t>(len, UINT32_MAX)) : 0;
}

uint32_t SdmMsgCtrlLen(MessageHandle* pub) {
    if (InvalidMsgh(pub)) return 0;
    SdmMsg* m = Mp(pub);
    if (!EnsureParsed(m)) return 0;
    SetError(FENRIX_OK);
    return static_cast<uint32_t>(m->ctrl_len);
}

uint32_t SdmNextUid(AreaHandle* a) {
    if (InvalidMh(a)) return 0;
    if (!a->locked) {
        SetError(FENRIX_ENOLOCK);
        return 0;
    }
    SetError(FENRIX_OK);
    return (a->echo && a->highest_message == 0) ? 2 : a->highest_message + 1;
}

const AreaOps kSdmOps = {
    SdmAreaClose, SdmMsgOpen,    SdmMsgClose,   SdmMsgRead,    SdmMsgWrite, SdmMsgKill,
    SdmAreaLock,  SdmAreaUnlock, SdmMsgSetPos,  SdmMsgGetPos,  SdmNumToUid, SdmUidToNum,
    SdmGetHwm,    SdmSetHwm,     SdmMsgTextLen, SdmMsgCtrlLen, SdmNextUid,
};

}  // namespace
}  // namespace fenrix

using namespace fenrix;

AreaHandle* SdmOpenArea(const char* name, uint16_t mode, uint16_t type) {
    if (!name || !*name) {
        SetError(FENRIX_EBADARG);
        return nullptr;
    }
    size_t len = std::strlen(name);
    if (len + 48 >= PATH_MAX) {
        SetError(FENRIX_EBADARG);
        return nullptr;
    }
    struct stat st;
    if (stat(name, &st) != 0) {
        if (mode == AREA_OPEN || mkdir(name, 0777) != 0 || stat(name, &st) != 0) {
            SetError(FENRIX_ENOENT);
            return nullptr;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        SetError(FENRIX_ENOENT);
        return nullptr;
    }
    AreaHandle* a = NewAreaHandle(type, &kSdmOps, sizeof(SdmArea));
    if (!a) return nullptr;
    SdmArea* s = St(a);
    bool slash = name[len - 1] == '/';
    s->dir_len = len + (slash ? 0 : 1);
    s->dir = static_cast<char*>(Alloc(s->dir_len + 1));
    s->path = static_cast<char*>(Alloc(s->dir_len + 48));
    if (!s->dir || !s->path) {
        FreeArea(a);
        SetError(FENRIX_ENOMEM);
        return nullptr;
    }
    std::memcpy(s->dir, name, len);
    s->dir[s->dir_len - 1] = '/';
    s->dir[s->dir_len] = '\0';
    std::memcpy(s->path, s->dir, s->dir_len + 1);
    a->high_water = kHwmUnread;
    if (!Scan(a)) {
        int code = LastError();
        FreeArea(a);
        SetError(code);
        return nullptr;
    }
    SetError(FENRIX_OK);
    return a;
}
