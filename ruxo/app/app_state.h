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

// The program's own window messages; the number is the event type of the
// posted event (see app_event.h).
enum class AppMessage : int {
    Command = 1,        // a command posted as an event (its number in the value)
    ObjectInit = 4097,  // object window: load the settings and the areas
    ObjectFailed = 4100,
    CreateWindows = 4102,
    RecipientLookup = 4118,
    SaveSettings = 4122,   // object window: save the settings
    FinishStartup = 4191,  // object window: the checks passed, finish the start
    CloseStatus = 4214,
    RunStatus = 4215,  // main window: run the status dialog of start-up
    ShowMessage = 4227,
    ToolEnded = 4228,  // a message tool ended (start error, exit code, tool)
    Quit = 0x7FFE,     // the end of the message loop
};

}  // namespace ruxo
