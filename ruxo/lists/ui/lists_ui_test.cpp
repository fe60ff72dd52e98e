// The list windows over small bases: opening an area from the area list,
// the quick search, drops, the background jobs; the plain list's lazy
// loading, Enter on a message, switching to the thread tree and back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "lists/ui/area_list_model.h"
#include "lists/ui/area_list_window.h"
#include "lists/ui/message_list_models.h"
#include "lists/ui/message_list_window.h"
#include "widgets/ui_strings.h"

#include "testing/answering_prompter.h"
#include "testing/list_windows_fixture.h"

namespace ruxo {
namespace {

using test::Header;
using test::Key;
using test::ListWindows;
using test::WaitFor;
namespace fs = std::filesystem;

TEST_F(ListWindows, AreaListOpensTheChosenAreaAndSearchesByTyping) {
    AddArea("NETMAIL", "Netmail", TYPE_MSG, {});
    const int ger = AddArea("FIDO.GER", "German chat", TYPE_SQUISH, {});
    const int sys = AddArea("R50.SYSOP", "Sysops", TYPE_SQUISH, {});
    g_settings.config1.areaListOrder = 2230;  // by description
    AreaListWindow w;
    std::vector<int> opened;
    // Each opened area index is appended, so the test can check both which areas opened and in
    // what order.
    w.onOpenArea = [&](int a) { opened.push_back(a); };
    w.FillList();
    // FillList fills the list before it returns here, so the flag can be read at once without
    // waiting.
    EXPECT_TRUE(w.ListFilled().load());
    // With the list sorted by description, "German chat" < "Netmail" < "Sysops" gives FIDO.GER,
    // NETMAIL, R50.SYSOP, and NETMAIL is area 0 because it was added first.
    EXPECT_EQ(w.ShownAreas(), (std::vector<int>{ger, 0, sys}));
    // A fresh list shows "?" totals.
    const int total_col = w.Model()->ColumnOf(AreaColumn::Total);
    ASSERT_GE(total_col, 0);
    // No count has run yet, so the Total cell of the first row must not show a number.
    EXPECT_EQ(w.Model()->index(0, total_col).data().toString(), QStringLiteral("?"));

    // Enter on the second row opens its area.
    w.View()->setCurrentIndex(w.Model()->index(1, 0));
    // Row 1 holds NETMAIL (area 0), so Return must hand 0 to onOpenArea.
    Key(w.View(), Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<int>{0}));

    // Typing starts the quick search; "sq" falls back to "s" and finds the sysop area.
    Key(w.View(), Qt::Key_S, QStringLiteral("s"));
    ASSERT_TRUE(w.SearchField()->isVisibleTo(&w));
    EXPECT_EQ(w.CursorArea(), sys);
    w.SearchField()->setText(QStringLiteral("sq"));
    // QLineEdit::setText emits textChanged but not textEdited, so the signal is emitted by hand to
    // reach the search as if the user had typed.
    emit w.SearchField()->textEdited(QStringLiteral("sq"));
    // No row matches "sq", so the cursor must stay on the area that "s" already found.
    EXPECT_EQ(w.CursorArea(), sys);
    // Enter in the field hides it and opens the found area.
    Key(w.SearchField(), Qt::Key_Return);
    EXPECT_FALSE(w.SearchField()->isVisibleTo(&w));
    EXPECT_EQ(opened, (std::vector<int>{0, sys}));
    // Escape ends a search without opening.
    Key(w.View(), Qt::Key_G, QStringLiteral("g"));
    // Only "German chat" starts with g, so the new search moves the cursor to FIDO.GER.
    EXPECT_EQ(w.CursorArea(), ger);
    Key(w.SearchField(), Qt::Key_Escape);
    // The count stays at two: Escape closed the search and opened nothing.
    EXPECT_EQ(opened.size(), 2u);
    // Nothing opens while the message window is in editing mode.
    w.isEditing = [] { return true; };
    Key(w.View(), Qt::Key_Return);
    EXPECT_EQ(opened.size(), 2u);
}

// Description edits go through the model's setData, which shortens them to 79 characters and marks
// the area cache dirty.
TEST_F(ListWindows, DescriptionEditKeepsSeventyNineCharacters) {
    const int a = AddArea("ECHO", "Old", TYPE_SQUISH, {});
    AreaListWindow w;
    w.FillList();
    // The dirty flag is cleared first, so the later check proves that setData itself set it.
    SetAreaCacheDirty(false);
    const int col = w.Model()->ColumnOf(AreaColumn::Description);
    ASSERT_GE(col, 0);
    EXPECT_TRUE(w.Model()->flags(w.Model()->index(0, col)) & Qt::ItemIsEditable);
    const int total = w.Model()->ColumnOf(AreaColumn::Total);
    EXPECT_FALSE(w.Model()->flags(w.Model()->index(0, total)) & Qt::ItemIsEditable);
    ASSERT_TRUE(
        w.Model()->setData(w.Model()->index(0, col), QString(85, QLatin1Char('x')), Qt::EditRole));
    // 85 x's were written and 79 arrive in the record, so six were dropped.
    EXPECT_EQ(std::string(AreaAt(a)->description), std::string(79, 'x'));
    EXPECT_TRUE(AreaCacheDirty());
    // The Total column is not editable, so setData on it must refuse with false.
    EXPECT_FALSE(w.Model()->setData(w.Model()->index(0, total), QStringLiteral("5"), Qt::EditRole));
    // The tag column switched on, the unread column off.
    g_settings.areaL.column[0] = 1;
    g_settings.areaL.column[2] = 0;
    // RebuildColumns rereads the column switches from g_settings, so the changes above take effect
    // without a new window.
    w.RebuildColumns();
    ASSERT_EQ(w.Model()->columnCount(), 3);
    EXPECT_EQ(w.Model()->ColumnKind(0), AreaColumn::Tag);
    // The Tag column now comes first and shows the area tag instead of the description.
    EXPECT_EQ(w.Model()->index(0, 0).data().toString(), QStringLiteral("ECHO"));
    EXPECT_EQ(w.Model()->ColumnOf(AreaColumn::Unread), -1);
}

// AcceptsDrag is static, so it is checked here on bare mime data with no window.
TEST_F(ListWindows, AreaListAcceptsOnlyMessageDrags) {
    QMimeData messages;
    // Building the QByteArray from a pointer and a size keeps embedded zero bytes, which a
    // constructor taking only the c_str pointer would cut at the first NUL.
    messages.setData(QString::fromLatin1(kMessageDragType),
                     QByteArray(EncodeMessageRefs({{1, 1, 0}}).c_str(), 16));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QMimeData other_type;
    // A format string close to kMessageDragType but not equal to it must still be refused.
    other_type.setData(QStringLiteral("Ruxo/32 Messages"), QByteArray("x"));
    EXPECT_TRUE(AreaListWindow::AcceptsDrag(&messages));
    EXPECT_FALSE(AreaListWindow::AcceptsDrag(&file));
    EXPECT_FALSE(AreaListWindow::AcceptsDrag(&other_type));
    // Null mime data must be refused, not dereferenced.
    EXPECT_FALSE(AreaListWindow::AcceptsDrag(nullptr));
}

// Drag events go to the view's viewport, which tracks the target row in the model's DropRow and
// hands a finished drop to onDropMessages.
TEST_F(ListWindows, DropOnAnAreaHandsOverTheMessages) {
    AddArea("ONE", "One", TYPE_SQUISH, {});
    const int two = AddArea("TWO", "Two", TYPE_SQUISH, {});
    AreaListWindow w;
    w.resize(400, 300);
    // The window is shown and sized so that visualRect returns real row geometry for the drag
    // positions.
    w.show();
    w.FillList();
    std::vector<std::tuple<MessageRefList, int, bool>> drops;
    w.onDropMessages = [&](const MessageRefList& refs, int area, bool copy) {
        drops.emplace_back(refs, area, copy);
    };
    QWidget* viewport = w.View()->viewport();
    const QPoint on_two =
        w.View()->visualRect(w.Model()->index(w.Model()->RowOfArea(two), 0)).center();

    // A file from the desktop is refused.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QDragEnterEvent enter_file(on_two, Qt::CopyAction | Qt::MoveAction, &file, Qt::LeftButton,
                               Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter_file);
    // A file URL alone is not a message drag, so the enter event stays ignored.
    EXPECT_FALSE(enter_file.isAccepted());

    // Messages are accepted, moving by default.
    const MessageRefList refs{{7, 3, 0}, {9, 4, 0}};
    MessageDragData data(refs);
    QDragEnterEvent enter(on_two, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // With both actions offered and no modifier, the window picks a move.
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    // The row under the drag shows target emphasis, which follows the drag
    // and goes when the drag leaves.
    const int row_two = w.Model()->RowOfArea(two);
    const int row_one = w.Model()->RowOfArea(0);
    // DropRow follows the row under the drag point, the row holding area two.
    EXPECT_EQ(w.Model()->DropRow(), row_two);
    EXPECT_TRUE(w.Model()->index(row_two, 0).data(kAreaDropTargetRole).toBool());
    const QPoint on_one = w.View()->visualRect(w.Model()->index(row_one, 0)).center();
    QDragMoveEvent move(on_one, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_TRUE(w.Model()->index(row_one, 0).data(kAreaDropTargetRole).toBool());
    // Moving to another row moves the emphasis; only one row carries kAreaDropTargetRole at a
    // time.
    EXPECT_FALSE(w.Model()->index(row_two, 0).data(kAreaDropTargetRole).toBool());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(w.Model()->DropRow(), -1);
    // The drag enters again so that a target row exists when the drop arrives.
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_EQ(w.Model()->DropRow(), row_two);
    QDropEvent drop(QPointF(on_two), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    // The drop action is set explicitly because the window reads it to decide between move and
    // copy.
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(viewport, &drop);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(w.Model()->DropRow(), -1);  // the drop ends the emphasis
    EXPECT_EQ(std::get<0>(drops[0]), refs);
    EXPECT_EQ(std::get<1>(drops[0]), two);
    // The third element is the copy flag, and it is false for a move drop.
    EXPECT_FALSE(std::get<2>(drops[0]));
    // A copy drop says so.
    QDragEnterEvent enter_copy(on_two, Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(viewport, &enter_copy);
    EXPECT_TRUE(enter_copy.isAccepted());
    QDropEvent copy(QPointF(on_two), Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
    copy.setDropAction(Qt::CopyAction);
    QCoreApplication::sendEvent(viewport, &copy);
    ASSERT_EQ(drops.size(), 2u);
    // The second hand-over carries copy set to true.
    EXPECT_TRUE(std::get<2>(drops[1]));
}

TEST_F(ListWindows, ScanRunsOffTheGuiThreadAndUpdatesTheRows) {
    const int a =
        AddArea("ECHO", "Echo", TYPE_SQUISH, {Header("A", "B", "1"), Header("A", "B", "2")});
    AddArea("EMPTY", "Empty", TYPE_SQUISH, {});
    AreaListWindow w;
    std::atomic<bool> release{false};
    std::atomic<bool> counting{false};
    // countArea blocks until release is set, so the test can see the job still running off the GUI
    // thread; it reports true when ScanArea returns 1.
    w.countArea = [&](int area) {
        counting = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ScanArea(static_cast<std::size_t>(area)) == 1;
    };
    w.FillList();
    ASSERT_TRUE(w.Command(2213));  // returns while the job still counts
    ASSERT_TRUE(WaitFor([&] { return counting.load(); }));
    // While countArea is held, the job list reports exactly one running job.
    EXPECT_EQ(w.Jobs().Running(), 1);
    release = true;
    // WaitAll only waits for the jobs, so the row text is still polled afterwards.
    w.Jobs().WaitAll();
    const int total = w.Model()->ColumnOf(AreaColumn::Total);
    const int unread = w.Model()->ColumnOf(AreaColumn::Unread);
    ASSERT_TRUE(WaitFor(
        [&] { return w.Model()->index(0, total).data().toString() == QStringLiteral("2"); }));
    EXPECT_EQ(w.Model()->index(w.Model()->RowOfArea(a), unread).data().toString(),
              QStringLiteral("1"));
    // EMPTY was counted too, so it shows a result rather than the "?" of an uncounted row.
    EXPECT_NE(w.Model()->index(1, total).data().toString(), QStringLiteral("?"));  // counted: none
}

// The counter columns widen as the counts grow, so that no count is cut.
TEST_F(ListWindows, CounterColumnsFollowTheirTexts) {
    // Both passes start from the same two areas, so the width check is made with and without
    // column titles.
    for (bool titles : {true, false}) {
        SCOPED_TRACE(titles ? "with column titles" : "without column titles");
        // ClearAreaTable empties the table, so that AddArea hands out the same indices in each
        // pass.
        ClearAreaTable();
        const int a = AddArea("BIG", "A big area", TYPE_SQUISH, {});
        AddArea("SMALL", "Small", TYPE_SQUISH, {});
        g_settings.config1.columnTitles = titles ? 1 : 0;
        AreaListWindow w;
        w.resize(600, 300);
        w.FillList();
        w.show();
        QApplication::processEvents();
        AreaRecord* rec = AreaAt(static_cast<std::size_t>(a));
        rec->scanned = 1;
        // 1234567 and 1234560 both have seven digits, as the size check on each cell confirms.
        rec->message_count = 1234567;
        rec->unread_count = 1234560;
        // AreaUpdate(a) refreshes only this area's row, and that must be enough to widen the
        // columns.
        w.AreaUpdate(a);
        const int row = w.Model()->RowOfArea(a);
        for (AreaColumn kind : {AreaColumn::Unread, AreaColumn::Total}) {
            const int col = w.Model()->ColumnOf(kind);
            ASSERT_GE(col, 0);
            const QModelIndex i = w.Model()->index(row, col);
            ASSERT_EQ(i.data().toString().size(), 7);
            // A column at least as wide as the cell's size hint shows the whole count.
            EXPECT_GE(w.View()->columnWidth(col), w.View()->sizeHintForIndex(i).width())
                << i.data().toString().toStdString();
        }
        // A whole redraw fits them as well.
        rec->message_count = 987654321;
        w.AreaUpdate(a, true);
        const int total = w.Model()->ColumnOf(AreaColumn::Total);
        const QModelIndex i = w.Model()->index(row, total);
        EXPECT_GE(w.View()->columnWidth(total), w.View()->sizeHintForIndex(i).width());
    }
}

// The plain list reads headers lazily: rows exist from the start, but a header is loaded only when
// a row is drawn, through queueLoad.
TEST_F(ListWindows, PlainListLoadsLinesOnAnotherThreadAndEnterShowsTheMessage) {
    const int a =
        AddArea("ECHO", "Echo", TYPE_SQUISH,
                {Header("A", "B", "first"), Header("C", "D", "second"), Header("E", "F", "third")});
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    MessageListWindow w;
    std::vector<std::thread> workers;
    std::vector<int> shown;
    w.queueLoad = [&](int entry, int area) {
        // Each load runs LoadEntryJob on its own std::thread, with entry and area captured by
        // value, so the job does not depend on this stack frame.
        workers.emplace_back([entry, area] { MessageListWindow::LoadEntryJob(entry, area); });
    };
    w.onShowMessage = [&](int position) { shown.push_back(position); };
    w.AreaOpened(a);
    EXPECT_EQ(w.CurrentView(), kViewPlain);
    ASSERT_EQ(w.PlainModel()->rowCount(), 3);
    // Entry 0 is not loaded yet, because nothing has been drawn.
    EXPECT_FALSE(w.PlainModel()->Cache()->Loaded(0));  // nothing read before drawing
    w.resize(500, 300);
    w.show();
    // grab() paints the window off screen, and painting is what asks for the rows' data and so
    // queues their loads.
    w.grab();  // draws the lines: their headers are asked for
    ASSERT_TRUE(WaitFor([&] { return w.PlainModel()->Cache()->Loaded(2); }));
    // The workers are joined before the threads are destroyed, since destroying a joinable
    // std::thread calls std::terminate.
    for (auto& t : workers) t.join();
    // Row 1 now shows its subject, "second", read from the base.
    EXPECT_EQ(w.PlainModel()->index(1).data().toString(), QStringLiteral("second"));

    w.PlainView()->setCurrentIndex(w.PlainModel()->index(1));
    Key(w.PlainView(), Qt::Key_Return);
    // onShowMessage receives the row position, 1, not a message number.
    EXPECT_EQ(shown, (std::vector<int>{1}));

    // Targets: the selection as MessageRefs of this area.
    w.PlainView()->selectionModel()->select(w.PlainModel()->index(2), QItemSelectionModel::Select);
    // Row 1 stays current and row 2 is added to the selection, so the last ref belongs to row 2.
    const MessageRefList refs = w.Targets();
    ASSERT_FALSE(refs.empty());
    EXPECT_EQ(refs.back().number, 3u);
    EXPECT_EQ(refs.back().area, a);
    // The ref carries message number 3 for the third header, the area index, and a non-zero uid.
    EXPECT_NE(refs.back().uid, 0u);
}

// The view choice is stored in bits 0x7000 of the area flags; here kViewTreeAll maps to 0x2000,
// kViewPlain to 0x1000 and kViewTreeUnread to 0x4000.
TEST_F(ListWindows, SwitchingToTheTreeAndBackRemembersTheView) {
    MessageHeader m1 = Header("Alice", "All", "Plans");
    m1.replies[0] = 2;  // a fresh Squish base numbers unique ids 1, 2, 3
    const int a =
        AddArea("ECHO", "Echo", TYPE_SQUISH,
                {m1, Header("Bob", "Alice", "Re: Plans"), Header("Carol", "All", "Other")});
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    MessageListWindow w;
    std::vector<int> shown;
    w.onShowMessage = [&](int position) { shown.push_back(position); };
    w.AreaOpened(a);
    bool inserted = false;
    QObject::connect(&w, &MessageListWindow::treeInserted,
                     [&](bool complete) { inserted = complete; });
    ASSERT_TRUE(w.Command(kViewTreeAll));
    EXPECT_EQ(AreaAt(a)->flags & 0x7000u, 0x2000u);
    // Changing the area's flags marks the area cache dirty.
    EXPECT_TRUE(AreaCacheDirty());
    // The tree is built off the GUI thread and inserted later, so the test waits for the signal.
    ASSERT_TRUE(WaitFor([&] { return inserted; }));
    // Once inserted, the status line no longer says the tree is being handed over.
    EXPECT_NE(w.StatusLine()->text(), LangString(1131, "Building the tree..."));
    ThreadTreeItemModel* tree = w.TreeModel();
    // The groups come in the order "Other", then "Plans", so "Plans" is row 1.
    ASSERT_EQ(tree->rowCount(), 2);  // groups "Other" and "Plans"
    const QModelIndex plans = tree->index(1, 0);
    EXPECT_EQ(plans.data().toString(), QStringLiteral("Plans"));
    ASSERT_EQ(tree->rowCount(plans), 1);
    // Plans holds Alice, and Alice holds Bob, whose reply link came from m1.replies[0].
    EXPECT_EQ(tree->rowCount(tree->index(0, 0, plans)), 1);  // Bob below Alice

    // Enter on a group shows its first message (Alice, position 0).
    w.TreeView()->setCurrentIndex(plans);
    Key(w.TreeView(), Qt::Key_Return);
    // Enter on a group shows its first message, so onShowMessage receives 0.
    EXPECT_EQ(shown, (std::vector<int>{0}));
    // Marking read changes the group's read state.
    EXPECT_FALSE(plans.data(kReadRole).toBool());
    w.TreeMarkRead(1, false);
    // Unique ids 1 and 2 are Alice and Bob, so both messages of the "Plans" group are now read.
    w.TreeMarkRead(2, false);
    EXPECT_TRUE(tree->index(1, 0).data(kReadRole).toBool());
    // Removing Alice leaves Bob directly under the group.
    w.RemoveFromTree(1);
    ASSERT_EQ(tree->rowCount(tree->index(1, 0)), 1);
    EXPECT_EQ(tree->index(0, 0, tree->index(1, 0)).data().toString(), QStringLiteral("Bob"));

    ASSERT_TRUE(w.Command(kViewPlain));
    EXPECT_EQ(AreaAt(a)->flags & 0x7000u, 0x1000u);
    // Returning to the plain view resets the tree model, so the index obtained earlier now points
    // into an empty model.
    EXPECT_EQ(tree->rowCount(), 0);  // the reset emptied the tree
    EXPECT_EQ(w.PlainModel()->rowCount(), 3);
    // A new window opening the area starts in the view the area remembers.
    AreaAt(a)->flags = (AreaAt(a)->flags & ~0x7000u) | 0x4000u;
    MessageListWindow w2;
    w2.AreaOpened(a);
    EXPECT_EQ(w2.CurrentView(), kViewTreeUnread);
    // The build started by w2 is cancelled, so that no tree job is left running for a window about
    // to be destroyed.
    w2.CancelThreadTree();
    EXPECT_FALSE(w2.TreeBusy());
}

// An empty area must still give empty views, and a tree build that has nothing to do must end.
TEST_F(ListWindows, EmptyAreaGivesEmptyViewsAndSwitchingCancelsABuild) {
    const int a = AddArea("EMPTY", "Empty", TYPE_SQUISH, {});
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    MessageListWindow w;
    w.AreaOpened(a);
    EXPECT_EQ(w.PlainModel()->rowCount(), 0);
    ASSERT_TRUE(w.Command(kViewTreeAll));
    ASSERT_TRUE(WaitFor([&] { return !w.TreeBusy(); }));
    // processEvents delivers any queued insert of the finished build before the model is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.TreeModel()->rowCount(), 0);
    // Once the empty build has ended, the status line is blank.
    EXPECT_TRUE(w.StatusLine()->text().isEmpty());
    // Switching views back and forth cancels builds without waiting for them.
    for (int i = 0; i < 5; ++i) {
        // Each tree command starts a build, and the plain command right after it has to cancel
        // that build.
        w.Command(kViewTreeUnread);
        w.Command(kViewPlain);
    }
    // TreeBusy is false at once, with no wait, so cancelling does not block on the build.
    EXPECT_FALSE(w.TreeBusy());
    EXPECT_EQ(w.CurrentView(), kViewPlain);
}

TEST_F(ListWindows, DragDataCarriesTheRefsAndATextFile) {
    const int a = AddArea("ECHO", "Echo", TYPE_SQUISH, {Header("Alice", "Bob", "Hello there")});
    // The third field of the ref is the area index, as the decoded list confirms.
    MessageDragData data({{1, 1, a}});
    EXPECT_TRUE(data.hasFormat(QString::fromLatin1(kMessageDragType)));
    EXPECT_TRUE(AreaListWindow::AcceptsDrag(&data));
    const QByteArray bytes = data.data(QString::fromLatin1(kMessageDragType));
    // The bytes under kMessageDragType decode back to the same refs.
    EXPECT_EQ(DecodeMessageRefs(std::string_view(bytes.constData(), bytes.size())),
              (MessageRefList{{1, 1, a}}));
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    // The drag data also offers one local file, rendered from the referenced message.
    std::ifstream in(urls[0].toLocalFile().toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Rendered by the export in append mode: its records, header included.
    EXPECT_EQ(text.rfind(std::string(80, '\xC4') + "\r\n[Echo]\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Subject: Hello there\r\n"), std::string::npos) << text;
    // The whole directory holding the file is removed, not only the file.
    fs::remove_all(fs::path(urls[0].toLocalFile().toStdString()).parent_path());
}

}  // namespace
}  // namespace ruxo

#include "widgets/prompter.h"

namespace ruxo {
namespace {

// Runs `check` while the next context menu is open, then closes the menu.
void WhileMenuOpen(std::function<void()> check, bool* ran) {
    // A zero-length singleShot runs on the next pass of the event loop; while a context menu is
    // open, that pass belongs to the menu's own loop inside sendEvent.
    QTimer::singleShot(0, [check, ran] {
        QWidget* popup = QApplication::activePopupWidget();
        // With no popup open, nothing runs and *ran stays false, which the caller's
        // ASSERT_TRUE(ran) reports.
        if (popup == nullptr) return;
        check();
        *ran = true;
        // Closing the popup ends the menu's loop, so the caller's sendEvent returns.
        popup->close();
    });
}

// Collects the rows whose first cell carries kAreaEmphasisRole, and checks along the way that
// exactly those rows have a background colour.
std::vector<int> EmphasisedAreaRows(AreaListModel* m) {
    std::vector<int> rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        if (m->index(r, 0).data(kAreaEmphasisRole).toBool()) {
            rows.push_back(r);
            EXPECT_TRUE(m->index(r, 0).data(Qt::BackgroundRole).isValid());
        } else {
            EXPECT_FALSE(m->index(r, 0).data(Qt::BackgroundRole).isValid());
        }
    }
    return rows;
}

TEST_F(ListWindows, AreaContextMenuEmphasisesItsTargetsWhileOpen) {
    AddArea("A", "A", TYPE_SQUISH, {});
    AddArea("B", "B", TYPE_SQUISH, {});
    AddArea("C", "C", TYPE_SQUISH, {});
    struct Case {
        const char* name;
        // For keyboard cases the menu belongs to the selection, not to the row under the pointer.
        int on_row;  // -1: from the keyboard
        std::vector<int> expected;
    };
    // Rows 0 and 2 are selected.
    const Case cases[] = {{"on a selected row", 2, {0, 2}},
                          {"on a row that is not selected", 1, {1}},
                          {"from the keyboard", -1, {0, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaListWindow w;
        w.FillList();
        w.resize(400, 300);
        w.show();
        auto* sel = w.View()->selectionModel();
        sel->select(w.Model()->index(0, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(w.Model()->index(2, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Selection alone gives no emphasis; emphasis appears only while the menu is open.
        EXPECT_TRUE(EmphasisedAreaRows(w.Model()).empty());
        std::vector<int> during;
        bool ran = false;
        WhileMenuOpen([&] { during = EmphasisedAreaRows(w.Model()); }, &ran);
        const QPoint at =
            c.on_row >= 0
                ? w.View()->viewport()->mapTo(
                      w.View(), w.View()->visualRect(w.Model()->index(c.on_row, 0)).center())
                : QPoint(1, 1);
        QContextMenuEvent event(
            c.on_row >= 0 ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard, at,
            w.View()->mapToGlobal(at));
        QCoreApplication::sendEvent(w.View(), &event);
        ASSERT_TRUE(ran);
        EXPECT_EQ(during, c.expected);
        // Once the menu closes, the emphasis is gone again.
        EXPECT_TRUE(EmphasisedAreaRows(w.Model()).empty());  // removed when the menu ended
    }
}

// Grouped, the list shows each group's heading above its areas; headings
// are never chosen, opened or handed to a job. "Group..." in the context
// menu puts the target areas into the group the user names, and the list
// follows at once.
TEST_F(ListWindows, GroupedAreaListShowsHeadingsAndTakesNewGroups) {
    const int net = AddArea("NETMAIL", "Netmail", TYPE_MSG, {});
    const int ger = AddArea("FIDO.GER", "German chat", TYPE_SQUISH, {});
    const int sys = AddArea("R50.SYSOP", "Sysops", TYPE_SQUISH, {});
    const int loc = AddArea("LOCAL", "Local notes", TYPE_SQUISH, {});
    // Setting KIND_NET and KIND_LOCAL puts these areas under the "Netmail" and "Local" headings;
    // the other two fall under "Echomail".
    AreaAt(net)->flags = KIND_NET;
    AreaAt(loc)->flags = KIND_LOCAL;
    g_settings.groupAreas = true;
    QString groupAnswer = QStringLiteral("Region 50");
    // The prompter answers only a QInputDialog named "areaGroup" and rejects every other dialog.
    struct GroupPrompter : test::AnsweringPrompter {
        QString* answer;
        int RunDialog(QDialog& d) override {
            auto* ask = qobject_cast<QInputDialog*>(&d);
            if (ask == nullptr || d.objectName() != QStringLiteral("areaGroup"))
                return QDialog::Rejected;
            // The answer is read through a pointer, so changing groupAnswer later changes what the
            // next prompt returns.
            ask->setTextValue(*answer);
            return QDialog::Accepted;
        }
    } groupPrompter;
    groupPrompter.answer = &groupAnswer;
    // The window gets this context, so its prompts go to groupPrompter instead of real dialogs.
    AppContext context{&g_settings, &groupPrompter};
    AreaListWindow w(context);
    std::vector<int> opened;
    w.onOpenArea = [&](int a) { opened.push_back(a); };
    w.FillList();
    w.resize(400, 300);
    w.show();
    // Describes the list as text: headings in brackets, areas by their tag.
    auto shown = [&w] {
        QStringList rows;
        for (int r = 0; r < w.Model()->rowCount(); ++r) {
            if (w.Model()->IsHeading(r))
                rows << "[" + w.Model()->index(r, 0).data().toString() + "]";
            else
                rows << QString::fromLatin1(AreaAt(w.Model()->AreaOfRow(r))->tag);
        }
        return rows.join(QLatin1Char(' '));
    };
    EXPECT_EQ(shown(),
              QStringLiteral("[Netmail] NETMAIL [Local] LOCAL [Echomail] FIDO.GER R50.SYSOP"));
    // ShownAreas lists only areas and skips the headings.
    EXPECT_EQ(w.ShownAreas(), (std::vector<int>{net, loc, ger, sys}));
    EXPECT_FALSE(w.Model()->flags(w.Model()->index(0, 0)) & Qt::ItemIsSelectable);
    // A heading cell spans every column, while an area row's first cell spans one.
    EXPECT_EQ(w.View()->columnSpan(0, 0), w.Model()->columnCount());
    EXPECT_EQ(w.View()->columnSpan(1, 0), 1);
    // Enter on a heading opens nothing; on an area its area.
    w.View()->setCurrentIndex(w.Model()->index(0, 0));
    Key(w.View(), Qt::Key_Return);
    // Row 0 is a heading, so Enter opens nothing.
    EXPECT_TRUE(opened.empty());
    w.View()->setCurrentIndex(w.Model()->index(1, 0));
    Key(w.View(), Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<int>{net}));
    // Messages dropped on a heading go nowhere, and it shows no target.
    int drops = 0;
    w.onDropMessages = [&](const MessageRefList&, int, bool) { ++drops; };
    const QPoint onHeading = w.View()->visualRect(w.Model()->index(0, 0)).center();
    MessageDragData data(MessageRefList{{7, 3, 0}});
    QDragEnterEvent enter(onHeading, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(w.View()->viewport(), &enter);
    // A drag over a heading sets no drop row.
    EXPECT_EQ(w.Model()->DropRow(), -1);
    QDropEvent drop(QPointF(onHeading), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(w.View()->viewport(), &drop);
    EXPECT_EQ(drops, 0);

    // R50.SYSOP into "Region 50" through the context menu on its row.
    auto groupRow = [&](int row) {
        bool ran = false;
        // Runs inside the menu's event loop: it picks areaGroupAction and presses Return; if the
        // action is missing or disabled, it closes the menu and ran stays false.
        QTimer::singleShot(0, [&ran] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            QAction* group = menu->findChild<QAction*>(QStringLiteral("areaGroupAction"));
            if (group == nullptr || !group->isEnabled()) {
                menu->close();
                return;
            }
            ran = true;
            menu->setActiveAction(group);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = w.View()->viewport()->mapTo(
            w.View(), w.View()->visualRect(w.Model()->index(row, 0)).center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.View()->mapToGlobal(at));
        QCoreApplication::sendEvent(w.View(), &event);
        // ran was set while sendEvent was still running, because the menu loop ran inside that
        // call.
        return ran;
    };
    ASSERT_TRUE(groupRow(w.Model()->RowOfArea(sys)));
    EXPECT_EQ(shown(), QStringLiteral("[Netmail] NETMAIL [Local] LOCAL [Region 50] R50.SYSOP "
                                      "[Echomail] FIDO.GER"));
    EXPECT_EQ(AreaGroupOf(g_settings.areaGroups, "R50.SYSOP"), "Region 50");
    // The new grouping is saved into g_settings.areaGroups and flagged as changed.
    EXPECT_TRUE(g_settings.areaGroupsChanged);
    // On a heading the menu has nothing to group.
    EXPECT_FALSE(groupRow(0));
    // An empty name takes the area out again.
    groupAnswer.clear();
    ASSERT_TRUE(groupRow(w.Model()->RowOfArea(sys)));
    EXPECT_EQ(shown(),
              QStringLiteral("[Netmail] NETMAIL [Local] LOCAL [Echomail] FIDO.GER R50.SYSOP"));
    // Sorting keeps the groups; switched off, the plain list comes back.
    w.Command(kSortByDescription);
    EXPECT_EQ(shown(),
              QStringLiteral("[Netmail] NETMAIL [Local] LOCAL [Echomail] FIDO.GER R50.SYSOP"));
    g_settings.groupAreas = false;
    // RebuildColumns also rereads groupAreas and rebuilds the list without headings.
    w.RebuildColumns();
    // The description sort is still in force: "German chat", "Local notes", "Netmail", "Sysops".
    EXPECT_EQ(w.ShownAreas(), (std::vector<int>{ger, loc, net, sys}));
    EXPECT_FALSE(w.Model()->IsHeading(0));
    EXPECT_EQ(w.View()->columnSpan(0, 0), 1);
}

// The context menu's Tools submenu lists the area tools that have a title
// (those without a program cannot be chosen); a tool command runs on the
// targets in list order, and on an empty list not at all.
TEST_F(ListWindows, AreaToolsSubmenuAndCommands) {
    // The tool table is saved here and written back at the end, since the test overwrites the
    // shared settings.
    const std::array<AreaTool, kToolCount> saved = g_settings.areaTools;
    g_settings.areaTools = {};
    // Each title and program field is filled with snprintf, bounded at 256 bytes.
    std::snprintf(g_settings.areaTools[1].title, 256, "Pack & sort");
    std::snprintf(g_settings.areaTools[1].program, 256, "/bin/true");
    std::snprintf(g_settings.areaTools[4].title, 256, "No program");
    std::snprintf(g_settings.areaTools[6].program, 256, "/bin/true");  // no title: not listed
    std::vector<std::tuple<int, std::vector<int>, bool>> runs;
    {
        // With no areas at all, a tool command is accepted but never reaches onAreaTool.
        AreaListWindow empty;
        empty.FillList();
        empty.onAreaTool = [&](int t, const std::vector<int>& a, bool rows) {
            runs.emplace_back(t, a, rows);
        };
        EXPECT_TRUE(empty.Command(2221));
        EXPECT_TRUE(runs.empty());
    }
    AddArea("A", "A", TYPE_SQUISH, {});
    AddArea("B", "B", TYPE_SQUISH, {});
    AddArea("C", "C", TYPE_SQUISH, {});
    AreaListWindow w;
    w.FillList();
    w.resize(400, 300);
    w.show();
    w.onAreaTool = [&](int t, const std::vector<int>& a, bool rows) {
        runs.emplace_back(t, a, rows);
    };
    std::vector<std::tuple<QString, int, bool>> items;
    bool ran = false;
    WhileMenuOpen(
        [&] {
            QMenu* tools =
                QApplication::activePopupWidget()->findChild<QMenu*>(QStringLiteral("2239"));
            ASSERT_NE(tools, nullptr);
            for (QAction* a : tools->actions())
                items.emplace_back(a->text(), a->data().toInt(), a->isEnabled());
        },
        &ran);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                            w.View()->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(w.View(), &event);
    ASSERT_TRUE(ran);
    EXPECT_EQ(items, (std::vector<std::tuple<QString, int, bool>>{
                         {QStringLiteral("Pack && sort"), 2221, true},
                         {QStringLiteral("No program"), 2224, false}}));
    // Sorting by tag gives the order A, B, C, so the rows are known.
    w.Command(kSortByTag);
    w.Model()->Rows()[2].target = true;
    // Targets are marked at rows 2 and 0, in that order, yet the tool receives the areas in list
    // order.
    w.Model()->Rows()[0].target = true;
    EXPECT_TRUE(w.Command(2221));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(std::get<0>(runs[0]), 1);
    EXPECT_EQ(std::get<1>(runs[0]),
              (std::vector<int>{w.Model()->AreaOfRow(0), w.Model()->AreaOfRow(2)}));
    // The third argument of onAreaTool is true for this run.
    EXPECT_TRUE(std::get<2>(runs[0]));
    g_settings.areaTools = saved;
}

// Minimising a list window turns off drawing of its views; data still changes, and drawing returns
// when the window is restored.
TEST_F(ListWindows, MinimisedListsAreNotDrawnAndCatchUpWhenRestored) {
    const int a = AddArea("ECHO", "Echo", TYPE_SQUISH, {Header("A", "B", "one")});
    AreaListWindow areas;
    int counted = 0;
    areas.countArea = [&](int area) {
        ++counted;
        AreaAt(static_cast<std::size_t>(area))->scanned = 1;
        AreaAt(static_cast<std::size_t>(area))->message_count = 7;
        return true;
    };
    areas.FillList();
    areas.show();
    areas.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(areas.DrawingSuspended());
    // Drawing is held by setting updatesEnabled to false on the view.
    EXPECT_FALSE(areas.View()->updatesEnabled());
    // Rows still take their counts while the window is minimised.
    ASSERT_TRUE(areas.Command(2213));
    ASSERT_TRUE(WaitFor([&] {
        return areas.Model()
                   ->index(0, areas.Model()->ColumnOf(AreaColumn::Total))
                   .data()
                   .toString() == QStringLiteral("7");
    }));
    // countArea was called once, for the single area.
    EXPECT_EQ(counted, 1);
    // A sort while minimised does not turn drawing back on.
    ASSERT_TRUE(areas.Command(2230));
    // Command 2230 sorts by description, and even so updatesEnabled stays false.
    EXPECT_FALSE(areas.View()->updatesEnabled());
    // Restoring the window turns drawing back on.
    areas.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(areas.DrawingSuspended());
    EXPECT_TRUE(areas.View()->updatesEnabled());

    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    MessageListWindow messages;
    messages.AreaOpened(a);
    messages.show();
    messages.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(messages.DrawingSuspended());
    EXPECT_FALSE(messages.PlainView()->updatesEnabled());
    EXPECT_FALSE(messages.TreeView()->updatesEnabled());
    // Switching views while minimised keeps both views still.
    ASSERT_TRUE(messages.Command(kViewTreeAll));
    EXPECT_FALSE(messages.TreeView()->updatesEnabled());
    // The tree build started above is cancelled before the window is restored.
    messages.CancelThreadTree();
    messages.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(messages.PlainView()->updatesEnabled());
    EXPECT_TRUE(messages.TreeView()->updatesEnabled());
}

// Collects the plain-list rows whose data carries kEmphasisRole.
std::vector<int> EmphasisedLines(PlainListModel* m) {
    std::vector<int> rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        if (m->index(r).data(kEmphasisRole).toBool()) rows.push_back(r);
    }
    return rows;
}

TEST_F(ListWindows, MessageListContextMenuEmphasisesItsTargetsUntilTheOperationEnds) {
    const int a =
        AddArea("ECHO", "Echo", TYPE_SQUISH,
                {Header("A", "B", "one"), Header("C", "D", "two"), Header("E", "F", "three")});
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    struct Case {
        const char* name;
        int on_row;
        std::vector<int> expected;
    };
    const Case cases[] = {{"on a selected line", 0, {0, 2}},
                          {"on a line that is not selected", 1, {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageListWindow w;
        w.AreaOpened(a);
        w.resize(500, 300);
        w.show();
        auto* sel = w.PlainView()->selectionModel();
        sel->select(w.PlainModel()->index(0), QItemSelectionModel::ClearAndSelect);
        sel->select(w.PlainModel()->index(2), QItemSelectionModel::Select);
        std::vector<int> during;
        bool ran = false;
        WhileMenuOpen([&] { during = EmphasisedLines(w.PlainModel()); }, &ran);
        const QPoint at = w.PlainView()->viewport()->mapTo(
            w.PlainView(), w.PlainView()->visualRect(w.PlainModel()->index(c.on_row)).center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.PlainView()->mapToGlobal(at));
        QCoreApplication::sendEvent(w.PlainView(), &event);
        ASSERT_TRUE(ran);
        EXPECT_EQ(during, c.expected);
        EXPECT_TRUE(EmphasisedLines(w.PlainModel()).empty());
    }

    // An operation from a key keeps the selection emphasised during its dialog.
    MessageListWindow w;
    w.AreaOpened(a);
    w.PlainView()->selectionModel()->select(w.PlainModel()->index(1),
                                            QItemSelectionModel::ClearAndSelect);
    std::vector<int> during;
    std::size_t handed = 0;
    // The emphasis is read inside onOperation, while the operation is still running.
    w.onOperation = [&](int, const MessageRefList& refs) {
        during = EmphasisedLines(w.PlainModel());
        handed = refs.size();
    };
    // Command 2112 is the command that Ctrl+K triggers in the key table below.
    ASSERT_TRUE(w.Command(2112));
    EXPECT_EQ(during, (std::vector<int>{1}));
    EXPECT_EQ(handed, 1u);
    // When the operation ends, the emphasis is cleared.
    EXPECT_TRUE(EmphasisedLines(w.PlainModel()).empty());
}

TEST_F(ListWindows, OperationKeysAndSelectionCommandsOfThePlainList) {
    const int a = AddArea("ECHO", "Echo", TYPE_SQUISH,
                          {Header("A", "B", "1"), Header("A", "B", "2"), Header("A", "B", "3")});
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    MessageListWindow w;
    w.AreaOpened(a);
    std::vector<std::pair<int, std::size_t>> ops;
    w.onOperation = [&](int command, const MessageRefList& refs) {
        ops.emplace_back(command, refs.size());
    };
    QItemSelectionModel* sel = w.PlainView()->selectionModel();
    auto selected = [&] { return static_cast<int>(sel->selectedRows().size()); };
    ASSERT_TRUE(w.Command(2472));  // all
    EXPECT_EQ(selected(), 3);
    ASSERT_TRUE(w.Command(2473));  // none
    EXPECT_EQ(selected(), 0);
    sel->select(w.PlainModel()->index(0), QItemSelectionModel::Select);
    ASSERT_TRUE(w.Command(2474));  // inverted
    // Inverting a selection of row 0 out of three rows leaves rows 1 and 2 selected.
    EXPECT_EQ(selected(), 2);
    EXPECT_FALSE(sel->isRowSelected(0, QModelIndex()));
    // The keys of the list windows' table: Del deletes, Ctrl+K copies, ...
    struct KeyCase {
        const char* key;
        int command;
    } keys[] = {{"Del", 2110}, {"Ctrl+M", 2111}, {"Ctrl+K", 2112}, {"Ctrl+E", 2113}};
    for (const KeyCase& k : keys) {
        ops.clear();
        QAction* action = nullptr;
        for (QAction* a : w.actions())
            if (a->shortcut() == QKeySequence(QString::fromLatin1(k.key))) action = a;
        ASSERT_NE(action, nullptr) << k.key;
        // WidgetWithChildrenShortcut limits the key to this window and its child widgets.
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        action->trigger();
        ASSERT_EQ(ops.size(), 1u) << k.key;
        EXPECT_EQ(ops[0].first, k.command);
        // Each operation gets two refs, rows 1 and 2, which the inversion left selected.
        EXPECT_EQ(ops[0].second, 2u);
    }
}

TEST_F(ListWindows, TreeTargetsShowEmphasisWithTheirRepliesDuringAnOperation) {
    MessageHeader m1 = Header("Alice", "All", "Plans");
    m1.replies[0] = 2;
    const int a =
        AddArea("ECHO", "Echo", TYPE_SQUISH,
                {m1, Header("Bob", "Alice", "Re: Plans"), Header("Carol", "All", "Other")});
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    MessageListWindow w;
    w.AreaOpened(a);
    bool inserted = false;
    QObject::connect(&w, &MessageListWindow::treeInserted,
                     [&](bool complete) { inserted = complete; });
    ASSERT_TRUE(w.Command(kViewTreeAll));
    ASSERT_TRUE(WaitFor([&] { return inserted; }));
    ThreadTreeItemModel* tree = w.TreeModel();
    // Groups come as "Other" then "Plans"; Alice is the first child of Plans, Bob is Alice's
    // reply, and Carol sits under "Other".
    const QModelIndex plans = tree->index(1, 0);
    const QModelIndex alice = tree->index(0, 0, plans);
    const QModelIndex bob = tree->index(0, 0, alice);
    const QModelIndex carol = tree->index(0, 0, tree->index(0, 0));
    ASSERT_TRUE(bob.isValid());
    ASSERT_TRUE(carol.isValid());
    w.TreeView()->selectionModel()->select(alice, QItemSelectionModel::Select);
    // carol_on starts true, so the later EXPECT_FALSE proves the callback really cleared it.
    bool alice_on = false, bob_on = false, carol_on = true;
    std::size_t handed = 0;
    w.onOperation = [&](int, const MessageRefList& refs) {
        alice_on = alice.data(kEmphasisRole).toBool();
        bob_on = bob.data(kEmphasisRole).toBool();
        carol_on = carol.data(kEmphasisRole).toBool();
        handed = refs.size();
    };
    // Command 2110 is the one bound to Del; it targets Alice together with her reply.
    ASSERT_TRUE(w.Command(2110));
    EXPECT_TRUE(alice_on);
    EXPECT_TRUE(bob_on);
    EXPECT_FALSE(carol_on);
    // Two refs are handed over, Alice and Bob, though only Alice was selected.
    EXPECT_EQ(handed, 2u);
    EXPECT_FALSE(alice.data(kEmphasisRole).toBool());
    EXPECT_FALSE(bob.data(kEmphasisRole).toBool());
    // After the operation, the target mark on Bob's record is cleared as well.
    EXPECT_FALSE(tree->Record(bob)->target);
}

TEST_F(ListWindows, EnterThatEndsADescriptionEditDoesNotOpenTheArea) {
    const int a = AddArea("ECHO", "Old", TYPE_SQUISH, {});
    AddArea("OTHER", "Other", TYPE_SQUISH, {});
    AreaListWindow w;
    std::vector<int> opened;
    w.onOpenArea = [&](int area) { opened.push_back(area); };
    w.FillList();
    w.resize(400, 300);
    w.show();
    const int col = w.Model()->ColumnOf(AreaColumn::Description);
    ASSERT_GE(col, 0);
    const QModelIndex cell = w.Model()->index(w.Model()->RowOfArea(a), col);
    w.View()->setCurrentIndex(cell);
    w.View()->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(w.View()->indexWidget(cell));
    // If indexWidget returns nothing for the cell, the editor is looked for among the viewport's
    // children.
    if (editor == nullptr) editor = w.View()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("New"));
    Key(editor, Qt::Key_Return);
    // The wait goes until the editor is gone, so that the edit has been committed.
    ASSERT_TRUE(WaitFor([&] { return w.View()->indexWidget(cell) == nullptr; }));
    EXPECT_EQ(std::string(AreaAt(a)->description), "New");
    // The Return key that ended the edit did not also open the area.
    EXPECT_TRUE(opened.empty());
    // Enter on the row afterwards opens it as usual.
    Key(w.View(), Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<int>{a}));
}

TEST_F(ListWindows, QuickSearchShowsTheCursorOnTheFoundRow) {
    AddArea("ALPHA", "Alpha", TYPE_SQUISH, {});
    const int beta = AddArea("BETA", "Beta", TYPE_SQUISH, {});
    AreaListWindow w;
    w.FillList();
    w.resize(400, 300);
    w.show();
    auto paint_cell = [&](const QModelIndex& index) {
        // Paints the cell straight through the delegate, with only State_Enabled set, so any
        // difference between the two images comes from the delegate itself.
        QImage image(160, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem opt;
        opt.initFrom(w.View());
        opt.rect = image.rect();
        opt.state = QStyle::State_Enabled;
        opt.widget = w.View();
        w.View()->itemDelegate()->paint(&painter, opt, index);
        return image;
    };
    // Typing "b" starts a quick search that lands on BETA.
    Key(w.View(), Qt::Key_B, QStringLiteral("b"));
    ASSERT_TRUE(w.SearchField()->isVisibleTo(&w));
    ASSERT_EQ(w.CursorArea(), beta);
    const QModelIndex found = w.View()->currentIndex();
    const QImage searching = paint_cell(found);
    Key(w.SearchField(), Qt::Key_Escape);
    ASSERT_FALSE(w.SearchField()->isVisibleTo(&w));
    EXPECT_NE(searching, paint_cell(found));  // the cursor frame is drawn only during the search
    // Escape ends the search but leaves the cursor on the area it found.
    EXPECT_EQ(w.CursorArea(), beta);
}

TEST_F(ListWindows, RightButtonLeavesTheSelectionAlone) {
    const int a =
        AddArea("ECHO", "Echo", TYPE_SQUISH, {Header("A", "B", "one"), Header("C", "D", "two")});
    AddArea("OTHER", "Other", TYPE_SQUISH, {});
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    AreaListWindow areas;
    areas.FillList();
    areas.resize(400, 300);
    areas.show();
    MessageListWindow messages;
    messages.AreaOpened(a);
    messages.resize(500, 300);
    messages.show();
    struct Case {
        const char* name;
        QAbstractItemView* view;
        // selected is the row selected first; pressed is the row that receives the clicks.
        QModelIndex selected, pressed;
    };
    const Case cases[] = {
        {"area list", areas.View(), areas.Model()->index(0, 0), areas.Model()->index(1, 0)},
        {"plain message list", messages.PlainView(), messages.PlainModel()->index(0),
         messages.PlainModel()->index(1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.view->selectionModel()->select(
            c.selected, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // visualRect is in viewport coordinates, matching the events sent to the viewport.
        const QPointF at = QPointF(c.view->visualRect(c.pressed).center());
        // Each click is a press followed by a release, both sent directly to the viewport.
        auto press = [&](Qt::MouseButton button) {
            QMouseEvent event(QEvent::MouseButtonPress, at, c.view->viewport()->mapToGlobal(at),
                              button, button, Qt::NoModifier);
            QCoreApplication::sendEvent(c.view->viewport(), &event);
            QMouseEvent release(QEvent::MouseButtonRelease, at, c.view->viewport()->mapToGlobal(at),
                                button, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(c.view->viewport(), &release);
        };
        press(Qt::RightButton);
        EXPECT_TRUE(c.view->selectionModel()->isSelected(c.selected));
        // A right-button press neither selects the pressed row nor clears the existing selection.
        EXPECT_FALSE(c.view->selectionModel()->isSelected(c.pressed));
        press(Qt::LeftButton);  // the left button still selects
        EXPECT_TRUE(c.view->selectionModel()->isSelected(c.pressed));
        // A left click replaces the selection with the pressed row.
        EXPECT_FALSE(c.view->selectionModel()->isSelected(c.selected));
    }
}

}  // namespace
}  // namespace ruxo
