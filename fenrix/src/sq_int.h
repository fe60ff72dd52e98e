// Squish bases: on-disk records, private area and message state, and the
// services the sq_* modules share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fenrix_int.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "on-disk records are read and written as little-endian structs");

namespace fenrix::sq {

constexpr uint32_t kFrameId = 0xAFAE4453u;
constexpr uint16_t kFrameMessage = 0;
constexpr uint16_t kFrameFree = 1;
constexpr uint16_t kFrameRewriting = 3;
constexpr uint32_t kBaseHeaderSize = 256;
constexpr uint32_t kFrameHeaderSize = 28;
constexpr uint32_t kMaxMessages = 1000000;
// Bytes read at once when a message is opened for reading: its frame header,
// message header, control information and the start of its text.
constexpr uint32_t kHeadBytes = 1024;
constexpr uint32_t kWindowBytes = 64 * 1024;
constexpr int64_t kWindowLifeNs = 20 * 1000 * 1000;
constexpr uint32_t kIndexCacheId = 0x58444953u;  // "SIDX"
// Most records one index-cache segment may hold (its byte size fits a signed
// 32-bit allocation). Bases hold at most kMaxMessages, so one segment always
// suffices.
constexpr uint32_t kSegmentMax = 178956970u;
// Waiting for the base lock: total budget and the pause between tries.
constexpr int kLockBudgetMs = 5000;
constexpr int kLockRetryUs = 2000;

struct __attribute__((packed)) BaseHeader {
    uint16_t header_length;
    uint16_t reserved1;
    uint32_t message_count;
    uint32_t highest_message;
    uint32_t skip_count;
    uint32_t high_water;
    uint32_t next_uid;
    char base_name[80];
    uint32_t first_frame;
    uint32_t last_frame;
    uint32_t first_free;
    uint32_t last_free;
    uint32_t end_of_data;
    uint32_t max_count;
    uint16_t keep_days;
    uint16_t frame_header_size;
    uint8_t reserved2[124];
};
static_assert(sizeof(BaseHeader) == 256);
static_assert(offsetof(BaseHeader, message_count) == 4);
static_assert(offsetof(BaseHeader, skip_count) == 12);
static_assert(offsetof(BaseHeader, next_uid) == 20);
static_assert(offsetof(BaseHeader, base_name) == 24);
static_assert(offsetof(BaseHeader, first_frame) == 104);
static_assert(offsetof(BaseHeader, end_of_data) == 120);
static_assert(offsetof(BaseHeader, max_count) == 124);
static_assert(offsetof(BaseHeader, keep_days) == 128);
static_assert(offsetof(BaseHeader, frame_header_size) == 130);
static_assert(offsetof(BaseHeader, reserved2) == 132);

struct __attribute__((packed)) FrameHeader {
    uint32_t id;
    uint32_t next;
    uint32_t prev;
    uint32_t frame_length;
    uint32_t message_length;
    uint32_t control_length;
    uint16_t type;
    uint16_t reserved;
};
static_assert(sizeof(FrameHeader) == 28);
static_assert(offsetof(FrameHeader, next) == 4);
static_assert(offsetof(FrameHeader, prev) == 8);
static_assert(offsetof(FrameHeader, frame_length) == 12);
static_assert(offsetof(FrameHeader, message_length) == 16);
static_assert(offsetof(FrameHeader, control_length) == 20);
static_assert(offsetof(FrameHeader, type) == 24);

struct __attribute__((packed)) IndexRecord {
    uint32_t frame;
    uint32_t uid;
    uint32_t hash;
};
static_assert(sizeof(IndexRecord) == 12);

constexpr IndexRecord kFillerRecord{0, 0xFFFFFFFFu, 0xFFFFFFFFu};

// The reserved bytes at offset 132 of the base header carry what the next
// writer needs to finish or undo the work of one that died:
// - a change mark, set while a change under the base lock is under way (and
//   while the index on disk lags the frames during an area lock);
// - one slot per message being created or rewritten: its unique id, the
//   frame it replaces and the frame it is being written into. The writer
//   holds a byte-range lock on the slot's lock byte while the slot is its
//   own; the kernel drops it when the writer dies, which tells a dead
//   writer's slot from a live one.
// A base nobody is changing has zeros here, as the format wants.
constexpr uint32_t kChangeMark = 0x50495846u;  // "FXIP"
constexpr uint32_t kSlotsInUse = 0x4C535846u;  // "FXSL": slots in use, no change under way
constexpr int kSlots = 10;
constexpr int64_t kSlotLockBase = int64_t{1} << 62;

struct __attribute__((packed)) WriterSlot {
    uint32_t uid;        // 0 = free
    uint32_t old_frame;  // frame of the message being replaced, 0 for a new one
    uint32_t new_frame;  // frame being written, not yet in the chain; 0 = none yet
};
struct __attribute__((packed)) RepairArea {
    uint32_t change;  // 0, kSlotsInUse or kChangeMark; anything else is not ours
    WriterSlot slots[kSlots];
};
static_assert(sizeof(RepairArea) == sizeof(BaseHeader::reserved2));

// The in-memory index. Records 1..live are held in blocks of up to
// kBlockRecords in number order, with a Fenwick tree over the block sizes:
// finding record n, removing one and appending one cost the same whatever
// the size of the base. Records live+1..used are filler records (a removal
// moves the rest down and leaves a filler at the end, as on disk).
constexpr uint32_t kBlockRecords = 512;

struct IndexBlock {
    uint32_t used;
    IndexRecord recs[kBlockRecords];
};

struct IndexCache {
    uint32_t id;            // kIndexCacheId while set up
    uint32_t refs;          // loads outstanding
    uint32_t file_records;  // index file length in records when loaded/grown
    bool exclusive_load;    // loaded while exclusive access was held
    int64_t dirty_first;    // -1 = nothing dirty
    int64_t dirty_last;
    uint32_t used;  // records 1..used: real ones, then fillers
    uint32_t live;  // real records
    IndexBlock** blocks;
    uint32_t nblocks;
    uint32_t block_cap;  // room in blocks and in tree (tree has block_cap + 1 entries)
    uint32_t* tree;      // Fenwick tree over blocks[i]->used
    bool packed;         // every block but the last is full: record n is found directly
};

struct SqMsg;

struct SqArea {
    // Base header as last read (besides count and high-water, which live in
    // the AreaHandle).
    uint16_t header_length;
    uint16_t frame_header_size;
    uint32_t max_count;
    uint16_t keep_days;
    uint16_t skip_count;
    uint32_t next_uid;
    uint32_t first_frame;
    uint32_t last_frame;
    uint32_t first_free;
    uint32_t last_free;
    uint32_t end_of_data;

    // Cursor: frames of the current message and its neighbours.
    uint32_t cur_frame;
    uint32_t next_frame;
    uint32_t prev_frame;

    bool exclusive;
    bool file_locked;  // the byte lock is actually held
    uint16_t file_lock_count;
    uint16_t area_lock_count;

    int sqd;
    int sqi;
    int owner_pid;  // process that opened the base
    uint8_t raw_header[256];

    // Read-ahead window over the data file for messages read in file order;
    // its bytes are used for a short time only (kWindowLifeNs) and dropped
    // whenever this open of the base changes anything.
    uint8_t* window;
    uint32_t window_off;
    uint32_t window_len;
    int64_t window_ns;
    uint64_t read_end;  // end of the frame read last

    // The header as this open last wrote it. When the next exclusive access
    // reads it back unchanged, nobody else changed the base meanwhile, and
    // trusted_last (a last frame this open wrote itself, with unique id
    // trusted_last_uid) is still the sound end of the chain.
    uint8_t released[256];
    bool released_ok;
    uint32_t trusted_last;
    uint32_t trusted_last_uid;

    // Repair area as last read or written, and the slots this open owns.
    bool mark_on_disk;
    WriterSlot slots[kSlots];
    uint16_t own_slots;  // bit i: slot i belongs to a message of this open
    // A change that failed after it had written something leaves the mark
    // set, so that the next writer rebuilds what it left.
    long changes_at_take;
    bool keep_mark;

    AreaHandle* next_open;  // library-wide list of open Squish areas
    SqMsg* messages;        // this area's open message handles
    IndexCache index;
};

struct SqMsg {
    MessageHandle common;
    uint16_t mode;
    uint32_t number;
    uint32_t frame;         // frame of the message (0 = still to be created)
    FrameHeader fh;         // its header as read or built
    uint32_t write_frame;   // frame being written (0 until the first write)
    uint32_t uid;           // 0 until known
    uint32_t position;      // text position for reads
    uint32_t text_written;  // text bytes written so far
    bool written;           // a MsgWrite has succeeded
    // The first bytes of the frame as read at open (frame header onwards);
    // reads inside them need no file access. Dropped on any write.
    uint32_t head_len;
    uint8_t head[kHeadBytes];
    // OPEN_CREATE over an existing message: what to restore when the
    // replacement is never written.
    bool replacing;
    uint32_t old_frame;
    uint32_t old_hash;
    // The base header right after this message was created: when it reads
    // back the same at the first write, its number has not moved.
    bool reserved_ok;
    uint8_t reserved[256];
    // The writer slot of an OPEN_CREATE handle (-1 = none), and whether its
    // frame is allocated and being written but not yet in the chain.
    int slot;
    bool pending;
    SqMsg* next;
};

inline SqArea* State(AreaHandle* a) { return static_cast<SqArea*>(a->private_state); }
inline SqMsg* Msg(MessageHandle* m) { return reinterpret_cast<SqMsg*>(m); }

// ---- sq_help: file I/O, header and frame records -------------------------
// The index hash of a message: SquishHash of the recipient, bit 31 = received.
uint32_t IndexHash(const MessageHeader& h);
bool ReadAt(int fd, uint64_t offset, void* buf, size_t n);         // full read
bool WriteAt(int fd, uint64_t offset, const void* buf, size_t n);  // full write
// Reads and checks the 256-byte base header and loads it (error 2).
bool LoadHeader(AreaHandle* area);
// Builds the header from memory and writes it at offset 0 (error 4). With
// `mark` the change mark is set in it (a change is under way).
bool StoreHeader(AreaHandle* area, bool mark = false);
// Reads the frame header at `offset` after checking the reference: error 6
// below 256, error 2 past the end of data, short, wrong id, or a body that
// does not fit. Does not look at the type.
bool ReadFrame(AreaHandle* area, uint32_t offset, FrameHeader* fh);
// The same, reading up to `cap` bytes from the frame's start into buf in one
// go (frame header, then the start of the body); *got is how many bytes of
// this message buf holds (0 when cap is below 28).
bool ReadFrameHead(AreaHandle* area, uint32_t offset, FrameHeader* fh, uint8_t* buf, uint32_t cap,
                   uint32_t* got);
// A message frame as read for a message: links in range and type 0
// (type 1: error 11, type 3: error 9, other: error 2).
bool FrameUsable(AreaHandle* area, const FrameHeader& fh);
bool WriteFrame(AreaHandle* area, uint32_t offset, const FrameHeader& fh);
// Rewrites one link of a frame after checking that a frame is there.
bool SetNextLink(AreaHandle* area, uint32_t offset, uint32_t next);
bool SetPrevLink(AreaHandle* area, uint32_t offset, uint32_t prev);
void ResetCursor(AreaHandle* area);
// Copies n bytes at `offset` from the read-ahead window when it holds them
// and is fresh; false otherwise.
bool WindowRead(AreaHandle* area, uint64_t offset, void* dst, size_t n);
void DropWindow(AreaHandle* area);

// ---- sq_lock: the byte lock, exclusive access, area lock -----------------
bool FileLock(AreaHandle* area);
void FileUnlock(AreaHandle* area);
// With `mark` the change mark is written at once; an operation that may
// change only the header and records past the count passes false and marks
// the base itself (MarkChange) before anything else.
bool TakeExclusive(AreaHandle* area, bool mark = true);
bool MarkChange(AreaHandle* area);
// Slots of other writers: claims a free one for message m (error 9 when all
// are held by live writers), gives one back.
bool ClaimSlot(AreaHandle* area, SqMsg* m, uint32_t uid, uint32_t old_frame);
void ReleaseSlot(AreaHandle* area, SqMsg* m);
// Whether another open of the base (this or another process) holds slot i.
bool SlotLive(AreaHandle* area, int i);
bool ReleaseExclusive(AreaHandle* area);
// At open: when the header shows a change mark or slots, takes the base lock
// if it is free at once and repairs what a dead writer left.
void TryRepairAtOpen(AreaHandle* area);
// Called when a change under exclusive access fails: when it had written
// anything, the release keeps the change mark.
void FailedChange(AreaHandle* area);
int32_t SqAreaLock(AreaHandle* area);
int32_t SqAreaUnlock(AreaHandle* area);

// ---- sq_idx: index records and the index cache ---------------------------
bool IdxLoad(AreaHandle* area);
bool IdxRelease(AreaHandle* area);  // flushes on the last reference
void IdxDiscard(AreaHandle* area);  // frees the cache without writing
bool IdxGet(AreaHandle* area, uint32_t n, IndexRecord* rec);
bool IdxPut(AreaHandle* area, uint32_t n, const IndexRecord& rec);
// Removes `count` records starting at n, moving the rest down and filling
// the end with filler records.
bool IdxRemove(AreaHandle* area, uint32_t n, uint32_t count);
// Records the index holds (cache, or file length / 12), at most the count.
uint32_t IdxRecords(AreaHandle* area);
// Finds the message number whose record carries uid (0 when absent).
uint32_t IdxFindUid(AreaHandle* area, uint32_t uid, uint32_t hint);

// ---- sq_area / sq_uid / sq_msg / sq_read / sq_write / sq_kill -----------
int32_t SqAreaClose(AreaHandle* area);
uint32_t SqNumToUid(AreaHandle* area, uint32_t n);
uint32_t SqUidToNum(AreaHandle* area, uint32_t uid, uint16_t mode);
uint32_t SqGetHwm(AreaHandle* area);
int32_t SqSetHwm(AreaHandle* area, uint32_t n);
uint32_t SqNextUid(AreaHandle* area);
MessageHandle* SqMsgOpen(AreaHandle* area, uint16_t mode, uint32_t n);
int32_t SqMsgClose(MessageHandle* msg);
int32_t SqMsgRead(MessageHandle* msg, MessageHeader* header, uint32_t offset, uint32_t wanted,
                  char* text, uint32_t ctrl_wanted, char* ctrl);
int32_t SqMsgWrite(MessageHandle* msg, uint16_t append, const MessageHeader* header,
                   const char* text, uint32_t text_len, uint32_t total_len, int32_t ctrl_len,
                   const char* ctrl);
int32_t SqMsgKill(AreaHandle* area, uint32_t n);
// Kills many messages at once (any order); see SquishKillMsgs.
int32_t SqKillMany(AreaHandle* area, const uint32_t* numbers, uint32_t count);
int32_t SqMsgSetPos(MessageHandle* msg, uint32_t pos);
uint32_t SqMsgGetPos(MessageHandle* msg);
uint32_t SqMsgTextLen(MessageHandle* msg);
uint32_t SqMsgCtrlLen(MessageHandle* msg);

// Adds a frame (already checked, header in fh) to the end of the free chain.
bool FreeChainAdd(AreaHandle* area, uint32_t offset, FrameHeader fh);
// Count and cursor fix-ups after message n left the base; prev/next are the
// links its frame had (has_frame false for a number that had no frame yet).
void RemovalFixups(AreaHandle* area, uint32_t n, bool has_frame, uint32_t prev, uint32_t next);
// The maximum-count purge, run under exclusive access before a new message.
bool Purge(AreaHandle* area);
// Restores a message opened with OPEN_CREATE over an existing number whose
// replacement was never written (exclusive access held).
bool RestoreReplaced(AreaHandle* area, SqMsg* m);
// Publishes a created message that was written in parts (exclusive access
// held); nothing to do for one published already.
bool FinishCreated(AreaHandle* area, SqMsg* m);

// ---- sq_repair: putting a base right after a writer died --------------------
struct RepairReport {
    uint32_t frames = 0;       // frames found
    uint32_t messages = 0;     // messages kept
    uint32_t restored = 0;     // frames being rewritten given back to their message
    uint32_t freed = 0;        // frames of dead writers or duplicates put on the free chain
    uint32_t dropped = 0;      // index records without a message dropped
    uint32_t new_ids = 0;      // messages without a known unique id given a new one
    uint32_t links_fixed = 0;  // frame headers whose links or type changed
    bool index_changed = false;
    bool header_changed = false;
    bool trimmed = false;   // bytes after the last frame cut off
    uint32_t salvaged = 0;  // damaged stretches turned into free space
};
// Rebuilds the message chain, the free chain, the index and the header from
// the frames in the data file (file lock held). Frames of live writers are
// left to them. With `apply` false nothing is written and the report tells
// what would change. Error 2 when the frames themselves are damaged, unless
// `salvage`: then damaged stretches between sound frames become free frames
// and damage after the last sound frame is cut off.
bool Rebuild(AreaHandle* area, bool apply, RepairReport* report, bool salvage = false);
// Whether opening a base repairs it (the check tool turns it off to look
// without changing anything).
extern bool g_repair_at_open;
// When the base lock was just taken: repairs what a dead writer left (a
// change mark, or a slot whose lock is gone).
bool RepairIfNeeded(AreaHandle* area);

extern const AreaOps kSquishOps;

}  // namespace fenrix::sq
