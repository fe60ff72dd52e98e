// Binding the message-base library at run time: libfenrix32.so is loaded by
// name from the program's own directory and its exports are looked up by
// name. Everything the program does with a base goes through the bound
// pointers and the handle-testing wrappers below, which refuse null, closed
// or foreign handles (error 1, result -1) without calling into the library.
//
// Threads may use the library at the same time, each with area handles of
// its own. The error code is the calling thread's own (the library's
// MsgLastError) and is meaningful only right after a failed call.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"
#include "fenrix32.h"

namespace ruxo {

inline constexpr const char* kFenrixLibraryName = "libfenrix32.so";
// Shown (titled "Ruxo/32") when binding fails; start-up then exits with
// kExitMissingModule (core/exit_codes.h).
inline constexpr const char* kFenrixLoadFailedText = "Unable to load libfenrix32.so";

// The bound module and exports. All but InvalidMsgh, SquishKillMsgs and the
// JAM last-read pair are required; InvalidMsgh is used when present to test
// message handles without touching freed memory, SquishKillMsgs to kill many
// messages at once.
struct FenrixBinding {
    void* module = nullptr;
    int32_t (*MsgOpenApi)(FenrixInit*) = nullptr;
    int32_t (*MsgCloseApi)() = nullptr;
    AreaHandle* (*MsgOpenArea)(const char*, uint16_t, uint16_t) = nullptr;
    int32_t (*NumKludges)(const char*) = nullptr;
    int32_t (*InvalidMh)(AreaHandle*) = nullptr;
    int16_t (*MsgLastError)() = nullptr;
    void (*MsgSetLastError)(int16_t) = nullptr;
    int32_t (*InvalidMsgh)(MessageHandle*) = nullptr;
    int32_t (*SquishKillMsgs)(AreaHandle*, const uint32_t*, uint32_t) = nullptr;
    int32_t (*JamGetLastRead)(AreaHandle*, const char*, uint32_t*, uint32_t*) = nullptr;
    int32_t (*JamSetLastRead)(AreaHandle*, const char*, uint32_t, uint32_t) = nullptr;
};

extern FenrixBinding g_fenrix;

// Directory of the running program, with a trailing '/'.
std::string ProgramDirectory();

// Loads directory + kFenrixLibraryName and binds the exports; on a
// failure the reason names the file (and the exports missing). Binding
// again first unbinds.
Status BindFenrix(const std::string& directory);
// Binds the program's own library: beside the program, else where it is
// installed (core/install_layout.h).
Status BindFenrixFromProgramDirectory();
bool FenrixBound();
// Forgets the binding and unloads the module.
void UnbindFenrix();

// MsgOpenApi with version 1, the default zone and the program's heap
// functions (for the normal and the large set). -1 when not bound.
int32_t InitFenrix(uint16_t default_zone);
// The default zone given to the library by the last InitFenrix.
uint16_t FenrixDefaultZone();
// MsgCloseApi; -1 when not bound.
int32_t CloseFenrix();

// The calling thread's error code (0 when not bound) and setting it.
int FenrixError();
void SetFenrixError(int code);
// Text of an error code: the library's table for 0..12, "unknown" otherwise.
const char* FenrixErrorText(int code);
// Display name of an area type: "JAM" with TYPE_JAM, "Squish" with
// TYPE_SQUISH, else "*.Msg".
const char* FenrixFormatName(uint16_t type);

// Open an area (null when not bound or on failure).
AreaHandle* OpenArea(const char* name, uint16_t mode, uint16_t type);

// Handle tests: true when usable. A failing test sets error 1.
bool AreaUsable(AreaHandle* area);
bool MessageUsable(MessageHandle* msg);

// Handle-testing wrappers over the area's operation table. On a bad handle:
// error 1 and -1 (MsgOpen: null; the counters: -1 as unsigned for NumToUid,
// UidToNum, MsgTextLen and MsgCtrlLen).
int32_t AreaClose(AreaHandle* area);
MessageHandle* MsgOpen(AreaHandle* area, uint16_t mode, uint32_t number);
int32_t MsgClose(MessageHandle* msg);
int32_t MsgRead(MessageHandle* msg, MessageHeader* header, uint32_t text_offset,
                uint32_t text_wanted, char* text, uint32_t ctrl_wanted, char* ctrl);
int32_t MsgWrite(MessageHandle* msg, uint16_t append, const MessageHeader* header, const char* text,
                 uint32_t text_len, uint32_t total_len, int32_t ctrl_len, const char* ctrl);
int32_t MsgKill(AreaHandle* area, uint32_t number);
// Kills the messages with these numbers of a Squish area in one change of
// the base; 0, or -1 when it cannot (not Squish, the library lacks the
// export, or any one of them cannot be killed: then none was, unless the
// error is 4).
int32_t KillMessages(AreaHandle* area, const uint32_t* numbers, uint32_t count);
// Holds the base's lock (and keeps its index in memory) across bulk work.
int32_t AreaLock(AreaHandle* area);
int32_t AreaUnlock(AreaHandle* area);
uint32_t NumToUid(AreaHandle* area, uint32_t number);
uint32_t UidToNum(AreaHandle* area, uint32_t uid, uint16_t mode);
uint32_t MsgTextLen(MessageHandle* msg);
uint32_t MsgCtrlLen(MessageHandle* msg);
// Message count and highest message of an area; -1 with error 1 on a bad
// handle.
int64_t AreaMessageCount(AreaHandle* area);
int64_t AreaHighestMessage(AreaHandle* area);

// A JAM base's last-read record of `user` (the library's JamGetLastRead and
// JamSetLastRead); -1 with error 6 when the library lacks them.
int32_t JamLastRead(AreaHandle* area, const char* user, uint32_t* last_read, uint32_t* high_read);
int32_t JamStoreLastRead(AreaHandle* area, const char* user, uint32_t last_read,
                         uint32_t high_read);

// NumKludges of the library; 0 for null or when not bound.
int32_t NumKludges(const char* ctrl);

}  // namespace ruxo
