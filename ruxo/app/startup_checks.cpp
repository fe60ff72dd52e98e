#include "app/startup_checks.h"

#include <thread>

namespace ruxo {

HandshakeDecision DecideConfigPresence(bool cfgPathSet, bool cfgExists, bool firstStart) {
    if (cfgPathSet && cfgExists) return {HandshakeDecision::LoadConfig};
    if (firstStart) return {HandshakeDecision::OpenSettings};
    return {HandshakeDecision::ReportAndAsk, kStrNoSquishCfg, kExitNoSquishCfg};
}

int CrashmailText(int string_id) {
    switch (string_id) {
        case kStrNoSquishCfg: return kStrNoCrashmailCfg;
        case kStrConfigSkipped: return kStrCrashmailSkipped;
        case kStrNoAreas: return kStrNoCrashmailAreas;
        case kStrNoAkas: return kStrNoCrashmailAkas;
        default: return string_id;
    }
}

HandshakeDecision CheckLoadedCounts(std::size_t areas, std::size_t names, std::size_t akas) {
    if (areas == 0) return {HandshakeDecision::ReportAndAsk, kStrNoAreas, kExitNoAreas};
    if (names == 0) return {HandshakeDecision::ReportAndAsk, kStrNoNames, kExitNoNames};
    if (akas == 0) return {HandshakeDecision::ReportAndAsk, kStrNoAkas, kExitNoAkas};
    return {HandshakeDecision::Finish};
}

QuitAction DecideQuit(bool exitCodeSet, bool editing, bool composed, bool settingsSaved) {
    if ((exitCodeSet || !editing) && settingsSaved) return QuitAction::Leave;
    if (editing) return composed ? QuitAction::AskKeepEdit : QuitAction::Leave;
    return QuitAction::Continue;
}

bool WaitBounded(const std::function<bool()>& done, int maxPolls,
                 std::chrono::milliseconds interval) {
    for (int i = 0; i < maxPolls; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(interval);
    }
    return done();
}

int FinalExitCode(int exitCodeSet, int echotossBits) {
    if (exitCodeSet != 0) return exitCodeSet;
    return echotossBits & 7;
}

}  // namespace ruxo
