#include "access/fenrix_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "access/jam_read_marks.h"
#include "core/install_layout.h"

namespace ruxo {

FenrixBinding g_fenrix;

namespace {

void* ProgramAlloc(size_t n) { return std::malloc(n != 0 ? n : 1); }
void ProgramRelease(void* p) { std::free(p); }
void* ProgramResize(void* p, size_t n) { return std::realloc(p, n != 0 ? n : 1); }

template <typename T>
bool Bind(void* module, const char* name, T* out, std::string* missing) {
    void* sym = dlsym(module, name);
    if (sym == nullptr) {
        if (missing != nullptr) {
            if (!missing->empty()) *missing += ", ";
            *missing += name;
        }
        return false;
    }
    *out = reinterpret_cast<T>(sym);
    return true;
}

bool ErrorOut(int code) {
    SetFenrixError(code);
    return false;
}

}  // namespace

std::string ProgramDirectory() {
    std::string buf(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "./";
    buf.resize(static_cast<size_t>(n));
    size_t slash = buf.rfind('/');
    return slash == std::string::npos ? "./" : buf.substr(0, slash + 1);
}

Status BindFenrix(const std::string& directory) {
    UnbindFenrix();
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kFenrixLibraryName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        return Status::Error(why != nullptr ? why : path + ": cannot be loaded");
    }
    FenrixBinding b;
    b.module = module;
    std::string missing;
    bool ok = Bind(module, "MsgOpenApi", &b.MsgOpenApi, &missing);
    ok = Bind(module, "MsgCloseApi", &b.MsgCloseApi, &missing) && ok;
    ok = Bind(module, "MsgOpenArea", &b.MsgOpenArea, &missing) && ok;
    ok = Bind(module, "NumKludges", &b.NumKludges, &missing) && ok;
    ok = Bind(module, "InvalidMh", &b.InvalidMh, &missing) && ok;
    ok = Bind(module, "MsgLastError", &b.MsgLastError, &missing) && ok;
    ok = Bind(module, "MsgSetLastError", &b.MsgSetLastError, &missing) && ok;
    Bind(module, "InvalidMsgh", &b.InvalidMsgh, nullptr);
    Bind(module, "SquishKillMsgs", &b.SquishKillMsgs, nullptr);
    Bind(module, "JamGetLastRead", &b.JamGetLastRead, nullptr);
    Bind(module, "JamSetLastRead", &b.JamSetLastRead, nullptr);
    if (!ok) {
        dlclose(module);
        return Status::Error(path + ": missing " + missing);
    }
    g_fenrix = b;
    return Status::Ok();
}

Status BindFenrixFromProgramDirectory() {
    return BindFenrix(
        LocateDirectory(ProgramDirectory(), InstallPart::Library, kFenrixLibraryName));
}

bool FenrixBound() { return g_fenrix.module != nullptr; }

void UnbindFenrix() {
    if (g_fenrix.module != nullptr) dlclose(g_fenrix.module);
    g_fenrix = FenrixBinding{};
}

namespace {
uint16_t g_default_zone = 0;
}  // namespace

uint16_t FenrixDefaultZone() { return g_default_zone; }

int32_t InitFenrix(uint16_t default_zone) {
    if (!FenrixBound()) return -1;
    g_default_zone = default_zone;
    FenrixInit init{};
    init.version = 1;
    init.default_zone = default_zone;
    init.allocate = ProgramAlloc;
    init.release = ProgramRelease;
    init.resize = ProgramResize;
    init.large_allocate = ProgramAlloc;
    init.large_release = ProgramRelease;
    init.large_resize = ProgramResize;
    return g_fenrix.MsgOpenApi(&init);
}

int32_t CloseFenrix() { return FenrixBound() ? g_fenrix.MsgCloseApi() : -1; }

int FenrixError() { return g_fenrix.MsgLastError != nullptr ? g_fenrix.MsgLastError() : 0; }

void SetFenrixError(int code) {
    if (g_fenrix.MsgSetLastError != nullptr) g_fenrix.MsgSetLastError(static_cast<int16_t>(code));
}

const char* FenrixErrorText(int code) {
    static const char* const kTexts[] = {
        "No error",
        "Invalid handle passed to function",
        "Invalid or corrupted file",
        "Not enough memory for specified operation",
        "Maybe not enough disk space for operation",
        "File/message does not exist",
        "Bad argument passed to fenrix function",
        "Couldn't close - messages still open",
        "Base needs to be locked to perform operation",
        "Resource in use by other process",
        "Access denied",
        "Bad message frame",
        "Too much text/ctrlinfo to fit in frame",
    };
    if (code < 0 || code > 12) return "unknown";
    return kTexts[code];
}

const char* FenrixFormatName(uint16_t type) {
    if (type & TYPE_JAM) return "JAM";
    return (type & TYPE_SQUISH) ? "Squish" : "*.Msg";
}

AreaHandle* OpenArea(const char* name, uint16_t mode, uint16_t type) {
    if (!FenrixBound()) return nullptr;
    AreaHandle* area = g_fenrix.MsgOpenArea(name, mode, type);
    if (area != nullptr && (area->type & TYPE_JAM)) JamAreaOpened(area, name);
    return area;
}

namespace {
bool IsJam(const AreaHandle* area) { return (area->type & TYPE_JAM) != 0; }
}  // namespace

// The library keeps a registry of live handles, so its own test is safe
// even for a handle that was closed and freed; the id is read only when the
// library vouches for the pointer.
bool AreaUsable(AreaHandle* area) {
    if (area == nullptr || !FenrixBound()) return ErrorOut(FENRIX_EBADHANDLE);
    if (g_fenrix.InvalidMh(area) != 0) return ErrorOut(FENRIX_EBADHANDLE);
    if (area->id != FENRIX_AREA_ID || area->operations == nullptr)
        return ErrorOut(FENRIX_EBADHANDLE);
    return true;
}

bool MessageUsable(MessageHandle* msg) {
    if (msg == nullptr || !FenrixBound()) return ErrorOut(FENRIX_EBADHANDLE);
    if (g_fenrix.InvalidMsgh != nullptr && g_fenrix.InvalidMsgh(msg) != 0)
        return ErrorOut(FENRIX_EBADHANDLE);
    if (msg->id != FENRIX_MSG_ID) return ErrorOut(FENRIX_EBADHANDLE);
    return AreaUsable(msg->area);
}

int32_t AreaClose(AreaHandle* area) {
    if (!AreaUsable(area)) return -1;
    if (IsJam(area)) JamAreaClosing(area);
    return area->operations->AreaClose(area);
}

MessageHandle* MsgOpen(AreaHandle* area, uint16_t mode, uint32_t number) {
    if (!AreaUsable(area)) return nullptr;
    MessageHandle* msg = area->operations->MsgOpen(area, mode, number);
    if (msg != nullptr && IsJam(area)) {
        const bool relative = number == NUM_CUR || number == NUM_PREV || number == NUM_NEXT;
        JamMessageOpened(msg, relative ? area->current_message : number);
    }
    return msg;
}

int32_t MsgClose(MessageHandle* msg) {
    if (!MessageUsable(msg)) return -1;
    AreaHandle* area = msg->area;
    if (!IsJam(area)) return area->operations->MsgClose(msg);
    const JamClosingMark mark = JamMessageClosing(msg);
    const uint32_t before = area->current_message;
    const int32_t result = area->operations->MsgClose(msg);
    JamMessageClosed(mark, before);
    return result;
}

int32_t MsgRead(MessageHandle* msg, MessageHeader* header, uint32_t text_offset,
                uint32_t text_wanted, char* text, uint32_t ctrl_wanted, char* ctrl) {
    if (!MessageUsable(msg)) return -1;
    const int32_t result = msg->area->operations->MsgRead(msg, header, text_offset, text_wanted,
                                                          text, ctrl_wanted, ctrl);
    if (result >= 0 && IsJam(msg->area)) JamApplyReadMark(msg, header);
    return result;
}

int32_t MsgWrite(MessageHandle* msg, uint16_t append, const MessageHeader* header, const char* text,
                 uint32_t text_len, uint32_t total_len, int32_t ctrl_len, const char* ctrl) {
    if (!MessageUsable(msg)) return -1;
    AreaHandle* area = msg->area;
    if (!IsJam(area))
        return area->operations->MsgWrite(msg, append, header, text, text_len, total_len, ctrl_len,
                                          ctrl);
    JamNoteWrite(msg, header);
    const uint32_t before = area->current_message;
    const int32_t result =
        area->operations->MsgWrite(msg, append, header, text, text_len, total_len, ctrl_len, ctrl);
    JamWriteDone(msg, before, result == 0);
    return result;
}

int32_t MsgKill(AreaHandle* area, uint32_t number) {
    if (!AreaUsable(area)) return -1;
    const int32_t result = area->operations->MsgKill(area, number);
    if (result == 0 && IsJam(area)) JamMessageKilled(area, number);
    return result;
}

int32_t KillMessages(AreaHandle* area, const uint32_t* numbers, uint32_t count) {
    if (!AreaUsable(area)) return -1;
    if (g_fenrix.SquishKillMsgs == nullptr || !(area->type & TYPE_SQUISH)) {
        if (g_fenrix.MsgSetLastError != nullptr) g_fenrix.MsgSetLastError(FENRIX_EBADARG);
        return -1;
    }
    return g_fenrix.SquishKillMsgs(area, numbers, count);
}

int32_t AreaLock(AreaHandle* area) {
    if (!AreaUsable(area)) return -1;
    return area->operations->AreaLock(area);
}

int32_t AreaUnlock(AreaHandle* area) {
    if (!AreaUsable(area)) return -1;
    return area->operations->AreaUnlock(area);
}

uint32_t NumToUid(AreaHandle* area, uint32_t number) {
    if (!AreaUsable(area)) return static_cast<uint32_t>(-1);
    return area->operations->NumToUid(area, number);
}

uint32_t UidToNum(AreaHandle* area, uint32_t uid, uint16_t mode) {
    if (!AreaUsable(area)) return static_cast<uint32_t>(-1);
    return area->operations->UidToNum(area, uid, mode);
}

uint32_t MsgTextLen(MessageHandle* msg) {
    if (!MessageUsable(msg)) return static_cast<uint32_t>(-1);
    return msg->area->operations->MsgTextLen(msg);
}

uint32_t MsgCtrlLen(MessageHandle* msg) {
    if (!MessageUsable(msg)) return static_cast<uint32_t>(-1);
    return msg->area->operations->MsgCtrlLen(msg);
}

int64_t AreaMessageCount(AreaHandle* area) {
    if (!AreaUsable(area)) return -1;
    return area->message_count;
}

int64_t AreaHighestMessage(AreaHandle* area) {
    if (!AreaUsable(area)) return -1;
    return area->highest_message;
}

int32_t JamLastRead(AreaHandle* area, const char* user, uint32_t* last_read, uint32_t* high_read) {
    if (!AreaUsable(area)) return -1;
    if (g_fenrix.JamGetLastRead == nullptr) {
        SetFenrixError(FENRIX_EBADARG);
        return -1;
    }
    return g_fenrix.JamGetLastRead(area, user, last_read, high_read);
}

int32_t JamStoreLastRead(AreaHandle* area, const char* user, uint32_t last_read,
                         uint32_t high_read) {
    if (!AreaUsable(area)) return -1;
    if (g_fenrix.JamSetLastRead == nullptr) {
        SetFenrixError(FENRIX_EBADARG);
        return -1;
    }
    return g_fenrix.JamSetLastRead(area, user, last_read, high_read);
}

int32_t NumKludges(const char* ctrl) {
    if (ctrl == nullptr || !FenrixBound()) return 0;
    return g_fenrix.NumKludges(ctrl);
}

}  // namespace ruxo
