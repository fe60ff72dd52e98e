// Library frame: the exported entry points that are not format-specific,
// the process-wide settings and memory functions, and the close-all hook
// that runs when the process exits (or the library is unloaded).
#include <sys/stat.h>

#include <pthread.h>
#include <cstdlib>
#include <cstring>

#include "fenrix_int.h"
#include "jam_int.h"

extern "C" {
FENRIX_API int16_t _fenrixerr = 0;
}

namespace fenrix {
namespace {

// Each thread keeps its own error code, so that a failure on one thread is
// never reported by (or overwritten with) another thread's call. Initial-exec
// keeps the access inside the library (no __tls_get_addr from the dynamic
// loader); the two bytes fit the static room glibc keeps for loaded modules.
__attribute__((tls_model("initial-exec"))) thread_local int16_t t_error = 0;

struct Settings {
    uint16_t version = 0;
    uint16_t default_zone = 1;
    uint16_t sharing = 1;
    FenrixAllocFn allocate = nullptr;
    FenrixReleaseFn release = nullptr;
    FenrixResizeFn resize = nullptr;
    FenrixAllocFn large_allocate = nullptr;
    FenrixReleaseFn large_release = nullptr;
    FenrixResizeFn large_resize = nullptr;
};

Settings g_settings;

void* DefaultAlloc(size_t n) { return std::malloc(n ? n : 1); }
void DefaultRelease(void* p) { std::free(p); }
void* DefaultResize(void* p, size_t n) { return std::realloc(p, n ? n : 1); }

}  // namespace

void SetError(int code) {
    t_error = static_cast<int16_t>(code);
    // The shared copy is kept for callers of the public header; it is stored
    // atomically so that threads failing together never tear it.
    __atomic_store_n(&_fenrixerr, static_cast<int16_t>(code), __ATOMIC_RELAXED);
}

int16_t LastError() { return t_error; }

void* Alloc(size_t size) {
    return g_settings.allocate ? g_settings.allocate(size) : DefaultAlloc(size);
}
void* AllocZero(size_t size) {
    void* p = Alloc(size);
    if (p) std::memset(p, 0, size);
    return p;
}
void Release(void* block) {
    if (!block) return;
    if (g_settings.release)
        g_settings.release(block);
    else
        DefaultRelease(block);
}
void* Resize(void* block, size_t size) {
    return g_settings.resize ? g_settings.resize(block, size) : DefaultResize(block, size);
}
void* LargeAlloc(size_t size) {
    return g_settings.large_allocate ? g_settings.large_allocate(size) : DefaultAlloc(size);
}
void LargeRelease(void* block) {
    if (!block) return;
    if (g_settings.large_release)
        g_settings.large_release(block);
    else
        DefaultRelease(block);
}
void* LargeResize(void* block, size_t size) {
    return g_settings.large_resize ? g_settings.large_resize(block, size)
                                   : DefaultResize(block, size);
}

namespace {
// Live handles; few are open at once, so a plain array scanned from the end.
// Several threads of a program each open and close handles of their own at
// the same time, so the array is guarded.
const void** g_handles = nullptr;
size_t g_handle_count = 0;
size_t g_handle_cap = 0;
pthread_mutex_t g_handles_lock = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

bool RegisterHandle(const void* handle) {
    fenrix::Guard guard(g_handles_lock);
    if (g_handle_count == g_handle_cap) {
        size_t cap = g_handle_cap ? g_handle_cap * 2 : 16;
        void* grown = std::realloc(static_cast<void*>(g_handles), cap * sizeof(void*));
        if (!grown) return false;
        g_handles = static_cast<const void**>(grown);
        g_handle_cap = cap;
    }
    g_handles[g_handle_count++] = handle;
    return true;
}

void UnregisterHandle(const void* handle) {
    fenrix::Guard guard(g_handles_lock);
    for (size_t i = g_handle_count; i-- > 0;) {
        if (g_handles[i] == handle) {
            g_handles[i] = g_handles[--g_handle_count];
            return;
        }
    }
}

void ReleaseHandleRegistry() {
    fenrix::Guard guard(g_handles_lock);
    std::free(static_cast<void*>(g_handles));
    g_handles = nullptr;
    g_handle_count = g_handle_cap = 0;
}

bool HandleRegistered(const void* handle) {
    if (!handle) return false;
    fenrix::Guard guard(g_handles_lock);
    for (size_t i = g_handle_count; i-- > 0;)
        if (g_handles[i] == handle) return true;
    return false;
}

bool AreaIdOk(const AreaHandle* a) { return HandleRegistered(a) && a->id == FENRIX_AREA_ID; }

bool MsgIdOk(const MessageHandle* m) {
    return HandleRegistered(m) && m->id == FENRIX_MSG_ID && AreaIdOk(m->area);
}

MessageHandle* NewMessageHandle(AreaHandle* area, size_t size) {
    if (size < sizeof(MessageHandle)) size = sizeof(MessageHandle);
    auto* m = static_cast<MessageHandle*>(AllocZero(size));
    if (!m || !RegisterHandle(m)) {
        Release(m);
        SetError(FENRIX_ENOMEM);
        return nullptr;
    }
    m->area = area;
    m->id = FENRIX_MSG_ID;
    return m;
}

void FreeMessageHandle(MessageHandle* msg) {
    if (!msg) return;
    msg->id = 0;
    UnregisterHandle(msg);
    Release(msg);
}

uint16_t DefaultZone() { return g_settings.default_zone; }
bool SharingEnabled() { return g_settings.sharing != 0; }

AreaHandle* NewAreaHandle(uint16_t type, const AreaOps* ops, size_t private_size) {
    auto* area = static_cast<AreaHandle*>(AllocZero(sizeof(AreaHandle)));
    auto* table = static_cast<AreaOps*>(Alloc(sizeof(AreaOps)));
    void* priv = private_size ? AllocZero(private_size) : nullptr;
    if (!area || !table || (private_size && !priv) || !RegisterHandle(area)) {
        Release(area);
        Release(table);
        Release(priv);
        SetError(FENRIX_ENOMEM);
        return nullptr;
    }
    std::memcpy(table, ops, sizeof(AreaOps));
    area->id = FENRIX_AREA_ID;
    area->length = sizeof(AreaHandle);
    area->type = static_cast<uint16_t>(type & ~TYPE_ECHO);
    area->echo = (type & TYPE_ECHO) ? 1 : 0;
    area->header_size = FENRIX_HEADER_SIZE;
    area->operations = table;
    area->private_state = priv;
    return area;
}

void FreeAreaHandle(AreaHandle* area) {
    if (!area) return;
    area->id = 0;
    UnregisterHandle(area);
    Release(area->operations);
    Release(area->private_state);
    area->operations = nullptr;
    area->private_state = nullptr;
    Release(area);
}

bool CopyName(char* dst, size_t cap, const char* src) {
    if (cap == 0) return false;
    size_t n = std::strlen(src);
    bool fits = n < cap;
    if (!fits) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return fits;
}

}  // namespace fenrix

using namespace fenrix;

extern "C" {

FENRIX_API int32_t MsgOpenApi(FenrixInit* init) {
    SetError(FENRIX_OK);
    if (!init) return 0;
    FenrixInit copy;
    std::memcpy(&copy, init, sizeof copy);
    Settings s;
    s.version = copy.version;
    s.default_zone = copy.default_zone;
    if (copy.version != 0) {
        s.allocate = copy.allocate;
        s.release = copy.release;
        s.resize = copy.resize;
        s.large_allocate = copy.large_allocate;
        s.large_release = copy.large_release;
        s.large_resize = copy.large_resize;
    }
    s.sharing = 1;
    g_settings = s;
    init->sharing = 1;
    return 0;
}

FENRIX_API int16_t MsgLastError(void) { return LastError(); }

FENRIX_API void MsgSetLastError(int16_t code) { SetError(code); }

FENRIX_API int32_t MsgCloseApi(void) {
    SquishCloseAll();
    return 0;
}

FENRIX_API AreaHandle* MsgOpenArea(const char* name, uint16_t mode, uint16_t type) {
    SetError(FENRIX_OK);
    if (type & TYPE_JAM) return JamOpenArea(name, mode, type);
    if (type & TYPE_SQUISH) return SquishOpenArea(name, mode, type);
    return SdmOpenArea(name, mode, type);
}

FENRIX_API int32_t MsgValidate(uint16_t type, const char* name) {
    if (!name) {
        SetError(FENRIX_EBADARG);
        return 0;
    }
    if (type & TYPE_JAM) return JamValidate(name);
    struct stat st;
    if (type & TYPE_SQUISH) {
        size_t n = std::strlen(name);
        char* path = static_cast<char*>(Alloc(n + 5));
        if (!path) {
            SetError(FENRIX_ENOMEM);
            return 0;
        }
        std::memcpy(path, name, n);
        bool ok = true;
        static const char* const kExt[2] = {".sqd", ".sqi"};
        for (const char* ext : kExt) {
            std::memcpy(path + n, ext, 5);
            if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) ok = false;
        }
        Release(path);
        return ok ? 1 : 0;
    }
    SetError(FENRIX_OK);
    return (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

FENRIX_API int32_t InvalidMh(AreaHandle* area) {
    if (AreaIdOk(area)) return 0;
    SetError(FENRIX_EBADHANDLE);
    return 1;
}

FENRIX_API int32_t InvalidMsgh(MessageHandle* msg) {
    if (MsgIdOk(msg)) return 0;
    SetError(FENRIX_EBADHANDLE);
    return 1;
}

}  // extern "C"

// Close-all hook: runs at normal process exit and when the library is
// unloaded, so open Squish bases get their headers and indexes written back
// even when the caller never called MsgCloseApi.
// The handle registry goes with it: a library that is unloaded leaves no
// block behind (handles still open are invalid from then on).
__attribute__((destructor)) static void FenrixExitHook() {
    SquishCloseAll();
    fenrix::ReleaseHandleRegistry();
}
