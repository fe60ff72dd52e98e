// The Rexx console and the script settings page, with real scripts through
// libruxorexx.so and Regina.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <fstream>

#include "app/main_window.h"
#include "app/rexx_console.h"
#include "app/rexx_settings.h"
#include "app/rexx_wiring.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/fixed_field.h"
#include "core/language.h"
#include "testing/scratch_dir.h"
#include "widgets/app_context.h"
#include "widgets/parameter_prompt.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

// Spins the event loop in 5 ms slices until pred holds, and gives up after ms milliseconds (10 s
// by default). A timeout returns false, so an ASSERT_TRUE around it fails instead of hanging.
// Processing events is what lets work handed over from the script thread reach the console while
// the test waits.
template <typename Pred>
bool Until(Pred pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class RexxConsoleTest : public ::testing::Test {
protected:
    // Saves the program's script table and empties it, so indices returned by Add start at 0 and a
    // test never runs or changes the user's entries. The refusal box and the message window are
    // swapped for collectors that tests can inspect.
    void SetUp() override {
        saved_ = g_settings.rexxEntries;
        g_settings.rexxEntries.clear();
        console.errorBox = [this](const QString& t) { refused << t; };
        console.messageWindow = [this](const QString& title, const QString& body) {
            messages << title + "|" + body;
        };
    }
    // Puts the saved table back, including after a test that filled it to kMaxRexxEntries.
    void TearDown() override { g_settings.rexxEntries = saved_; }

    // Writes the script to c<n>.rex, where n is the current table size, so each entry gets its own
    // file. For example, the third Add in a test writes c2.rex and returns 2. RexxEntry{} zeroes
    // every field, so the trigger is 0 unless set.
    int Add(const std::string& script, const char* description = "script") {
        std::string path =
            (dir / ("c" + std::to_string(g_settings.rexxEntries.size()) + ".rex")).string();
        std::ofstream(path) << script;
        RexxEntry e{};
        CopyField(e.description, description);
        CopyField(e.path, path);
        g_settings.rexxEntries.push_back(e);
        return int(g_settings.rexxEntries.size()) - 1;
    }
    // Waiting for Running() to turn false is not enough. The extra processEvents handles the end
    // notice from the script thread, which decides whether the console stays shown, before the
    // test checks visibility.
    void RunToEnd(int index) {
        console.StartScript(index);
        ASSERT_TRUE(Until([&] { return !console.Host().Running(); }));
        QCoreApplication::processEvents();  // the posted end
    }
    // Sends the key press synchronously, so whatever the console does with Return on its input
    // line has happened when Enter returns.
    static void Enter(QLineEdit* line) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(line, &press);
    }

    std::vector<RexxEntry> saved_;
    ScratchDir dir{"rexxui"};
    QWidget main;
    // Declared after main, so it is destroyed first and its main-window pointer never outlives the
    // widget.
    RexxConsole console{&main};
    QStringList refused, messages;
};

TEST_F(RexxConsoleTest, KeepsTheLastFiftyLines) {
    RunToEnd(Add("do i = 1 to 51\n  say 'line' i\nend\nreturn 0\n"));
    ASSERT_EQ(console.Output()->count(), 50);
    EXPECT_EQ(console.Output()->item(0)->text(), "line 2");
    EXPECT_EQ(console.Output()->item(49)->text(), "line 51");
    EXPECT_FALSE(console.isVisible());  // ended with 0, no trace
}

// Trace output is tagged with kRexxTrace in the item's user role and drawn pure red. A script with
// trace output stays shown even though it returns 0.
TEST_F(RexxConsoleTest, TraceLinesAreRedAndKeepTheConsoleShown) {
    RunToEnd(Add("trace r\nx = 2\nreturn 0\n"));
    ASSERT_GT(console.Output()->count(), 0);
    EXPECT_EQ(console.Output()->item(0)->data(Qt::UserRole).toInt(), kRexxTrace);
    EXPECT_EQ(console.Output()->item(0)->foreground().color(), QColor(0xFF, 0, 0));
    EXPECT_TRUE(console.isVisible());
}

// Return 5 is a non-zero end, so the console stays up with Stop as its default button. With
// nothing running, the same button only hides it.
TEST_F(RexxConsoleTest, NonZeroEndKeepsConsoleWithStopAsDefault) {
    RunToEnd(Add("say 'x'\nreturn 5\n"));
    EXPECT_TRUE(console.isVisible());
    EXPECT_TRUE(console.StopButton()->isDefault());
    console.StopPressed();  // no script runs: hides
    EXPECT_FALSE(console.isVisible());
}

// With no script blocked in PULL, Return has nothing to hand the text to, so the typed line stays
// in place.
TEST_F(RexxConsoleTest, EnterWithoutWaitingScriptKeepsTheLine) {
    console.Input()->setText("typed");
    Enter(console.Input());
    EXPECT_EQ(console.Input()->text(), "typed");
}

// parse pull blocks the script thread and makes the console show itself. Return then clears the
// input and passes "hello world" to the script, which says it back as the last output line.
TEST_F(RexxConsoleTest, EnterHandsTheLineToPull) {
    console.StartScript(Add("parse pull line\nsay 'got' line\nreturn 0\n"));
    ASSERT_TRUE(Until([&] { return console.Host().WaitingForInput(); }));
    EXPECT_TRUE(Until([&] { return console.isVisible(); }));  // shown for the read
    console.Input()->setText("hello world");
    Enter(console.Input());
    EXPECT_EQ(console.Input()->text(), "");
    ASSERT_TRUE(Until([&] { return !console.Host().Running(); }));
    EXPECT_TRUE(Until([&] {
        int n = console.Output()->count();
        return n > 0 && console.Output()->item(n - 1)->text() == "got hello world";
    }));
}

// The loop never ends on its own, so the first close must stop the script rather than hide the
// window. A halted script counts as a non-zero end, so the console stays visible, and no message
// window reports the halt. The second close, with nothing running, hides it.
TEST_F(RexxConsoleTest, CloseStopsARunningScriptWithoutErrorWindow) {
    console.StartScript(Add("say 'start'\ndo forever\nend\n"));
    ASSERT_TRUE(Until([&] { return console.Output()->count() > 0; }));
    console.close();  // refused while a script runs: it stops the script instead
    ASSERT_TRUE(Until([&] { return !console.Host().Running(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(console.isVisible());  // halted: non-zero end keeps it shown
    console.close();                   // none runs: hides
    EXPECT_FALSE(console.isVisible());
}

// The first script blocks in pull, so it is still running when the second start arrives. The
// refusal text quotes the second entry's description. StopPressed ends the first script so no
// script thread outlives the test.
TEST_F(RexxConsoleTest, SecondStartIsRefused) {
    int first = Add("pull x\nreturn 0\n", "first");
    int second = Add("return 0\n", "Second one");
    console.StartScript(first);
    console.StartScript(second);
    EXPECT_EQ(refused, QStringList{"Rexx script 'Second one' has been ignored"});
    ASSERT_TRUE(Until([&] { return console.Host().WaitingForInput(); }));
    console.StopPressed();
    ASSERT_TRUE(Until([&] { return !console.Host().Running(); }));
}

// An empty directory as the bridge directory means the Rexx interface cannot load. The start is
// then reported through the message window with kRexxNotLoaded as its body, and no script is left
// running.
TEST_F(RexxConsoleTest, MissingBridgeShowsMessageWindow) {
    ScratchDir empty{"norexx"};
    RexxConsole bare(&main, empty.Str());
    bare.messageWindow = [this](const QString& title, const QString& body) {
        messages << title + "|" + body;
    };
    bare.StartScript(Add("return 0\n"));
    ASSERT_TRUE(Until([&] { return !bare.Host().Running(); }));
    EXPECT_EQ(messages, QStringList{QString("Ruxo/32 Rexx interface|") + kRexxNotLoaded});
}

TEST_F(RexxConsoleTest, ScriptChangesTheMessageTextOnTheGuiThread) {
    std::string text = "Hello Bob,\nbody\n";
    bool offThread = false;
    console.message.present = [] { return true; };
    console.message.getWhole = [&] {
        offThread |= QThread::currentThread() != qApp->thread();
        return text;
    };
    console.message.setWhole = [&](const std::string& t) {
        offThread |= QThread::currentThread() != qApp->thread();
        text = t;
    };
    RunToEnd(
        Add("call RUXOGETWHOLETEXT\nRUXOMESSAGE.1 = 'Hi Bob,'\ncall RUXOSETWHOLETEXT\n"
            "return 0\n"));
    EXPECT_EQ(text, "Hi Bob,\nbody\n");
    EXPECT_FALSE(offThread);
}

// ---- the script settings page -------------------------------------------------

QStringList MenuTexts(QMenu* menu) {
    // Collects action texts in menu order, so a comparison also checks the order.
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
}

// With an empty table and no row, only Add is offered, and it is the active action. With a full
// table and row 3, Add disappears because there is no room, and Edit becomes active.
TEST_F(RexxConsoleTest, ContextMenuFollowsTheTable) {
    Settings& s = g_settings;
    RexxSettingsPage page(s);
    std::unique_ptr<QMenu> empty(page.BuildMenu(-1));
    EXPECT_EQ(MenuTexts(empty.get()), QStringList{"Add"});
    EXPECT_EQ(empty->activeAction()->text(), "Add");
    for (int i = 0; i < kMaxRexxEntries; ++i) Add("return 0\n");
    page.Refill();
    std::unique_ptr<QMenu> full(page.BuildMenu(3));
    EXPECT_EQ(MenuTexts(full.get()), (QStringList{"Delete", "Edit"}));
    EXPECT_EQ(full->activeAction()->text(), "Edit");
}

// Deleting index 1 removes "b" and shifts "c" into its place. The change flag is set and the view
// is rebuilt to two rows.
TEST_F(RexxConsoleTest, DeleteMovesFollowingEntriesUp) {
    Add("", "a");
    Add("", "b");
    Add("", "c");
    g_settings.rexxChanged = false;
    RexxSettingsPage page(g_settings);
    page.Delete(1);
    ASSERT_EQ(g_settings.rexxEntries.size(), 2u);
    EXPECT_STREQ(g_settings.rexxEntries[1].description, "c");
    EXPECT_TRUE(g_settings.rexxChanged);
    EXPECT_EQ(page.Table()->topLevelItemCount(), 2);
}

// A missing file is refused. An existing one becomes an entry described by its file name, with
// trigger 0. Once the table holds kMaxRexxEntries, even an existing file is refused.
TEST_F(RexxConsoleTest, DropAcceptsExistingFilesWhileThereIsRoom) {
    RexxSettingsPage page(g_settings);
    std::string path = (dir / "greet.cmd").string();
    std::ofstream(path) << "return 0\n";
    EXPECT_FALSE(page.DropFile(QString::fromStdString((dir / "none.cmd").string())));
    EXPECT_TRUE(page.DropFile(QString::fromStdString(path)));
    ASSERT_EQ(g_settings.rexxEntries.size(), 1u);
    EXPECT_STREQ(g_settings.rexxEntries[0].description, "greet.cmd");
    EXPECT_EQ(g_settings.rexxEntries[0].path, path);
    EXPECT_EQ(g_settings.rexxEntries[0].trigger, 0);
    while (g_settings.rexxEntries.size() < std::size_t(kMaxRexxEntries)) Add("");
    EXPECT_FALSE(page.DropFile(QString::fromStdString(path)));
}

// A new dialog has Ok disabled and the first of four triggers chosen. A browse result fills the
// empty description with the path, and clearing the description disables Ok again. An edit dialog
// starts with Ok enabled and keeps its description when a new file is taken. Entry() writes
// reserved524 as zero.
TEST_F(RexxConsoleTest, ScriptDialogOkNeedsFileAndDescription) {
    RexxScriptDialog adding(nullptr, nullptr);
    EXPECT_FALSE(adding.Ok()->isEnabled());
    EXPECT_EQ(adding.Trigger()->currentIndex(), 0);
    EXPECT_EQ(adding.Trigger()->count(), 4);
    adding.TakeFile("/scripts/hello.cmd");  // the browse result
    EXPECT_EQ(adding.Description()->text(), "/scripts/hello.cmd");
    EXPECT_TRUE(adding.Ok()->isEnabled());
    adding.Description()->clear();
    EXPECT_FALSE(adding.Ok()->isEnabled());

    RexxEntry e{};
    CopyField(e.description, "Greeting");
    CopyField(e.path, "/s/greet.cmd");
    e.trigger = 2;
    RexxScriptDialog editing(nullptr, &e);
    EXPECT_TRUE(editing.Ok()->isEnabled());
    EXPECT_EQ(editing.Trigger()->currentIndex(), 2);
    editing.TakeFile("/s/other.cmd");  // description kept
    RexxEntry out = editing.Entry();
    EXPECT_STREQ(out.description, "Greeting");
    EXPECT_STREQ(out.path, "/s/other.cmd");
    EXPECT_EQ(out.trigger, 2);
    EXPECT_EQ(out.reserved524, 0u);
}

}  // namespace
}  // namespace ruxo

// ---- the program's wiring ------------------------------------------------------

namespace ruxo {
namespace {

TEST_F(RexxConsoleTest, ScriptRewritesTheEditorTextAndInserts) {
    MainWindow window;
    RexxConsole* wired = WireRexx(window);
    wired->errorBox = [this](const QString& t) { refused << t; };
    wired->messageWindow = [this](const QString& title, const QString& body) {
        messages << title + "|" + body;
    };
    MessageForm* form = window.Form();
    form->EnterEditing();
    form->Editor()->setPlainText("Hello Bob,\nbody");
    int index =
        Add("call RUXOGETCONFIG\nsay RUXOCONFIG.MODE\ncall RUXOGETWHOLETEXT\n"
            "RUXOMESSAGE.1 = 'Hi Bob,'\ncall RUXOSETWHOLETEXT\nreturn 0\n");
    wired->settings = &g_settings;
    wired->StartScript(index);
    ASSERT_TRUE(Until([&] { return !wired->Host().Running(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(form->Editor()->toPlainText(), "Hi Bob,\nbody\n");
    ASSERT_GE(wired->Output()->count(), 1);
    EXPECT_EQ(wired->Output()->item(0)->text(), "Edit");
    form->LeaveEditing();
}

// The console, the script dialogs and the Rexx menu take their texts from
// the language file.
TEST_F(RexxConsoleTest, TextsComeFromTheLanguageFile) {
    // Only the entries put into this language file are replaced; anything absent falls back to its
    // English text. The previous language is restored at the end so later tests see English.
    auto lang = std::make_shared<LanguageResources>();
    lang->dialogs[2904][2902] = "Halt";
    lang->dialogs[2904][0] = "Konsole";
    lang->dialogs[2903][2699] = "Skript dazu";
    MenuEntry title;
    title.id = 2780;
    title.text = "&Skripte";
    MenuEntry console;
    console.id = 2904;
    console.text = "&Konsole";
    lang->menus[2780] = {title, console};
    const auto previous = ProgramLanguage();
    SetProgramLanguage(lang);
    RexxConsole translated(&main);
    EXPECT_EQ(translated.StopButton()->text(), "Halt");
    EXPECT_EQ(translated.windowTitle(), "Konsole");
    RexxScriptDialog add(nullptr, nullptr);
    EXPECT_EQ(add.windowTitle(), "Skript dazu");
    MainWindow window;
    WireRexx(window);
    QMenu* menu = window.findChild<QMenu*>("2780");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "&Skripte");
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_TRUE(texts.contains("&Konsole")) << texts.join(",").toStdString();
    // Not in the file: the English text.
    EXPECT_TRUE(texts.contains("Script &settings...")) << texts.join(",").toStdString();
    SetProgramLanguage(previous);
}

// Answers the parameter prompt with a value, or cancels it.
class ParameterAnswer : public Prompter {
public:
    // value is what the prompt's edit field receives, cancel picks Rejected over Accepted, and
    // asked counts the prompts shown.
    QString value;
    bool cancel = false;
    int asked = 0;
    void Error(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    // Answers only parameter prompts and rejects any other dialog without counting it.
    int RunDialog(QDialog& d) override {
        auto* p = qobject_cast<ParameterPrompt*>(&d);
        if (p == nullptr) return QDialog::Rejected;
        ++asked;
        p->Values()->setEditText(value);
        return cancel ? QDialog::Rejected : QDialog::Accepted;
    }
};

// Each case restarts the same script. Output holding exactly one line each time shows the list
// starts empty on every run. An empty accepted answer and a cancelled prompt both make
// RUXOGETINPUT return -1.
TEST_F(RexxConsoleTest, GetInputAsksWithTheParameterPrompt) {
    MainWindow window;
    RexxConsole* wired = WireRexx(window);
    wired->messageWindow = [this](const QString& title, const QString& body) {
        messages << title + "|" + body;
    };
    ParameterAnswer answer;
    window.Context().prompter = &answer;
    const std::vector<std::string> savedHistory = g_settings.oldParams;
    g_settings.oldParams.clear();
    wired->settings = &g_settings;
    const int index = Add("say '<'RUXOGETINPUT()'>'\nreturn 0\n");
    const struct {
        const char* typed;
        bool cancel;
        const char* said;
    } cases[] = {
        {"north wind", false, "<north wind>"},
        {"", false, "<-1>"},
        {"ignored", true, "<-1>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        answer.value = QString::fromLatin1(c.typed);
        answer.cancel = c.cancel;
        wired->StartScript(index);
        ASSERT_TRUE(Until([&] { return !wired->Host().Running(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(wired->Output()->count(), 1);
        EXPECT_EQ(wired->Output()->item(0)->text().toStdString(), c.said);
    }
    EXPECT_EQ(answer.asked, 3);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    // Only the value entered and accepted is kept for the next prompt.
    EXPECT_EQ(g_settings.oldParams, std::vector<std::string>{"north wind"});
    g_settings.oldParams = savedHistory;
    window.Context().prompter = nullptr;
}

}  // namespace
}  // namespace ruxo
