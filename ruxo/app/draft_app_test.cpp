// A message being written survives the program being killed: a child
// process runs the program, starts a reply and types; once the draft holds
// the typed text the child is killed with SIGKILL while it goes on typing.
// The program started again offers the draft, continues it and saves it:
// every character of the draft is in the base, the reply is linked with its
// original, and the draft is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "app/app.h"
#include "app/main_window.h"
#include "compose/draft.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "testing/app_start_fixture.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::Focus;
using test::SetupPrompter;
using test::WaitFor;

constexpr const char* kChildDirVar = "RUXO_DRAFT_CHILD_DIR";
// Set: the child types into the subject only, never entering the text.
constexpr const char* kChildSubjectVar = "RUXO_DRAFT_CHILD_SUBJECT";
const QString kSubjectTyped = QStringLiteral(" и ответ");
// Typed by the child; Cyrillic and umlauts make the message go out in UTF-8.
const QString kTyped = QStringLiteral("Nobody knows. Привет, Grüße!\nSecond line ~ 42");

// Answers yes: continue the draft, write the message in UTF-8.
class YesPrompter : public SetupPrompter {
public:
    bool AskYesNo(const QString& t) override {
        questions.push_back(t);
        return true;
    }
};

// Run only as the child of the test below: replies and types until killed.
TEST(DraftApp, ChildTypesUntilKilled) {
    const char* dirText = std::getenv(kChildDirVar);
    if (dirText == nullptr) GTEST_SKIP() << "started by DraftApp.KilledWhileTypingIsContinued";
    const fs::path dir = dirText;
    SetUserProfilePath((dir / "user.ini").string());
    SetupPrompter prompter;
    SetPrompter(&prompter);
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.echotoss = (dir / "echotoss.log").string();
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    bool timedOut = false;
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 60000, [&w, dir] {
            MessageForm* f = w.Form();
            w.activateWindow();
            WaitFor([] { return QApplication::focusWidget() != nullptr; });
            QTest::keyClick(Focus(w), Qt::Key_R, Qt::ControlModifier);
            WaitFor([f] { return f->Editing().editing; });
            if (std::getenv(kChildSubjectVar) != nullptr) {
                QWidget* subject = f->Control(2260);
                for (int i = 0; i < 8 && QApplication::focusWidget() != subject; ++i)
                    QTest::keyClick(Focus(w), Qt::Key_Tab);
                QTest::keyClick(subject, Qt::Key_End);
                for (const QChar c : kSubjectTyped) {
                    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                    QApplication::sendEvent(subject, &press);
                    QApplication::sendEvent(subject, &release);
                }
                std::ofstream(dir / "typed.done") << "1";
                auto* more = new QTimer(&w);
                QObject::connect(more, &QTimer::timeout, subject,
                                 [subject] { QTest::keyClick(subject, Qt::Key_Z); });
                more->start(200);
                return;
            }
            for (int i = 0; i < 8 && QApplication::focusWidget() != f->Editor(); ++i)
                QTest::keyClick(Focus(w), Qt::Key_Tab);
            WaitFor([f] { return f->Editing().composed; });
            // Key by key, as from the keyboard (letters outside ASCII too).
            for (const QChar c : kTyped) {
                if (c == QLatin1Char('\n')) {
                    QTest::keyClick(f->Editor(), Qt::Key_Return);
                    continue;
                }
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(f->Editor(), &press);
                QApplication::sendEvent(f->Editor(), &release);
            }
            std::ofstream(dir / "typed.done") << "1";
            // Goes on typing until the parent kills the process.
            auto* more = new QTimer(&w);
            QObject::connect(more, &QTimer::timeout, f->Editor(),
                             [f] { QTest::keyClick(f->Editor(), Qt::Key_Z); });
            more->start(20);
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    ADD_FAILURE() << "the program ended before it was killed; timed out: " << timedOut;
}

// Starts this test program as the child above, in `dir`.
void StartTypingChild(const fs::path& dir, QProcess& child, bool subjectOnly = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDirVar), QString::fromStdString(dir.string()));
    if (subjectOnly) env.insert(QString::fromLatin1(kChildSubjectVar), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DraftApp.ChildTypesUntilKilled")});
}

// Kills the child with SIGKILL a moment after it has typed and the draft on
// disk holds what `holds` wants, while it goes on typing; the draft left.
std::optional<Draft> KillWhenKept(const fs::path& dir, QProcess& child,
                                  const std::function<bool(const Draft&)>& holds) {
    DraftKeeper kept((dir / "draft.txt").string());
    const bool seen = WaitFor(
        [&] {
            if (child.state() == QProcess::NotRunning) return true;
            if (!fs::exists(dir / "typed.done")) return false;
            std::optional<Draft> d = kept.Load();
            return d && holds(*d);
        },
        60000);
    if (!seen || child.state() != QProcess::Running) {
        ADD_FAILURE() << (seen ? "the child ended by itself"
                               : "the typing never reached the draft");
        child.kill();
        child.waitForFinished(10000);
        return std::nullopt;
    }
    // Killed while typing; the draft on disk stays whole whenever it comes.
    QThread::msleep(700);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    EXPECT_TRUE(child.waitForFinished(10000));
    return kept.Load();
}

// The program set up to start again in `dir`, every question answered yes.
AppOptions StartAgainIn(const fs::path& dir, YesPrompter& prompter) {
    SetUserProfilePath((dir / "user.ini").string());
    SetPrompter(&prompter);
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.echotoss = (dir / "echotoss.log").string();
    return test::BuildAppOptions(dir.string() + "/");
}

// The machine shutting down sends SIGTERM: the program keeps what was typed
// up to that moment before it ends, not only what the last timed write had.
TEST(DraftApp, TermSignalKeepsWhatWasJustTyped) {
    const fs::path dir = fs::temp_directory_path() / ("ruxo-draftt-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(test::WriteQuestionSetup(dir.string()));
    QProcess child;
    StartTypingChild(dir, child);
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(WaitFor(
        [&] { return child.state() == QProcess::NotRunning || fs::exists(dir / "typed.done"); },
        60000));
    ASSERT_EQ(child.state(), QProcess::Running) << "the child ended by itself";
    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "SIGTERM still ends the program";
    std::optional<Draft> draft = DraftKeeper((dir / "draft.txt").string()).Load();
    ASSERT_TRUE(draft);
    EXPECT_NE(draft->text.find(kTyped.toStdString()), std::string::npos) << draft->text;
    fs::remove_all(dir);
}

TEST(DraftApp, KilledWhileTypingIsContinuedAndSaved) {
    const fs::path dir = fs::temp_directory_path() / ("ruxo-draft-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(test::WriteQuestionSetup(dir.string()));
    const std::string draftPath = (dir / "draft.txt").string();

    // The child: started from this test program, killed with SIGKILL.
    QProcess child;
    StartTypingChild(dir, child);
    ASSERT_TRUE(child.waitForStarted());
    const std::string typed = kTyped.toStdString();
    std::optional<Draft> draft = KillWhenKept(
        dir, child, [&](const Draft& d) { return d.text.find(typed) != std::string::npos; });
    ASSERT_TRUE(draft) << "the draft is not whole after the kill";
    EXPECT_EQ(draft->mode, ComposeMode::Reply);
    EXPECT_EQ(draft->toName, "Alice Example");
    EXPECT_EQ(draft->subject, "Re: Question");
    EXPECT_EQ(draft->areaTag, "FIDO.TEST");
    EXPECT_EQ(draft->originalMsgid, "2:240/1 00000001");
    ASSERT_NE(draft->text.find(typed), std::string::npos);

    // Started again: the draft is offered, continued and saved.
    YesPrompter prompter;
    AppOptions o = StartAgainIn(dir, prompter);
    bool timedOut = false, saved = false;
    std::string continued;
    o.onWindow = [&](MainWindow& w) {
        QTimer::singleShot(60000, &w, [&] {
            timedOut = true;
            w.close();
        });
        auto* poll = new QTimer(&w);
        poll->setInterval(10);
        poll->start();
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            MessageForm* f = w.Form();
            if (!f->Editing().editing) return;
            poll->stop();
            continued = f->Editor()->toPlainText().toStdString();
            EXPECT_EQ(f->CurrentDraft().toName, "Alice Example");
            // F2 saves, F3 ends the program.
            w.activateWindow();
            WaitFor([f] { return QApplication::focusWidget() == f->Editor(); });
            QTest::keyClick(Focus(w), Qt::Key_F2);
            saved = WaitFor([f] { return !f->Editing().editing; });
            WaitFor([] { return QApplication::focusWidget() != nullptr; });
            QTest::keyClick(Focus(w), Qt::Key_F3);
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    SetPrompter(nullptr);
    CloseUserProfile();
    EXPECT_FALSE(timedOut) << prompter.questions.size() << " questions, first: "
                           << (prompter.questions.empty() ? std::string()
                                                          : prompter.questions[0].toStdString());
    ASSERT_TRUE(saved);
    EXPECT_EQ(continued, draft->text);
    EXPECT_FALSE(fs::exists(draftPath)) << "a saved message keeps no draft";

    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    const std::string base = (dir / "fidotest").string();
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->message_count, 2u);
    LoadRules rules;
    rules.area_flags = KIND_ECHO;
    OpenMessagePtr reply = LoadMessage(area, 2, false, rules);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply->to_name, "Alice Example");
    EXPECT_STREQ(reply->subject, "Re: Question");
    EXPECT_EQ(std::string(reply->reply_value), "2:240/1 00000001");
    EXPECT_EQ(reply->text_set, TextSet::Utf8);
    std::string text;
    for (TextLine* l = reply->first_line; l; l = l->next) text += l->text;
    EXPECT_NE(text.find(typed), std::string::npos) << text;
    // The whole draft, the characters typed after the checked text included.
    EXPECT_NE(text.find(draft->text.substr(0, draft->text.find("\n---"))), std::string::npos)
        << text;
    MessageHandle* orig = MsgOpen(area, OPEN_READ, 1);
    ASSERT_NE(orig, nullptr);
    MessageHeader oh{};
    ASSERT_GE(MsgRead(orig, &oh, 0, 0, nullptr, 0, nullptr), 0);
    MsgClose(orig);
    EXPECT_EQ(oh.replies[0], NumToUid(area, 2));
    AreaClose(area);
    CloseFenrix();
    fs::remove_all(dir);
}

// Killed while only the subject was typed (the text never had the focus):
// the draft holds the subject, and the program started again continues it,
// makes the body when the text is entered and saves the reply.
TEST(DraftApp, KilledWhileTypingTheSubjectIsContinued) {
    const fs::path dir = fs::temp_directory_path() / ("ruxo-drafts-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(test::WriteQuestionSetup(dir.string()));
    const std::string draftPath = (dir / "draft.txt").string();
    const std::string subject = "Re: Question" + kSubjectTyped.toStdString();
    QProcess child;
    StartTypingChild(dir, child, true);
    ASSERT_TRUE(child.waitForStarted());
    std::optional<Draft> draft =
        KillWhenKept(dir, child, [&](const Draft& d) { return d.subject.rfind(subject, 0) == 0; });
    ASSERT_TRUE(draft) << "the draft is not whole after the kill";
    EXPECT_FALSE(draft->composed);
    EXPECT_EQ(draft->text, "");
    ASSERT_EQ(draft->subject.rfind(subject, 0), 0u) << draft->subject;

    YesPrompter prompter;
    AppOptions o = StartAgainIn(dir, prompter);
    bool timedOut = false, saved = false;
    std::string continuedSubject, body;
    o.onWindow = [&](MainWindow& w) {
        QTimer::singleShot(60000, &w, [&] {
            timedOut = true;
            w.close();
        });
        auto* poll = new QTimer(&w);
        poll->setInterval(10);
        poll->start();
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            MessageForm* f = w.Form();
            if (!f->Editing().editing) return;
            poll->stop();
            continuedSubject = f->CurrentDraft().subject;
            // Entering the text makes the body.
            w.activateWindow();
            f->Editor()->setFocus();
            WaitFor([f] { return f->Editing().composed; });
            body = f->Editor()->toPlainText().toStdString();
            WaitFor([f] { return QApplication::focusWidget() == f->Editor(); });
            QTest::keyClick(Focus(w), Qt::Key_F2);
            saved = WaitFor([f] { return !f->Editing().editing; });
            WaitFor([] { return QApplication::focusWidget() != nullptr; });
            QTest::keyClick(Focus(w), Qt::Key_F3);
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    SetPrompter(nullptr);
    CloseUserProfile();
    EXPECT_FALSE(timedOut);
    ASSERT_TRUE(saved);
    EXPECT_EQ(continuedSubject, draft->subject);
    EXPECT_NE(body.find("\n--- "), std::string::npos) << "no body was made: " << body;
    EXPECT_FALSE(fs::exists(draftPath));

    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    const std::string base = (dir / "fidotest").string();
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->message_count, 2u);
    LoadRules rules;
    rules.area_flags = KIND_ECHO;
    OpenMessagePtr reply = LoadMessage(area, 2, false, rules);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply->to_name, "Alice Example");
    EXPECT_EQ(std::string(reply->reply_value), "2:240/1 00000001");
    std::string text;
    for (TextLine* l = reply->first_line; l; l = l->next) text += l->text;
    EXPECT_NE(text.find(" * Origin: "), std::string::npos) << text;
    AreaClose(area);
    CloseFenrix();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ruxo
