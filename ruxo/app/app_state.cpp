/*
 * Gives every caller the same process-wide AppFlags object, created on first use.
 */
#include "app/app_state.h"

namespace ruxo {

AppFlags& Flags() {
    // A function-local static is built once, on the first call, and that construction is
    // thread-safe.
    static AppFlags flags;
    return flags;
}

}  // namespace ruxo
