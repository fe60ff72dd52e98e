#include "app/reminder_wiring.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QPointer>

#include "app/app_state.h"
#include "app/docked_layout.h"
#include "app/list_windows.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "compose/ui/message_form.h"
#include "core/commands.h"
#include "core/job_queue.h"
#include "core/settings.h"
#include "core/threads.h"
#include "widgets/app_context.h"

namespace ruxo {
namespace {

// A window of its own, or a list docked as a pane of the main window.
void Activate(QWidget* w) { ActivateListWindow(w); }

// Minimising the main window hides the open entry windows too; restoring
// shows them again.
class MinimiseWatch : public QObject {
public:
    MinimiseWatch(MainWindow* main, ReminderWindow* reminders)
        : QObject(main), main_(main), reminders_(reminders) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == main_ && e->type() == QEvent::WindowStateChange && reminders_)
            reminders_->ShowEntryWindows(!main_->isMinimized());
        return QObject::eventFilter(watched, e);
    }

private:
    MainWindow* main_;
    QPointer<ReminderWindow> reminders_;
};

}  // namespace

std::unique_ptr<ReminderWindow> CreateReminderWindow(MainWindow& main, ListWindowSet& lists,
                                                     const std::shared_ptr<Worker>& worker,
                                                     ListWindow* query) {
    auto reminders = std::make_unique<ReminderWindow>(main.Context());
    ReminderWindow* r = reminders.get();
    MainWindow* window = &main;
    ListWindowSet* set = &lists;
    const std::shared_ptr<Worker>* w = &worker;
    auto front = [window] { Activate(window); };
    Settings& settings = main.Context().Config();

    r->onShowMessageWindow = front;
    r->onMainCommand = [window](int command) { window->Command(command); };
    r->isEditing = [] { return Flags().editing.load(); };
    r->onOperation = [window, set](int command, const MessageRefList& targets) {
        RunOperationCommand(*window, *set, command, targets);
    };
    // An entry window's Enter: the worker opens the area at the message; the
    // message list and the message window come forward.
    r->onOpenMessage = [window, set, w](int area, std::uint32_t uid) {
        if (*w) QueueOpenArea(*(*w)->queue, area, uid);
        if (set->messages) set->messages->show();
        Activate(window);
    };

    main.RegisterCommand(Cmd::Reminders, [r] { Activate(r); });
    main.RegisterCommand(Cmd::AddToReminders, [window, r] {
        if (Flags().editing) return;  // a message being written is no target
        r->AddMessages(CurrentMessageRefs(*window));
    });
    main.RegisterListWindow(r, &settings.config2.reminderVisible);
    main.installEventFilter(new MinimiseWatch(window, r));

    // Switching windows (Alt+F6): the message window goes to the first
    // visible one of the message list, the area list, the query window and
    // this window; each of those to the next visible one after it, the last
    // back to the message window.
    std::vector<ListWindow*> chain = {set->messages.get(), set->areas.get(), query, r};
    chain.erase(std::remove(chain.begin(), chain.end(), nullptr), chain.end());
    auto next_after = [chain, front](std::size_t i) {
        for (std::size_t k = i + 1; k < chain.size(); ++k) {
            if (chain[k]->isVisible()) {
                Activate(chain[k]);
                return;
            }
        }
        front();
    };
    main.RegisterCommand(Cmd::SwitchWindow, [chain, window] {
        for (ListWindow* next : chain) {
            if (next->isVisible()) {
                Activate(next);
                return;
            }
        }
        window->Form()->View()->setFocus();
    });
    for (std::size_t i = 0; i < chain.size(); ++i)
        chain[i]->onSwitchAway = [next_after, i] { next_after(i); };

    // The list is loaded once the areas are; the window shows as it was left.
    main.onFinishStartup = [rest = main.onFinishStartup, r, &settings] {
        if (rest) rest();
        r->Start();
        r->setVisible(settings.config2.reminderVisible != 0);
    };
    main.onClosing = [rest = main.onClosing, r, window, &settings] {
        const std::uint32_t visible = settings.config2.reminderVisible;
        r->SavePosition();
        settings.config2.reminderVisible = r->isVisible() ? 1 : 0;
        // Closed while minimised: what was remembered on minimising counts.
        if (window->isMinimized()) settings.config2.reminderVisible = visible;
        r->hide();
        if (rest) rest();
    };
    return reminders;
}

void StopReminders(ReminderWindow& reminders) {
    WaitForZero(ReplyJobsBusy());
    WaitForZero(ReminderPaneThreads());
    reminders.CloseEntryWindows();
}

}  // namespace ruxo
