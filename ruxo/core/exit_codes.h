#pragma once
// The program's exit codes, each defined once. A run that ends normally
// exits with the echotoss bits instead (1 netmail, 2 echomail, 4 local
// written; see echotoss.h).
namespace ruxo {

enum ExitCode : int {
    kExitMissingModule = 248,  // message-base library (or a required module) not loadable
    kExitNoSquishCfg = 249,    // Squish.Cfg missing and the user declined to set it
    kExitBadModule = 250,      // language file missing, damaged or outdated
    kExitNoAkas = 253,
    kExitNoNames = 254,
    kExitNoAreas = 255,
};

}  // namespace ruxo
