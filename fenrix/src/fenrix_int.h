// Internal interface shared by the modules of libfenrix32: error setting,
// the installed memory functions, process-wide settings, handle checks and
// the per-format area openers.
#pragma once

#include <pthread.h>
#include <cstddef>
#include <cstdint>

#include "fenrix32.h"

namespace fenrix {

// Sets the calling thread's error code (MsgLastError) and, for callers of
// the public header, the process-wide _fenrixerr.
void SetError(int code);
// The calling thread's error code, as set by its last failing call.
int16_t LastError();

// Memory functions installed by MsgOpenApi (or the library's defaults).
void* Alloc(size_t size);      // may return nullptr
void* AllocZero(size_t size);  // zero-filled; may return nullptr
void Release(void* block);     // accepts nullptr
void* Resize(void* block, size_t size);
void* LargeAlloc(size_t size);
void LargeRelease(void* block);
void* LargeResize(void* block, size_t size);

// Process-wide settings from MsgOpenApi.
uint16_t DefaultZone();
bool SharingEnabled();

// Holds a pthread mutex for a scope. (std::mutex would pull the C++
// exception runtime into a library that needs libc only.)
class Guard {
public:
    explicit Guard(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Guard() { pthread_mutex_unlock(&m_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    pthread_mutex_t& m_;
};

// Registry of live handles. A handle is checked against it before its id is
// read, so a stale (already freed) or foreign pointer is refused without
// touching its memory. NewAreaHandle/NewMessageHandle register,
// FreeAreaHandle/FreeMessageHandle unregister.
bool RegisterHandle(const void* handle);  // false when out of memory
void UnregisterHandle(const void* handle);
bool HandleRegistered(const void* handle);
// Frees the registry (the library is being unloaded).
void ReleaseHandleRegistry();

// Handle checks without touching the error code.
bool AreaIdOk(const AreaHandle* a);
bool MsgIdOk(const MessageHandle* m);

// Allocates and fills a new area handle as every opener does: zero-filled,
// id, length, type without TYPE_ECHO, echo flag, header size 238, a private
// copy of `ops` in `operations`. `private_size` bytes of zero-filled private
// state are allocated into private_state when non-zero. Returns nullptr with
// error 3 on allocation failure (nothing left allocated).
AreaHandle* NewAreaHandle(uint16_t type, const AreaOps* ops, size_t private_size);

// Frees an area handle made by NewAreaHandle: clears its id, releases the
// operation table, the private state block and the handle itself.
void FreeAreaHandle(AreaHandle* area);

// Allocates a zero-filled message handle of `size` bytes (at least
// sizeof(MessageHandle)) for `area`, sets area and id and registers it.
// Returns nullptr with error 3 on allocation failure.
MessageHandle* NewMessageHandle(AreaHandle* area, size_t size);

// Clears the id of a message handle, unregisters and frees it.
void FreeMessageHandle(MessageHandle* msg);

// Snprintf-free helper: copies `src` into dst of size `cap` (NUL-terminated,
// truncated). Returns false when it had to truncate.
bool CopyName(char* dst, size_t cap, const char* src);

}  // namespace fenrix

// Per-format openers that MsgOpenArea dispatches to. Each returns the new
// area or nullptr with the error code set.
AreaHandle* SquishOpenArea(const char* name, uint16_t mode, uint16_t type);
AreaHandle* SdmOpenArea(const char* name, uint16_t mode, uint16_t type);

// Closes every Squish area still open (MsgCloseApi, process exit).
void SquishCloseAll();
