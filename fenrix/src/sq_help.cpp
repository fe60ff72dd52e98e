// Squish helpers: the recipient-name hash of the index.
#include "fenrix_int.h"

extern "C" FENRIX_API uint32_t SquishHash(const char* name) {
    uint32_t h = 0;
    if (!name) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // The byte counts as a signed 8-bit value; only ASCII capitals fold.
        int32_t c = static_cast<int8_t>(*p);
        if (c >= 'A' && c <= 'Z') c += 32;
        h = (h << 4) + static_cast<uint32_t>(c);
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h |= g >> 24;
            h |= g;
        }
    }
    return h & 0x7FFFFFFFu;
}
