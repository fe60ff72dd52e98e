// Writing a reply with the whole program, keys only: the program starts on
// a setup with one echo area, the reply key opens the editor, Tab reaches
// the text, the text is typed, F2 saves, F3 ends the program. The reply is
// in the base with its kludges, the original links to it, the echo-toss log
// names the area and the exit code says echomail was written.
#include <gtest/gtest.h>

#include <QAction>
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
#include "app/app_state.h"
#include "app/main_window.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "testing/app_start_fixture.h"
#include "widgets/list_window.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::Focus;
using test::SetupPrompter;
using test::WaitFor;

TEST(AppWriteTest, ReplyWithKeysOnlyIsSavedLinkedAndLogged) {
    const fs::path dir = fs::temp_directory_path() / ("ruxo-write-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetUserProfilePath((dir / "user.ini").string());
    SetupPrompter prompter;
    SetPrompter(&prompter);
    const std::string base = (dir / "fidotest").string();
    ASSERT_TRUE(test::WriteQuestionSetup(dir.string()));
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.echotoss = (dir / "echotoss.log").string();

    bool timedOut = false, written = false;
    std::string stuck;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        QTimer::singleShot(40000, &w, [&] {
            timedOut = true;
            w.Form()->Editing().composed = false;
            w.close();
        });
        auto* poll = new QTimer(&w);
        poll->setInterval(10);
        poll->start();
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            if (!w.Form()->State().messagePresent) return;
            poll->stop();
            MessageForm* f = w.Form();
            w.activateWindow();
            ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
            // Ctrl+R: reply.
            QTest::keyClick(Focus(w), Qt::Key_R, Qt::ControlModifier);
            ASSERT_TRUE(WaitFor([&] { return f->Editing().editing; })) << "no editing mode";
            EXPECT_TRUE(Flags().editing);
            // While writing: the list windows wait, the menus and keys are
            // those of the editing mode.
            int lists = 0;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* lw = qobject_cast<ListWindow*>(top)) {
                    ++lists;
                    EXPECT_FALSE(lw->isEnabled());
                }
            EXPECT_EQ(lists, 4);  // area list, message list, query and reminder windows
            EXPECT_TRUE(w.Action(Cmd::Save)->isEnabled());
            EXPECT_FALSE(w.Action(Cmd::Reply)->isEnabled());
            EXPECT_FALSE(w.Action(Cmd::ShowKludges)->isEnabled());
            // Tab to the text: the body appears with the editor's focus.
            for (int i = 0; i < 8 && QApplication::focusWidget() != f->Editor(); ++i)
                QTest::keyClick(Focus(w), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), f->Editor()) << "Tab never reached the text";
            ASSERT_TRUE(WaitFor([&] { return f->Editing().composed; }));
            EXPECT_TRUE(Flags().composed);
            QTest::keyClicks(Focus(w), QStringLiteral("Nobody does."));
            QTest::keyClick(Focus(w), Qt::Key_Return);
            // F2: save; reading again once written.
            QTest::keyClick(Focus(w), Qt::Key_F2);
            ASSERT_TRUE(WaitFor([&] { return !f->Editing().editing; })) << "still editing";
            EXPECT_FALSE(Flags().editing);
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* lw = qobject_cast<ListWindow*>(top)) {
                    EXPECT_TRUE(lw->isEnabled());
                }
            }
            EXPECT_FALSE(w.Action(Cmd::Save)->isEnabled());
            EXPECT_TRUE(w.Action(Cmd::Reply)->isEnabled());
            written = true;
            // F3: end the program.
            ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
            QTest::keyClick(Focus(w), Qt::Key_F3);
        });
    };
    const char* argv[] = {"ruxo"};
    const int code = RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut) << stuck;
    EXPECT_TRUE(written);
    EXPECT_EQ(code, 2);  // echomail written
    std::ifstream log(dir / "echotoss.log");
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "FIDO.TEST");
    EXPECT_TRUE(prompter.errors.empty());
    EXPECT_TRUE(prompter.questions.empty());
    // The MSGID serial is kept in the setup directory.
    EXPECT_TRUE(fs::exists(dir / "ruxo.ser"));

    // The reply in the base.
    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->message_count, 2u);
    LoadRules rules;
    rules.area_flags = KIND_ECHO;
    OpenMessagePtr reply = LoadMessage(area, 2, false, rules);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply->to_name, "Alice Example");
    EXPECT_STREQ(reply->from_name, "Point User");
    EXPECT_STREQ(reply->subject, "Re: Question");
    EXPECT_EQ(std::string(reply->reply_value), "2:240/1 00000001");
    EXPECT_EQ(std::string(reply->msgid_value).rfind("2:240/5832.1 ", 0), 0u);
    std::string text;
    for (TextLine* l = reply->first_line; l; l = l->next) text += l->text;
    EXPECT_NE(text.find("Nobody does.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n--- Ruxo/32 1.13c3\n * Origin: "), std::string::npos) << text;
    MessageHandle* orig = MsgOpen(area, OPEN_READ, 1);
    ASSERT_NE(orig, nullptr);
    MessageHeader oh{};
    ASSERT_GE(MsgRead(orig, &oh, 0, 0, nullptr, 0, nullptr), 0);
    MsgClose(orig);
    EXPECT_EQ(oh.replies[0], NumToUid(area, 2));
    AreaClose(area);
    CloseFenrix();

    SetPrompter(nullptr);
    CloseUserProfile();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ruxo
