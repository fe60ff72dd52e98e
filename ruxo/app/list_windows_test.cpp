// The list windows wired to the main window and the worker: jobs queued for
// the worker, counts after a show, a failed open, bookmarks.
#include "app/list_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <fstream>
#include <memory>

#include "app/main_window.h"
#include "compose/ui/browse_source.h"
#include "compose/ui/message_form.h"
#include "core/job_queue.h"
#include "lists/area_list_logic.h"
#include "lists/ui/area_list_model.h"
#include "lists/ui/area_list_window.h"
#include "lists/ui/message_list_models.h"
#include "lists/ui/message_list_window.h"
#include "testing/list_windows_fixture.h"
#include "widgets/app_context.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

using test::Header;
using test::Key;
using test::ListWindows;
using test::WaitFor;
namespace fs = std::filesystem;

TEST_F(ListWindows, ConnectedWindowsQueueTheirJobsForTheWorker) {
    const int a =
        AddArea("ECHO", "Echo", TYPE_SQUISH, {Header("A", "B", "1"), Header("A", "B", "2")});
    MainWindow main;
    auto worker = std::make_shared<Worker>();
    worker->queue = CreateJobQueue(64);  // no thread: the test takes the jobs itself
    auto lists = CreateListWindows(main, worker);
    lists->Fill(false);
    // Enter in the area list queues the job that opens the area.
    lists->areas->View()->setCurrentIndex(lists->areas->Model()->index(0, 0));
    Key(lists->areas->View(), Qt::Key_Return);
    std::int32_t kind = 0;
    JobPtr job = GetJob(*worker->queue, false, &kind);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(kind, kJobOpenArea);
    ASSERT_TRUE(std::holds_alternative<OpenAreaJob>(job->payload));
    EXPECT_EQ(std::get<OpenAreaJob>(job->payload).area, a);
    // The worker opened it: the plain list asks the worker for the lines it draws.
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    lists->AreaOpened(a, true);
    lists->messages->resize(400, 200);
    lists->messages->show();
    lists->messages->grab();
    job = GetJob(*worker->queue, false, &kind);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(kind, kJobLoadEntry);
    ASSERT_TRUE(std::holds_alternative<LoadEntryJob>(job->payload));
    const LoadEntryJob load = std::get<LoadEntryJob>(job->payload);
    EXPECT_EQ(load.area, a);
    // The worker's handler loads the entry.
    WorkerHandlers handlers;
    InstallListJobHandlers(handlers);
    handlers.load_entry(load);
    EXPECT_TRUE(
        lists->messages->PlainModel()->Cache()->Loaded(static_cast<std::size_t>(load.entry)));
    DestroyJobQueue(*worker->queue);
}

TEST_F(ListWindows, ShowingAMessageUpdatesTheAreaRowCounts) {
    const int a = AddArea("ECHO", "Echo", TYPE_SQUISH,
                          {Header("A", "B", "1"), Header("A", "B", "2"), Header("A", "B", "3")});
    MainWindow main;
    std::shared_ptr<Worker> worker;
    auto lists = CreateListWindows(main, worker);
    lists->Fill(false);
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    lists->AreaOpened(a, true);
    BrowseSource source;
    MessageForm* form = main.Form();
    form->SetSource(&source);
    form->State().currentArea = a;
    AreaListModel* model = lists->areas->Model();
    auto cell = [&](int column) {
        return model->data(model->index(0, column), Qt::DisplayRole).toString();
    };
    // Default columns: description, unread, total.
    struct Case {
        int position;
        const char* unread;
    } cases[] = {{0, "2"}, {1, "1"}, {2, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        form->ShowMessage(c.position);
        EXPECT_EQ(cell(1), QString::fromLatin1(c.unread));
        EXPECT_EQ(cell(2), QStringLiteral("3"));
    }
}

TEST_F(ListWindows, FailedOpenEmptiesTheMessageList) {
    const int good =
        AddArea("GOOD", "Good", TYPE_SQUISH, {Header("A", "B", "1"), Header("A", "B", "2")});
    // A base path below a plain file cannot be opened or created.
    std::ofstream(dir_ + "/blocker") << "a file where a directory should be";
    AreaRecord r{};
    CopyField(r.tag, sizeof r.tag, "BROKEN");
    CopyField(r.base_path, sizeof r.base_path, dir_ + "/blocker/broken");
    r.type = TYPE_SQUISH;
    r.flags = KIND_ECHO;
    const int broken = static_cast<int>(AppendArea(r));
    MainWindow main;
    std::shared_ptr<Worker> worker;
    auto lists = CreateListWindows(main, worker);
    ASSERT_EQ(OpenAreaForBrowsing(good), 1);
    lists->AreaOpened(good, true);
    ASSERT_EQ(lists->messages->PlainModel()->rowCount(), 2);

    ASSERT_EQ(OpenAreaForBrowsing(broken), 0);
    lists->AreaOpened(broken, false);
    EXPECT_EQ(lists->messages->PlainModel()->rowCount(), 0);
    EXPECT_TRUE(lists->messages->windowTitle().endsWith(QStringLiteral("BROKEN")))
        << lists->messages->windowTitle().toStdString();
}

class RecordingPrompter : public Prompter {
public:
    void Error(const QString& text) override { errors.push_back(text); }
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    void Info(const QString& t) override { infos.push_back(t); }
    std::vector<QString> errors, infos;
};

TEST_F(ListWindows, BookmarkIsSetAndFound) {
    const int a = AddArea("ECHO", "Echo", TYPE_SQUISH,
                          {Header("A", "B", "1"), Header("A", "B", "2"), Header("A", "B", "3")});
    MainWindow main;
    std::shared_ptr<Worker> worker;
    auto lists = CreateListWindows(main, worker);
    std::vector<int> shown;
    lists->messages->onShowMessage = [&](int p) { shown.push_back(p); };
    RecordingPrompter prompter;
    SetPrompter(&prompter);
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    lists->AreaOpened(a, true);
    EXPECT_FALSE(lists->GoToBookmark());  // none yet
    ASSERT_TRUE(lists->SetBookmarkAt(2));
    EXPECT_TRUE(lists->GoToBookmark());
    EXPECT_EQ(shown, (std::vector<int>{2}));
    EXPECT_TRUE(prompter.errors.empty());
    // A bookmark that cannot be stored is reported.
    EXPECT_FALSE(lists->SetBookmarkAt(7));
    // Visibility is kept with the settings and restored.
    lists->areas->show();
    lists->messages->hide();
    lists->SavePositions();
    EXPECT_EQ(+g_settings.config2.areaListVisible, 1u);
    EXPECT_EQ(+g_settings.config2.msgListVisible, 0u);
    lists->areas->hide();
    lists->messages->show();
    lists->ShowAsSaved();
    EXPECT_TRUE(lists->areas->isVisible());
    EXPECT_FALSE(lists->messages->isVisible());
    // ... in an information box, not an error box.
    EXPECT_TRUE(prompter.errors.empty());
    ASSERT_EQ(prompter.infos.size(), 1u);
    EXPECT_EQ(prompter.infos[0], QStringLiteral("Unable to set bookmark..."));
    SetPrompter(nullptr);
}

TEST_F(ListWindows, TheWindowsWorkWithTheMainWindowsContext) {
    const int a = AddArea("ECHO", "Echo", TYPE_SQUISH, {Header("A", "B", "1")});
    Settings mine = g_settings;
    // The program sorts by the configuration's order; this context by tag.
    ASSERT_EQ(+g_settings.config1.areaListOrder,  // (a copy: the field is packed)
              static_cast<std::uint32_t>(kSortByConfig));
    mine.config1.areaListOrder = kSortByTag;
    RecordingPrompter prompter;
    AppContext context{&mine, &prompter};
    MainWindow main(context);
    std::shared_ptr<Worker> worker;
    auto lists = CreateListWindows(main, worker);
    EXPECT_EQ(&lists->areas->Context(), &context);
    EXPECT_EQ(&lists->messages->Context(), &context);
    EXPECT_EQ(lists->areas->SortOrder(), kSortByTag);

    const Settings before = g_settings;
    lists->areas->show();
    lists->messages->hide();
    lists->SavePositions();
    EXPECT_EQ(+mine.config2.areaListVisible, 1u);
    EXPECT_EQ(+mine.config2.msgListVisible, 0u);
    EXPECT_EQ(+g_settings.config2.areaListVisible, +before.config2.areaListVisible);
    EXPECT_EQ(+g_settings.config2.msgListVisible, +before.config2.msgListVisible);
    // A bookmark that cannot be stored is reported by the context's prompter.
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    lists->AreaOpened(a, true);
    EXPECT_FALSE(lists->SetBookmarkAt(7));
    ASSERT_EQ(prompter.infos.size(), 1u);
    EXPECT_EQ(prompter.infos[0], QStringLiteral("Unable to set bookmark..."));
}

}  // namespace
}  // namespace ruxo
