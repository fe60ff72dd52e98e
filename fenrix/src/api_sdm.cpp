// *.MSG areas (directories of numbered message files).
#include "fenrix_int.h"

// Until the *.MSG engine is in place an open fails cleanly.
AreaHandle* SdmOpenArea(const char* name, uint16_t mode, uint16_t type) {
    (void)name;
    (void)mode;
    (void)type;
    fenrix::SetError(FENRIX_ENOENT);
    return nullptr;
}
