// External control and external tools with the whole program: commands sent
// by the ruxo-pipe program rescan areas, flush the echotoss log and land in
// ruxo.err; an area tool and a message tool set up through their pages run
// as real programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/app_state.h"
#include "app/external_tools.h"
#include "app/main_window.h"
#include "app/tool_settings.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "external/pipe_client.h"
#include "lists/ui/area_list_model.h"
#include "lists/ui/area_list_window.h"
#include "testing/app_start_fixture.h"
#include "testing/notebook_pages.h"
#include "widgets/parameter_prompt.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteScript(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
}

bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Writes a Squish echo base with `n` messages; `running`: the program has
// the library open, so it is neither set up nor closed here.
void WriteBase(const std::string& path, int n, bool running = false) {
    if (!running) {
        ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
        InitFenrix(2);
    }
    AreaHandle* area =
        OpenArea(path.c_str(), running ? AREA_OPEN : AREA_CREATE, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    for (int i = 0; i < n; ++i) {
        MessageHeader h{};
        std::strcpy(h.from, "Alice");
        std::strcpy(h.to, "All");
        std::snprintf(h.subject, sizeof h.subject, "Subject %d; rm -rf ~ $(id)", i);
        h.origin = {2, 240, 1, 0};
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        ASSERT_NE(msg, nullptr);
        const char text[] = "Hi all,\rsecond line.\r";
        const std::uint32_t len = sizeof text - 1;
        ASSERT_EQ(MsgWrite(msg, 0, &h, text, len, len, 1, ""), 0);
        MsgClose(msg);
    }
    AreaClose(area);
    if (!running) CloseFenrix();
}

// First start: the settings; Extras: the message tool page, filled in as a
// user would; the [PARAMETER] prompt is not used here.
class ToolPrompter : public Prompter {
public:
    std::string cfgPath, echotoss, filter;
    std::vector<QString> errors, questions;
    void Error(const QString& t) override { errors.push_back(t); }
    bool yes = false;
    QString parameter;  // the answer to the [PARAMETER] prompt
    bool AskYesNo(const QString& t) override {
        questions.push_back(t);
        return yes;
    }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        if (auto* s = test::SettingsFirstPage(d)) {
            s->PathField()->setText(QString::fromStdString(cfgPath));
            s->AddName(QStringLiteral("Point User"));
            g_settings.echotossPath = echotoss;
            g_settings.config1.scanAtStart = 0;  // the socket's rescans are seen
            // A message tool known from the settings the program loads.
            CopyField(g_settings.msgTools[5].program, "/bin/cat");
            CopyField(g_settings.msgTools[5].title, "Show");
            g_settings.toolsChanged = true;
            return QDialog::Accepted;
        }
        if (auto* page = test::NotebookPageOf<ToolSettingsWindow>(d, kDialogExtrasNotebook, 2414)) {
            page->List()->setCurrentRow(2);
            qobject_cast<QLineEdit*>(page->Control(2448))->setText(QString::fromStdString(filter));
            qobject_cast<QLineEdit*>(page->Control(2449))->setText(QStringLiteral("1 "));
            // The placeholders go in through the list and its button.
            for (const char* p : {"[TEMPEXPORT]", "[TEMPIMPORT]"}) {
                auto* list = qobject_cast<QComboBox*>(page->Control(2451));
                list->setCurrentText(QString::fromLatin1(p));
                page->InsertPlaceholder();
                auto* params = qobject_cast<QLineEdit*>(page->Control(2449));
                params->setText(params->text() + QLatin1Char(' '));
            }
            qobject_cast<QLineEdit*>(page->Control(2450))->setText(QStringLiteral("Fil&ter"));
            for (int id : {2246, 2248, 2435, 2446})
                qobject_cast<QCheckBox*>(page->Control(id))->setChecked(true);
            page->StoreCurrent();
            return QDialog::Accepted;
        }
        if (auto* in = qobject_cast<ParameterPrompt*>(&d)) {
            in->Values()->setEditText(parameter);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

class ExternalAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ruxo-ext-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        savedRuntime = old ? old : "";
        hadRuntime = old != nullptr;
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        SetUserProfilePath((dir / "user.ini").string());
        SetPrompter(&prompter);
        WriteBase((dir / "fidotest").string(), 3);
        WriteBase((dir / "other").string(), 2);
        std::ofstream(dir / "squish.cfg")
            << "Address 2:240/5832.1\nEchoArea FIDO.TEST " << (dir / "fidotest").string()
            << " -$\nEchoArea OTHER.ECHO " << (dir / "other").string() << " -$\n";
        prompter.cfgPath = (dir / "squish.cfg").string();
        prompter.echotoss = (dir / "echotoss.log").string();
        prompter.filter = (dir / "filter.sh").string();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        CloseUserProfile();
        if (hadRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir);
    }
    int Pipe(const std::string& args) {
        const std::string cmd = std::string(RUXO_BIN_DIR) + "/ruxo-pipe " + args + " 2>/dev/null";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir;
    std::string savedRuntime;
    bool hadRuntime = false;
    ToolPrompter prompter;
};

TEST_F(ExternalAppTest, ScriptsControlTheEditorAndToolsRun) {
    bool timedOut = false, checked = false;
    const fs::path socket = dir / "run" / "ruxo";
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 40000, [&] {
            AreaListWindow* areas = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<AreaListWindow*>(tl)) areas = a;
            ASSERT_NE(areas, nullptr);
            ASSERT_TRUE(WaitFor([&] { return fs::exists(socket); }));
            // The Tools menu shows the loaded tools by title.
            EXPECT_EQ(w.Action(2917)->text(), QStringLiteral("Show"));
            EXPECT_TRUE(w.Action(2917)->isEnabled());
            EXPECT_FALSE(w.Action(2916)->isEnabled());
            EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);

            // A rescan by tag, in lower case: the other area is counted.
            const AreaRecord* other = AreaAt(1);
            EXPECT_EQ(+other->scanned, 0);
            EXPECT_EQ(Pipe("r other.echo"), 0);
            EXPECT_TRUE(WaitFor([&] { return other->scanned == 1; }));
            EXPECT_EQ(+other->message_count, 2);
            const int row = areas->Model()->RowOfArea(1);
            EXPECT_TRUE(WaitFor([&] { return areas->Model()->Rows()[row].total == "2"; }));

            // A flood of commands from another thread: every one is taken,
            // the windows go on handling events meanwhile, and the other
            // area is counted again after it.
            std::atomic<int> delivered{0}, failed{0};
            std::atomic<bool> done{false};
            std::thread flood([&] {
                for (int i = 0; i < 1000; ++i) {
                    if (SendPipeCommand(socket.string(), i % 2 ? "RE" : "r other.echo") ==
                        PipeSendResult::Delivered)
                        ++delivered;
                    else
                        ++failed;
                }
                done = true;
            });
            int ticks = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(5);
            EXPECT_TRUE(WaitFor([&] { return done.load(); }, 30000));
            const int ticksDuringFlood = ticks;
            flood.join();
            EXPECT_EQ(delivered.load(), 1000);
            EXPECT_EQ(failed.load(), 0);
            EXPECT_GT(ticksDuringFlood, 0);  // the event loop kept running
            // A message added meanwhile is seen by the rescan the flood asked for.
            WriteBase((dir / "other").string(), 1, true);
            EXPECT_EQ(Pipe("RE"), 0);
            EXPECT_TRUE(WaitFor([&] { return other->message_count == 3; })) << other->message_count;

            // The file of R@ keeps the case of its name.
            std::ofstream(dir / "Tags.Lst") << "FIDO.TEST\n";
            EXPECT_EQ(Pipe("'R@ " + (dir / "Tags.Lst").string() + "'"), 0);
            // Invalid commands go to ruxo.err in the start directory.
            EXPECT_EQ(Pipe("XYZ"), 0);
            EXPECT_EQ(Pipe("RX"), 0);
            EXPECT_TRUE(WaitFor([&] {
                return Read(dir / "ruxo.err") ==
                       "Invalid Pipe Command: 'XYZ'\ninvalid pipe command |RX|\n";
            }));
            // WE writes the echotoss log now.
            MarkAreaWritten(1);
            EXPECT_EQ(Pipe("we"), 0);
            EXPECT_TRUE(WaitFor([&] { return Read(dir / "echotoss.log") == "OTHER.ECHO\n"; }));

            // An area tool with the Squish.Cfg file, on both areas.
            const fs::path calls = dir / "calls";
            WriteScript(dir / "record.sh",
                        "line=run; for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                        "printf '%s\\n' \"$line\" >> '" +
                            calls.string() + "'\n");
            AreaTool& tool = g_settings.areaTools[0];
            CopyField(tool.program, sizeof tool.program, (dir / "record.sh").string());
            CopyField(tool.parameters, sizeof tool.parameters, "-c [TEMPFILE] [AREATAG]");
            tool.flags = kAreaToolSquishCfg;
            for (AreaRow& r : areas->Model()->Rows()) r.target = true;
            EXPECT_TRUE(areas->Command(2220));
            const std::string tempfile = dir.string() + "/TempFile";
            EXPECT_TRUE(WaitFor([&] {
                return Read(calls) == "run [-c] [" + tempfile + "] [FIDO.TEST] [OTHER.ECHO]\n";
            })) << Read(calls);
            EXPECT_EQ(Read(tempfile), "EchoArea FIDO.TEST " + (dir / "fidotest").string() +
                                          " -$\nEchoArea OTHER.ECHO " + (dir / "other").string() +
                                          " -$\n");

            // A message tool set up on its page (tool 3): it fails with 1.
            WriteScript(dir / "filter.sh", "code=$1; shift\ncp \"$1\" '" + (dir / "seen").string() +
                                               "'\ntr a-z A-Z < \"$1\" > \"$2\"\nexit $code\n");
            w.Command(2007);
            QAction* menu = w.Action(2914);
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->text(), QStringLiteral("Fil&&ter"));
            EXPECT_TRUE(menu->isEnabled());
            EXPECT_FALSE(w.Action(2912)->isEnabled());  // no program
            EXPECT_EQ(w.Action(2912)->text(), QStringLiteral("Tool 1"));
            // The rescans of the open area reopened it; its message is shown again.
            EXPECT_TRUE(WaitFor([&] {
                return w.Form()->State().messagePresent &&
                       w.Form()->View()->Model()->rowCount() > 0;
            }));
            w.Command(2914);
            EXPECT_TRUE(Flags().toolBusy.load());
            EXPECT_FALSE(w.Form()->isEnabled());
            EXPECT_TRUE(WaitFor([&] { return !Flags().toolBusy.load(); }));
            EXPECT_TRUE(w.Form()->isEnabled());
            EXPECT_TRUE(w.menuBar()->isEnabled());
            ASSERT_EQ(prompter.questions.size(), 1u);
            EXPECT_EQ(prompter.questions[0],
                      QStringLiteral(
                          "User application returned with exitcode '1' - Import data anyway ?"));
            // The shown message went out; No still deletes both files.
            EXPECT_NE(Read(dir / "seen").find("Hi all,"), std::string::npos);
            EXPECT_FALSE(fs::exists(dir / "TempExp"));
            EXPECT_FALSE(fs::exists(dir / "TempImp"));

            // While writing: the selection goes to the tool and its result
            // replaces it; the answer to [PARAMETER] is one plain argument
            // and goes into the history.
            CopyField(g_settings.msgTools[2].parameters, "0 [TEMPEXPORT] [TEMPIMPORT] [PARAMETER]");
            prompter.parameter = QStringLiteral("$(touch pwned); rm -rf ~");
            auto* editor = qobject_cast<QPlainTextEdit*>(w.Form()->Control(2272));
            ASSERT_NE(editor, nullptr);
            Flags().editing = true;
            editor->setPlainText(QStringLiteral("hello world\nsecond line"));
            QTextCursor cur = editor->textCursor();
            cur.setPosition(6);
            cur.setPosition(11, QTextCursor::KeepAnchor);
            editor->setTextCursor(cur);
            w.Command(2914);
            EXPECT_TRUE(WaitFor([&] { return !Flags().toolBusy.load(); }));
            EXPECT_EQ(Read(dir / "seen"), "world");
            EXPECT_EQ(editor->toPlainText(), QStringLiteral("hello WORLD\nsecond line"));
            ASSERT_FALSE(g_settings.oldParams.empty());
            EXPECT_EQ(g_settings.oldParams.front(), "$(touch pwned); rm -rf ~");
            EXPECT_FALSE(fs::exists(dir / "pwned"));
            // Without a selection, Yes to "Replace whole text ?" replaces it.
            prompter.yes = true;
            editor->moveCursor(QTextCursor::End);
            w.Command(2914);
            EXPECT_TRUE(WaitFor([&] { return !Flags().toolBusy.load(); }));
            EXPECT_EQ(prompter.questions.back(), QStringLiteral("Replace whole text ?"));
            EXPECT_EQ(editor->toPlainText(), QStringLiteral("HELLO WORLD\nSECOND LINE"));
            Flags().editing = false;
            prompter.yes = false;

            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(prompter.errors.empty());
    // The socket is gone with the program; the client says so.
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_EQ(Pipe("RE"), 1);
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

// A socket path taken by something else: the program runs without external
// control, says why in ruxo.err and leaves the file alone.
TEST_F(ExternalAppTest, WithoutItsSocketTheProgramRunsOn) {
    const fs::path taken = dir / "run" / "ruxo";
    std::ofstream(taken) << "somebody's file";
    bool timedOut = false, shown = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 20000, [&] {
            shown = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Read(dir / "ruxo.err"),
              "Pipe not started: " + taken.string() + " exists and is not a socket\n");
    EXPECT_EQ(Read(taken), "somebody's file");
    EXPECT_EQ(Pipe("RE"), 1);
}

}  // namespace
}  // namespace ruxo
