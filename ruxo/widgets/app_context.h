#pragma once
// What the program's windows and jobs work with, handed to them instead of
// reached through process-wide globals: the settings, the area and aka
// tables and the prompter that asks the user. The program makes one at
// start-up from its own state (ProcessContext()); a test builds its own,
// with settings and a prompter of its own.
#include <cstddef>

#include "core/area_record.h"
#include "core/settings.h"
#include "widgets/prompter.h"

namespace ruxo {

struct AppContext {
    Settings* settings = nullptr;
    // Null: the prompter in use (CurrentPrompter()).
    Prompter* prompter = nullptr;

    Settings& Config() const { return *settings; }
    Prompter& Prompt() const { return prompter ? *prompter : CurrentPrompter(); }

    // The area and aka tables. These are the program's one table each (the
    // access layer scans and opens the areas in them), shared by every
    // context.
    std::size_t AreaCount() const { return ruxo::AreaCount(); }
    AreaRecord* Area(std::size_t index) const { return AreaAt(index); }
    std::size_t AkaCount() const { return ruxo::AkaCount(); }
    const NetAddress* Aka(std::size_t index) const { return AkaAt(index); }
};

// The context of the running program: g_settings and the current prompter.
AppContext& ProcessContext();

}  // namespace ruxo
