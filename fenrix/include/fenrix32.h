/*
 * fenrix32.h - public interface of libfenrix32.so, the message-base library.
 *
 * Plain C (C99 or later) and C++. A program needs this header and the shared
 * library, nothing else. Records that are stored on disk (NetAddress,
 * DosStamp, MessageHeader) are packed, little-endian and byte-exact.
 *
 * Calling order: MsgOpenApi once, then any number of MsgOpenArea / area and
 * message operations (through AreaHandle.operations) / AreaClose, and
 * MsgCloseApi once at the end. Failures return -1, 0 or NULL and leave the
 * reason (codes below) in the calling thread's error code, read with
 * MsgLastError, and in _fenrixerr. Threads may use the library at the same
 * time, each with area and message handles of its own; a handle is used by
 * one thread at a time. _fenrixerr is shared by all threads: a program with
 * more than one thread reads MsgLastError instead.
 */
#ifndef FENRIX32_H
#define FENRIX32_H

#include <stddef.h>
#include <stdint.h>

#if defined(FENRIX_BUILDING)
#define FENRIX_API __attribute__((visibility("default")))
#else
#define FENRIX_API
#endif

#if defined(__cplusplus)
#define FENRIX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define FENRIX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define FENRIX_PACKED __attribute__((packed))

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------- */
/* Constants                                                              */
/* ---------------------------------------------------------------------- */

/* Area types for MsgOpenArea / MsgValidate. TYPE_JAM picks a JAM base;
   otherwise bit 0x02 picks Squish and its absence *.MSG. */
#define TYPE_MSG 0x01u    /* a directory of numbered *.MSG files */
#define TYPE_SQUISH 0x02u /* a Squish base (.sqd + .sqi) */
#define TYPE_JAM 0x08u    /* a JAM base (.jhr + .jdt + .jdx + .jlr); message
                             numbers are the base's own and equal the unique
                             ids; a killed number stays empty */
#define TYPE_ECHO 0x80u   /* an echomail area (*.MSG: high-water message 1;
                             JAM: new messages are marked echomail) */

/* JAM bases: the UTC offset of a header travels as a TZUTC kludge (written
   from the offset when the control information has none, read back from
   the first valid one); replies[] is the format's reply chain (a reply left
   out of a rewritten header leaves it, a message joins the chain of the
   message its reply_to names, the chain past the ten shown is kept); the
   header file is read whole under the format's shared lock (error 9 when a
   writer holds it past the retries), and while AreaLock is held headers are
   read without looking at the files again. */

/* Area open modes. */
#define AREA_OPEN 0u           /* the area must exist */
#define AREA_CREATE 1u         /* create; a Squish base is created empty */
#define AREA_OPEN_OR_CREATE 2u /* open, create only when missing */

/* Message open modes. */
#define OPEN_CREATE 0u
#define OPEN_READ 1u
#define OPEN_WRITE 2u
#define OPEN_RW 3u

/* Relative message numbers for MsgOpen. */
#define NUM_CUR ((uint32_t)-1)
#define NUM_PREV ((uint32_t)-2)
#define NUM_NEXT ((uint32_t)-3)

/* UidToNum modes. */
#define UID_EXACT 0u
#define UID_NEXT 1u
#define UID_PREV 2u

/* Handle ids. */
#define FENRIX_AREA_ID 0x0201414Du /* "MA",1,2 */
#define FENRIX_MSG_ID 0x0302484Du  /* "MH",2,3 */

/* Attribute bits the library itself looks at. */
#define FENRIX_ATTR_RECEIVED 0x00000004u
#define FENRIX_ATTR_UID_STORED 0x00020000u /* only inside Squish frames */

#define FENRIX_HEADER_SIZE 238u

/* Error codes (MsgLastError, _fenrixerr). */
#define FENRIX_OK 0         /* "No error" */
#define FENRIX_EBADHANDLE 1 /* "Invalid handle passed to function" */
#define FENRIX_EBADFILE 2   /* "Invalid or corrupted file" */
#define FENRIX_ENOMEM 3     /* "Not enough memory for specified operation" */
#define FENRIX_ENODISK 4    /* "Maybe not enough disk space for operation" */
#define FENRIX_ENOENT 5     /* "File/message does not exist" */
#define FENRIX_EBADARG 6    /* "Bad argument passed to fenrix function" */
#define FENRIX_EMSGOPEN 7   /* "Couldn't close - messages still open" */
#define FENRIX_ENOLOCK 8    /* "Base needs to be locked to perform operation" */
#define FENRIX_EINUSE 9     /* "Resource in use by other process" */
#define FENRIX_EACCESS 10   /* "Access denied" */
#define FENRIX_EBADFRAME 11 /* "Bad message frame" */
#define FENRIX_ETOOBIG 12   /* "Too much text/ctrlinfo to fit in frame" */

/* ---------------------------------------------------------------------- */
/* Records shared with files                                              */
/* ---------------------------------------------------------------------- */

/* zone:net/node.point */
typedef struct FENRIX_PACKED NetAddress {
    uint16_t zone;
    uint16_t net;
    uint16_t node;
    uint16_t point;
} NetAddress;

/* date: bits 0-4 day, 5-8 month, 9-15 years since 1980;
   time: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours. */
typedef struct FENRIX_PACKED DosStamp {
    uint16_t date;
    uint16_t time;
} DosStamp;

/* The 238-byte message header, stored verbatim in every Squish frame. */
typedef struct FENRIX_PACKED MessageHeader {
    uint32_t attributes;
    char from[36];
    char to[36];
    char subject[72];
    NetAddress origin;
    NetAddress destination;
    DosStamp written;
    DosStamp arrived;
    int16_t utc_offset;
    uint32_t reply_to;
    uint32_t replies[10];
    char text_date[20];
} MessageHeader;

FENRIX_STATIC_ASSERT(sizeof(NetAddress) == 8, "NetAddress is 8 bytes");
FENRIX_STATIC_ASSERT(sizeof(DosStamp) == 4, "DosStamp is 4 bytes");
FENRIX_STATIC_ASSERT(sizeof(MessageHeader) == 238, "MessageHeader is 238 bytes");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, from) == 4, "from at 4");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, to) == 40, "to at 40");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, subject) == 76, "subject at 76");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, origin) == 148, "origin at 148");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, destination) == 156, "destination at 156");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, written) == 164, "written at 164");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, arrived) == 168, "arrived at 168");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, utc_offset) == 172, "utc_offset at 172");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, reply_to) == 174, "reply_to at 174");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, replies) == 178, "replies at 178");
FENRIX_STATIC_ASSERT(offsetof(MessageHeader, text_date) == 218, "text_date at 218");

/* ---------------------------------------------------------------------- */
/* Library set-up                                                         */
/* ---------------------------------------------------------------------- */

typedef void* (*FenrixAllocFn)(size_t size);
typedef void (*FenrixReleaseFn)(void* block);
typedef void* (*FenrixResizeFn)(void* block, size_t size);

/* Passed to MsgOpenApi. version 0 keeps the library's own memory functions;
   non-zero lets every non-null pointer replace the default for its role.
   The library writes 1 into sharing (file locking enabled). */
typedef struct FENRIX_PACKED FenrixInit {
    uint16_t version;
    uint16_t default_zone;
    uint16_t sharing;
    FenrixAllocFn allocate;
    FenrixReleaseFn release;
    FenrixResizeFn resize;
    FenrixAllocFn large_allocate; /* index-cache segments */
    FenrixReleaseFn large_release;
    FenrixResizeFn large_resize;
} FenrixInit;

FENRIX_STATIC_ASSERT(offsetof(FenrixInit, sharing) == 4, "FenrixInit.sharing at 4");
FENRIX_STATIC_ASSERT(offsetof(FenrixInit, allocate) == 6, "FenrixInit.allocate at 6");
FENRIX_STATIC_ASSERT(sizeof(FenrixInit) == 6 + 6 * sizeof(void*), "FenrixInit is packed");

/* ---------------------------------------------------------------------- */
/* Handles and the operation table                                        */
/* ---------------------------------------------------------------------- */

struct AreaOps;

/* An open area. The caller may read every field; it sets only `locked`. */
typedef struct AreaHandle {
    uint32_t id;     /* FENRIX_AREA_ID while open, 0 once closed */
    uint16_t length; /* sizeof(AreaHandle) */
    uint16_t type;   /* type flags given at open, without TYPE_ECHO */
    uint32_t message_count;
    uint32_t current_message; /* number of the message last opened, 0 = none */
    uint32_t highest_message;
    uint32_t high_water;  /* Squish: unique id; *.MSG: number (0xFFFFFFFF = not read) */
    uint16_t header_size; /* 238 */
    uint8_t locked;       /* set by the caller; *.MSG NextUid needs it */
    uint8_t echo;         /* 1 when opened with TYPE_ECHO */
    struct AreaOps* operations;
    void* private_state;
} AreaHandle;

FENRIX_STATIC_ASSERT(offsetof(AreaHandle, length) == 4, "AreaHandle.length at 4");
FENRIX_STATIC_ASSERT(offsetof(AreaHandle, message_count) == 8, "AreaHandle.message_count at 8");
FENRIX_STATIC_ASSERT(offsetof(AreaHandle, high_water) == 20, "AreaHandle.high_water at 20");
FENRIX_STATIC_ASSERT(offsetof(AreaHandle, header_size) == 24, "AreaHandle.header_size at 24");
FENRIX_STATIC_ASSERT(offsetof(AreaHandle, echo) == 27, "AreaHandle.echo at 27");

/* An open message. Only the first two fields are public; the library
   allocates a larger record whose remaining fields are private. */
typedef struct MessageHandle {
    AreaHandle* area;
    uint32_t id; /* FENRIX_MSG_ID while open, 0 once closed */
} MessageHandle;

/* The 17 operations of an area, in slot order. */
typedef struct AreaOps {
    /* 1 */ int32_t (*AreaClose)(AreaHandle* area);
    /* 2 */ MessageHandle* (*MsgOpen)(AreaHandle* area, uint16_t mode, uint32_t msgn);
    /* 3 */ int32_t (*MsgClose)(MessageHandle* msg);
    /* 4 */ int32_t (*MsgRead)(MessageHandle* msg, MessageHeader* header, uint32_t text_offset,
                               uint32_t text_wanted, char* text, uint32_t ctrl_wanted, char* ctrl);
    /* 5 */ int32_t (*MsgWrite)(MessageHandle* msg, uint16_t append, const MessageHeader* header,
                                const char* text, uint32_t text_len, uint32_t total_len,
                                int32_t ctrl_len, const char* ctrl);
    /* 6 */ int32_t (*MsgKill)(AreaHandle* area, uint32_t msgn);
    /* 7 */ int32_t (*AreaLock)(AreaHandle* area);
    /* 8 */ int32_t (*AreaUnlock)(AreaHandle* area);
    /* 9 */ int32_t (*MsgSetPos)(MessageHandle* msg, uint32_t pos);
    /* 10 */ uint32_t (*MsgGetPos)(MessageHandle* msg);
    /* 11 */ uint32_t (*NumToUid)(AreaHandle* area, uint32_t msgn);
    /* 12 */ uint32_t (*UidToNum)(AreaHandle* area, uint32_t uid, uint16_t mode);
    /* 13 */ uint32_t (*GetHwm)(AreaHandle* area);
    /* 14 */ int32_t (*SetHwm)(AreaHandle* area, uint32_t msgn);
    /* 15 */ uint32_t (*MsgTextLen)(MessageHandle* msg);
    /* 16 */ uint32_t (*MsgCtrlLen)(MessageHandle* msg);
    /* 17 */ uint32_t (*NextUid)(AreaHandle* area);
} AreaOps;

FENRIX_STATIC_ASSERT(sizeof(AreaOps) == 17 * sizeof(void*), "AreaOps has 17 slots");

/* ---------------------------------------------------------------------- */
/* Exports                                                                */
/* ---------------------------------------------------------------------- */

/* Error code of the last failed operation of any thread (0..12). */
extern FENRIX_API int16_t _fenrixerr;
/* Error code of the calling thread's last failed operation (0..12); a
   successful call leaves it alone. */
FENRIX_API int16_t MsgLastError(void);
/* Sets the calling thread's error code (and _fenrixerr). */
FENRIX_API void MsgSetLastError(int16_t code);

FENRIX_API int32_t MsgOpenApi(FenrixInit* init);
FENRIX_API int32_t MsgCloseApi(void);
FENRIX_API AreaHandle* MsgOpenArea(const char* name, uint16_t mode, uint16_t type);
FENRIX_API int32_t MsgValidate(uint16_t type, const char* name);
FENRIX_API int32_t InvalidMh(AreaHandle* area);
FENRIX_API int32_t InvalidMsgh(MessageHandle* msg);

/* Squish only. Each argument 0xFFFFFFFF leaves that value unchanged. */
FENRIX_API void SquishSetMaxMsg(AreaHandle* area, uint32_t max_count, uint32_t skip_count,
                                uint32_t keep_days);
/* Squish only. Kills the messages with the given numbers (any order, each
   once) in one change of the base: the same result as killing them one by
   one from the highest number, at a fraction of the file accesses. Returns
   0; -1 with the error code when any of them cannot be killed (no such
   number, one being written by someone else, a damaged frame or chain):
   then none was killed, unless a write failed midway (error 4), which the
   next writer repairs like any interrupted change. */
FENRIX_API int32_t SquishKillMsgs(AreaHandle* area, const uint32_t* numbers, uint32_t count);
/* Hash of a recipient name as stored in the Squish index (bit 31 clear). */
FENRIX_API uint32_t SquishHash(const char* name);

/* JAM only: the last-read record of a user in the base's .jlr file, found by
   the CRC of the lower-cased user name. Get returns 0, or -1 with error 5
   when the user has no record; Set updates the record or adds one (under
   the base's lock) and returns 0 or -1. Both give error 6 for an area that
   is not JAM or a null name, and error 2 for a damaged .jlr file. */
FENRIX_API int32_t JamGetLastRead(AreaHandle* area, const char* user, uint32_t* last_read,
                                  uint32_t* high_read);
FENRIX_API int32_t JamSetLastRead(AreaHandle* area, const char* user, uint32_t last_read,
                                  uint32_t high_read);

/* ---------------------------------------------------------------------- */
/* Control information and *.MSG areas                                    */
/* ---------------------------------------------------------------------- */
/* Control information is one NUL-terminated string of kludges, each
   introduced by the byte 0x01, without line ends. Every string returned
   here is allocated with the installed allocate function; give buffers back
   with MsgFreeCtrlBuf and tokens with MsgFreeCtrlToken. */

/* Collects the kludge lines at the start of a message body of *length
   bytes. *next_text receives the first text byte after them and *length is
   reduced by the bytes consumed. NULL when out of memory. */
FENRIX_API char* CopyToControlBuf(const char* text, const char** next_text, uint32_t* length);
/* The text of the kludge starting with name ("PID" -> "PID: X 1.0"), or
   NULL. Only the first occurrence of name is considered. */
FENRIX_API char* GetCtrlToken(const char* ctrl, const char* name);
/* Kludge-line form: each kludge as 0x01 + text + CR; AREA: without 0x01. */
FENRIX_API char* CvtCtrlToKludge(const char* ctrl);
/* Removes, in place, every kludge whose text starts with name. */
FENRIX_API void RemoveFromCtrl(char* ctrl, const char* name);
/* Number of kludges (0x01 bytes); 0 for NULL. */
FENRIX_API int32_t NumKludges(const char* ctrl);
/* Applies INTL, FMPT and TOPT to the addresses and removes them. */
FENRIX_API void ConvertControlInfo(char* ctrl, NetAddress* origin, NetAddress* destination);
/* Receives one produced kludge line (0x01 + text + CR, NUL-terminated). */
typedef void (*FenrixKludgeWriter)(const char* line);
/* Produces the INTL, FMPT and TOPT lines the header needs and ctrl (may be
   NULL) lacks, one writer call each; returns the bytes produced. */
FENRIX_API int32_t WriteZPInfo(const MessageHeader* header, FenrixKludgeWriter writer,
                               const char* ctrl);
FENRIX_API void MsgFreeCtrlBuf(char* buf);
FENRIX_API void MsgFreeCtrlToken(char* token);

/* Sender and recipient name of the high-water message (message 1) of *.MSG
   echo areas; it must match what the tosser sharing the areas writes.
   NULL restores the default FENRIX_DEFAULT_HWM_SIGNATURE. Returns 0, or -1
   with error 6 for an empty name or one longer than 35 bytes. */
#define FENRIX_DEFAULT_HWM_SIGNATURE "-=|SquishMail|=-"
FENRIX_API int32_t MsgSetHighWaterSignature(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* FENRIX32_H */
