#include "app/reminder_wiring.h"

#include <QEvent>
#include <QPointer>

#include "app/app_state.h"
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

void Activate(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}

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
                                                     const std::shared_ptr<Worker>& worker) {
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

    // Switching windows: the message window goes to the first visible list,
    // the reminder window last; the message list passes on to the area list,
    // the area list to the reminder window, each else to the message window.
    AreaListWindow* areas = set->areas.get();
    main.RegisterCommand(Cmd::SwitchWindow, [window, set, r] {
        for (QWidget* next : {static_cast<QWidget*>(set->messages.get()),
                              static_cast<QWidget*>(set->areas.get()), static_cast<QWidget*>(r)}) {
            if (next && next->isVisible()) {
                Activate(next);
                return;
            }
        }
        window->Form()->View()->setFocus();
    });
    if (set->messages) {
        set->messages->onSwitchAway = [areas, r, front] {
            if (areas && areas->isVisible())
                Activate(areas);
            else if (r->isVisible())
                Activate(r);
            else
                front();
        };
    }
    if (areas) {
        areas->onSwitchAway = [r, front] {
            if (r->isVisible())
                Activate(r);
            else
                front();
        };
    }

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
