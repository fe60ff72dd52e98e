#pragma once
// The two list windows of the program and their connections to the main
// window and the worker: opening areas and showing messages go through the
// worker's queue, commands for the message window go to the main window.
#include <memory>

#include "core/job_queue_worker.h"
#include "lists/ui/area_list_window.h"
#include "lists/ui/message_list_window.h"
#include "widgets/app_context.h"

namespace ruxo {

class MainWindow;

struct ListWindowSet {
    std::unique_ptr<AreaListWindow> areas;
    std::unique_ptr<MessageListWindow> messages;
    // The settings and prompter the windows work with (the main window's).
    AppContext* context = &ProcessContext();

    // The worker opened an area for browsing (call on the GUI thread).
    void AreaOpened(int area, bool ok);
    // The area list was created: fill it, start the start-up scan when set.
    void Fill(bool scan_at_start);
    // Window positions and whether each window was shown, with the other
    // settings; and showing them as they were left.
    void SavePositions() const;
    void ShowAsSaved();
    // The bookmark of the browsing area: set at the message at `position`
    // ("Unable to set bookmark..." when it cannot be stored), or go to it.
    // Neither while the message window is in editing mode.
    bool SetBookmarkAt(int position);
    bool GoToBookmark();
};

// Sets the worker's handler of list-entry jobs (before the worker starts).
void InstallListJobHandlers(WorkerHandlers& handlers);

// Creates both windows (hidden) and connects them to `main` and `worker`;
// they share the main window's context.
// `worker` is read each time a job is queued, so it may be set later.
std::unique_ptr<ListWindowSet> CreateListWindows(MainWindow& main,
                                                 const std::shared_ptr<Worker>& worker);

}  // namespace ruxo
