// Squish area engine (opening, closing, locks, index cache).
#include "fenrix_int.h"

AreaHandle* SquishOpenArea(const char* name, uint16_t mode, uint16_t type) {
    (void)name;
    (void)mode;
    (void)type;
    fenrix::SetError(FENRIX_ENOENT);
    return nullptr;
}

void SquishCloseAll() {}

extern "C" FENRIX_API void SquishSetMaxMsg(AreaHandle* area, uint32_t, uint32_t, uint32_t) {
    (void)fenrix::AreaIdOk(area);
}
