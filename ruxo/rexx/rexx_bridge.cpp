#include "rexx/rexx_bridge.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace ruxo {

namespace {
template <typename F>
bool Bind(void* module, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(module, name));
    return *out != nullptr;
}
}  // namespace

bool LoadRexxBridge(const std::string& directory, RexxBridge* bridge, std::string* error) {
    *bridge = RexxBridge{};
    std::string path = directory + "/" + kRexxBridgeName;
    void* module = nullptr;
    for (int attempt = 0; attempt < 9 && !module; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // RTLD_NODELETE: Regina leaves thread-key destructors behind that
        // run when the script thread ends, after the free; unmapping its code
        // would crash there. Freeing only drops the reference.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    if (!module) {
        const char* why = dlerror();
        if (error) *error = why ? why : path;
        return false;
    }
    RexxBridge b;
    b.module = module;
    bool ok = Bind(module, "RexxStart", &b.start) &&
              Bind(module, "RexxVariablePool", &b.variablePool) &&
              Bind(module, "RexxSetHalt", &b.setHalt) &&
              Bind(module, "RexxRegisterFunctionExe", &b.registerFunction) &&
              Bind(module, "RexxDeregisterFunction", &b.deregisterFunction) &&
              Bind(module, "RexxRegisterExitExe", &b.registerExit) &&
              Bind(module, "RexxDeregisterExit", &b.deregisterExit);
    if (!ok) {
        if (error) *error = path + ": a Rexx function is missing";
        dlclose(module);
        return false;
    }
    *bridge = b;
    return true;
}

bool FreeRexxBridge(RexxBridge* bridge, std::string* error) {
    if (!bridge->module) return true;
    int rc = dlclose(bridge->module);
    *bridge = RexxBridge{};
    if (rc != 0) {
        const char* why = dlerror();
        if (error) *error = why ? why : "dlclose failed";
        return false;
    }
    return true;
}

}  // namespace ruxo
