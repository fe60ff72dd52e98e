// Runs every operation of the library once over a Squish base, whatever
// state it is in: reading every message by number and by stepping, id
// look-ups, the area lock, a new message, a kill and the high-water mark.
// Shared by the damage tests and the fuzzer; it checks nothing itself but
// returns how many operations failed with a code outside 1..12.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fenrix32.h"

namespace sqexercise {

inline int BadCode() { return (_fenrixerr < 1 || _fenrixerr > 12) ? 1 : 0; }

inline int ReadOne(AreaHandle* a, uint32_t n) {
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

inline int ExerciseBase(const char* base) {
    AreaHandle* a = MsgOpenArea(base, AREA_OPEN, TYPE_SQUISH);
    if (!a) return BadCode();
    const AreaOps& op = *a->operations;
    int bad = 0;
    const uint32_t count = a->message_count < 64 ? a->message_count : 64;
    for (uint32_t n = 0; n <= count + 1; ++n) bad += ReadOne(a, n);
    // Stepping through with the cursor: bounded however the chain looks.
    if (ReadOne(a, 0) != 0) ++bad;
    for (uint32_t i = 0; i < count + 2; ++i) bad += ReadOne(a, NUM_NEXT);
    for (uint32_t i = 0; i < 3; ++i) bad += ReadOne(a, NUM_PREV);
    static const uint32_t kUids[] = {0, 1, 2, 3, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t uid : kUids)
        for (uint16_t mode : {UID_EXACT, UID_NEXT, UID_PREV}) op.UidToNum(a, uid, mode);
    op.NumToUid(a, 1);
    op.GetHwm(a);
    if (op.AreaLock(a) == 0) {
        op.UidToNum(a, 2, UID_EXACT);
        op.AreaUnlock(a);
    }
    MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
    if (m) {
        MessageHeader h;
        std::memset(&h, 0, sizeof h);
        std::strcpy(h.to, "Fuzz");
        static const char kText[] = "new message text of some length";
        if (op.MsgWrite(m, 0, &h, kText, sizeof kText, sizeof kText, 5, "\001A: b") != 0)
            bad += BadCode();
        op.MsgClose(m);
    }
    m = op.MsgOpen(a, OPEN_CREATE, 1);  // replace message 1
    if (m) {
        MessageHeader h;
        std::memset(&h, 0, sizeof h);
        if (op.MsgWrite(m, 0, &h, "r", 1, 1, 0, nullptr) != 0) bad += BadCode();
        op.MsgClose(m);
    }
    if (op.MsgKill(a, 1) != 0) bad += BadCode();
    op.SetHwm(a, a->message_count);
    if (op.AreaClose(a) != 0) bad += BadCode();
    return bad;
}

}  // namespace sqexercise
