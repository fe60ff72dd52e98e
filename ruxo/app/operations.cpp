/*
 * Turns the delete, move, copy, export and print commands into an operation dialog or a print
 * dialog on a list of message references. Those commands come from the menu, the message list's
 * own operations and messages dropped on the area list. InstallOperations wires the handlers and
 * keeps the refresh callback in g_refresh, which each dialog's finished hook passes on.
 * UpdateAfterOperation then brings the browse list, the reading form and the list windows up to
 * date from the job's removed messages. It also rescans every area whose counts may have changed.
 */
#include "app/operations.h"

#include <set>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "app/app_state.h"
#include "app/list_windows.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "widgets/app_context.h"
#include "widgets/operation_dialog.h"
#include "widgets/print_dialog.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

// A negative area index means there is no area, so nothing is scanned. Otherwise the area is
// rescanned before the area list is told to redraw its row, so that row shows the new counts.
void Recount(ListWindowSet& lists, int area) {
    if (area < 0) return;
    ScanArea(static_cast<std::size_t>(area));
    if (lists.areas) lists.areas->AreaUpdate(area);
}

}  // namespace

MessageRefList CurrentMessageRefs(MainWindow& main) {
    MessageForm* form = main.Form();
    const ReadingState& st = form->State();
    if (!st.messagePresent || st.currentArea < 0) return {};
    // The browsing handle may be on a different area than the form. The list stays empty unless
    // the handle's index equals the form's area and a message number exists at the form's
    // position.
    return g_browse.WithArea([&](AreaHandle* area, long index) -> MessageRefList {
        const std::uint32_t number = g_browse.NumberAt(st.position);
        if (index != st.currentArea || number == 0) return {};
        std::uint32_t uid = AreaUsable(area) ? NumToUid(area, number) : 0;
        // A UID of 0 is used both when the area is not usable and when NumToUid answers with all
        // bits set.
        if (uid == static_cast<std::uint32_t>(-1)) uid = 0;
        return {MessageRef{uid, number, st.currentArea}};
    });
}

namespace {
// Set by InstallOperations. Until then it is empty, and UpdateAfterOperation calls it only when it
// is non-empty.
std::function<void(int)> g_refresh;
}  // namespace

void RunOperationCommand(MainWindow& main, ListWindowSet& lists, int command, MessageRefList refs,
                         int destination) {
    // With no references no dialog is opened, so a command with nothing selected does nothing.
    if (refs.empty()) return;
    MessageOp op;
    // Each operation has two command numbers. Both numbers in a pair choose the same operation.
    // Printing opens its own dialog and returns before any list update; unknown numbers are
    // ignored.
    switch (command) {
        case 2110:
        case 2041: op = MessageOp::Delete; break;
        case 2111:
        case 2044: op = MessageOp::Move; break;
        case 2112:
        case 2043: op = MessageOp::Copy; break;
        case 2113:
        case 2019: op = MessageOp::Export; break;
        case 2942:
        case 2941: {
            PrintDialog dlg(std::move(refs), &main, main.Context());
            main.Context().Prompt().RunDialog(dlg);
            return;
        }
        default: return;
    }
    // The list position survives the operation in the last-read pointer.
    if (op == MessageOp::Delete || op == MessageOp::Move) StoreLastRead();
    OperationDialog dlg(op, std::move(refs), &main, destination, false, {}, main.Context());
    dlg.finished = [&main, &lists](const OperationJob& job) {
        UpdateAfterOperation(main, lists, job, g_refresh);
    };
    main.Context().Prompt().RunDialog(dlg);
}

void UpdateAfterOperation(MainWindow& main, ListWindowSet& lists, const OperationJob& job,
                          const std::function<void(int area)>& refresh) {
    const BrowseView browse = g_browse.Snapshot();
    const int current = static_cast<int>(browse.area_index);
    std::vector<std::uint32_t> uids;
    std::set<int> sources;
    // Removals from the browsed area are gathered by UID so the list and the message list can drop
    // them. Any other area only needs a rescan, and the set scans each such area once even if many
    // messages came from it.
    for (const RemovedMessage& r : job.removed) {
        if (r.area == current)
            uids.push_back(r.uid);
        else
            sources.insert(r.area);
    }
    if (!uids.empty() && current >= 0 && browse.area != nullptr) {
        AreaRecord* rec = AreaAt(static_cast<std::size_t>(current));
        const bool squish = rec != nullptr && (rec->type & TYPE_SQUISH) != 0;
        // Only the first count numbers are used, and never more than the vector holds.
        const std::size_t n = std::min(browse.count, browse.numbers.size());
        BrowseListAfter after =
            ApplyRemovals(std::vector<std::uint32_t>(browse.numbers.begin(),
                                                     browse.numbers.begin() + static_cast<long>(n)),
                          browse.position, squish, current, job.removed);
        const ShownAfter what = AfterRemovals(after);
        const std::size_t count = after.numbers.size();
        g_browse.SetList(std::move(after.numbers), after.position);
        if (rec) rec->message_count = static_cast<std::int32_t>(count);
        // The browsing handle still knows the old places of the messages.
        if (refresh) refresh(current);
        if (lists.messages) lists.messages->MessagesRemoved(uids);
        MessageForm* form = main.Form();
        switch (what) {
            case ShownAfter::ShowPosition:
                form->RequestShow(static_cast<int>(after.position));
                break;
            case ShownAfter::ClearWindow: form->ClearWindow(); break;
            case ShownAfter::Nothing:
                // The shown message stays as it is; only the position and the counter follow the
                // shortened list.
                form->State().position = static_cast<int>(after.position);
                form->UpdateCounter();
                break;
        }
        Recount(lists, current);
    }
    for (int area : sources) Recount(lists, area);
    // The destination is rescanned only for a copy or move into another area that was actually
    // written. The browsed area was already rescanned above.
    if ((job.op == MessageOp::Copy || job.op == MessageOp::Move) && job.destination != current &&
        job.destination_written)
        Recount(lists, job.destination);
}

void InstallOperations(MainWindow& main, ListWindowSet& lists, std::function<void(int)> refresh) {
    g_refresh = std::move(refresh);
    MainWindow* window = &main;
    ListWindowSet* set = &lists;
    for (Cmd command : {Cmd::Export, Cmd::Delete, Cmd::CopyTo, Cmd::MoveTo, Cmd::Print}) {
        main.RegisterCommand(command, [window, set, command] {
            if (Flags().editing) return;  // a message being written is no target
            RunOperationCommand(*window, *set, static_cast<int>(command),
                                CurrentMessageRefs(*window));
        });
    }
    if (lists.messages) {
        lists.messages->onOperation = [window, set](int command, const MessageRefList& targets) {
            RunOperationCommand(*window, *set, command, targets);
        };
    }
    if (lists.areas) {
        lists.areas->onDropMessages = [window, set](const MessageRefList& refs, int area,
                                                    bool copy) {
            // A drop with the copy flag runs command 2112 (copy), otherwise 2111 (move). In both
            // cases the dropped-on area is the destination.
            RunOperationCommand(*window, *set, copy ? 2112 : 2111, refs, area);
        };
    }
}

}  // namespace ruxo
