#include "query/ui/query_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

#include "testing/list_windows_fixture.h"
#include "widgets/message_drag.h"

namespace ruxo {
namespace {

using test::Header;
using test::WaitFor;

class QueryWindowTest : public test::ListWindows {
protected:
    void SetUp() override {
        ListWindows::SetUp();
        context_.settings = &settings_;
        ResetSettings(&settings_);
        std::snprintf(settings_.userNames[0].name, 36, "Joe User");
        std::snprintf(settings_.userNames[1].name, 36, "Sysop");
        settings_.userNameCount = 2;
    }

    std::unique_ptr<QueryWindow> MakeWindow() {
        auto w = std::make_unique<QueryWindow>(context_);
        w->openArea = [this] { return open_area_; };
        w->onShowHit = [this](std::size_t hit, const QueryHit& h) { shown_.push_back({hit, h}); };
        w->onOperation = [this](int command, const MessageRefList& refs) {
            operations_.push_back({command, refs});
        };
        w->isEditing = [this] { return editing_; };
        return w;
    }

    // Adds a criterion through the page: text, one kind box, Add.
    static void AddCriterion(QueryWindow& w, const QString& text, CriterionKind kind) {
        for (CriterionKind k : {CriterionKind::Sender, CriterionKind::Recipient,
                                CriterionKind::Subject, CriterionKind::Text})
            w.KindBox(k)->setChecked(k == kind);
        w.SearchText()->setText(text);
        ASSERT_TRUE(w.Button(2128)->isEnabled());
        w.Button(2128)->click();
    }

    static bool RunSearch(QueryWindow& w) {
        QSignalSpy ended(&w, &QueryWindow::searchEnded);
        w.Command(2480);
        return WaitFor([&] { return ended.count() > 0; });
    }

    Settings settings_;
    AppContext context_;
    int open_area_ = -1;
    bool editing_ = false;
    std::vector<std::pair<std::size_t, QueryHit>> shown_;
    std::vector<std::pair<int, MessageRefList>> operations_;
};

TEST_F(QueryWindowTest, SearchListsHitsAndStepsThroughThem) {
    const int a =
        AddArea("ONE", "First area", TYPE_SQUISH,
                {Header("Joe", "B", "a"), Header("Ann", "B", "b"), Header("joe", "C", "c")});
    const int b = AddArea("TWO", "Second area", TYPE_MSG, {Header("Joey", "D", "d")});
    auto w = MakeWindow();
    w->FillAreas();
    AddCriterion(*w, "joe", CriterionKind::Sender);
    ASSERT_EQ(w->CriteriaList()->count(), 1);
    w->AreaChoiceBox()->setValue(5);
    EXPECT_EQ(w->SelectedAreas(), (std::vector<int>{a, b}));
    ASSERT_TRUE(RunSearch(*w));
    ASSERT_EQ(w->Hits()->rowCount(), 3);
    EXPECT_EQ(w->Notebook()->currentIndex(), 1);  // the results page came up
    EXPECT_EQ(w->Hits()->index(2).data().toStringList().value(0), "Second area");
    EXPECT_EQ(w->Hits()->index(2).data().toStringList().value(1), "Joey");
    EXPECT_TRUE(w->Button(2480)->isEnabled());
    EXPECT_FALSE(w->Button(2135)->isEnabled());

    // Enter on a row shows it; stepping goes on from there and stops at the ends.
    w->HitList()->setCurrentIndex(w->Hits()->index(1));
    test::Key(w->HitList(), Qt::Key_Return);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].first, 1u);
    EXPECT_EQ(shown_[0].second.number, 3u);
    EXPECT_TRUE(w->Command(2513));
    EXPECT_EQ(shown_.back().first, 2u);
    EXPECT_EQ(shown_.back().second.area, b);
    EXPECT_FALSE(w->Command(2513));  // beyond the last hit: nothing
    EXPECT_EQ(shown_.size(), 2u);
    EXPECT_TRUE(w->Command(2512));
    EXPECT_TRUE(w->Command(2512));
    EXPECT_FALSE(w->Command(2512));
    EXPECT_EQ(shown_.back().first, 0u);
    // Not while a message is being written.
    editing_ = true;
    w->ShowHit(2);
    EXPECT_EQ(shown_.size(), 4u);
}

TEST_F(QueryWindowTest, HitsShowNamesAndSubjectsInEachMessagesSet) {
    AddMixedSetArea("MIX");
    auto w = MakeWindow();
    w->FillAreas();
    AddCriterion(*w, "?", CriterionKind::Sender);  // any sender
    w->AreaChoiceBox()->setValue(5);
    ASSERT_TRUE(RunSearch(*w));
    ASSERT_EQ(w->Hits()->rowCount(), 3);
    const struct {
        QString from, subject;
    } expected[] = {{QStringLiteral("Иван"), QStringLiteral("Привет")},
                    {QStringLiteral("山田"), QStringLiteral("Καλα")},
                    {QStringLiteral("Jürgen"), QStringLiteral("Grüße")}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QStringList cells = w->Hits()->index(row).data().toStringList();
        EXPECT_EQ(cells.value(1), expected[row].from);
        EXPECT_EQ(cells.value(3), expected[row].subject);
    }
}

TEST_F(QueryWindowTest, OperationsAndDragsCarryTheSelectedHits) {
    AddArea("ONE", "First", TYPE_SQUISH, {Header("Joe", "B", "a"), Header("Joe", "B", "b")});
    auto w = MakeWindow();
    w->FillAreas();
    AddCriterion(*w, "joe", CriterionKind::Sender);
    w->AreaChoiceBox()->setValue(5);
    ASSERT_TRUE(RunSearch(*w));
    ASSERT_EQ(w->Hits()->rowCount(), 2);
    w->Command(2472);  // select all
    w->Command(2112);
    ASSERT_EQ(operations_.size(), 1u);
    EXPECT_EQ(operations_[0].first, 2112);
    ASSERT_EQ(operations_[0].second.size(), 2u);
    EXPECT_EQ(operations_[0].second[1].number, 2u);
    EXPECT_NE(operations_[0].second[1].uid, 0u);

    std::unique_ptr<QMimeData> mime(w->Hits()->mimeData({w->Hits()->index(1)}));
    auto* data = qobject_cast<MessageDragData*>(mime.get());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Refs().size(), 1u);
    EXPECT_EQ(data->Refs()[0].number, 2u);
    const auto decoded =
        DecodeMessageRefs(mime->data(QString::fromLatin1(kMessageDragType)).toStdString());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, data->Refs());
}

TEST_F(QueryWindowTest, PresetsSavedQueriesAndAreaChoice) {
    for (const char* tag : {"A", "B", "C"}) AddArea(tag, tag, TYPE_SQUISH, {});
    open_area_ = 1;
    auto w = MakeWindow();
    int changed = 0;
    w->onQueriesChanged = [&] { ++changed; };
    w->FillAreas();
    ASSERT_EQ(w->SavedQueries()->count(), 2);
    // A fresh page: only the text box ticked, all messages, the open area.
    EXPECT_TRUE(w->KindBox(CriterionKind::Text)->isChecked());
    EXPECT_FALSE(w->KindBox(CriterionKind::Sender)->isChecked());
    EXPECT_EQ(w->StartBox()->value(), 1);
    EXPECT_EQ(w->SelectedAreas(), std::vector<int>{1});

    w->ChooseQuery(1);  // Personal mail scan
    ASSERT_EQ(w->CurrentQuery().criteria.size(), 2u);
    EXPECT_EQ(CriterionText(w->CurrentQuery().criteria[1]), "Sysop");
    EXPECT_EQ(w->StartBox()->value(), 0);
    EXPECT_EQ(w->SelectedAreas(), (std::vector<int>{0, 1, 2}));

    // A row chosen by hand makes the choice the hand-made one.
    w->AreaList()->item(1)->setSelected(false);
    EXPECT_EQ(w->AreaChoiceBox()->value(), 1);
    w->askName = [] { return QString(); };  // cancelled
    w->Command(2500);
    EXPECT_TRUE(settings_.queries.empty());
    w->askName = [] { return QStringLiteral("Mine"); };
    w->Command(2500);
    ASSERT_EQ(settings_.queries.size(), 1u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(w->SavedQueries()->count(), 3);
    EXPECT_EQ(w->SavedQueries()->currentText(), "Mine");

    w->ChooseQuery(0);  // [Reset]
    EXPECT_TRUE(w->CurrentQuery().criteria.empty());
    EXPECT_EQ(w->CriteriaList()->count(), 0);
    EXPECT_TRUE(w->SelectedAreas().empty());
    w->ChooseQuery(2);  // back to the saved one, with its areas
    EXPECT_EQ(w->CriteriaList()->count(), 2);
    EXPECT_EQ(w->SelectedAreas(), (std::vector<int>{0, 2}));
    EXPECT_EQ(w->StartBox()->value(), 0);

    // An area opened in the message window brings the choice back to it.
    w->AreaOpened();
    EXPECT_EQ(w->AreaChoiceBox()->value(), 0);
    EXPECT_EQ(w->StartBox()->value(), 1);
    EXPECT_EQ(w->SelectedAreas(), std::vector<int>{1});

    // Enter on a criterion removes it; nothing is searched without criteria.
    w->CriteriaList()->setCurrentRow(0);
    test::Key(w->CriteriaList(), Qt::Key_Return);
    EXPECT_EQ(w->CriteriaList()->count(), 1);
    w->CriteriaList()->setCurrentRow(0);
    w->Command(2129);
    EXPECT_EQ(w->CriteriaList()->count(), 0);
    w->Command(2480);
    EXPECT_FALSE(w->Searching());
}

TEST_F(QueryWindowTest, WindowStaysUsableWhileALargeSearchRunsAndStopKeepsHits) {
    // 100,000 messages: searching them takes far longer than the steps below.
    constexpr int kAreas = 50, kEach = 2000;
    std::vector<MessageHeader> many(kEach, Header("Joe", "B", "subject"));
    for (int i = 0; i < kAreas; ++i)
        AddArea(("BIG" + std::to_string(i)).c_str(), "big", TYPE_SQUISH, many);
    auto w = MakeWindow();
    w->FillAreas();
    AddCriterion(*w, "zzz", CriterionKind::Text);    // read every text, find nothing ...
    AddCriterion(*w, "joe", CriterionKind::Sender);  // ... and every message
    w->AreaChoiceBox()->setValue(5);
    w->show();
    w->Command(2480);
    ASSERT_TRUE(w->Searching());
    EXPECT_FALSE(w->Button(2480)->isEnabled());
    EXPECT_TRUE(w->Button(2135)->isEnabled());
    EXPECT_FALSE(w->SearchText()->isEnabled());

    // The window is driven while the search runs: rows arrive in steps, the
    // title follows the progress, keys and commands are handled.
    std::vector<int> seen;
    ASSERT_TRUE(WaitFor([&] {
        const int rows = w->Hits()->rowCount();
        if (seen.empty() || seen.back() != rows) seen.push_back(rows);
        return seen.size() >= 3 && rows > 0;
    }));
    ASSERT_TRUE(w->Search().Running());
    EXPECT_TRUE(w->windowTitle().startsWith("Query - BIG")) << w->windowTitle().toStdString();
    w->Notebook()->setCurrentIndex(0);
    w->Notebook()->setCurrentIndex(1);
    w->HitList()->setCurrentIndex(w->Hits()->index(0));
    test::Key(w->HitList(), Qt::Key_Return);
    EXPECT_EQ(shown_.size(), 1u);

    w->Command(2135);
    EXPECT_FALSE(w->Search().Running());
    EXPECT_FALSE(w->Searching());
    const int kept = w->Hits()->rowCount();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, kAreas * kEach);
    EXPECT_EQ(static_cast<std::size_t>(kept), w->Search().HitCount());
    EXPECT_TRUE(w->Button(2480)->isEnabled());
    EXPECT_TRUE(w->SearchText()->isEnabled());
    EXPECT_EQ(w->windowTitle(), "Query");
    // Reports still on their way from the stopped search add nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Hits()->rowCount(), kept);
}

}  // namespace
}  // namespace ruxo
