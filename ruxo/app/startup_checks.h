#pragma once
// Decisions of start-up, the start-up handshake and the quit rules, kept
// apart from the windows that carry them out.
#include <chrono>
#include <cstddef>
#include <functional>

#include "core/exit_codes.h"

namespace ruxo {

// Language string ids used by the handshake.
enum HandshakeString : int {
    kStrNoAreas = 1004,
    kStrNoNames = 1005,
    kStrNoAkas = 1006,
    kStrNoSquishCfg = 1061,
    kStrFixSettings = 1146,
    kStrLoading = 1154,
    kStrRetryOpen = 1172,      // the question after "Unable to open the area"
    kStrLookedFor = 1173,      // "Looked for: %s", the file that was not found
    kStrConfigSkipped = 1174,  // entries of the configuration that were not read
    // The same texts for a crashmail configuration.
    kStrNoCrashmailCfg = 4403,
    kStrCrashmailSkipped = 4404,
    kStrNoCrashmailAreas = 4405,
    kStrNoCrashmailAkas = 4406,
};

// The crashmail counterpart of a Squish.Cfg handshake text (the text itself
// for any other).
int CrashmailText(int string_id);

// What the object window does after the settings are loaded.
struct HandshakeDecision {
    enum Action {
        LoadConfig,    // Squish.Cfg is there: read it, then check the counts
        OpenSettings,  // first start: straight to the settings, no error
        ReportAndAsk,  // show errorString, ask kStrFixSettings; No -> exitCode
        Finish,        // all checks passed: post 4191
    } action;
    int errorString = 0;
    int exitCode = 0;
};

// Before loading: is there a configuration to read?
HandshakeDecision DecideConfigPresence(bool cfgPathSet, bool cfgExists, bool firstStart);

// After loading: areas, then user names, then akas, in this order.
HandshakeDecision CheckLoadedCounts(std::size_t areas, std::size_t names, std::size_t akas);

// The quit rules of the message loop.
enum class QuitAction {
    Leave,        // destroy the modeless windows and leave the loop
    AskKeepEdit,  // ask with string 1010 (Yes leaves, No keeps running)
    Continue,     // cancel the shutdown and go on
};
QuitAction DecideQuit(bool exitCodeSet, bool editing, bool composed, bool settingsSaved);

// Polls `done` every `interval` at most `maxPolls` times; true once done.
// The waits of shutdown are bounded this way so that a thread that does not
// answer cannot hang the program.
bool WaitBounded(const std::function<bool()>& done, int maxPolls,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(1));

// The exit code at the end: a code set during the run wins, otherwise the
// echotoss bits (1 netmail, 2 echomail, 4 local) that the flush returned.
int FinalExitCode(int exitCodeSet, int echotossBits);

}  // namespace ruxo
