// The search index in the whole program on the demo point: the start-up
// scan has the keeper index every area, and the query window's search over
// all areas gives the hits of the message-by-message walk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/demo_point.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "query/search.h"
#include "query/ui/query_window.h"
#include "search_index/search_index.h"
#include "testing/app_start_fixture.h"
#include "testing/area_fixture.h"
#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

using test::WaitFor;

TEST(SearchIndexAppTest, StartUpScanIndexesEveryAreaAndTheQueryWindowFindsTheWalksHits) {
    ScratchDir scratch("ruxo-index-app");
    const std::string dir = scratch.Str();
    if (!FenrixBound()) {
        ASSERT_TRUE(BindFenrix(RUXO_BIN_DIR "/"));
    }
    std::string error;
    ASSERT_EQ(WriteDemoPoint(dir, false, &error), DemoResult::Written) << error;
    test::ScopedCwd cwd(dir);
    SetUserProfilePath(dir + "/user.ini");
    test::SetupPrompter prompter;
    SetPrompter(&prompter);

    bool done = false, timedOut = false;
    AppOptions o = test::BuildAppOptions(dir + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 60000, [&] {
            const std::size_t areas = AreaCount();
            ASSERT_GT(areas, 5u);
            // Every area current in the index, as the search will open it.
            EXPECT_TRUE(WaitFor(
                [&] {
                    auto index = SearchIndex::Open(o.searchIndex, SearchIndex::Mode::Read);
                    if (!index) return false;
                    for (std::size_t a = 0; a < areas; ++a)
                        if (IdentityOf(static_cast<int>(a)).ok &&
                            !index->Current(static_cast<int>(a)))
                            return false;
                    return true;
                },
                30000));

            QueryWindow* q = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QueryWindow*>(tl)) q = found;
            ASSERT_NE(q, nullptr);
            q->SearchText()->setText(QStringLiteral("demo"));  // the text box is ticked
            q->Command(2128);
            q->KindBox(CriterionKind::Text)->setChecked(false);
            q->KindBox(CriterionKind::Sender)->setChecked(true);
            q->SearchText()->setText(QStringLiteral("jane"));
            q->Command(2128);
            q->AreaChoiceBox()->setValue(5);
            q->Command(2480);
            ASSERT_TRUE(WaitFor([&] { return !q->Searching(); }));

            // The same query message by message, on this thread.
            SearchRequest r;
            r.areas = q->SelectedAreas();
            ASSERT_EQ(r.areas.size(), areas);
            r.start = SearchStart::All;
            QueryMatcher matcher = QueryMatcher::FromUnicode(
                {{CriterionKind::Text, u"demo"}, {CriterionKind::Sender, u"jane"}});
            std::vector<std::tuple<int, int, std::uint32_t>> walk, shown;
            std::atomic<bool> stop{false};
            SearchEvents ev;
            ev.hit = [&](const QueryHit& h) { walk.emplace_back(h.area, h.criterion, h.uid); };
            SearchAreas(r, matcher, stop, ev);
            for (const QueryHit& h : q->Search().Hits())
                shown.emplace_back(h.area, h.criterion, h.uid);
            EXPECT_GT(walk.size(), 2u);
            EXPECT_EQ(shown, walk);
            done = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    SetPrompter(nullptr);
    CloseUserProfile();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace ruxo
