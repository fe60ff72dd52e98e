#include "app/list_windows.h"

#include "access/area_access.h"
#include "app/app_state.h"
#include "app/docked_layout.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/job_queue.h"
#include "core/settings.h"
#include "lists/area_side_ops.h"
#include "widgets/app_context.h"
#include "widgets/prompter.h"

namespace ruxo {

void ListWindowSet::AreaOpened(int area, bool ok) {
    if (messages) {
        // A failed open leaves no list of the area shown before.
        if (ok)
            messages->AreaOpened(area);
        else
            messages->AreaFailed(area);
    }
    if (areas) {
        areas->AreaUpdate(area);
        areas->SelectArea(area);
    }
}

void ListWindowSet::Fill(bool scan_at_start) {
    if (!areas) return;
    areas->FillList();
    if (scan_at_start) areas->StartStartupScan();
}

void ListWindowSet::SavePositions() const {
    if (areas) {
        areas->SavePosition();
        context->Config().config2.areaListVisible = areas->isVisible() ? 1 : 0;
    }
    if (messages) {
        messages->SavePosition();
        context->Config().config2.msgListVisible = messages->isVisible() ? 1 : 0;
    }
}

void ListWindowSet::ShowAsSaved() {
    if (areas) SetListWindowShown(areas.get(), context->Config().config2.areaListVisible != 0);
    if (messages) SetListWindowShown(messages.get(), context->Config().config2.msgListVisible != 0);
}

bool ListWindowSet::SetBookmarkAt(int position) {
    if (Flags().editing.load()) return false;
    const std::uint32_t number = g_browse.NumberAt(position);
    if (number == 0 || !SetBookmark(number)) {
        context->Prompt().Info(QStringLiteral("Unable to set bookmark..."));
        return false;
    }
    return true;
}

bool ListWindowSet::GoToBookmark() {
    if (Flags().editing.load() || !messages) return false;
    const std::uint32_t number = GetBookmark();
    return number != 0 && messages->ShowMessageNumber(number);
}

void InstallListJobHandlers(WorkerHandlers& handlers) {
    handlers.load_entry = [](const LoadEntryJob& job) {
        MessageListWindow::LoadEntryJob(job.entry, job.area);
    };
}

std::unique_ptr<ListWindowSet> CreateListWindows(MainWindow& main,
                                                 const std::shared_ptr<Worker>& worker) {
    auto lists = std::make_unique<ListWindowSet>();
    lists->context = &main.Context();
    lists->areas = std::make_unique<AreaListWindow>(main.Context());
    lists->messages = std::make_unique<MessageListWindow>(main.Context());
    MainWindow* window = &main;
    const std::shared_ptr<Worker>* w = &worker;
    auto front = [window] {
        window->show();
        window->raise();
        window->activateWindow();
    };
    auto editing = [] { return Flags().editing.load(); };

    AreaListWindow* areas = lists->areas.get();
    areas->onOpenArea = [w](int area) {
        if (*w) QueueSelectArea(*(*w)->queue, area, 0);
    };
    areas->onShowMessageWindow = front;
    areas->onMainCommand = [window](int command) { window->Command(command); };
    areas->isEditing = editing;
    areas->openArea = [] { return static_cast<int>(g_browse.OpenAreaIndex()); };

    // Every show ends with the form updating its menus; the area's row then
    // takes the counts the show left in its record.
    MessageForm* form = main.Form();
    QObject::connect(form, &MessageForm::menusNeedUpdate, areas, [areas, form] {
        if (form->State().currentArea >= 0) areas->AreaUpdate(form->State().currentArea);
    });

    MessageListWindow* messages = lists->messages.get();
    messages->queueLoad = [w](int entry, int area) {
        if (*w) QueueLoadEntry(*(*w)->queue, entry, 0, area);
    };
    messages->onShowMessage = [window](int position) { window->Form()->RequestShow(position); };
    messages->onShowMessageWindow = front;
    messages->onSwitchAway = [areas, front] {
        if (!areas->isVisible()) {
            front();
            return;
        }
        ActivateListWindow(areas);
    };
    messages->onMainCommand = [window](int command) { window->Command(command); };
    messages->isEditing = editing;
    return lists;
}

}  // namespace ruxo
