// libFuzzer target: the control-information functions over arbitrary
// bytes. The input is [name length][name][16 address bytes][body]: the body
// is taken both as a message body (kludge lines collected from it) and,
// terminated, as a control string handed in by a caller; the name is the
// kludge looked up and removed; the addresses fill the header the address
// kludges are produced for. Besides memory faults it checks what the
// results promise: the string form holds no line ends and no empty kludge,
// it survives a trip through the kludge-line form, removed kludges are
// gone, and the produced address lines are what WriteZPInfo counts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fenrix32.h"

namespace {

size_t g_zp_bytes = 0;

void CollectZP(const char* line) {
    size_t n = std::strlen(line);
    // Each produced line is 0x01 + text + CR.
    if (n < 3 || line[0] != '\x01' || line[n - 1] != '\r' ||
        std::strchr(line, '\r') != line + n - 1)
        std::abort();
    g_zp_bytes += n;
}

// Does s hold key anywhere?
bool Holds(const char* s, const std::string& key) { return std::strstr(s, key.c_str()) != nullptr; }

// The string form: empty, or 0x01-introduced kludges, none empty, with no
// CR, LF or soft CR inside.
void CheckStringForm(const char* c) {
    if (!*c) return;
    if (c[0] != '\x01') std::abort();
    for (const char* p = c; *p; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b == '\r' || b == '\n' || b == 0x8D) std::abort();
        if (b == 0x01 && (p[1] == '\0' || p[1] == '\x01')) std::abort();
    }
}

// Calls every function that takes a control string on `ctrl` (a writable,
// terminated copy is made for the ones that change it).
void OnControlString(const char* ctrl, const std::string& name, const MessageHeader& h) {
    if (char* tok = GetCtrlToken(ctrl, name.c_str())) {
        if (std::strchr(tok, '\x01')) std::abort();  // one kludge's text only
        MsgFreeCtrlToken(tok);
    }
    NumKludges(ctrl);
    if (char* lines = CvtCtrlToKludge(ctrl)) {
        if (std::strlen(lines) > std::strlen(ctrl) + static_cast<size_t>(NumKludges(ctrl)) + 19)
            std::abort();
        MsgFreeCtrlBuf(lines);
    }

    std::vector<char> copy(ctrl, ctrl + std::strlen(ctrl) + 1);
    RemoveFromCtrl(copy.data(), name.c_str());
    if (name.find('\x01') == std::string::npos && Holds(copy.data(), "\x01" + name)) std::abort();

    copy.assign(ctrl, ctrl + std::strlen(ctrl) + 1);
    NetAddress orig = h.origin, dest = h.destination;
    ConvertControlInfo(copy.data(), &orig, &dest);
    if (Holds(copy.data(),
              "\x01"
              "FMPT") ||
        Holds(copy.data(), "\x01TOPT"))
        std::abort();

    g_zp_bytes = 0;
    int32_t n = WriteZPInfo(&h, CollectZP, ctrl);
    if (n < 0 || static_cast<size_t>(n) != g_zp_bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FenrixInit init{};
    init.default_zone = 2;
    MsgOpenApi(&init);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t name_len = data[0] % 16;
    ++data;
    --size;
    if (name_len > size) name_len = size;
    // The name stops at a NUL like any C string.
    std::string name(reinterpret_cast<const char*>(data),
                     strnlen(reinterpret_cast<const char*>(data), name_len));
    data += name_len;
    size -= name_len;

    MessageHeader h;
    std::memset(&h, 0, sizeof h);
    uint16_t addr[8] = {0};
    size_t addr_len = size < sizeof addr ? size : sizeof addr;
    std::memcpy(addr, data, addr_len);
    data += addr_len;
    size -= addr_len;
    h.origin = {addr[0], addr[1], addr[2], addr[3]};
    h.destination = {addr[4], addr[5], addr[6], addr[7]};

    // The body exactly as long as the input, so any read past it is seen.
    std::vector<char> body(data, data + size);
    const char* text = body.data();
    const char* next = nullptr;
    uint32_t left = static_cast<uint32_t>(size);
    char* ctrl = CopyToControlBuf(text, &next, &left);
    if (!ctrl) std::abort();
    if (left > size || next != text + (size - left)) std::abort();
    CheckStringForm(ctrl);

    // Kludge lines and back again give the same string.
    char* lines = CvtCtrlToKludge(ctrl);
    if (!lines) std::abort();
    uint32_t lines_len = static_cast<uint32_t>(std::strlen(lines));
    std::vector<char> line_bytes(lines, lines + lines_len);
    const char* after = nullptr;
    uint32_t rest = lines_len;
    char* again = CopyToControlBuf(line_bytes.data(), &after, &rest);
    if (!again || rest != 0 || std::strcmp(again, ctrl) != 0) std::abort();
    MsgFreeCtrlBuf(again);
    MsgFreeCtrlBuf(lines);

    OnControlString(ctrl, name, h);
    MsgFreeCtrlBuf(ctrl);

    // The raw bytes as a control string another program handed in.
    std::string raw(body.begin(), body.end());
    OnControlString(raw.c_str(), name, h);
    return 0;
}
