#include "app/query_wiring.h"

#include <QString>

#include "access/area_access.h"
#include "access/cp437_unicode.h"
#include "access/fenrix_binding.h"
#include "app/app_state.h"
#include "app/list_windows.h"
#include "app/main_window.h"
#include "app/object_window.h"
#include "app/operations.h"
#include "compose/ui/message_form.h"
#include "core/commands.h"
#include "core/job_queue.h"

namespace ruxo {
namespace {

void Activate(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

void InstallQueryJobHandlers(WorkerHandlers& handlers, std::shared_ptr<QuerySearch> search,
                             std::function<std::shared_ptr<JobQueue>()> queue) {
    handlers.show_hit = [search, queue](const ShowHitJob& job) {
        if (job.hit < 0) return;
        const QueryHit hit = search->Hit(static_cast<std::size_t>(job.hit));
        if (hit.number == 0 || g_browse.OpenAreaIndex() != hit.area) return;
        // By unique id: the hit's number may have changed since the search.
        const std::uint32_t number =
            g_browse.WithArea([&](AreaHandle* area, long) -> std::uint32_t {
                if (!AreaUsable(area)) return 0;
                if (hit.uid == 0) return hit.number;
                const std::uint32_t n = UidToNum(area, hit.uid, UID_EXACT);
                return n == static_cast<std::uint32_t>(-1) ? 0 : n;
            });
        const int position = number != 0 ? g_browse.PositionOf(number) : -1;
        std::shared_ptr<JobQueue> q = queue();
        if (position < 0 || !q) return;
        std::string pattern;
        const QueryCriterion c = search->CriterionOf(hit);
        if (c.kind == static_cast<std::uint8_t>(CriterionKind::Text))
            pattern = QString::fromStdU16String(Cp437ToUnicode(CriterionText(c))).toStdString();
        if (AreaRecord* rec = AreaAt(static_cast<std::size_t>(hit.area)))
            rec->last_read = static_cast<std::int32_t>(number);
        QueueShowMessage(*q, std::move(pattern), hit.area, hit.area, position);
    };
}

std::unique_ptr<QueryWindow> CreateQueryWindow(MainWindow& main, ListWindowSet& lists,
                                               const std::shared_ptr<Worker>& worker,
                                               std::shared_ptr<QuerySearch> search) {
    auto query = std::make_unique<QueryWindow>(main.Context(), nullptr, std::move(search));
    QueryWindow* q = query.get();
    MainWindow* window = &main;
    ListWindowSet* set = &lists;
    const std::shared_ptr<Worker>* w = &worker;
    auto front = [window] { Activate(window); };
    q->openArea = [] { return static_cast<int>(g_browse.OpenAreaIndex()); };
    q->isEditing = [] { return Flags().editing.load(); };
    q->onShowMessageWindow = front;
    q->onMainCommand = [window](int command) { window->Command(command); };
    q->onShowHit = [w](std::size_t hit, const QueryHit& h) {
        if (!*w) return;
        if (g_browse.OpenAreaIndex() != h.area)
            QueueSelectArea(*(*w)->queue, h.area, static_cast<std::int32_t>(hit) + 1);
        else
            QueueShowHit(*(*w)->queue, static_cast<std::int32_t>(hit), h.area);
    };
    q->onOperation = [window, set](int command, const MessageRefList& targets) {
        RunOperationCommand(*window, *set, command, targets);
    };
    // Saved at once, not only at the end of the run.
    q->onQueriesChanged = [] { PostToObjectWindow(AppMessage::SaveSettings); };

    Settings& settings = main.Context().Config();
    main.RegisterCommand(Cmd::QueryWindow, [q] {
        if (!Flags().editing) Activate(q);
    });
    main.RegisterCommand(Cmd::CtrlPgUp, [q] {
        if (!Flags().editing) q->StepHit(-1);
    });
    main.RegisterCommand(Cmd::CtrlPgDown, [q] {
        if (!Flags().editing) q->StepHit(1);
    });
    // Alt+F6 through this window is set up with the reminder window.
    main.RegisterListWindow(q, &settings.config2.queryVisible);
    main.onAreaOpened = [rest = main.onAreaOpened, q](int area, bool ok) {
        if (rest) rest(area, ok);
        q->AreaOpened();
    };
    main.onFinishStartup = [rest = main.onFinishStartup, q, &settings] {
        if (rest) rest();
        q->FillAreas();
        q->FillSavedQueries();
        q->setVisible(settings.config2.queryVisible != 0);
    };
    main.onClosing = [rest = main.onClosing, q, window, &settings] {
        const std::uint32_t visible = settings.config2.queryVisible;
        if (rest) rest();
        q->Search().Stop();
        q->SavePosition();
        settings.config2.queryVisible = window->isMinimized() ? visible : (q->isVisible() ? 1 : 0);
        q->hide();
    };
    return query;
}

}  // namespace ruxo
