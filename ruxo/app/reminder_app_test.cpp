// The reminder window in the whole program on the demo point: Shift+Enter in
// the message window follows the shown message, and the list is in RUXO.INI
// at once, before the program ends; Ctrl+D and Alt+F6 move between the windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/demo_point.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/profile.h"
#include "core/settings.h"
#include "reminders/reminder_entry.h"
#include "reminders/ui/reminder_window.h"
#include "testing/app_start_fixture.h"
#include "testing/area_fixture.h"
#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

using test::Focus;
using test::WaitFor;

TEST(ReminderAppTest, ShiftEnterFollowsTheShownMessageAndSavesAtOnce) {
    ScratchDir scratch("ruxo-remind-app");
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
    std::string tag;
    AppOptions o = test::BuildAppOptions(dir + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 30000, [&] {
            ReminderWindow* r = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* rw = qobject_cast<ReminderWindow*>(top)) r = rw;
            ASSERT_NE(r, nullptr);
            EXPECT_FALSE(r->isVisible()) << "created hidden";
            ASSERT_TRUE(WaitFor([&] { return !r->Busy() && r->List().Count() == 0; }));
            const AreaRecord* area =
                AreaAt(static_cast<std::size_t>(w.Form()->State().currentArea));
            ASSERT_NE(area, nullptr);
            tag = area->tag;

            w.activateWindow();
            ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
            QTest::keyClick(Focus(w), Qt::Key_Return, Qt::ShiftModifier);  // 3340
            ASSERT_TRUE(WaitFor([&] { return r->List().Count() == 1 && !r->Busy(); }));
            // On disk now, read by another reader of the file.
            HINI other = PrfOpenProfile(dir + "/RUXO.INI");
            ASSERT_NE(other, nullptr);
            const std::vector<ReminderEntry> disk = LoadReminderEntries(other);
            PrfCloseProfile(other);
            ASSERT_EQ(disk.size(), 1u);
            EXPECT_EQ(ReminderTag(disk[0]), tag);
            EXPECT_NE(disk[0].uid, 0u);

            // Ctrl+D shows the reminder window; Alt+F6 there brings the
            // message window to the front and keeps it shown.
            QTest::keyClick(Focus(w), Qt::Key_D, Qt::ControlModifier);
            ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == r; }));
            r->View()->setFocus();
            QTest::keyClick(r->View(), Qt::Key_F6, Qt::AltModifier);
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &w; }));
            EXPECT_TRUE(r->isVisible());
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
    // The window's visibility is kept for the next start.
    HINI ini = PrfOpenProfile(dir + "/RUXO.INI");
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(LoadReminderEntries(ini).size(), 1u);
    PrfCloseProfile(ini);
}

}  // namespace
}  // namespace ruxo
