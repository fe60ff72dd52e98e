// libFuzzer target: arbitrary bytes as a JAM base. The input is
// [u16 .jdx length][u16 .jdt length][.jdx bytes][.jdt bytes][.jhr bytes];
// every operation of the library runs over the base (reads by number and by
// stepping, id look-ups, lock, a new message, a header rewrite, a replace
// and a kill). Only crashes, hangs, sanitizer reports and error codes
// outside 1..12 count.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fenrix32.h"

namespace {

std::string g_base;

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

int BadCode() { return (_fenrixerr < 1 || _fenrixerr > 12) ? 1 : 0; }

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
    if (op.MsgRead(m, &h, 0, tlen, text.data(), clen + 1, ctrl.data()) < 0) bad += BadCode();
    if (op.MsgRead(m, nullptr, tlen / 2, tlen, text.data(), 0, nullptr) < 0) bad += BadCode();
    if (op.MsgClose(m) != 0) bad += BadCode();
    return bad;
}

int Exercise(const char* base) {
    AreaHandle* a = MsgOpenArea(base, AREA_OPEN, TYPE_JAM | TYPE_ECHO);
    if (!a) return BadCode();
    const AreaOps& op = *a->operations;
    int bad = 0;
    const uint32_t high = a->highest_message;
    for (uint32_t n = high > 64 ? high - 64 : 0; n <= high + 1; ++n) bad += ReadOne(a, n);
    a->current_message = 0;
    for (uint32_t i = 0; i < 66; ++i) bad += ReadOne(a, NUM_NEXT);
    for (uint32_t i = 0; i < 3; ++i) bad += ReadOne(a, NUM_PREV);
    static const uint32_t kUids[] = {0, 1, 2, 3, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t uid : kUids)
        for (uint16_t mode : {UID_EXACT, UID_NEXT, UID_PREV}) op.UidToNum(a, uid, mode);
    op.NumToUid(a, high);
    if (op.AreaLock(a) == 0) op.AreaUnlock(a);
    MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
    if (m) {
        MessageHeader h;
        std::memset(&h, 0, sizeof h);
        std::strcpy(h.to, "Fuzz");
        h.replies[0] = high;
        h.replies[1] = high - 1;
        static const char kText[] = "new message text of some length";
        if (op.MsgWrite(m, 0, &h, kText, sizeof kText, sizeof kText, 12, "\001MSGID: 1 2") != 0)
            bad += BadCode();
        op.MsgClose(m);
    }
    m = op.MsgOpen(a, OPEN_RW, high);  // header rewrite
    if (m) {
        MessageHeader h;
        if (op.MsgRead(m, &h, 0, 0, nullptr, 0, nullptr) >= 0) {
            h.attributes |= 4;
            if (op.MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr) != 0) bad += BadCode();
        } else {
            bad += BadCode();
        }
        op.MsgClose(m);
    } else {
        bad += BadCode();
    }
    m = op.MsgOpen(a, OPEN_CREATE, high);  // replace
    if (m) {
        MessageHeader h;
        std::memset(&h, 0, sizeof h);
        if (op.MsgWrite(m, 0, &h, "r", 1, 1, 0, nullptr) != 0) bad += BadCode();
        op.MsgClose(m);
    }
    if (op.MsgKill(a, high) != 0) bad += BadCode();
    if (op.AreaClose(a) != 0) bad += BadCode();
    return bad;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/fenrix_jam_fuzz_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_base = std::string(dir) + "/base";
    FenrixInit init{};
    init.default_zone = 2;
    MsgOpenApi(&init);
    if (!WriteWhole(g_base + ".jlr", nullptr, 0)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    size_t idx_len = static_cast<size_t>(data[0] | (data[1] << 8));
    size_t txt_len = static_cast<size_t>(data[2] | (data[3] << 8));
    data += 4;
    size -= 4;
    if (idx_len > size) idx_len = size;
    if (txt_len > size - idx_len) txt_len = size - idx_len;
    if (!WriteWhole(g_base + ".jdx", data, idx_len) ||
        !WriteWhole(g_base + ".jdt", data + idx_len, txt_len) ||
        !WriteWhole(g_base + ".jhr", data + idx_len + txt_len, size - idx_len - txt_len))
        std::abort();
    if (Exercise(g_base.c_str()) != 0) std::abort();  // undefined error code
    return 0;
}
