/* The Rexx bridge: seven exports with the names, arguments and results of
 * the Rexx API functions, each passing its call unchanged to Regina.
 *
 * The program loads this library by name only when a script runs, so the
 * program itself starts on systems without Regina: there, loading the
 * bridge fails because its dependency on libregina cannot be met.
 *
 * The exports carry the same names as Regina's, so a plain call from here
 * would bind back to this library. Each forwarder therefore looks its
 * target up with RTLD_NEXT, which searches the objects loaded after this
 * one: Regina, a dependency of this library. Nothing is kept between calls
 * beyond the looked-up address. */
#define _GNU_SOURCE
#define INCL_REXXSAA
#include <dlfcn.h>
#include <rexxsaa.h>

#define EXPORT __attribute__((visibility("default")))

static void* Target(const char* name) { return dlsym(RTLD_NEXT, name); }

/* An error return used when Regina lacks one of the functions. */
#define NOT_FOUND 127

typedef APIRET APIENTRY StartFn(LONG, PRXSTRING, PCSZ, PRXSTRING, PCSZ, LONG, PRXSYSEXIT, PSHORT,
                                PRXSTRING);
typedef APIRET APIENTRY PoolFn(PSHVBLOCK);
typedef APIRET APIENTRY HaltFn(LONG, LONG);
typedef APIRET APIENTRY RegFnFn(PCSZ, RexxFunctionHandler*);
typedef APIRET APIENTRY DeregFnFn(PCSZ);
typedef APIRET APIENTRY RegExitFn(PCSZ, RexxExitHandler*, PUCHAR);
typedef APIRET APIENTRY DeregExitFn(PCSZ, PCSZ);

EXPORT APIRET APIENTRY RexxStart(LONG argc, PRXSTRING argv, PCSZ name, PRXSTRING instore, PCSZ env,
                                 LONG calltype, PRXSYSEXIT exits, PSHORT rc, PRXSTRING result) {
    StartFn* f = (StartFn*)Target("RexxStart");
    return f ? f(argc, argv, name, instore, env, calltype, exits, rc, result) : NOT_FOUND;
}

EXPORT APIRET APIENTRY RexxVariablePool(PSHVBLOCK blocks) {
    PoolFn* f = (PoolFn*)Target("RexxVariablePool");
    return f ? f(blocks) : RXSHV_NOAVL;
}

EXPORT APIRET APIENTRY RexxSetHalt(LONG pid, LONG tid) {
    HaltFn* f = (HaltFn*)Target("RexxSetHalt");
    return f ? f(pid, tid) : NOT_FOUND;
}

EXPORT APIRET APIENTRY RexxRegisterFunctionExe(PCSZ name, RexxFunctionHandler* entry) {
    RegFnFn* f = (RegFnFn*)Target("RexxRegisterFunctionExe");
    return f ? f(name, entry) : NOT_FOUND;
}

EXPORT APIRET APIENTRY RexxDeregisterFunction(PCSZ name) {
    DeregFnFn* f = (DeregFnFn*)Target("RexxDeregisterFunction");
    return f ? f(name) : NOT_FOUND;
}

EXPORT APIRET APIENTRY RexxRegisterExitExe(PCSZ name, RexxExitHandler* entry, PUCHAR user) {
    RegExitFn* f = (RegExitFn*)Target("RexxRegisterExitExe");
    return f ? f(name, entry, user) : NOT_FOUND;
}

EXPORT APIRET APIENTRY RexxDeregisterExit(PCSZ name, PCSZ module) {
    DeregExitFn* f = (DeregExitFn*)Target("RexxDeregisterExit");
    return f ? f(name, module) : NOT_FOUND;
}
