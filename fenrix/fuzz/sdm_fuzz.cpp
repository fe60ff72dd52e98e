// libFuzzer target: arbitrary bytes as a *.MSG area. The input is
// [flags][records...], each record [name byte][u16 length][file bytes]
// (the last one cut at the end of the input). The files are written into a
// fresh directory, which is then opened as an area and worked through:
// every header, text and control information read (whole and in pieces,
// by number and by stepping), the high-water mark, a new message, a
// rewrite, a kill; then the area is closed and read once more. Only
// crashes, hangs, sanitizer reports and error codes outside the library's
// set count.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fenrix32.h"

namespace {

std::string g_root;

// Flags byte.
constexpr uint8_t kEcho = 0x01;      // open as an echo area (high-water mark in message 1)
constexpr uint8_t kLockNew = 0x02;   // set the locked byte before creating a message
constexpr uint8_t kNoWrites = 0x04;  // read only: leave out create, rewrite and kill
constexpr size_t kMaxRecords = 24;

// Names outside the plain "<n>.msg" form: none but 007.msg-like ones may
// enter the number list, and the directory must never make the scan fail.
const char* const kOddNames[] = {"0.msg",           "abc.msg",   "007.msg",        " 5.msg",
                                 "5.msgx",          "5.msg.tmp", "4294967292.msg", "4294967293.msg",
                                 "99999999999.msg", "12",        ".msg",           "1.Msg"};

// File name of a record's name byte: bits 6..7 choose the form, bits 0..5
// the number or the odd name. Form 3 with an even number makes a
// directory named like a message instead of a file.
std::string NameOf(uint8_t sel, bool* as_dir) {
    const unsigned n = sel & 0x3F;
    *as_dir = false;
    char buf[32];
    switch (sel >> 6) {
        case 0: std::snprintf(buf, sizeof buf, "%u.msg", n); break;
        case 1: std::snprintf(buf, sizeof buf, "%u.MSG", n); break;
        case 2:
            std::snprintf(buf, sizeof buf, "%s",
                          kOddNames[n % (sizeof kOddNames / sizeof *kOddNames)]);
            break;
        default:
            std::snprintf(buf, sizeof buf, "%u.msg", n / 2 + 1);
            *as_dir = (n % 2) == 0;
            break;
    }
    return buf;
}

void Clear(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (unlinkat(dirfd(d), e->d_name, 0) != 0) unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR);
    }
    closedir(d);
    rmdir(dir.c_str());
}

#define BadCode() BadCodeAt(__LINE__)
int BadCodeAt(int line) {
    if (_fenrixerr >= 1 && _fenrixerr <= 12) return 0;
    std::fprintf(stderr, "sdm_fuzz: error code %d after the call on line %d\n", _fenrixerr, line);
    return 1;
}

// The control information a read returned must be a terminated string.
void CheckCtrl(const std::vector<char>& ctrl, uint32_t len) {
    if (len == 0) return;
    if (std::memchr(ctrl.data(), '\0', ctrl.size()) == nullptr) std::abort();
}

int ReadOne(AreaHandle* a, uint32_t n) {
    const AreaOps& op = *a->operations;
    MessageHandle* m = op.MsgOpen(a, OPEN_READ, n);
    if (!m) return BadCode();
    int bad = 0;
    uint32_t tlen = op.MsgTextLen(m), clen = op.MsgCtrlLen(m);
    if (tlen > (1u << 20)) tlen = 1u << 20;
    if (clen > (1u << 20)) clen = 1u << 20;
    std::vector<char> text(tlen + 1), ctrl(clen + 1);
    MessageHeader h;
    int32_t got = op.MsgRead(m, &h, 0, tlen, text.data(), clen + 1, ctrl.data());
    if (got < 0)
        bad += BadCode();
    else if (static_cast<uint32_t>(got) > tlen)
        std::abort();  // more than asked for
    else
        CheckCtrl(ctrl, clen);
    // The text again in small pieces, past the end, and a short control copy.
    for (uint32_t off = 0; off <= tlen + 8; off += 61) {
        char piece[61];
        int32_t r = op.MsgRead(m, nullptr, off, sizeof piece, piece, 0, nullptr);
        if (r < 0)
            bad += BadCode();
        else if (r > static_cast<int32_t>(sizeof piece))
            std::abort();
    }
    char small[3] = {'x', 'x', 'x'};
    if (op.MsgRead(m, nullptr, 0, 0, nullptr, sizeof small, small) < 0)
        bad += BadCode();
    else if (std::memchr(small, '\0', sizeof small) == nullptr && clen > 0)
        std::abort();
    op.MsgSetPos(m, tlen / 2);
    op.MsgGetPos(m);
    if (op.MsgClose(m) != 0) bad += BadCode();
    return bad;
}

// A first read without a header and with a buffer smaller than the first
// block, the way a caller that only wants the text opens a message.
int ReadTextFirst(AreaHandle* a, uint32_t n) {
    const AreaOps& op = *a->operations;
    MessageHandle* m = op.MsgOpen(a, OPEN_READ, n);
    if (!m) return BadCode();
    int bad = 0;
    char buf[40];
    if (op.MsgRead(m, nullptr, 0, sizeof buf, buf, 0, nullptr) < 0) bad += BadCode();
    if (op.MsgClose(m) != 0) bad += BadCode();
    return bad;
}

int ReadAll(AreaHandle* a) {
    const AreaOps& op = *a->operations;
    int bad = 0;
    uint32_t steps = 0;
    for (uint32_t n = op.UidToNum(a, 0, UID_NEXT); n != 0 && steps < kMaxRecords + 4; ++steps) {
        bad += ReadOne(a, n);
        bad += ReadTextFirst(a, n);
        uint32_t next = op.UidToNum(a, n + 1, UID_NEXT);
        if (next != 0 && next <= n) std::abort();  // the number list must ascend
        n = n == 0xFFFFFFFFu ? 0 : next;
    }
    a->current_message = 0;
    for (uint32_t i = 0; i < steps + 1; ++i) bad += ReadOne(a, NUM_NEXT);
    for (uint32_t i = 0; i < 3; ++i) bad += ReadOne(a, NUM_PREV);
    bad += ReadOne(a, NUM_CUR);
    static const uint32_t kUids[] = {0, 1, 2, 63, 0x7FFFFFFF, 0xFFFFFFFC, 0xFFFFFFFF};
    for (uint32_t uid : kUids)
        for (uint16_t mode : {UID_EXACT, UID_NEXT, UID_PREV}) op.UidToNum(a, uid, mode);
    op.NumToUid(a, 1);
    op.GetHwm(a);
    return bad;
}

// A message this handle just created reads back as written, whatever else
// the directory holds: addresses through the INTL, FMPT and TOPT lines, the
// caller's kludge alone as control information, the text and what was
// appended after it.
int CheckNew(AreaHandle* a, uint32_t num, const MessageHeader& w, const char* text, size_t len) {
    const AreaOps& op = *a->operations;
    MessageHandle* m = op.MsgOpen(a, OPEN_READ, num);
    if (!m) return BadCode();
    std::string expect(text, len);
    expect += "more";
    MessageHeader h;
    char got[64] = {0}, ctrl[32] = {0};
    int32_t n = op.MsgRead(m, &h, 0, sizeof got, got, sizeof ctrl, ctrl);
    if (n != static_cast<int32_t>(expect.size()) ||
        std::memcmp(got, expect.data(), expect.size()) != 0 ||
        std::strcmp(ctrl, "\001MSGID: 1 2") != 0 || std::strcmp(h.to, w.to) != 0 ||
        std::memcmp(&h.origin, &w.origin, sizeof h.origin) != 0 ||
        std::memcmp(&h.destination, &w.destination, sizeof h.destination) != 0)
        std::abort();
    op.MsgClose(m);
    return 0;
}

int Writes(AreaHandle* a, uint8_t flags) {
    const AreaOps& op = *a->operations;
    int bad = 0;
    if (flags & kLockNew) a->locked = 1;
    op.NextUid(a);
    MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
    a->locked = 0;
    if (m) {
        MessageHeader h;
        std::memset(&h, 0, sizeof h);
        std::strcpy(h.to, "Fuzz");
        h.origin = {1, 2, 3, 4};
        h.destination = {3, 4, 5, 6};
        static const char kText[] = "new message text\r";
        const uint32_t num = a->current_message;
        bool written = true;
        if (op.MsgWrite(m, 0, &h, kText, sizeof kText, sizeof kText, 12, "\001MSGID: 1 2") != 0) {
            bad += BadCode();
            written = false;
        }
        if (op.MsgWrite(m, 1, nullptr, "more", 4, 4, 0, nullptr) != 0) {
            bad += BadCode();
            written = false;
        }
        if (op.MsgClose(m) != 0) written = false;
        if (written) bad += CheckNew(a, num, h, kText, sizeof kText);
    } else {
        bad += BadCode();
    }
    const uint32_t first = op.UidToNum(a, 0, UID_NEXT);
    if (first != 0) {
        // Text without a header over an existing message: the stored header
        // is carried over from the old file.
        m = op.MsgOpen(a, OPEN_RW, first);
        if (m) {
            if (op.MsgWrite(m, 0, nullptr, "r", 1, 1, 5, "\001A: b") != 0) bad += BadCode();
            op.MsgClose(m);
        } else {
            bad += BadCode();
        }
        m = op.MsgOpen(a, OPEN_CREATE, first);  // replaced whole
        if (m) {
            MessageHeader h;
            std::memset(&h, 0, sizeof h);
            if (op.MsgWrite(m, 0, &h, "r", 1, 1, 0, nullptr) != 0) bad += BadCode();
            op.MsgClose(m);
        }
    }
    const uint32_t last = op.UidToNum(a, 0xFFFFFFFFu, UID_PREV);
    if (last != 0 && op.MsgKill(a, last) != 0) bad += BadCode();
    op.SetHwm(a, a->highest_message);
    return bad;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/fenrix_sdm_fuzz_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_root = dir;
    FenrixInit init{};
    init.default_zone = 2;
    MsgOpenApi(&init);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string dir = g_root + "/area";
    Clear(dir);
    if (mkdir(dir.c_str(), 0700) != 0) std::abort();
    size_t at = 1;
    for (size_t rec = 0; rec < kMaxRecords && at + 3 <= size; ++rec) {
        const uint8_t sel = data[at];
        size_t len = static_cast<size_t>(data[at + 1] | (data[at + 2] << 8));
        at += 3;
        if (len > size - at) len = size - at;
        bool as_dir = false;
        const std::string path = dir + "/" + NameOf(sel, &as_dir);
        if (as_dir) {
            mkdir(path.c_str(), 0700);
        } else {
            // Fails only where an earlier record made a directory of the name.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                if (len && write(fd, data + at, len) != static_cast<ssize_t>(len)) std::abort();
                close(fd);
            }
        }
        at += len;
    }

    const uint16_t type = TYPE_MSG | ((flags & kEcho) ? TYPE_ECHO : 0);
    AreaHandle* a = MsgOpenArea(dir.c_str(), AREA_OPEN, type);
    if (!a) {
        if (BadCode()) std::abort();
        return 0;
    }
    int bad = ReadAll(a);
    if (!(flags & kNoWrites)) bad += Writes(a, flags);
    if (a->operations->AreaClose(a) != 0) bad += BadCode();
    // What this library wrote must read back.
    a = MsgOpenArea(dir.c_str(), AREA_OPEN, type);
    if (!a) {
        bad += BadCode();
    } else {
        bad += ReadAll(a);
        if (a->operations->AreaClose(a) != 0) bad += BadCode();
    }
    if (bad) std::abort();  // an error code outside the library's set
    return 0;
}
