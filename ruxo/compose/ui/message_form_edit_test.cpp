// Writing a message in the message window: composing, typing, save and
// cancel with their questions, and back to reading.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "compose/text_layout.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "testing/answering_prompter.h"
#include "testing/scratch_dir.h"
#include "widgets/parameter_prompt.h"
#include "widgets/prompter.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

// Key presses as the keyboard sends them.
void Key(QWidget* w, int key, const QString& text = {}) {
    // Both events go through sendEvent, so the widget handles them at once and no event loop has
    // to run before the next key.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}
void Type(QWidget* w, const QString& text) {
    // Letters are sent with their upper-case code as the key and the real character as the text.
    // For example, 'a' goes out as key 0x41 with text "a", and U+00E4 as key 0xC4
    // (Qt::Key_Adiaeresis). Other characters use their own code, so '5' becomes key 0x35.
    for (QChar c : text) Key(w, c.isLetter() ? c.toUpper().unicode() : c.unicode(), QString(c));
}

// Keeps the event loop running until `pred` holds or `ms` have passed.
bool WaitFor(const std::function<bool()>& pred, int ms) {
    // The predicate is tested before the clock, so a condition that already holds returns true
    // without processing any events.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        // Each round handles events for at most 10 ms, which lets timers and posted events fire
        // between checks.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One message in memory.
class OneMessageSource : public MessageSource {
public:
    std::string from = "Max Mustermann";
    std::string subject = "Hello";
    // The text starts with a control line. Tests expect it to stay out of the quoted body and the
    // changed text, while its value reaches the request through msgid_value.
    std::string text = "\x01MSGID: 2:240/5 0badcafe\nLine one of the original.\n";
    std::uint32_t attributes = 0;
    // What the loader took from kludges the text does not spell out.
    std::function<void(OpenMessage&)> kludges;
    int Count() override { return 1; }
    // There is only message number 1, at position 0. Any other position maps to number 0, and
    // PositionOf gives -1 for any unknown number.
    std::uint32_t NumberAt(int p) override { return p == 0 ? 1 : 0; }
    int PositionOf(std::uint32_t n) override { return n == 1 ? 0 : -1; }
    // The marked flag is always reported false. Any position but 0 yields nullptr. The fixed
    // to_name, MSGID and unique_id 77 are the values the tests later find in SaveRequest and
    // Draft.
    OpenMessagePtr Load(int p, bool decode, std::uint32_t, bool* marked) override {
        if (marked) *marked = false;
        if (p != 0) return nullptr;
        auto m = std::make_unique<OpenMessage>();
        CopyField(m->from_name, sizeof m->from_name, from);
        CopyField(m->to_name, sizeof m->to_name, "Erika Muster");
        CopyField(m->subject, sizeof m->subject, subject);
        CopyField(m->msgid_value, sizeof m->msgid_value, "2:240/5 0badcafe");
        m->from_address = {2, 240, 5, 0};
        m->to_address = {2, 240, 7, 1};
        m->attributes = attributes;
        m->unique_id = 77;
        if (kludges) kludges(*m);
        std::string_view t = text;
        // Each line keeps its '\n'. A last piece without one is taken whole: "A\nB" becomes "A\n"
        // and "B".
        while (!t.empty()) {
            size_t nl = t.find('\n');
            size_t len = nl == std::string_view::npos ? t.size() : nl + 1;
            // The decode flag from the caller is passed on to every line as its flags are set.
            SetLineFlags(*AppendLine(*m, std::string(t.substr(0, len))), decode);
            t.remove_prefix(len);
        }
        return m;
    }
    // The remaining members report nothing found: no replies, no header, -1 for marking unread and
    // 0 for a search.
    std::vector<std::uint32_t> ExistingReplies(std::uint32_t) override { return {}; }
    bool ReadHeader(std::uint32_t, MessageHeader*) override { return false; }
    RawMessageParts ReadRaw(int) override { return {}; }
    std::int64_t MarkUnread(int, std::uint32_t) override { return -1; }
    std::uint32_t FindOriginal(const std::string&, const std::string&) override { return 0; }
};

using test::AnsweringPrompter;

// Each test starts from a form showing the single message in the echo area. Saves are caught in
// `requests`, and editing-state changes are caught in `editingSignals`.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings and the area and aka tables are global, so each test resets them before the
        // form reads them.
        ResetSettings(&g_settings);
        SetMainZone(2);
        SetPrompter(&prompter);
        ClearAreaTable();
        ClearAkaTable();
        // Two akas in different zones. In the net area, the sender follows the zone of the to
        // address among them.
        AddAka("2:240/5.1");
        AddAka("1:100/2");
        // This user name becomes fromName, and it also equals the original's to_name used in
        // change mode.
        CopyField(g_settings.userNames[0].name, 36, "Erika Muster");
        g_settings.userNameCount = 1;
        g_settings.config1.quoteWidth = 60;
        g_settings.config1.addRe = 1;
        // Token 2 gives the reply heading "Max wrote:" and token 5 gives the "Bye" after the
        // quote, as the expected bodies show.
        g_settings.tokens[2] = "[O_VON_V] wrote:[CR]";
        g_settings.tokens[5] = "[CR]Bye[CR]";
        // Areas are appended in the same order as the selector items, so index 0 is FIDO.TEST and
        // index 1 is NETMAIL. Only NETMAIL carries AREA_KEYREMAP, which the remapping test relies
        // on.
        AreaRecord echo{};
        CopyField(echo.tag, sizeof echo.tag, "FIDO.TEST");
        echo.type = TYPE_SQUISH | TYPE_ECHO;
        echo.flags = KIND_ECHO;
        AppendArea(echo);
        AreaRecord net{};
        CopyField(net.tag, sizeof net.tag, "NETMAIL");
        net.type = TYPE_SQUISH;
        net.flags = KIND_NET | AREA_KEYREMAP;
        AppendArea(net);
        form.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
        form.SetSource(&src);
        form.State().currentArea = 0;
        // Every save is recorded. With saveOk false, the status carries code 5, which the
        // failed-save question shows as "rc=5".
        form.saveMessage = [this](const SaveRequest& r) {
            requests.push_back(r);
            SaveOutcome out;
            out.status = saveOk ? Status::Ok() : Status::Error("File/message does not exist", 5);
            return out;
        };
        // Each editingChanged value is appended, so tests can check both that the signal was sent
        // and in which order.
        QObject::connect(&form, &MessageForm::editingChanged,
                         [this](bool e) { editingSignals.push_back(e); });
        // The form is shown so that isVisible checks mean something. ShowMessage(0) puts the
        // window into reading mode before any command.
        form.resize(700, 500);
        form.show();
        form.ShowMessage(0);
    }
    void TearDown() override {
        // The prompter is a member that dies with the fixture, so it is unregistered here.
        SetPrompter(nullptr);
        ClearAreaTable();
        ClearAkaTable();
    }
    // Line edits, labels and combo boxes are read by their type. Any other widget, or a missing
    // one, gives an empty string.
    QString Text(int id) {
        QWidget* w = form.Control(id);
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
        return {};
    }
    QCheckBox* Box(int id) { return qobject_cast<QCheckBox*>(form.Control(id)); }
    // FromWidgetText turns the editor's text into the std::string form that the tests compare
    // against byte strings.
    std::string EditorText() { return FromWidgetText(form.Editor()->toPlainText()); }

    // Members are destroyed in reverse order, so the form goes before the source and the prompter
    // it was given.
    AnsweringPrompter prompter;
    OneMessageSource src;
    MessageForm form;
    std::vector<SaveRequest> requests;
    std::vector<bool> editingSignals;
    bool saveOk = true;
};

TEST_F(EditTest, QuoteReplyTypedAndSavedThenReadingAgain) {
    ASSERT_TRUE(form.State().messagePresent);
    // Command 2037 starts the reply whose request later reports ComposeMode::QuoteReply.
    form.Execute(2037);
    ASSERT_TRUE(form.Editing().editing);
    EXPECT_EQ(editingSignals, std::vector<bool>{true});
    // Starting to edit does not build the body; it only appears with GenerateBody or a save.
    EXPECT_FALSE(form.Editing().composed);
    // Editing header controls instead of the reading ones.
    EXPECT_TRUE(form.Control(2276)->isVisible());
    EXPECT_FALSE(form.Control(2259)->isVisible());
    EXPECT_TRUE(form.Control(2280)->isVisible());
    EXPECT_FALSE(form.Control(2265)->isVisible());
    EXPECT_TRUE(form.Editor()->isVisible());
    EXPECT_FALSE(form.View()->isVisible());
    EXPECT_EQ(Text(2276), "Max Mustermann");
    EXPECT_EQ(Text(2277), "2:240/5");
    // "Re: " is added because addRe is set in SetUp.
    EXPECT_EQ(Text(2260), "Re: Hello");
    EXPECT_EQ(Text(2289), "2:240/5.1");
    EXPECT_FALSE(qobject_cast<QLineEdit*>(form.Control(2260))->isReadOnly());

    // The body comes with the editor's first focus.
    form.GenerateBody();
    ASSERT_TRUE(form.Editing().composed);
    const std::string body = EditorText();
    // rfind with position 0 only matches at the start, so this is a starts-with check.
    EXPECT_EQ(body.rfind("Max wrote:\n MM> Line one of the original.\n\nBye\n", 0), 0u) << body;
    EXPECT_NE(body.find("\n--- Ruxo/32 1.13c3\n * Origin: "), std::string::npos) << body;
    EXPECT_NE(body.find("(2:240/5.1)"), std::string::npos);
    // The cursor waits after the heading.
    EXPECT_EQ(form.Editor()->textCursor().blockNumber(), 1);
    EXPECT_EQ(Text(2271), "1/2");
    // The byte count equals the number of characters in the editor's plain text.
    EXPECT_EQ(Text(2275), QString("%1 Bytes").arg(form.Editor()->toPlainText().size()));

    Type(form.Editor(), "Answer");
    EXPECT_NE(EditorText().find("Answer MM> Line one"), std::string::npos);
    EXPECT_EQ(Text(2271), "7/2");

    form.Execute(2280);
    ASSERT_EQ(requests.size(), 1u);
    const SaveRequest& r = requests[0];
    EXPECT_EQ(r.mode, ComposeMode::QuoteReply);
    // Destination 0 is the selector index of FIDO.TEST, the area set as current in SetUp.
    EXPECT_EQ(r.destination, 0u);
    EXPECT_EQ(r.toName, "Max Mustermann");
    EXPECT_EQ(r.fromName, "Erika Muster");
    EXPECT_EQ(r.subject, "Re: Hello");
    EXPECT_EQ(r.toAddress.node, 5);
    EXPECT_EQ(r.fromAddress.point, 1);
    EXPECT_EQ(r.originalMsgid, "2:240/5 0badcafe");
    EXPECT_EQ(r.originalUid, 77u);
    EXPECT_NE(r.editorText.find("Answer MM>"), std::string::npos);
    // A successful save asks the user nothing.
    EXPECT_TRUE(prompter.questions.isEmpty());

    // Reading again.
    EXPECT_FALSE(form.Editing().editing);
    EXPECT_EQ(editingSignals, (std::vector<bool>{true, false}));
    EXPECT_TRUE(form.View()->isVisible());
    EXPECT_FALSE(form.Editor()->isVisible());
    EXPECT_TRUE(form.Control(2259)->isVisible());
    EXPECT_FALSE(form.Control(2276)->isVisible());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(form.Control(2260))->isReadOnly());
    // Back in reading mode, the subject control shows the original's subject again and is
    // read-only.
    EXPECT_EQ(Text(2260), "Hello");
    EXPECT_FALSE(Box(2258)->isEnabled());
}

// Saving before the text was ever focused still writes the whole body.
TEST_F(EditTest, SaveBeforeTheTextWasShownWritesTheGeneratedBody) {
    form.Execute(2037);
    ASSERT_FALSE(form.Editing().composed);
    // Saving straight away must generate the body itself, since GenerateBody was never called.
    form.Execute(2280);
    ASSERT_EQ(requests.size(), 1u);
    const std::string& text = requests[0].editorText;
    EXPECT_EQ(text.rfind("Max wrote:\n MM> Line one of the original.\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n--- Ruxo/32 1.13c3\n * Origin: "), std::string::npos) << text;
    EXPECT_FALSE(form.Editing().editing);
}

TEST_F(EditTest, CancelAsksOnlyOnceComposed) {
    // Right after starting a new message nothing is asked.
    form.Execute(2035);
    ASSERT_TRUE(form.Editing().editing);
    EXPECT_EQ(Text(2276), "");
    EXPECT_EQ(Text(2260), "");
    // An uncomposed message is left without a question.
    form.Execute(2281);
    EXPECT_FALSE(form.Editing().editing);
    EXPECT_TRUE(prompter.questions.isEmpty());

    // Composed: asked; "no" keeps the editor, "yes" leaves.
    form.Execute(2036);
    form.GenerateBody();
    // The answers are used in order: "no" for the first cancel, "yes" for the second.
    prompter.answers = {false, true};
    form.Execute(2281);
    EXPECT_TRUE(form.Editing().editing);
    // After a "no", the cancel control stays enabled so the user can try again.
    EXPECT_TRUE(form.Control(2281)->isEnabled());
    form.Execute(2281);
    EXPECT_FALSE(form.Editing().editing);
    EXPECT_EQ(prompter.questions.size(), 2);
    EXPECT_TRUE(requests.empty());
}

TEST_F(EditTest, FailedSaveAsksToDiscard) {
    // Every save in this test fails with code 5.
    saveOk = false;
    form.Execute(2036);
    form.GenerateBody();
    prompter.answers = {false, true};
    // The first failure is answered "no": the text stays in the editor and the save control stays
    // usable.
    form.Execute(2280);
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_TRUE(prompter.questions[0].contains("rc=5 - File/message does not exist"))
        << prompter.questions[0].toStdString();
    EXPECT_TRUE(form.Editing().editing);
    EXPECT_TRUE(form.Control(2280)->isEnabled());
    // The second failure takes the queued "yes" and discards the message, which ends editing.
    form.Execute(2280);
    EXPECT_FALSE(form.Editing().editing);
}

TEST_F(EditTest, WritingHooksRunAfterTheBodyAndBeforeTheSaveReadsTheWindow) {
    int generated = 0;
    // The hook must see a filled editor, so it runs only after the body is written. It runs once
    // per composition.
    form.bodyGenerated = [&] {
        ++generated;
        EXPECT_FALSE(form.Editor()->toPlainText().isEmpty());
    };
    form.Execute(2035);
    EXPECT_EQ(generated, 0);
    form.GenerateBody();
    EXPECT_EQ(generated, 1);
    form.GenerateBody();  // already composed: nothing again
    EXPECT_EQ(generated, 1);

    // What the hook changes is what is written; a save asked for while it
    // runs (the program waits for scripts there) is ignored.
    int hooks = 0;
    // A save requested from inside the hook returns false and adds no request. The hook's edits to
    // the text and subject are what the one real save carries.
    form.beforeSave = [&] {
        ++hooks;
        EXPECT_FALSE(form.SaveEdited());
        form.Editor()->setPlainText(QStringLiteral("changed by the hook\n"));
        static_cast<QLineEdit*>(form.Control(2260))->setText(QStringLiteral("Hooked"));
    };
    form.Execute(2280);
    EXPECT_EQ(hooks, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].editorText, "changed by the hook\n");
    EXPECT_EQ(requests[0].subject, "Hooked");
    EXPECT_FALSE(form.Editing().editing);

    // Editing ended while the hook ran: nothing is written.
    form.Execute(2035);
    form.GenerateBody();
    // If editing ends inside the hook, the save returns false and writes nothing, so requests
    // still holds only the first save.
    form.beforeSave = [&] { form.LeaveEditing(); };
    EXPECT_FALSE(form.SaveEdited());
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(EditTest, ReadingCommandsWaitWhileEditing) {
    form.Execute(2035);
    // A second composing command while editing is ignored, so the mode stays NewMessage.
    form.Execute(2036);  // no second composition
    EXPECT_EQ(form.Editing().mode, ComposeMode::NewMessage);
    // Reading commands are ignored while editing, so the kludge display toggle has no effect.
    form.Execute(2024);  // reading toggle: ignored
    EXPECT_FALSE(form.State().showKludges);
}

TEST_F(EditTest, ChangeOfASentMessageAsksFirstAndLoadsIt) {
    // The message is reloaded so that it carries attribute 0x08. That makes the change command ask
    // first.
    src.attributes = 0x08;
    form.ShowMessage(0);
    // A single "no" refuses the change, and editing does not start.
    prompter.answers = {false};
    form.Execute(2039);
    EXPECT_FALSE(form.Editing().editing);
    prompter.answers = {false, true};
    form.Execute(2039);
    ASSERT_TRUE(form.Editing().editing);
    // A changed message loads the existing text at once, without the control line, instead of
    // waiting for GenerateBody.
    EXPECT_TRUE(form.Editing().composed);  // the text is there at once
    EXPECT_EQ(EditorText(), "Line one of the original.\n");
    EXPECT_FALSE(Box(2257)->isChecked());  // without the sent bit
    // The area cannot be changed while a message is being changed. The selector is enabled again
    // after saving.
    EXPECT_FALSE(form.AreaSelector()->isEnabled());
    form.Execute(2280);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, ComposeMode::ChangeMessage);
    // changeNumber 1 is the number that NumberAt gives for position 0.
    EXPECT_EQ(requests[0].changeNumber, 1u);
    // A change keeps the original's recipient rather than swapping sender and recipient as a reply
    // does.
    EXPECT_EQ(requests[0].toName, "Erika Muster");
    EXPECT_TRUE(form.AreaSelector()->isEnabled());
}

TEST_F(EditTest, TypingRot13AndKeyRemapping) {
    form.Execute(2035);
    form.GenerateBody();
    form.Editor()->clear();
    // With decodeView on, typed letters are ROT13-shifted: a→n, B→O, n→a, Z→M, while '5' is
    // unchanged.
    form.State().decodeView = true;
    Type(form.Editor(), "aBnZ5");
    EXPECT_EQ(EditorText(), "nOaM5");
    form.State().decodeView = false;
    form.Editor()->clear();
    // No remapping in the echo area, "ae" in the net area that has it.
    Type(form.Editor(), QString(QChar(0xE4)));
    EXPECT_EQ(EditorText(), "\x84");
    form.AreaSelector()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's
    // choice would do.
    emit form.AreaSelector()->activated(1);
    Type(form.Editor(), QString(QChar(0xE4)));
    // In NETMAIL, which has AREA_KEYREMAP, the same key is replaced by "ae" from the remap table.
    EXPECT_EQ(EditorText(),
              "\x84"
              "ae");  // A replacement holding characters code page 437 lacks.
    // The remap table is indexed by the code page byte, here 0x84.
    std::strcpy(g_settings.keyRemap[0x84].replacement, "ёж");
    form.Editor()->clear();
    Type(form.Editor(), QString(QChar(0xE4)));
    // The raw widget text is compared because FromWidgetText cannot represent these Cyrillic
    // letters in code page 437.
    EXPECT_EQ(form.Editor()->toPlainText(), QStringLiteral("ёж"));
}

TEST_F(EditTest, EnterSplitsAQuoteLine) {
    form.Execute(2035);
    form.GenerateBody();
    form.Editor()->setPlainText("MM> first half second half\nMM> more words here\nplain");
    QTextCursor c = form.Editor()->textCursor();
    // "MM> " is 4 characters and "first half" is 10, so position 14 lies between the two halves.
    c.setPosition(14);  // after "first half"
    form.Editor()->setTextCursor(c);
    Key(form.Editor(), Qt::Key_Return, QStringLiteral("\r"));
    // The split leaves the first half quoted, adds three empty lines, and rewraps "second half"
    // together with the next quote line under the same prefix.
    EXPECT_EQ(EditorText(), "MM> first half\n\n\n\nMM> second half more words here\nplain");
    // The cursor lands on block 2, the middle of the three empty lines.
    EXPECT_EQ(form.Editor()->textCursor().blockNumber(), 2);
    // At the end of a quote line Enter is a line break.
    c = form.Editor()->textCursor();
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::EndOfBlock);
    form.Editor()->setTextCursor(c);
    Key(form.Editor(), Qt::Key_Return, QStringLiteral("\r"));
    // At the end of a quote line no split happens. One plain line break takes the six blocks to
    // seven.
    EXPECT_EQ(form.Editor()->document()->blockCount(), 7);
}

TEST_F(EditTest, AreaSelectorSetsAttributeDefaultsAndSender) {
    g_settings.config1.attrNetmail = 0x0001 | 0x0080;  // private, kill
    g_settings.config1.attrEchomail = 0;
    form.Execute(2035);
    // Box 2251 is only for netmail, so it starts disabled in the echo area.
    EXPECT_FALSE(Box(2251)->isEnabled());  // crash only for netmail
    EXPECT_TRUE(Box(2258)->isEnabled());
    form.AreaSelector()->setCurrentIndex(1);
    emit form.AreaSelector()->activated(1);
    // Activating index 1 makes NETMAIL the destination and applies attrNetmail, which checks two
    // boxes.
    EXPECT_EQ(form.Editing().destination, 1);
    EXPECT_TRUE(Box(2251)->isEnabled());
    EXPECT_TRUE(Box(2258)->isChecked());
    EXPECT_TRUE(Box(2255)->isChecked());
    // The sender follows the to address in a net area with aka 0.
    qobject_cast<QLineEdit*>(form.Control(2277))->setText("1:100/5");
    EXPECT_EQ(Text(2289), "1:100/2");
    qobject_cast<QLineEdit*>(form.Control(2277))->setText("3:50/1");
    EXPECT_EQ(Text(2289), "2:240/5.1");
}

TEST_F(EditTest, ExclusiveBoxesAndFileAttach) {
    // Every request for files is answered with this fixed path.
    form.askAttachFiles = [](const QString&, const QString&) {
        return QStringLiteral("d:/files/list.zip");
    };
    // Drive remap D: to E:. The chosen path is rewritten with it before going into the subject.
    DriveRemap r{};
    std::strcpy(r.from, "D:");
    std::strcpy(r.to, "E:");
    g_settings.driveRemaps[0] = r;
    g_settings.driveRemapCount = 1;
    form.Execute(2035);
    form.AreaSelector()->setCurrentIndex(1);
    emit form.AreaSelector()->activated(1);
    Box(2253)->click();
    EXPECT_TRUE(Box(2253)->isChecked());
    // Boxes 2252 and 2253 exclude each other: checking 2252 clears 2253.
    Box(2252)->click();
    EXPECT_TRUE(Box(2252)->isChecked());
    EXPECT_FALSE(Box(2253)->isChecked());
    // The drive letter is remapped and the whole path is upper-cased.
    EXPECT_EQ(Text(2260), "E:/FILES/LIST.ZIP");
    // Cancelled file dialog: the box goes off again.
    form.askAttachFiles = [](const QString&, const QString&) { return QString(); };
    Box(2252)->click();  // off
    // When the file dialog returns an empty string, the box is unchecked again.
    Box(2252)->click();  // on, cancelled
    EXPECT_FALSE(Box(2252)->isChecked());
}

TEST_F(EditTest, RecipientCompletedFromAddressBookAndAlias) {
    AddressBookEntry e{};
    // A nonzero useCount marks this address-book slot as in use for the recipient list.
    e.useCount = 1;
    CopyField(e.name, sizeof e.name, "Sam Sysop");
    e.address = {2, 240, 1, 0};
    g_settings.addressBook[0] = e;
    AliasRecord a{};
    CopyField(a.name, sizeof a.name, "Joe Bloggs");
    CopyField(a.key, sizeof a.key, "jb");
    CopyField(a.address, sizeof a.address, "2:5/5");
    // [PARAMETER] is filled with the prompter's answer, which is "cats" here.
    CopyField(a.subject, sizeof a.subject, "About [PARAMETER]");
    g_settings.aliases.push_back(a);
    prompter.parameter = QStringLiteral("cats");
    form.Execute(2035);
    form.AreaSelector()->setCurrentIndex(1);
    emit form.AreaSelector()->activated(1);
    auto* name = qobject_cast<QComboBox*>(form.Control(2276));
    // The list: address book, aliases, the ad-hoc CC entry.
    ASSERT_GE(name->count(), 3);
    EXPECT_EQ(name->itemText(0), "Sam Sysop");
    EXPECT_EQ(name->itemText(1), "Joe Bloggs");
    name->setEditText("sam sysop");
    // '?' completes from the address book: the lower-case name still matches, and the key itself
    // is not typed.
    Key(name, Qt::Key_Question, QStringLiteral("?"));
    EXPECT_EQ(Text(2277), "2:240/1");
    EXPECT_EQ(Text(2276), "sam sysop");  // no question mark typed
    name->setEditText("JB");
    // Command 2940 resolves the key "JB" against the alias "jb". It fills in the name, address and
    // subject, and stores the parameter answer in the history.
    form.Execute(2940);
    EXPECT_EQ(Text(2276), "Joe Bloggs");
    EXPECT_EQ(Text(2277), "2:5/5");
    EXPECT_EQ(Text(2260), "About cats");
    // The answer joins the parameter history.
    ASSERT_FALSE(g_settings.oldParams.empty());
    EXPECT_EQ(g_settings.oldParams.front(), "cats");
}

TEST_F(EditTest, InsertFileAndMacros) {
    const std::string path = std::string(testing::TempDir()) + "/ruxo-insert.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    // CRLF endings and no final newline test how inserted text is normalised.
    std::fputs("inserted\r\ntext", f);
    std::fclose(f);
    g_settings.macros[0] = "macro one";
    form.askOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(path); };
    form.Execute(2035);
    form.GenerateBody();
    form.Editor()->clear();
    form.Execute(2018);
    // The file is framed by "[ *path* ]" marker lines. CRLF becomes \n and a final newline is
    // added.
    EXPECT_EQ(EditorText(), "\n\n[ *" + path + "* ]\n\ninserted\ntext\n\n[ *" + path + "* ]\n\n");
    form.Editor()->clear();
    form.Execute(2020);  // again, without asking
    EXPECT_NE(EditorText().find("inserted"), std::string::npos);
    form.Editor()->clear();
    // Command 2060 inserts macros[0] exactly as stored.
    form.Execute(2060);
    EXPECT_EQ(EditorText(), "macro one");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

TEST_F(EditTest, ReformatCommandsRewrapQuotedParagraphs) {
    // Worked limit: " MM> one two three four five" is 28 characters, and adding " six" would make
    // it 32, past 30.
    g_settings.config1.quoteWidth = 30;
    form.Execute(2035);
    form.GenerateBody();
    form.Editor()->setPlainText(
        " MM> one two\n MM> three four\n MM> five six seven eight nine ten eleven\n\nplain");
    form.Execute(2010);  // every quoted paragraph
    const std::string text = EditorText();
    // The three quote lines join into one paragraph and are rewrapped. Both lines stay within 30,
    // the second at 29 characters.
    EXPECT_EQ(text.rfind(" MM> one two three four five\n MM> six seven eight nine ten\n", 0), 0u)
        << text;
    // The empty line and the unquoted "plain" are left as they were.
    EXPECT_NE(text.find("\n\nplain"), std::string::npos);
    for (const QString& line : form.Editor()->toPlainText().split('\n'))
        EXPECT_LE(line.size(), 30) << line.toStdString();
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

TEST_F(EditTest, QuoteOnlyTheSelectedLinesAndSwappedPosition) {
    src.text = "First line.\nSecond line.\nThird line.\n";
    g_settings.config2.quoteSelectedOnly = 1;
    g_settings.swapCursorDisplay = true;
    // The message is reloaded so the view shows the three new lines before rows are selected.
    form.ShowMessage(0);
    // Items 0 and 2 selected: two runs with an empty line between.
    form.View()->selectionModel()->select(form.View()->Model()->index(0),
                                          QItemSelectionModel::Select);
    form.View()->selectionModel()->select(form.View()->Model()->index(2),
                                          QItemSelectionModel::Select);
    form.Execute(2037);
    form.GenerateBody();
    // Only the selected rows are quoted. The gap where row 1 was becomes an empty line between the
    // two runs.
    EXPECT_EQ(EditorText().rfind("Max wrote:\n MM> First line.\n\n MM> Third line.\n\nBye\n", 0),
              0u)
        << EditorText();
    // Line first with the swap switch: line 2, column 1.
    EXPECT_EQ(Text(2271), "2/1");
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

TEST_F(EditTest, LeavingTheNameFieldCompletesTheRecipient) {
    AddressBookEntry e{};
    e.useCount = 1;
    CopyField(e.name, sizeof e.name, "Boss Node");
    e.address = {2, 240, 5832, 0};
    g_settings.addressBook[0] = e;
    form.AreaSelector()->setCurrentIndex(1);
    // The window is activated so that focus handling in the name field behaves as it would on
    // screen.
    form.activateWindow();
    form.Execute(2035);
    form.AreaSelector()->setCurrentIndex(1);
    emit form.AreaSelector()->activated(1);
    auto* name = qobject_cast<QComboBox*>(form.Control(2276));
    name->setFocus();
    name->setEditText("Boss Node");
    // As the window system delivers it: to the combination box.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // The FocusOut event is sent straight to the combo box, not to its line edit, and that alone
    // triggers completion.
    QApplication::sendEvent(name, &out);
    EXPECT_EQ(Text(2277), "2:240/5832");
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

// Drops a file as the window system delivers it: enter, then drop.
bool DropFile(QWidget* target, const QString& path) {
    // The mime data lives on the stack and outlives both events that point to it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The drop is only sent if the enter event was accepted, following Qt's drag-and-drop order.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(EditTest, FileDropsOnTheTextAndTheSubject) {
    const std::string path = std::string(testing::TempDir()) + "/ruxo-drop.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("dropped text", f);
    std::fclose(f);
    const QString qpath = QString::fromStdString(path);
    // Reading: the editor refuses drops.
    EXPECT_FALSE(DropFile(form.Editor()->viewport(), qpath));
    form.Execute(2035);
    form.GenerateBody();
    form.Editor()->clear();
    ASSERT_TRUE(DropFile(form.Editor()->viewport(), qpath));
    // The drop only posts the insert command, so the event loop must run before the text appears.
    QApplication::processEvents();  // the insert command is posted
    EXPECT_NE(EditorText().find("dropped text"), std::string::npos) << EditorText();
    // The dropped path is remembered as the last inserted file.
    EXPECT_EQ(form.Editing().lastInsertedFile, path);
    // The subject takes a file only in a netmail area.
    QWidget* subject = form.Control(2260);
    // Subject drops are refused in the echo area.
    EXPECT_FALSE(DropFile(subject, qpath));
    form.AreaSelector()->setCurrentIndex(1);
    emit form.AreaSelector()->activated(1);
    Box(2253)->setChecked(true);
    ASSERT_TRUE(DropFile(subject, qpath));
    // The path is upper-cased and cut to 71 characters. Dropping on the subject also switches from
    // box 2253 to 2252.
    EXPECT_EQ(Text(2260), qpath.toUpper().left(71));
    EXPECT_TRUE(Box(2252)->isChecked());
    EXPECT_FALSE(Box(2253)->isChecked());
    // A file that does not exist is refused.
    EXPECT_FALSE(DropFile(subject, qpath + ".missing"));
    std::remove(path.c_str());
}

// A reply to a message that came through a gateway: the addresses it names
// are offered, the gateway first for netmail, and the save goes to the one
// chosen, its REPLY naming the original.
TEST_F(EditTest, ReplyToAGatewayMessageOffersItsAddresses) {
    src.from = "John Doe";
    // Reply-to data that the loader would take from kludges. Together with the sender's own
    // address, it gives three choices.
    src.kludges = [](OpenMessage& m) {
        m.reply_to_present = 1;
        m.reply_to_address = {2, 292, 854, 0};
        m.reply_to_name = "UUCP";
        m.reply_address = "john@example.org";
        m.reply_also = {{1, 2, 3, 4}};
    };
    // The message is read in NETMAIL. There the gateway entry comes first in the offer, as the
    // case comments note.
    form.State().currentArea = 1;  // NETMAIL
    form.ShowMessage(0);
    const QStringList offered = {"John Doe, 2:240/5", "UUCP, 2:292/854 (REPLYTO)",
                                 "John Doe, 1:2/3.4 (REPLYALSO)"};
    struct Case {
        int command;
        int row;  // -1: the choice is cancelled
        const char* name;
        const char* address;
        bool toReplyAddress;
        bool toLine;  // the body starts with the gateway's "To:" line
    } cases[] = {
        {2037, 1, "UUCP", "2:292/854", true, true},
        // Past the gateway: no "To:" line for it.
        {2037, 0, "John Doe", "2:240/5", false, false},
        {2037, 2, "John Doe", "1:2/3.4", true, false},
        // Cancelled: the gateway, as replying always set it.
        {2037, -1, "UUCP", "2:292/854", true, true},
        {2036, 1, "UUCP", "2:292/854", true, false},
    };
    // Each pass clears the recorded offers and requests so that every case checks exactly one
    // offer and one save.
    for (const Case& c : cases) {
        prompter.replyAddressOffers.clear();
        // The prompter answers the address choice with this row; -1 cancels it.
        prompter.replyAddressRow = c.row;
        requests.clear();
        form.Execute(c.command);
        ASSERT_TRUE(form.Editing().editing) << c.row;
        ASSERT_EQ(prompter.replyAddressOffers.size(), 1u) << c.row;
        EXPECT_EQ(prompter.replyAddressOffers[0], offered);
        form.GenerateBody();
        EXPECT_EQ(Text(2276).toStdString(), c.name) << c.row;
        EXPECT_EQ(Text(2277).toStdString(), c.address) << c.row;
        // The "To:" line only starts the body when the gateway is chosen under command 2037. It
        // does not appear under 2036.
        EXPECT_EQ(EditorText().rfind("To: john@example.org\n", 0) == 0, c.toLine) << EditorText();
        form.Execute(2280);
        ASSERT_EQ(requests.size(), 1u) << c.row;
        const SaveRequest& r = requests[0];
        EXPECT_EQ(r.toName, c.name);
        EXPECT_EQ(FormatNetAddress(r.toAddress), c.address);
        EXPECT_EQ(r.toReplyAddress, c.toReplyAddress) << c.row;
        // The reply names the original.
        EXPECT_EQ(ChooseReplyValue(r.mode, r.toName, r.originalFromName, r.originalMsgid,
                                   r.originalReply, r.toReplyAddress),
                  "2:240/5 0badcafe")
            << c.row;
        EXPECT_FALSE(form.Editing().editing);
    }
    // No saveChecks entry means the check before saving found nothing to list in any case.
    EXPECT_TRUE(prompter.saveChecks.isEmpty()) << prompter.saveChecks.join("\n").toStdString();
    // A message without reply addresses asks nothing.
    src.kludges = nullptr;
    form.ShowMessage(0);
    prompter.replyAddressOffers.clear();
    form.Execute(2037);
    EXPECT_TRUE(prompter.replyAddressOffers.empty());
    EXPECT_EQ(Text(2276), "John Doe");
}

// The check before saving lists what it found; Back keeps the message in
// the editor, Save anyway writes it, and switched off nothing is asked.
TEST_F(EditTest, TheCheckBeforeSavingListsWhatItFound) {
    form.Execute(2037);
    form.GenerateBody();
    // A quoted kludge and an origin line past 79 characters.
    form.Editor()->setPlainText(QStringLiteral(
        " MM> @MSGID: 2:240/5 0badcafe\n MM> Line one.\n\n--- Ruxo/32 1.13c3\n"
        " * Origin: A very long origin line that goes on and on and on and on (2:240/5.1)\n"));
    prompter.saveAnyway = false;
    // With "Back" chosen, the save returns false, writes nothing and keeps editing.
    EXPECT_FALSE(form.SaveEdited());
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(form.Editing().editing);
    ASSERT_EQ(prompter.saveChecks.size(), 1);
    const QString listed = prompter.saveChecks[0];
    EXPECT_TRUE(listed.contains(QLatin1String("A control line is quoted.")))
        << listed.toStdString();
    EXPECT_TRUE(listed.contains(QLatin1String("longer than 79 characters")))
        << listed.toStdString();
    // The MSGID check is not listed, since the quoted MSGID belongs to the original.
    EXPECT_FALSE(listed.contains(QLatin1String("MSGID does not"))) << listed.toStdString();

    prompter.saveAnyway = true;
    // "Save anyway" writes the message. The check still runs and is recorded a second time.
    EXPECT_TRUE(form.SaveEdited());
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(prompter.saveChecks.size(), 2);

    // With the check switched off, the same quoted kludge is saved and saveChecks does not grow.
    g_settings.checkBeforeSave = false;
    form.Execute(2037);
    form.GenerateBody();
    form.Editor()->setPlainText(QStringLiteral(" MM> @MSGID: 2:240/5 0badcafe\n"));
    prompter.saveAnyway = false;
    EXPECT_TRUE(form.SaveEdited());
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(prompter.saveChecks.size(), 2);
}

// The draft of a reply: written once something is typed and only while it
// changes; a window started afresh continues it with every field, and its
// save carries what the reply needs of the original; saving removes it.
TEST_F(EditTest, DraftOfAReplyIsContinuedInAnotherWindowAndSaved) {
    ScratchDir dir("draft");
    const std::string path = (dir / "draft.txt").string();
    form.SetDraftPath(path);
    form.Execute(2036);  // reply
    ASSERT_TRUE(form.Editing().editing);
    // Forcing a write before anything is typed creates no file.
    form.KeepDraftNow();
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is kept before anything is typed";
    form.GenerateBody();
    Type(form.Editor(), "Hi Max");
    qobject_cast<QLineEdit*>(form.Control(2260))->setText("Re: Hello again");
    Box(2251)->setChecked(true);  // crash
    form.ChooseWritingSet(TextSet::Cp866);
    // The timer writes it a moment later.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(path); }, 5000));
    std::optional<Draft> kept = DraftKeeper(path).Load();
    ASSERT_TRUE(kept);
    // The loaded draft must equal the form's current draft field for field.
    EXPECT_EQ(*kept, form.CurrentDraft());
    EXPECT_EQ(kept->mode, ComposeMode::Reply);
    EXPECT_EQ(kept->areaTag, "FIDO.TEST");
    EXPECT_EQ(kept->readingAreaTag, "FIDO.TEST");
    EXPECT_EQ(kept->originalUid, 77u);
    EXPECT_EQ(kept->originalMsgid, "2:240/5 0badcafe");
    EXPECT_EQ(kept->subject, "Re: Hello again");
    EXPECT_EQ(kept->chosenSet, TextSet::Cp866);
    EXPECT_NE(kept->text.find("Hi Max"), std::string::npos);

    // Another window, reading the netmail area, continues it.
    MessageForm other;
    other.SetSource(&src);
    other.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
    other.State().currentArea = 1;
    // The copied callback still captures this fixture, so the other window's saves go into the
    // same `requests`.
    other.saveMessage = form.saveMessage;
    other.SetDraftPath(path);
    other.resize(700, 500);
    other.show();
    ASSERT_TRUE(other.ResumeDraft(*kept));
    EXPECT_TRUE(other.Editing().editing);
    EXPECT_TRUE(other.Editing().composed);
    EXPECT_EQ(other.CurrentDraft(), *kept);
    // Resuming selects the draft's area, index 0, even though this window was reading NETMAIL.
    EXPECT_EQ(other.AreaSelector()->currentIndex(), 0);
    EXPECT_EQ(other.WritingSet(), TextSet::Cp866);
    other.Execute(2280);
    ASSERT_EQ(requests.size(), 1u);
    const SaveRequest& r = requests[0];
    EXPECT_EQ(r.mode, ComposeMode::Reply);
    EXPECT_EQ(r.destination, 0u);
    // The link uses the area where the original was read, taken from readingAreaTag.
    EXPECT_EQ(r.originalArea, 0);  // linked in the original's area, not the one read
    EXPECT_EQ(r.originalUid, 77u);
    EXPECT_EQ(r.originalMsgid, "2:240/5 0badcafe");
    EXPECT_EQ(r.toName, "Max Mustermann");
    EXPECT_EQ(r.subject, "Re: Hello again");
    EXPECT_EQ(r.textSet, TextSet::Cp866);
    // Bit 0x02 comes from box 2251, which was checked in the first window.
    EXPECT_TRUE(r.attributes & 0x02);
    EXPECT_EQ(r.editorText, kept->text);
    // A successful save deletes the draft file.
    EXPECT_FALSE(std::filesystem::exists(path)) << "a saved message keeps no draft";

    // The first window cancels: nothing is left either, and a window that
    // ends while writing keeps its draft.
    prompter.answers = {true};
    // Cancelling with "yes" also leaves no draft.
    form.Execute(2281);
    EXPECT_FALSE(form.Editing().editing);
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        MessageForm ending;
        ending.SetSource(&src);
        ending.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
        ending.State().currentArea = 0;
        ending.SetDraftPath(path);
        ending.ShowMessage(0);
        ending.Execute(2035);  // new message
        ending.GenerateBody();
        Type(ending.Editor(), "Unsaved");
    }
    kept = DraftKeeper(path).Load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->mode, ComposeMode::NewMessage);
    EXPECT_NE(kept->text.find("Unsaved"), std::string::npos);
}

// A draft is kept from the first typed header field, with the reply
// address chosen: a window that ends (or a program killed after the timer
// wrote it) leaves it, and continuing it makes the body as the first window
// would have and saves to the chosen address with the original's REPLY.
TEST_F(EditTest, GatewayReplyDraftKeepsTypedFieldsAndTheChosenAddress) {
    ScratchDir dir("draft");
    const std::string path = (dir / "draft.txt").string();
    src.from = "John Doe";
    src.kludges = [](OpenMessage& m) {
        m.reply_to_present = 1;
        m.reply_to_address = {2, 292, 854, 0};
        m.reply_to_name = "UUCP";
        m.reply_address = "john@example.org";
        m.reply_also = {{1, 2, 3, 4}};
    };
    struct Case {
        int command;
        int row;              // the reply address chosen
        bool bodyBeforeKeep;  // the text had the focus before the window ended
        const char* name;
        const char* address;
        bool toLine;  // the body starts with the gateway's "To:" line
    } cases[] = {
        {2037, 1, false, "UUCP", "2:292/854", true},
        {2037, 0, false, "John Doe", "2:240/5", false},
        {2037, 2, false, "John Doe", "1:2/3.4", false},
        {2037, 1, true, "UUCP", "2:292/854", true},
        {2036, 1, false, "UUCP", "2:292/854", false},
    };
    for (const Case& c : cases) {
        // The label names the command, the row and whether the body was made, so each failure
        // message points at its case.
        const std::string what = std::to_string(c.command) + " row " + std::to_string(c.row) +
                                 (c.bodyBeforeKeep ? " made" : " not made");
        {
            MessageForm writer;
            writer.SetSource(&src);
            writer.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
            writer.State().currentArea = 1;
            writer.SetDraftPath(path);
            writer.resize(700, 500);
            writer.show();
            writer.ShowMessage(0);
            // The prompter picks this reply address when the command asks for one.
            prompter.replyAddressRow = c.row;
            writer.Execute(c.command);
            ASSERT_TRUE(writer.Editing().editing) << what;
            writer.KeepDraftNow();
            EXPECT_FALSE(std::filesystem::exists(path)) << what << ": nothing typed yet";
            if (c.bodyBeforeKeep) writer.GenerateBody();
            auto* subject = qobject_cast<QLineEdit*>(writer.Control(2260));
            subject->setFocus();
            // end(false) moves the cursor to the end without selecting, so " again" is appended.
            subject->end(false);
            Type(subject, " again");
            ASSERT_EQ(subject->text(), "Re: Hello again") << what;
            // The timer writes it while the window is open: what a killed
            // program leaves.
            ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(path); }, 5000)) << what;
            std::optional<Draft> early = DraftKeeper(path).Load();
            ASSERT_TRUE(early) << what;
            EXPECT_EQ(early->subject, "Re: Hello again") << what;
            // The draft records whether the body was generated, and the chosen address is stored
            // with it.
            EXPECT_EQ(early->composed, c.bodyBeforeKeep) << what;
            EXPECT_TRUE(early->replyAddressChoice) << what;
            EXPECT_EQ(*early, writer.CurrentDraft()) << what;
        }
        std::optional<Draft> kept = DraftKeeper(path).Load();
        ASSERT_TRUE(kept) << what;

        MessageForm other;
        other.SetSource(&src);
        other.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
        // The window reading FIDO.TEST must still save to the address chosen in the draft.
        other.State().currentArea = 0;  // another area is read now
        other.saveMessage = form.saveMessage;
        other.SetDraftPath(path);
        other.resize(700, 500);
        other.show();
        ASSERT_TRUE(other.ResumeDraft(*kept)) << what;
        EXPECT_EQ(other.Editing().composed, c.bodyBeforeKeep) << what;
        EXPECT_EQ(FromWidgetText(qobject_cast<QLineEdit*>(other.Control(2260))->text()),
                  "Re: Hello again")
            << what;
        // An uncomposed draft gets its body here. A composed one keeps the text it already had.
        other.GenerateBody();  // what entering the text does
        const std::string body = FromWidgetText(other.Editor()->toPlainText());
        EXPECT_EQ(body.rfind("To: john@example.org\n", 0) == 0, c.toLine) << what << body;
        // Only command 2037 quotes the original's text.
        EXPECT_EQ(body.find("Line one of the original.") != std::string::npos, c.command == 2037)
            << what << body;
        EXPECT_EQ(body.find("MSGID"), std::string::npos) << what << ": kludges are not quoted";
        requests.clear();
        other.Execute(2280);
        ASSERT_EQ(requests.size(), 1u) << what;
        const SaveRequest& r = requests[0];
        EXPECT_EQ(r.toName, c.name) << what;
        EXPECT_EQ(FormatNetAddress(r.toAddress), c.address) << what;
        EXPECT_EQ(r.subject, "Re: Hello again") << what;
        EXPECT_EQ(ChooseReplyValue(r.mode, r.toName, r.originalFromName, r.originalMsgid,
                                   r.originalReply, r.toReplyAddress),
                  "2:240/5 0badcafe")
            << what;
        EXPECT_FALSE(std::filesystem::exists(path)) << what;
    }
}

// A changed message continued from its draft replaces the same message.
TEST_F(EditTest, DraftOfAChangedMessageKeepsItsNumber) {
    ScratchDir dir("draft");
    const std::string path = (dir / "draft.txt").string();
    form.SetDraftPath(path);
    form.Execute(2039);
    ASSERT_TRUE(form.Editing().editing);
    ASSERT_EQ(form.Editing().mode, ComposeMode::ChangeMessage);
    // A change draft carries the number of the message it changes.
    const Draft d = form.CurrentDraft();
    EXPECT_EQ(d.changeNumber, 1u);
    prompter.answers = {true};
    form.Execute(2281);
    MessageForm other;
    other.SetSource(&src);
    other.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
    other.State().currentArea = 1;
    other.saveMessage = form.saveMessage;
    other.show();
    // The resumed change keeps the area selector locked and replaces message 1 by its unique id.
    ASSERT_TRUE(other.ResumeDraft(d));
    EXPECT_FALSE(other.AreaSelector()->isEnabled());
    other.Execute(2280);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().mode, ComposeMode::ChangeMessage);
    EXPECT_EQ(requests.back().changeNumber, 1u);
    EXPECT_EQ(requests.back().destination, 0u);
    EXPECT_TRUE(requests.back().changeByUid);
    EXPECT_EQ(requests.back().originalUid, 77u);

    // A draft whose area is gone keeps no id of an original: the save
    // links and changes nothing by it.
    Draft orphan = d;
    orphan.mode = ComposeMode::Reply;
    orphan.readingAreaTag = "NO.SUCH.AREA";
    MessageForm third;
    third.SetSource(&src);
    third.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
    third.State().currentArea = 0;
    third.saveMessage = form.saveMessage;
    third.show();
    ASSERT_TRUE(third.ResumeDraft(orphan));
    third.Execute(2280);
    EXPECT_EQ(requests.back().originalUid, 0u);
    EXPECT_EQ(requests.back().originalArea, -1);
    // A change begun in the window goes by its number.
    form.Execute(2039);
    ASSERT_TRUE(form.Editing().editing);
    form.Execute(2280);
    EXPECT_EQ(requests.back().mode, ComposeMode::ChangeMessage);
    // A change started in this window goes by number, not by uid.
    EXPECT_FALSE(requests.back().changeByUid);
}

// Taglines as the settings ask: a random one of the file, one the user
// picks, none when the file is missing or the user cancels.
TEST_F(EditTest, TaglineFromTheSettingsGoesAboveTheTearLine) {
    ScratchDir dir("tagline");
    const std::string file = (dir / "taglines.txt").string();
    // CRLF endings and an empty line. Only the two non-empty lines are offered as taglines.
    std::ofstream(file, std::ios::binary) << "First saying\r\n\r\nSecond \x81"
                                             "ber saying\r\n";
    g_settings.taglineFile = file;
    struct PickingPrompter : AnsweringPrompter {
        int pick = -1;  // -1: cancel
        QStringList offered;
        // Only the dialog named "taglineChoice" is answered. It records the offered items and
        // either picks one or rejects.
        int RunDialog(QDialog& d) override {
            auto* ask = qobject_cast<QInputDialog*>(&d);
            if (ask == nullptr || d.objectName() != "taglineChoice") return QDialog::Rejected;
            offered = ask->comboBoxItems();
            if (pick < 0) return QDialog::Rejected;
            ask->setTextValue(offered[pick]);
            return QDialog::Accepted;
        }
    } picking;
    SetPrompter(&picking);
    struct Case {
        std::uint32_t mode;
        int pick;
        bool missingFile;
        std::vector<std::string> allowed;  // "" for none
    } cases[] = {
        {0, -1, false, {""}},
        {1, -1, false, {"First saying", "Second über saying"}},
        {2, 1, false, {"Second über saying"}},
        {2, -1, false, {""}},
        {1, -1, true, {""}},
    };
    for (const Case& c : cases) {
        g_settings.taglineMode = c.mode;
        g_settings.taglineFile = c.missingFile ? file + ".gone" : file;
        picking.pick = c.pick;
        form.Execute(2035);
        form.GenerateBody();
        // toStdString gives UTF-8, matching the UTF-8 literals in the allowed lists.
        const std::string body = form.Editor()->toPlainText().toStdString();
        const std::size_t tear = body.find("\n--- Ruxo/32 1.13c3\n * Origin: ");
        ASSERT_NE(tear, std::string::npos) << body;
        // Searching back from tear - 1 finds the newline before the line above the tear line, so
        // the line starts one character later.
        const std::size_t lineStart = body.rfind('\n', tear - 1) + 1;
        const std::string before = body.substr(lineStart, tear - lineStart);
        // A tagline is recognised by its "... " prefix. Any other line above the tear counts as
        // none.
        std::string tagline = before.rfind("... ", 0) == 0 ? before.substr(4) : "";
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), tagline), c.allowed.end())
            << c.mode << ": " << body;
        if (c.mode == 2 && !c.missingFile) {
            EXPECT_EQ(picking.offered,
                      QStringList({"First saying", QString::fromUtf8("Second über saying")}));
        }
        // One more "yes" than the questions asked so far makes sure the cancel's question is
        // answered and editing ends.
        picking.answers.assign(picking.questions.size() + 1, true);
        form.Execute(2281);
        ASSERT_FALSE(form.Editing().editing);
    }
    // The fixture's prompter is put back before the local one goes out of scope.
    SetPrompter(&prompter);
}

}  // namespace
}  // namespace ruxo
