// Library settings of the *.MSG engine: the name the high-water message of
// echo areas carries as sender and recipient.
#include <cstring>

#include "fenrix_int.h"
#include "sdm_int.h"

namespace fenrix {
namespace {
char g_hwm_signature[36] = FENRIX_DEFAULT_HWM_SIGNATURE;
}  // namespace

const char* HighWaterSignature() { return g_hwm_signature; }

}  // namespace fenrix

extern "C" FENRIX_API int32_t MsgSetHighWaterSignature(const char* name) {
    using namespace fenrix;
    if (!name) name = FENRIX_DEFAULT_HWM_SIGNATURE;
    size_t n = std::strlen(name);
    if (n == 0 || n >= sizeof g_hwm_signature) {
        SetError(FENRIX_EBADARG);
        return -1;
    }
    std::memcpy(g_hwm_signature, name, n + 1);
    SetError(FENRIX_OK);
    return 0;
}
