/*
 * Holds the one installed AccessUi in an atomic pointer, so it can be swapped and read from any
 * thread without a lock, and builds the open-failure suffix.
 */
#include "access/access_ui.h"

#include <atomic>
#include <cstdio>

#include "access/fenrix_binding.h"

namespace ruxo {
namespace {
std::atomic<AccessUi*> g_ui{nullptr};
}  // namespace

AccessUi* SetAccessUi(AccessUi* ui) { return g_ui.exchange(ui); }

AccessUi* CurrentAccessUi() { return g_ui.load(); }

std::string OpenFailureSuffix(int code) {
    char buf[128];
    std::snprintf(buf, sizeof buf, " (rc=%d) - %s", code, FenrixErrorText(code));
    return buf;
}

}  // namespace ruxo
