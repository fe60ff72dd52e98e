#pragma once
// The reminder window in the program: created at start-up (hidden), loaded
// once the areas are known, reached through the message window's commands,
// and waited for at shutdown.
#include <atomic>
#include <memory>

#include "core/job_queue_worker.h"
#include "reminders/ui/reminder_window.h"

namespace ruxo {

class MainWindow;
struct ListWindowSet;

// Creates the window and connects it to the main window, the list windows
// and the worker (read at each request, so it may be set later). Alt+F6
// goes through the message list, the area list, `query` (when given) and
// this window.
std::unique_ptr<ReminderWindow> CreateReminderWindow(MainWindow& main, ListWindowSet& lists,
                                                     const std::shared_ptr<Worker>& worker,
                                                     ListWindow* query = nullptr);

// Shutdown: waits for the reminder and reply-link jobs (bounded), closes the
// entry windows.
void StopReminders(ReminderWindow& reminders);

}  // namespace ruxo
