// The program started on fixture setups: the start-up checks and their exit
// codes, and reading through an area with the real library and threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "compose/ui/message_form.h"
#include "core/settings.h"
#include "testing/scratch_dir.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

// Answers every box; records the texts; fills the settings dialog.
class ScriptedPrompter : public Prompter {
public:
    std::vector<QString> errors, questions;
    bool answer = false;
    int alarms = 0;
    std::string cfgPath;
    std::vector<QString> names;
    int settingsDialogs = 0;

    // Boxes that came up while the settings dialog was still open.
    int boxesDuringSettings = 0;
    bool inSettings = false;

    void Error(const QString& t) override {
        errors.push_back(t);
        if (inSettings) ++boxesDuringSettings;
    }
    bool AskYesNo(const QString& t) override {
        questions.push_back(t);
        if (inSettings) ++boxesDuringSettings;
        return answer;
    }
    void Alarm() override { ++alarms; }
    int RunDialog(QDialog& d) override {
        if (auto* s = qobject_cast<SettingsDialog*>(&d)) {
            ++settingsDialogs;
            // A modal dialog runs an event loop of its own while the user
            // types; whatever is posted meanwhile is handled inside it.
            inSettings = true;
            QEventLoop typing;
            QTimer::singleShot(300, &typing, &QEventLoop::quit);
            typing.exec();
            inSettings = false;
            s->PathField()->setText(QString::fromStdString(cfgPath));
            for (const QString& n : names) s->AddName(n);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The user profile (national settings) stays inside the test.
        SetUserProfilePath((dir / "user.ini").string());
        SetPrompter(&prompter);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        CloseUserProfile();
    }
    void WriteFile(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Start() { return dir.string() + "/"; }
    int Run(std::function<void(MainWindow&)> during = {}) {
        AppOptions o;
        o.startDir = Start();
        o.libraryDir = RUXO_BIN_DIR "/";
        o.languageDir = RUXO_BIN_DIR "/";
        // A run that does not end by itself is stopped and counted a failure.
        o.onWindow = [this, during](MainWindow& w) {
            QTimer::singleShot(20000, &w, [this, &w] {
                timedOut = true;
                w.close();
            });
            if (during) during(w);
        };
        const char* argv[] = {"ruxo"};
        return RunRuxo(1, argv, o);
    }

    ScratchDir scratch{"ruxo-app"};
    const fs::path dir = scratch.Path();
    ScriptedPrompter prompter;
    bool timedOut = false;
};

TEST_F(AppTest, MissingLibraryEndsWith248) {
    AppOptions o;
    o.startDir = Start();
    o.libraryDir = dir.string() + "/";  // no libfenrix32.so here
    const char* argv[] = {"ruxo"};
    EXPECT_EQ(RunRuxo(1, argv, o), 248);
    ASSERT_EQ(prompter.errors.size(), 1u);
    EXPECT_EQ(prompter.errors[0], QString::fromLatin1(kFenrixLoadFailedText));
}

TEST_F(AppTest, MissingOrDamagedLanguageFileEndsWith250) {
    struct Case {
        const char* name;
        const char* content;  // null: no ruxo.lng at all
        const char* message;
    } cases[] = {
        {"missing", nullptr,
         "Can't find ruxo.lng! Rename <language>.lng to ruxo.lng before running Ruxo/32..."},
        {"outdated", "[strings]\n1001 = 2.5\n1002 = Old\n",
         "Outdated ruxo.lng! (expected '2.6', found '2.5', Old) Exiting..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path lang = dir / c.name;
        fs::create_directories(lang);
        if (c.content) WriteFile(lang / "ruxo.lng", c.content);
        prompter.errors.clear();
        AppOptions o;
        o.startDir = Start();
        o.libraryDir = RUXO_BIN_DIR "/";
        o.languageDir = lang.string() + "/";
        const char* argv[] = {"ruxo"};
        EXPECT_EQ(RunRuxo(1, argv, o), 250);
        ASSERT_EQ(prompter.errors.size(), 1u);
        EXPECT_EQ(prompter.errors[0], QString::fromLatin1(c.message));
    }
}

TEST_F(AppTest, StartupChecksAndTheirExitCodes) {
    struct Case {
        const char* name;
        std::string cfg;
        std::vector<QString> names;
        int errorId;
        int exitCode;
    } cases[] = {
        {"no areas", "Address 2:240/5832.1\n", {"Point User"}, 1004, 255},
        {"no names", "Address 2:240/5832.1\nEchoArea FIDO.TEST fidotest -$\n", {}, 1005, 254},
        {"no akas", "EchoArea FIDO.TEST fidotest -$\n", {"Point User"}, 1006, 253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "RUXO.INI");
        prompter = ScriptedPrompter{};
        prompter.cfgPath = (dir / "squish.cfg").string();
        prompter.names = c.names;
        WriteFile(dir / "squish.cfg", c.cfg);
        // First start: the settings dialog opens without an error box, then
        // the load runs and the check fails; No ends the program.
        EXPECT_EQ(Run(), c.exitCode);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(prompter.settingsDialogs, 1);
        EXPECT_EQ(prompter.boxesDuringSettings, 0);
        ASSERT_EQ(prompter.errors.size(), 1u);
        EXPECT_EQ(prompter.errors[0], LangString(c.errorId));
        ASSERT_EQ(prompter.questions.size(), 1u);
        EXPECT_EQ(prompter.questions[0], LangString(1146));
        EXPECT_TRUE(fs::exists(dir / "RUXO.INI"));  // the settings were saved
    }
    // Not a first start any more: a missing Squish.Cfg is an error (1061).
    fs::remove(dir / "squish.cfg");
    prompter = ScriptedPrompter{};
    EXPECT_EQ(Run(), 249);
    EXPECT_EQ(prompter.settingsDialogs, 0);
    ASSERT_EQ(prompter.errors.size(), 1u);
    EXPECT_EQ(prompter.errors[0], LangString(1061));
}

TEST_F(AppTest, DamagedSettingsAreReportedAndKept) {
    const fs::path ini = dir / "RUXO.INI";
    const std::string damaged("\xFF\xFF\xFF\xFF\x14\0\0\0\xFF\0\0\0", 12);
    WriteFile(ini, damaged);
    // The run goes on with defaults: not a first start, no Squish.Cfg set,
    // so the missing configuration is reported next and No ends it.
    EXPECT_EQ(Run(), 249);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(prompter.errors.size(), 2u);
    EXPECT_TRUE(prompter.errors[0].contains(QString::fromStdString(ini.string())))
        << prompter.errors[0].toStdString();
    EXPECT_TRUE(prompter.errors[0].contains(QStringLiteral("default settings")));
    EXPECT_EQ(prompter.errors[1], LangString(1061));
    EXPECT_EQ(prompter.settingsDialogs, 0);
    std::ifstream in(ini, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, damaged);  // left for the user to inspect
}

}  // namespace
}  // namespace ruxo
