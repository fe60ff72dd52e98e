// The program started on fixture setups: the start-up checks and their exit
// codes, and reading through an area with the real library and threads.
#include <gtest/gtest.h>

#include <sys/stat.h>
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
#include <map>
#include <sstream>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/main_window.h"
#include "app/program_files.h"
#include "compose/ui/message_form.h"
#include "core/exit_codes.h"
#include "core/profile.h"
#include "core/settings.h"
#include "testing/app_start_fixture.h"
#include "testing/notebook_pages.h"
#include "testing/scratch_dir.h"
#include "widgets/help_window.h"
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
        if (auto* s = test::SettingsFirstPage(d)) {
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
        AppOptions o = test::BuildAppOptions(Start());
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
    // The box names the file that was looked for.
    EXPECT_EQ(prompter.errors[0],
              QString::fromLatin1(kFenrixLoadFailedText) + QStringLiteral("\n\nLooked for: ") +
                  QString::fromStdString(dir.string()) + QStringLiteral("/libfenrix32.so"));
}

// The library and the language file come from the directories given, else
// from the search order: in the build tree both lie beside the program.
TEST(AppModules, FoundBesideTheProgramOrWhereTold) {
    const ModulePlaces found = FindModules({});
    EXPECT_EQ(found.libraryDir, ProgramDirectory());
    EXPECT_EQ(found.languageDir, ProgramDirectory());
    EXPECT_EQ(found.librarySearched, ProgramDirectory() + "libfenrix32.so\n" + ProgramDirectory() +
                                         "../lib/ruxo/libfenrix32.so");
    EXPECT_EQ(found.languageSearched,
              ProgramDirectory() + "ruxo.lng\n" + ProgramDirectory() + "../share/ruxo/ruxo.lng");
    AppOptions told;
    told.libraryDir = "/nowhere/lib/";
    told.languageDir = "/nowhere/share/";
    const ModulePlaces given = FindModules(told);
    EXPECT_EQ(given.libraryDir, "/nowhere/lib/");
    EXPECT_EQ(given.languageDir, "/nowhere/share/");
    EXPECT_EQ(given.librarySearched, "/nowhere/lib/libfenrix32.so");
    EXPECT_EQ(given.languageSearched, "/nowhere/share/ruxo.lng");
}

// --version, --help and --paths answer without starting; any other
// argument (the switches of the program) starts it.
TEST(AppModules, InfoOptions) {
    SetHelpDirectory(QString());
    struct Case {
        std::vector<const char*> argv;
        int code;
        std::vector<std::string> lines;  // each must appear in the output
    } cases[] = {
        {{"ruxo", "--version"}, 0, {"Ruxo/32 2.6\n"}},
        {{"ruxo", "-swapxy", "--help"}, 0, {"usage: ruxo", "--paths"}},
        {{"ruxo", "--paths"},
         0,
         {"library:  " + ProgramDirectory() + "libfenrix32.so\n",
          "language: " + ProgramDirectory() + "ruxo.lng (2.6)\n",
          "help:     " + ProgramDirectory() + "help/\n"}},
        {{"ruxo"}, -1, {}},
        {{"ruxo", "-SWAPXY", "-X"}, -1, {}},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(RunInfoOption(static_cast<int>(c.argv.size()), c.argv.data(), out), c.code)
            << c.argv.back();
        for (const std::string& line : c.lines)
            EXPECT_NE(out.str().find(line), std::string::npos) << out.str() << "\nlacks " << line;
        if (c.code < 0) {
            EXPECT_EQ(out.str(), "");
        }
    }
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
        // The text, then the file that was looked for.
        EXPECT_EQ(prompter.errors[0],
                  QString::fromLatin1(c.message) + QStringLiteral("\n\nLooked for: ") +
                      QString::fromStdString(o.languageDir) + QStringLiteral("ruxo.lng"));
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
    // The box names the file that was looked for.
    EXPECT_TRUE(prompter.errors[0].startsWith(LangString(1061) + "\n"))
        << prompter.errors[0].toStdString();
    EXPECT_TRUE(prompter.errors[0].contains(QString::fromStdString((dir / "squish.cfg").string())))
        << prompter.errors[0].toStdString();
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

// Every file of a start directory with its bytes. The user profile, which
// lives in the user's configuration directory, is kept in the test's
// directory only so that the test leaves nothing behind.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename() == "user.ini") continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[fs::relative(e.path(), dir).string()] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return out;
}

// A start that fails writes nothing: the next start in that directory is
// what it would have been (a first start without RUXO.INI, the profile
// unchanged with one).
TEST_F(AppTest, FailedStartLeavesTheDirectoryAsItWas) {
    const fs::path empty = dir / "nothing-here";
    fs::create_directories(empty);
    struct Case {
        const char* name;
        bool withIni;
        std::string libraryDir, languageDir;
        int exitCode;
    } cases[] = {
        {"no language file", false, RUXO_BIN_DIR "/", empty.string() + "/", 250},
        {"no language file, old profile", true, RUXO_BIN_DIR "/", empty.string() + "/", 250},
        {"no library", false, empty.string() + "/", RUXO_BIN_DIR "/", 248},
        {"no library, old profile", true, empty.string() + "/", RUXO_BIN_DIR "/", 248},
        {"no Squish.Cfg, No to the fix", true, RUXO_BIN_DIR "/", RUXO_BIN_DIR "/", 249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "RUXO.INI");
        if (c.withIni) {
            // A profile of an earlier run, without a Squish.Cfg path.
            HINI ini = PrfOpenProfile((dir / "RUXO.INI").string());
            ASSERT_NE(ini, nullptr);
            PrfWriteProfileString(ini, "Ruxo/32", "Version", "1.01");
            PrfCloseProfile(ini);
        }
        const auto before = Snapshot(dir);
        prompter = ScriptedPrompter{};
        AppOptions o;
        o.startDir = Start();
        o.libraryDir = c.libraryDir;
        o.languageDir = c.languageDir;
        o.onWindow = [this](MainWindow& w) {
            QTimer::singleShot(20000, &w, [this, &w] {
                timedOut = true;
                w.close();
            });
        };
        const char* argv[] = {"ruxo"};
        EXPECT_EQ(RunRuxo(1, argv, o), c.exitCode);
        EXPECT_FALSE(timedOut);
        ASSERT_FALSE(prompter.errors.empty());
        // The first box says what was missing and where it was looked for.
        if (c.exitCode != kExitNoSquishCfg) {
            const char* file = c.exitCode == kExitBadModule ? "ruxo.lng" : "libfenrix32.so";
            const std::string dirTried =
                c.exitCode == kExitBadModule ? c.languageDir : c.libraryDir;
            EXPECT_TRUE(prompter.errors[0].endsWith(QString::fromStdString(dirTried) +
                                                    QString::fromLatin1(file)))
                << prompter.errors[0].toStdString();
        }
        EXPECT_EQ(Snapshot(dir), before);
        EXPECT_EQ(fs::exists(dir / "RUXO.INI"), c.withIni);
    }
}

// A Squish.Cfg naming a device and a pipe where files belong: the start
// finishes, the entries are skipped and named in one box.
TEST_F(AppTest, DeviceAndPipeInTheConfigurationAreSkippedAndNamed) {
    const fs::path fifo = dir / "areas.pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(dir / "squish.cfg", "Address 2:240/5832.1\nINCLUDE /dev/zero\nAREASBBS " +
                                      fifo.string() + "\nEchoArea FIDO.TEST " +
                                      (dir / "fidotest").string() + " -$\n");
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.names = {QStringLiteral("Point User")};
    bool started = false;
    const int code = Run([&](MainWindow& w) {
        auto* poll = new QTimer(&w);
        poll->setInterval(10);
        poll->start();
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            if (w.Form()->State().currentArea != 0) return;
            poll->stop();
            started = true;
            w.close();
        });
    });
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(started);
    EXPECT_LT(code, 248);  // no start-up failure
    ASSERT_EQ(prompter.errors.size(), 1u);
    const QString said = prompter.errors[0];
    EXPECT_TRUE(said.startsWith(LangString(1174))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("/dev/zero"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromStdString(fifo.string()))) << said.toStdString();
}

}  // namespace
}  // namespace ruxo
