// Squish message reading: header, control information and text of an open
// message, its lengths and the text position.
#include <cstring>

#include "sq_int.h"

namespace fenrix::sq {

namespace {

// Any mode other than OPEN_READ or OPEN_RW sets FENRIX_EACCESS, and the caller then returns its
// own error value.
bool ReadAllowed(SqMsg* m) {
    if (m->mode == OPEN_READ || m->mode == OPEN_RW) return true;
    SetError(FENRIX_EACCESS);
    return false;
}

// Reads n bytes at `at` (relative to the frame) from the bytes kept at open
// when they hold them, else from the file.
bool ReadBody(int fd, SqMsg* m, uint64_t at, void* dst, size_t n) {
    // This fast path is used only when the whole range lies inside the bytes kept at open; with
    // head_len 300, at 238 and n 100 the end is 338, so all 100 bytes come from the window or the
    // file.
    if (at + n <= m->head_len) {
        std::memcpy(dst, m->head + at, n);
        return true;
    }
    // If WindowRead fails, ReadAt retries at the same absolute offset, frame + at.
    if (WindowRead(m->common.area, m->frame + at, dst, n)) return true;
    return ReadAt(fd, m->frame + at, dst, n);
}

// Example: message_length 1000 and control_length 62 give 1000 - 62 - 238 = 700 text bytes.
uint32_t TextLength(const FrameHeader& fh) {
    // ReadFrame guarantees message length >= 238 + control length.
    return fh.message_length - fh.control_length - FENRIX_HEADER_SIZE;
}

}  // namespace

// Returns the number of text bytes copied, 0 when no text buffer is used, or -1 on error.
int32_t SqMsgRead(MessageHandle* msg, MessageHeader* header, uint32_t offset, uint32_t wanted,
                  char* text, uint32_t ctrl_wanted, char* ctrl) {
    if (InvalidMsgh(msg)) return -1;
    SqMsg* m = Msg(msg);
    if (!ReadAllowed(m)) return -1;
    const int fd = State(msg->area)->sqd;
    const uint64_t body = kFrameHeaderSize;  // relative to the frame
    // A zero size counts as no buffer, so nothing is written to it and position is left unchanged.
    if (wanted == 0) text = nullptr;
    if (ctrl_wanted == 0) ctrl = nullptr;

    if (header) {
        MessageHeader h;
        if (!ReadBody(fd, m, body, &h, sizeof h)) {
            SetError(FENRIX_EBADFILE);
            return -1;
        }
        // The stored uid is kept in m->uid only if none is cached yet, and it is removed from the
        // caller's copy.
        if (h.attributes & FENRIX_ATTR_UID_STORED) {
            if (m->uid == 0) m->uid = h.replies[9];
            h.replies[9] = 0;
            h.attributes &= ~FENRIX_ATTR_UID_STORED;
        }
        std::memcpy(header, &h, sizeof h);
    }
    if (ctrl) {
        uint32_t k = ctrl_wanted < m->fh.control_length ? ctrl_wanted : m->fh.control_length;
        if (k > 0 && !ReadBody(fd, m, body + FENRIX_HEADER_SIZE, ctrl, k)) {
            ctrl[0] = '\0';
            SetError(FENRIX_EBADFILE);
            return -1;
        }
        // The terminator overwrites the last copied byte; with ctrl_wanted 10 and control_length
        // 30, k is 10, so 9 characters plus NUL remain.
        ctrl[k > 0 ? k - 1 : 0] = '\0';
    }
    int32_t got = 0;
    if (text) {
        const uint32_t len = TextLength(m->fh);
        // With len 700, offset 650 and wanted 100, n is 50 and position ends at 700; an offset
        // past the end yields 0.
        uint32_t pos = offset < len ? offset : len;
        uint32_t n = len - pos < wanted ? len - pos : wanted;
        // The cap keeps n within the int32_t return value.
        if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
        m->position = pos;
        if (n > 0 &&
            !ReadBody(fd, m, body + FENRIX_HEADER_SIZE + m->fh.control_length + pos, text, n)) {
            SetError(FENRIX_EBADFILE);
            return -1;
        }
        m->position = pos + n;
        got = static_cast<int32_t>(n);
    }
    SetError(FENRIX_OK);
    return got;
}

int32_t SqMsgSetPos(MessageHandle* msg, uint32_t pos) {
    if (InvalidMsgh(msg)) return -1;
    SqMsg* m = Msg(msg);
    if (!ReadAllowed(m)) return -1;
    // The value is stored without a range check; SqMsgRead takes its own offset and overwrites it.
    m->position = pos;
    SetError(FENRIX_OK);
    return 0;
}

uint32_t SqMsgGetPos(MessageHandle* msg) {
    // 0xFFFFFFFF is the error value for these getters.
    if (InvalidMsgh(msg)) return 0xFFFFFFFFu;
    SqMsg* m = Msg(msg);
    if (!ReadAllowed(m)) return 0xFFFFFFFFu;
    SetError(FENRIX_OK);
    return m->position;
}

uint32_t SqMsgTextLen(MessageHandle* msg) {
    if (InvalidMsgh(msg)) return 0xFFFFFFFFu;
    SqMsg* m = Msg(msg);
    if (!ReadAllowed(m)) return 0xFFFFFFFFu;
    SetError(FENRIX_OK);
    return TextLength(m->fh);
}

uint32_t SqMsgCtrlLen(MessageHandle* msg) {
    if (InvalidMsgh(msg)) return 0xFFFFFFFFu;
    SqMsg* m = Msg(msg);
    if (!ReadAllowed(m)) return 0xFFFFFFFFu;
    SetError(FENRIX_OK);
    return m->fh.control_length;
}

}  // namespace fenrix::sq
