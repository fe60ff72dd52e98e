// The main window minimised and restored: the list windows go away with it
// and exactly those that were visible come back. A window made with a
// context of its own works with that context's settings and prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimerEvent>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/app_event.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/settings.h"
#include "widgets/app_context.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

TEST(MainWindowMinimize, ListWindowsHideAndComeBackAsTheyWere) {
    // Which of three list windows are visible before minimising.
    const std::vector<std::vector<bool>> cases = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const std::vector<bool>& visible : cases) {
        MainWindow w;
        w.show();
        std::vector<std::unique_ptr<QWidget>> lists;
        std::vector<std::uint32_t> fields(visible.size(), 7);
        for (size_t i = 0; i < visible.size(); ++i) {
            lists.push_back(std::make_unique<QWidget>());
            w.RegisterListWindow(lists.back().get(), &fields[i]);
            lists.back()->setVisible(visible[i]);
        }
        w.setWindowState(Qt::WindowMinimized);
        for (size_t i = 0; i < visible.size(); ++i) {
            EXPECT_FALSE(lists[i]->isVisible()) << i;
            EXPECT_EQ(fields[i], visible[i] ? 1u : 0u) << i;
        }
        // A second minimise (already minimised) does not forget them.
        w.setWindowState(Qt::WindowMinimized);
        w.setWindowState(Qt::WindowNoState);
        for (size_t i = 0; i < visible.size(); ++i)
            EXPECT_EQ(lists[i]->isVisible(), visible[i]) << i;
        // Maximising from normal is no restore: nothing changes.
        lists[0]->hide();
        w.setWindowState(Qt::WindowMaximized);
        EXPECT_FALSE(lists[0]->isVisible());
    }
}

TEST(MainWindowMinimize, AListWindowGoneMeanwhileIsSkipped) {
    MainWindow w;
    w.show();
    std::uint32_t field = 0;
    auto list = std::make_unique<QWidget>();
    w.RegisterListWindow(list.get(), &field);
    list->show();
    w.setWindowState(Qt::WindowMinimized);
    list.reset();
    w.setWindowState(Qt::WindowNoState);  // must not touch the deleted window
    EXPECT_EQ(field, 1u);
}

// Records the dialogs and boxes instead of showing them.
class RecordingPrompter : public Prompter {
public:
    std::vector<QString> dialogs;
    void Error(const QString& t) override { dialogs.push_back(QStringLiteral("error ") + t); }
    bool AskYesNo(const QString& t) override {
        dialogs.push_back(QStringLiteral("ask ") + t);
        return false;
    }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        dialogs.push_back(d.objectName());
        return QDialog::Rejected;
    }
};

TEST(MainWindowContext, ATestsOwnSettingsAndPrompter) {
    Settings mine;
    ResetSettings(&mine);
    mine.config1.showKludges = 1;
    mine.config2.plainView = 1;
    mine.readMarkerMask = 0x400;
    RecordingPrompter prompter;
    AppContext context{&mine, &prompter};

    const Settings before = g_settings;
    MainWindow w(context);
    EXPECT_EQ(&w.Context(), &context);
    // The window starts from the context's settings ...
    EXPECT_TRUE(w.Form()->State().showKludges);
    EXPECT_TRUE(w.Form()->State().plainView);
    EXPECT_FALSE(w.Form()->State().showSeenBy);
    EXPECT_EQ(w.Form()->State().markReadBits, 0x400u);
    // ... keeps a changed view there ...
    w.Command(Cmd::ShowSeenBy);
    EXPECT_EQ(+mine.config1.showSeenBy, 1u);  // (a copy: the field is packed)
    // ... and asks through the context's prompter.
    w.Command(Cmd::ProductInfo);
    w.Command(Cmd::About);
    EXPECT_EQ(prompter.dialogs,
              (std::vector<QString>{QStringLiteral("2282"), QStringLiteral("2103")}));
    // The program's own settings were not touched.
    EXPECT_EQ(+g_settings.config1.showSeenBy, +before.config1.showSeenBy);
    EXPECT_EQ(+g_settings.config1.showKludges, +before.config1.showKludges);
}

TEST(MainWindowMessages, OnlyTheProgramsOwnEventsAreTakenForMessages) {
    Settings mine;
    ResetSettings(&mine);
    RecordingPrompter prompter;
    AppContext context{&mine, &prompter};
    MainWindow w(context);
    // Command shares its number with Qt's timer event.
    QTimerEvent timer(4711);
    ASSERT_EQ(static_cast<int>(timer.type()), static_cast<int>(AppMessage::Command));
    QApplication::sendEvent(&w, &timer);
    EXPECT_TRUE(prompter.dialogs.empty());
    AppEvent about(AppMessage::Command, CommandId(Cmd::About));
    QApplication::sendEvent(&w, &about);
    EXPECT_EQ(prompter.dialogs, (std::vector<QString>{QStringLiteral("2103")}));
}

}  // namespace
}  // namespace ruxo
