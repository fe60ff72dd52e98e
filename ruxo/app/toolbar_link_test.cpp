// The whole program with and without the toolbar library: the bar's buttons
// run the same actions as the menus; without the library the program runs
// and says nothing; an unusable library is reported and the program runs on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/demo_point.h"
#include "app/main_window.h"
#include "app/rexx_console.h"
#include "app/rexx_wiring.h"
#include "app/toolbar_link.h"
#include "compose/ui/message_form.h"
#include "core/fixed_field.h"
#include "core/profile.h"
#include "core/settings.h"
#include "rexx/rexx_host.h"
#include "testing/app_start_fixture.h"
#include "testing/area_fixture.h"
#include "testing/scratch_dir.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::WaitFor;

class ToolbarAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserProfilePath((scratch.Path() / "user.ini").string());
        SetPrompter(&prompter);
        if (!FenrixBound()) {
            ASSERT_TRUE(BindFenrix(RUXO_BIN_DIR "/"));
        }
        std::string error;
        ASSERT_EQ(WriteDemoPoint(demo.string(), false, &error), DemoResult::Written) << error;
        fs::create_directories(libs);
        fs::create_symlink(RUXO_BIN_DIR "/libfenrix32.so", libs / "libfenrix32.so");
    }
    void TearDown() override {
        SetPrompter(nullptr);
        CloseUserProfile();
    }
    // Runs the program on the demo point with the libraries of `libs`;
    // `during` runs once a message is shown, then the program is closed.
    int Run(const std::function<void(MainWindow&)>& during) {
        test::ScopedCwd cwd(demo.string());
        AppOptions o;
        o.startDir = demo.string() + "/";
        o.libraryDir = libs.string() + "/";
        o.languageDir = RUXO_BIN_DIR "/";
        o.onWindow = [&](MainWindow& w) {
            QTimer::singleShot(30000, &w, [this, &w] {
                timedOut = true;
                w.close();
            });
            auto* poll = new QTimer(&w);
            poll->setInterval(10);
            QObject::connect(poll, &QTimer::timeout, &w, [&w, poll, during] {
                if (!w.Form()->State().messagePresent) return;
                poll->stop();
                during(w);
                w.close();
            });
            poll->start();
        };
        const char* argv[] = {"ruxo"};
        return RunRuxo(1, argv, o);
    }
    static QWidget* Bar(MainWindow& w) {
        return w.findChild<QWidget*>(QStringLiteral("RUXOToolbar"));
    }
    static QToolButton* ButtonFor(QWidget* bar, int command) {
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            if (b->property("command").toInt() == command) return b;
        return nullptr;
    }

    ScratchDir scratch{"ruxo-tlbr"};
    fs::path demo = scratch.Path() / "demo";
    fs::path libs = scratch.Path() / "lib";
    test::SetupPrompter prompter;
    bool timedOut = false;
};

TEST_F(ToolbarAppTest, WithoutTheLibraryTheProgramRunsAndSaysNothing) {
    bool ran = false;
    const int code = Run([&](MainWindow& w) {
        ran = true;
        EXPECT_EQ(Bar(w), nullptr);
        // Reading works: the next message comes up.
        const int before = w.Form()->State().position;
        w.Command(Cmd::NextMessage);
        EXPECT_TRUE(WaitFor([&] { return w.Form()->State().position != before; }));
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(timedOut);
    // Ended as a normal run does (reading may mark netmail received: bits of
    // the areas written, never a start-up failure).
    EXPECT_LT(code, 248);
    EXPECT_TRUE(prompter.errors.empty()) << prompter.errors.front().toStdString();
    EXPECT_TRUE(prompter.questions.empty());
    EXPECT_FALSE(fs::exists(demo / "TOOLBAR.INI"));
}

TEST_F(ToolbarAppTest, ButtonsRunTheMenuActionsAndAreKept) {
    fs::create_symlink(RUXO_BIN_DIR "/libruxotlbr.so", libs / "libruxotlbr.so");
    // The buttons of an earlier run, in TOOLBAR.INI of the start directory.
    const std::vector<TbrButton>& defaults = ToolbarDefaultButtons();
    std::vector<TbrButton> kept;
    for (Cmd c : {Cmd::AreaList, Cmd::NextArea, Cmd::Paste})
        for (const TbrButton& b : defaults)
            if (b.command == CommandId(c)) kept.push_back(b);
    ASSERT_EQ(kept.size(), 3u);
    {
        HINI h = PrfOpenProfile((demo / "TOOLBAR.INI").string());
        ASSERT_NE(h, nullptr);
        for (std::size_t i = 0; i < kept.size(); ++i)
            ASSERT_TRUE(PrfWriteProfileData(h, "Items", ("#" + std::to_string(i + 1)).c_str(),
                                            &kept[i], sizeof kept[i]));
        const std::uint32_t count = 3;
        ASSERT_TRUE(PrfWriteProfileData(h, "Items", "Count", &count, sizeof count));
        ASSERT_TRUE(PrfCloseProfile(h));
    }
    bool ran = false;
    Run([&](MainWindow& w) {
        ran = true;
        QWidget* bar = Bar(w);
        ASSERT_NE(bar, nullptr);
        // The kept buttons, each with an image.
        std::vector<int> commands;
        for (QToolButton* b : bar->findChildren<QToolButton*>()) {
            if (b->property("command").toInt() == 0) continue;
            commands.push_back(b->property("command").toInt());
            EXPECT_FALSE(b->icon().isNull()) << b->property("help").toString().toStdString();
        }
        EXPECT_EQ(commands, (std::vector<int>{2021, 2022, 2016}));
        // A button triggers the very action of its menu item.
        struct Case {
            Cmd command;
            std::function<bool()> done;
        };
        const int area = w.Form()->State().currentArea;
        QWidget* areaList = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("AreaList") ||
                top->inherits("ruxo::AreaListWindow"))
                areaList = top;
        ASSERT_NE(areaList, nullptr);
        areaList->hide();
        const Case cases[] = {
            {Cmd::NextArea, [&] { return w.Form()->State().currentArea != area; }},
            {Cmd::AreaList, [&] { return areaList->isVisible(); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(CommandId(c.command));
            QAction* a = w.Action(c.command);
            ASSERT_NE(a, nullptr);
            int triggered = 0;
            QObject::connect(a, &QAction::triggered, bar, [&] { ++triggered; });
            QToolButton* b = ButtonFor(bar, CommandId(c.command));
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->isEnabled());
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_EQ(triggered, 1);
            EXPECT_TRUE(WaitFor(c.done));
            QObject::disconnect(a, nullptr, bar, nullptr);
        }
        // A disabled menu item has a disabled button.
        QAction* paste = w.Action(Cmd::Paste);
        ASSERT_NE(paste, nullptr);
        EXPECT_FALSE(paste->isEnabled());
        EXPECT_FALSE(ButtonFor(bar, CommandId(Cmd::Paste))->isEnabled());
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(prompter.errors.empty());
}

TEST_F(ToolbarAppTest, WithoutAProfileTheDefaultButtonsShow) {
    fs::create_symlink(RUXO_BIN_DIR "/libruxotlbr.so", libs / "libruxotlbr.so");
    int buttons = -1;
    Run([&](MainWindow& w) {
        QWidget* bar = Bar(w);
        ASSERT_NE(bar, nullptr);
        buttons = 0;
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            if (b->property("command").toInt() != 0) ++buttons;
    });
    EXPECT_EQ(buttons, static_cast<int>(ToolbarDefaultButtons().size()) - 1);
    // Nothing was changed, so nothing was written.
    EXPECT_FALSE(fs::exists(demo / "TOOLBAR.INI"));
}

TEST_F(ToolbarAppTest, RexxScriptButtonsStartTheirEntryOfTheScriptTable) {
    if (!fs::exists(RUXO_BIN_DIR "/libruxorexx.so")) GTEST_SKIP() << "built without Rexx";
    // Entry 1 is not in the Rexx menu (its trigger is "Edit message"): a
    // button starts it all the same.
    std::vector<RexxEntry> scripts(2);
    const fs::path out = scratch.Path() / "ran.txt";
    for (int i = 0; i < 2; ++i) {
        const fs::path script = scratch.Path() / ("s" + std::to_string(i) + ".rex");
        std::ofstream(script) << "call lineout '" << out.string() << "', 'entry " << i
                              << "'\ncall lineout '" << out.string() << "'\nreturn 0\n";
        CopyField(scripts[i].description, script.filename().string().c_str());
        CopyField(scripts[i].path, script.string().c_str());
        scripts[i].trigger = i == 0 ? kRexxTriggerMenu : kRexxTriggerEdit;
    }
    // "Rexx script #2" is entry 1.
    const std::vector<TbrAction>& actions = ToolbarActions();
    const auto second = std::find_if(actions.begin(), actions.end(), [](const TbrAction& a) {
        return std::strcmp(a.name, "Rexx script #2") == 0;
    });
    ASSERT_NE(second, actions.end());
    Run([&](MainWindow& w) {
        RexxConsole* console = w.findChild<RexxConsole*>();
        ASSERT_NE(console, nullptr);
        ASSERT_TRUE(WaitFor([&] { return !console->Host().Running(); }));
        w.Context().Config().rexxEntries = scripts;
        w.Command(static_cast<int>(second->command));
        EXPECT_TRUE(WaitFor([&] { return fs::exists(out) && !console->Host().Running(); }));
        // A number beyond the table starts nothing.
        w.Command(static_cast<int>(second->command) + 5);
        EXPECT_FALSE(console->Host().Running());
    });
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "entry 1");
}

TEST_F(ToolbarAppTest, AnUnusableLibraryIsReportedAndTheProgramRunsOn) {
    // A shared library without the entry.
    fs::copy_file(RUXO_BIN_DIR "/libfenrix32.so", libs / "libruxotlbr.so");
    bool ran = false;
    Run([&](MainWindow& w) {
        ran = true;
        EXPECT_EQ(Bar(w), nullptr);
    });
    EXPECT_TRUE(ran);
    ASSERT_EQ(prompter.errors.size(), 1u);
    EXPECT_EQ(prompter.errors[0], QString::fromLatin1(kToolbarOutdatedText));
}

TEST(ToolbarTables, ActionsAndDefaultsAreWellFormed) {
    const std::vector<TbrAction>& actions = ToolbarActions();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().command, 0);
    int groups = 0, entries = 0;
    for (std::size_t i = 0; i + 1 < actions.size(); ++i) {
        (actions[i].command == -1 ? groups : entries) += 1;
        EXPECT_NE(actions[i].name[0], '\0');
    }
    // 113 records: twelve headings and 101 actions, then the end.
    EXPECT_EQ(groups, 12);
    EXPECT_EQ(entries, 101);
    EXPECT_EQ(actions.size(), 114u);
    // Each default button is an action of the list with the same image.
    const std::vector<TbrButton>& defaults = ToolbarDefaultButtons();
    EXPECT_EQ(defaults.back().command, 0);
    for (std::size_t i = 0; i + 1 < defaults.size(); ++i) {
        SCOPED_TRACE(defaults[i].help);
        const auto it = std::find_if(actions.begin(), actions.end(), [&](const TbrAction& a) {
            return a.command == static_cast<std::int16_t>(defaults[i].command);
        });
        ASSERT_NE(it, actions.end());
        EXPECT_EQ(it->bitmap, defaults[i].bitmap);
        QIcon icon;
        EXPECT_TRUE(ToolbarImage(defaults[i].bitmap, defaults[i].command, &icon));
        EXPECT_FALSE(icon.isNull());
    }
    // An action without a picture of its own still gets one.
    QIcon icon;
    EXPECT_TRUE(ToolbarImage(0, 2005, &icon));
    EXPECT_FALSE(icon.pixmap(24).isNull());
    EXPECT_FALSE(ToolbarImage(0, 4242, &icon));
}

}  // namespace
}  // namespace ruxo
