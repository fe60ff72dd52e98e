// Loading the Rexx bridge, libruxorexx.so, from the program's directory: the
// script thread loads it before each script and frees it afterwards, so the
// program runs on systems without Regina and only scripts report that Rexx
// is missing.
#pragma once

#define INCL_REXXSAA
#include <rexxsaa.h>

#include <string>

#include "access/fenrix_binding.h"  // ProgramDirectory

namespace ruxo {

inline constexpr const char* kRexxBridgeName = "libruxorexx.so";

struct RexxBridge {
    void* module = nullptr;
    APIRET(APIENTRY* start)
    (LONG, PRXSTRING, PCSZ, PRXSTRING, PCSZ, LONG, PRXSYSEXIT, PSHORT, PRXSTRING) = nullptr;
    APIRET(APIENTRY* variablePool)(PSHVBLOCK) = nullptr;
    APIRET(APIENTRY* setHalt)(LONG, LONG) = nullptr;
    APIRET(APIENTRY* registerFunction)(PCSZ, RexxFunctionHandler*) = nullptr;
    APIRET(APIENTRY* deregisterFunction)(PCSZ) = nullptr;
    APIRET(APIENTRY* registerExit)(PCSZ, RexxExitHandler*, PUCHAR) = nullptr;
    APIRET(APIENTRY* deregisterExit)(PCSZ, PCSZ) = nullptr;
};

// Loads `directory`/libruxorexx.so (up to 9 attempts, 1 ms apart) and binds
// the seven functions by name. False, with the loader's reason in `error`,
// when the module cannot be loaded or lacks a function; nothing stays loaded
// then.
bool LoadRexxBridge(const std::string& directory, RexxBridge* bridge, std::string* error);

// Frees the module (its code stays mapped, see the load); false with the reason when the loader
// refuses.
bool FreeRexxBridge(RexxBridge* bridge, std::string* error);

}  // namespace ruxo
