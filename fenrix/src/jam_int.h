// Internal interface of the JAM engine: the stored records of the four
// files (.jhr headers, .jdt text, .jdx index, .jlr last-read), the CRC the
// format uses, and the conversion between a stored header with its
// subfields and a MessageHeader with control information.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "fenrix32.h"

namespace fenrix {

static_assert(std::endian::native == std::endian::little,
              "stored records are read and written in host order");

constexpr uint32_t kJamSignature = 0x004D414Au;  // "JAM\0"
constexpr uint16_t kJamRevision = 1;
constexpr uint32_t kJamNone = 0xFFFFFFFFu;  // absent CRC, empty index slot

// The first 1024 bytes of the .jhr file.
struct __attribute__((packed)) JamBaseHeader {
    uint32_t signature;
    uint32_t date_created;  // seconds since 1970, local time
    uint32_t mod_counter;   // raised by every change of the base
    uint32_t active_msgs;
    uint32_t password_crc;
    uint32_t base_msg_num;  // number of the message in index slot 0
    uint8_t reserved[1000];
};
static_assert(sizeof(JamBaseHeader) == 1024);
static_assert(offsetof(JamBaseHeader, date_created) == 4);
static_assert(offsetof(JamBaseHeader, mod_counter) == 8);
static_assert(offsetof(JamBaseHeader, active_msgs) == 12);
static_assert(offsetof(JamBaseHeader, password_crc) == 16);
static_assert(offsetof(JamBaseHeader, base_msg_num) == 20);

// The fixed part of a message header in the .jhr file; subfield_len bytes of
// subfields follow it.
struct __attribute__((packed)) JamMsgHeader {
    uint32_t signature;
    uint16_t revision;
    uint16_t reserved_word;
    uint32_t subfield_len;
    uint32_t times_read;
    uint32_t msgid_crc;
    uint32_t reply_crc;
    uint32_t reply_to;
    uint32_t reply_1st;
    uint32_t reply_next;
    uint32_t date_written;
    uint32_t date_received;
    uint32_t date_processed;
    uint32_t message_number;
    uint32_t attribute;
    uint32_t attribute2;
    uint32_t txt_offset;  // in the .jdt file
    uint32_t txt_len;
    uint32_t password_crc;
    uint32_t cost;
};
static_assert(sizeof(JamMsgHeader) == 76);
static_assert(offsetof(JamMsgHeader, revision) == 4);
static_assert(offsetof(JamMsgHeader, subfield_len) == 8);
static_assert(offsetof(JamMsgHeader, times_read) == 12);
static_assert(offsetof(JamMsgHeader, msgid_crc) == 16);
static_assert(offsetof(JamMsgHeader, reply_crc) == 20);
static_assert(offsetof(JamMsgHeader, reply_to) == 24);
static_assert(offsetof(JamMsgHeader, reply_1st) == 28);
static_assert(offsetof(JamMsgHeader, reply_next) == 32);
static_assert(offsetof(JamMsgHeader, date_written) == 36);
static_assert(offsetof(JamMsgHeader, date_received) == 40);
static_assert(offsetof(JamMsgHeader, date_processed) == 44);
static_assert(offsetof(JamMsgHeader, message_number) == 48);
static_assert(offsetof(JamMsgHeader, attribute) == 52);
static_assert(offsetof(JamMsgHeader, attribute2) == 56);
static_assert(offsetof(JamMsgHeader, txt_offset) == 60);
static_assert(offsetof(JamMsgHeader, txt_len) == 64);
static_assert(offsetof(JamMsgHeader, password_crc) == 68);
static_assert(offsetof(JamMsgHeader, cost) == 72);

// Subfield head; datlen bytes of data follow.
struct __attribute__((packed)) JamSubfieldHead {
    uint16_t lo_id;
    uint16_t hi_id;
    uint32_t datlen;
};
static_assert(sizeof(JamSubfieldHead) == 8);

// One .jdx record per message number (slot = number - base_msg_num).
struct __attribute__((packed)) JamIndexRecord {
    uint32_t user_crc;  // CRC of the lower-cased recipient name
    uint32_t hdr_offset;
};
static_assert(sizeof(JamIndexRecord) == 8);

// One .jlr record per user.
struct __attribute__((packed)) JamLastRead {
    uint32_t user_crc;
    uint32_t user_id;
    uint32_t last_read_msg;
    uint32_t high_read_msg;
};
static_assert(sizeof(JamLastRead) == 16);

// Subfield ids.
enum : uint16_t {
    kJamOAddress = 0,
    kJamDAddress = 1,
    kJamSenderName = 2,
    kJamReceiverName = 3,
    kJamMsgId = 4,
    kJamReplyId = 5,
    kJamSubject = 6,
    kJamPid = 7,
    kJamTrace = 8,
    kJamFtsKludge = 2000,
    kJamSeenBy2D = 2001,
    kJamPath2D = 2002,
    kJamFlags = 2003,
    kJamTzUtc = 2004,
};

// Message attribute bits.
enum : uint32_t {
    kJamLocal = 0x00000001u,
    kJamInTransit = 0x00000002u,
    kJamPrivate = 0x00000004u,
    kJamRead = 0x00000008u,
    kJamSent = 0x00000010u,
    kJamKillSent = 0x00000020u,
    kJamHold = 0x00000080u,
    kJamCrash = 0x00000100u,
    kJamFileRequest = 0x00001000u,
    kJamFileAttach = 0x00002000u,
    kJamReceiptReq = 0x00010000u,
    kJamOrphan = 0x00040000u,
    kJamTypeLocal = 0x00800000u,
    kJamTypeEcho = 0x01000000u,
    kJamTypeNet = 0x02000000u,
    kJamDeleted = 0x80000000u,
};

// The format's CRC-32 (reflected 0x04C11DB7, start 0xFFFFFFFF, result not
// inverted) over the bytes with ASCII letters lower-cased.
uint32_t JamCrc(const char* data, size_t n);

// Attribute words: FidoNet bits of a MessageHeader <-> JAM bits. Bits that
// have no counterpart are dropped; `keep` carries the JAM bits of an older
// header that the FidoNet word cannot express (type, immediate, ...).
uint32_t JamAttrFromFido(uint32_t fido, uint32_t keep);
uint32_t FidoAttrFromJam(uint32_t jam);

// Stamps <-> seconds since 1970 counted in local time (no zone applied).
uint32_t JamTimeFromStamp(DosStamp s);
DosStamp StampFromJamTime(uint32_t t);

// Grows as needed through the installed memory functions; `failed` is set
// (and nothing more is added) once an allocation failed.
struct JamBuf {
    uint8_t* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;
    void Add(const void* p, size_t n);
    bool Reserve(size_t total);  // room for `total` bytes in all
    void Free();
};

// Appends the subfields for `h` and the control information `ctrl` (may be
// null): addresses, names and subject first, then one subfield per kludge
// in the order given. Kludges with their own id (MSGID, REPLY, PID,
// SEEN-BY, PATH, FLAGS, TZUTC) use it; the rest become FTS kludges. The
// AREA: line is dropped (a JAM base is the area).
void JamBuildSubfields(const MessageHeader& h, const char* ctrl, JamBuf* out);

// Appends the subfields of `raw` whose ids the builder does not produce
// (attached files, binary data, ...), so that a rewrite keeps them.
void JamKeepForeignSubfields(const uint8_t* raw, uint32_t len, JamBuf* out);

// Splits stored subfields into the header fields they carry and the control
// information (a NUL-terminated kludge string in `ctrl`). Returns false
// when a subfield runs past `len`.
bool JamParseSubfields(const uint8_t* raw, uint32_t len, MessageHeader* h, JamBuf* ctrl);

// The text of the first kludge named `name` in ctrl ("MSGID" -> "1:2/3 ab"),
// copied into out (NUL-terminated); false when absent.
bool JamCtrlValue(const char* ctrl, const char* name, char* out, size_t cap);

}  // namespace fenrix

AreaHandle* JamOpenArea(const char* name, uint16_t mode, uint16_t type);
int32_t JamValidate(const char* name);
