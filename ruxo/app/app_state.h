#pragma once
// Process-wide flags of the running program, shared by its threads.
#include <atomic>

namespace ruxo {

struct AppFlags {
    std::atomic<bool> objectWindowReady{false};
    std::atomic<bool> settingsSaved{false};
    std::atomic<bool> editing{false};
    std::atomic<bool> composed{false};
    std::atomic<bool> toolBusy{false};
    std::atomic<int> exitCode{0};
    std::atomic<bool> lazyPost{false};
};

AppFlags& Flags();

// Event types of the program's own window messages.
enum AppMessage : int {
    kMsgObjectInit = 4097,
    kMsgObjectFailed = 4100,
    kMsgCreateWindows = 4102,
    kMsgRecipientLookup = 4118,
    kMsgSaveSettings = 4122,
    kMsgFinishStartup = 4191,
    kMsgCloseStatus = 4214,
    kMsgRunStatus = 4215,
    kMsgShowMessage = 4227,
    kMsgCommand = 1,    // a command posted as an event (value in the event)
    kMsgQuit = 0x7FFE,  // the end of the message loop
};

}  // namespace ruxo
