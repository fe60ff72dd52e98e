// Scripts triggered by writing, with the whole program and real scripts
// through Regina: an edit-triggered script inserts a greeting once the body
// is in the editor; a save-triggered script rewrites a line of the text
// and the subject with the Rexx functions, the save waits for it, and the
// message reads back from the base as the script left it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "app/app.h"
#include "app/main_window.h"
#include "app/rexx_console.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/settings.h"
#include "testing/app_start_fixture.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::Focus;
using test::SetupPrompter;
using test::WaitFor;

RexxEntry Script(const fs::path& path, const std::string& text, std::uint16_t trigger) {
    std::ofstream(path) << text;
    RexxEntry e{};
    CopyField(e.description, path.filename().string().c_str());
    CopyField(e.path, path.string().c_str());
    e.trigger = trigger;
    return e;
}

TEST(RexxWriteTest, EditAndSaveScriptsChangeTheWrittenMessage) {
    const fs::path dir = fs::temp_directory_path() / ("ruxo-rexxw-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetUserProfilePath((dir / "user.ini").string());
    SetupPrompter prompter;
    SetPrompter(&prompter);
    const std::string base = (dir / "fidotest").string();
    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    {
        AreaHandle* area = OpenArea(base.c_str(), AREA_CREATE, TYPE_SQUISH | TYPE_ECHO);
        ASSERT_NE(area, nullptr);
        MessageHeader h{};
        std::strcpy(h.from, "Alice Example");
        std::strcpy(h.to, "All");
        std::strcpy(h.subject, "Question");
        h.origin = {2, 240, 1, 0};
        const char* text = "Does anyone know?\r";
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(MsgWrite(msg, 0, &h, text, 18, 18, 0, nullptr), 0);
        MsgClose(msg);
        AreaClose(area);
    }
    CloseFenrix();
    std::ofstream(dir / "squish.cfg")
        << "Address 2:240/5832.1\nEchoArea FIDO.TEST " << base << " -$\n";
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.echotoss = (dir / "echotoss.log").string();

    // The save script works slowly on purpose: a save that did not wait
    // would write the typed text.
    const std::vector<RexxEntry> scripts = {
        Script(dir / "edit.rex", "call RUXOINSERTTEXT 'Hello from Rexx. '\nreturn 0\n",
               kRexxTriggerEdit),
        Script(dir / "save.rex",
               "do 200000; end\n"
               "call RUXOGETWHOLETEXT\n"
               "do i = 1 to RUXOMESSAGE.0\n"
               "  RUXOMESSAGE.i = changestr('Nobody does.', RUXOMESSAGE.i, 'Somebody knows.')\n"
               "end\n"
               "call RUXOSETWHOLETEXT\n"
               "call RUXOGETHEADER\n"
               "RUXOHEADER.SUBJECT = RUXOHEADER.SUBJECT '(checked)'\n"
               "call RUXOSETHEADER\nreturn 0\n",
               kRexxTriggerSave),
    };

    bool timedOut = false, written = false;
    QStringList rexxErrors;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        QTimer::singleShot(40000, &w, [&] {
            timedOut = true;
            w.Form()->Editing().composed = false;
            w.close();
        });
        RexxConsole* console = w.findChild<RexxConsole*>();
        ASSERT_NE(console, nullptr);
        console->errorBox = [&](const QString& t) { rexxErrors << t; };
        console->messageWindow = [&](const QString& t, const QString& b) {
            rexxErrors << t + "|" + b;
        };
        auto* poll = new QTimer(&w);
        poll->setInterval(10);
        poll->start();
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll, console] {
            if (!w.Form()->State().messagePresent) return;
            poll->stop();
            MessageForm* f = w.Form();
            // The show trigger has nothing to run; the writing scripts from now on.
            ASSERT_TRUE(WaitFor([&] { return !console->Host().Running(); }));
            w.Context().Config().rexxEntries = scripts;
            w.activateWindow();
            ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
            QTest::keyClick(Focus(w), Qt::Key_R, Qt::ControlModifier);
            ASSERT_TRUE(WaitFor([&] { return f->Editing().editing; })) << "no editing mode";
            for (int i = 0; i < 8 && QApplication::focusWidget() != f->Editor(); ++i)
                QTest::keyClick(Focus(w), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), f->Editor()) << "Tab never reached the text";
            ASSERT_TRUE(WaitFor([&] { return f->Editing().composed; }));
            // The edit script inserts at the body's cursor.
            ASSERT_TRUE(WaitFor([&] {
                return f->Editor()->toPlainText().contains("Hello from Rexx. ") &&
                       !console->Host().Running();
            })) << "the edit script did not run";
            QCoreApplication::processEvents();
            f->Editor()->setFocus();
            QTest::keyClicks(Focus(w), QStringLiteral("Nobody does."));
            QTest::keyClick(Focus(w), Qt::Key_F2);
            // The save returns only after the script: reading again at once.
            EXPECT_FALSE(f->Editing().editing) << "still editing";
            EXPECT_FALSE(console->Host().Running());
            written = true;
            ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
            QTest::keyClick(Focus(w), Qt::Key_F3);
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(written);
    EXPECT_TRUE(rexxErrors.isEmpty()) << rexxErrors.join("\n").toStdString();
    EXPECT_TRUE(prompter.errors.empty());

    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->message_count, 2u);
    LoadRules rules;
    rules.area_flags = KIND_ECHO;
    OpenMessagePtr reply = LoadMessage(area, 2, false, rules);
    ASSERT_NE(reply, nullptr);
    std::string text;
    for (TextLine* l = reply->first_line; l; l = l->next) text += l->text;
    EXPECT_NE(text.find("Hello from Rexx. Somebody knows."), std::string::npos) << text;
    EXPECT_EQ(text.find("Nobody does."), std::string::npos) << text;
    EXPECT_NE(text.find("\n--- Ruxo/32 "), std::string::npos) << text;
    // The header the script changed is the one written.
    EXPECT_STREQ(reply->subject, "Re: Question (checked)");
    EXPECT_STREQ(reply->to_name, "Alice Example");
    AreaClose(area);
    CloseFenrix();

    SetPrompter(nullptr);
    CloseUserProfile();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ruxo
