// Squish message numbers and unique ids: NumToUid, UidToNum, the high-water
// mark (kept as a unique id in the base header) and the next unique id.
#include "sq_int.h"

namespace fenrix::sq {

uint32_t SqNumToUid(AreaHandle* area, uint32_t n) {
    if (InvalidMh(area)) return 0;
    if (n == 0 || n > area->message_count) {
        SetError(FENRIX_ENOENT);
        return 0;
    }
    IndexRecord rec;
    if (!IdxGet(area, n, &rec)) return 0;
    SetError(FENRIX_OK);
    return rec.uid;
}

uint32_t SqUidToNum(AreaHandle* area, uint32_t uid, uint16_t mode) {
    if (InvalidMh(area)) return 0;
    if (!IdxLoad(area)) return 0;
    SetError(FENRIX_OK);
    const uint32_t records = IdxRecords(area);
    uint32_t lo = 1, hi = records, probe = 0, result = 0;
    uint32_t probe_uid = 0;
    bool found = false, failed = false;
    IndexRecord rec;
    while (lo <= hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (!IdxGet(area, mid, &rec)) {
            failed = true;
            break;
        }
        probe = mid;
        probe_uid = rec.uid;
        if (rec.uid == uid) {
            found = true;
            break;
        }
        if (rec.uid < uid)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (failed) {
        result = 0;
    } else if (found) {
        result = probe;
    } else if (probe == 0) {
        result = 0;  // empty index
        if (mode == UID_EXACT) SetError(FENRIX_ENOENT);
    } else if (mode == UID_PREV) {
        result = probe_uid < uid ? probe : probe - 1;
    } else if (mode == UID_NEXT) {
        if (uid >= State(area)->next_uid)
            result = 0;
        else if (probe_uid > uid)
            result = probe;
        else
            result = probe < records ? probe + 1 : 0;  // none after it
    } else {
        result = 0;
        SetError(FENRIX_ENOENT);
    }
    if (!IdxRelease(area)) return 0;
    return result;
}

uint32_t SqGetHwm(AreaHandle* area) {
    if (InvalidMh(area)) return 0;
    return SqUidToNum(area, area->high_water, UID_PREV);
}

int32_t SqSetHwm(AreaHandle* area, uint32_t n) {
    if (InvalidMh(area)) return -1;
    if (n > area->message_count) {
        SetError(FENRIX_ENOENT);
        return -1;
    }
    if (!TakeExclusive(area, false)) return -1;  // the header only
    uint32_t uid = 0;
    if (n > area->message_count) {
        ReleaseExclusive(area);
        SetError(FENRIX_ENOENT);
        return -1;
    }
    if (n > 0) {
        IndexRecord rec;
        if (!IdxGet(area, n, &rec)) {
            int16_t err = LastError();
            ReleaseExclusive(area);
            SetError(err);
            return -1;
        }
        uid = rec.uid;
    }
    area->high_water = uid;
    if (!ReleaseExclusive(area)) return -1;
    SetError(FENRIX_OK);
    return 0;
}

uint32_t SqNextUid(AreaHandle* area) {
    if (InvalidMh(area)) return 0;
    SetError(FENRIX_OK);
    return State(area)->next_uid;
}

}  // namespace fenrix::sq
