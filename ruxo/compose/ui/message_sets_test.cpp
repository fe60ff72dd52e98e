// The read view and the header fields show messages in every character set
// with the right characters, and a set chosen by hand for one message.
// Writing: replies keep the original's set, a new message takes the area's
// or the one chosen, and characters a set cannot hold lead to a question.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

#include "access/message_load.h"
#include "compose/text_layout.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "testing/answering_prompter.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

// Tests drive a shown MessageForm through a fake message source that hands it stored bytes, then
// check the Unicode text the form displays and the SaveRequest it emits. BytesSource turns each
// StoredMessage into an OpenMessage by decoding a copy of the body and splitting it into lines,
// and MessageSetsTest reads the form's fields and view model back. WritingSetsTest adds settings,
// a sender address and two echo areas, and captures each save through the form's saveMessage hook.
// Both fixtures install a prompter in SetUp, and TearDown removes it and resets the area table and
// default set so no test's areas or set carry into the next.
struct StoredMessage {
    // Every field holds raw bytes with no set applied, so the same bytes can read differently
    // depending on the area, the default or a set chosen by hand.
    std::string from, to, subject, body;  // bytes as stored; body with kludge lines first
};

// Messages built as the loader builds them, from stored bytes.
class BytesSource : public MessageSource {
public:
    // Message numbers are the position plus one; NumberAt and PositionOf convert between the two
    // and return 0 or -1 when out of range.
    std::vector<StoredMessage> messages;
    int Count() override { return static_cast<int>(messages.size()); }
    std::uint32_t NumberAt(int p) override {
        return p >= 0 && p < Count() ? static_cast<std::uint32_t>(p + 1) : 0;
    }
    int PositionOf(std::uint32_t n) override {
        return n >= 1 && n <= messages.size() ? static_cast<int>(n) - 1 : -1;
    }
    // Only the names, subject and lines are filled; the other parameters are ignored, and marked
    // is always cleared, so no message is ever reported as marked.
    OpenMessagePtr Load(int p, bool, std::uint32_t, bool* marked) override {
        if (marked) *marked = false;
        if (p < 0 || p >= Count()) return nullptr;
        const StoredMessage& s = messages[static_cast<size_t>(p)];
        auto m = std::make_unique<OpenMessage>();
        // Only the body is decoded here; the header bytes are passed on as stored, and the
        // expected header texts show that the form applies the set to them when it shows them.
        CopyField(m->from_name, sizeof m->from_name, s.from);
        CopyField(m->to_name, sizeof m->to_name, s.to);
        CopyField(m->subject, sizeof m->subject, s.subject);
        std::string text = s.body;
        // Decoding works on a copy, so messages[p] keeps its stored bytes and a later load of the
        // same position starts from them again, which showing a message in another set relies on.
        DecodeText(text, kDecodeOff, !SoftCrIsBreak(TextSetOfKludgeLines(text)));
        BuildLines(*m, text, LoadRules{});
        return m;
    }
    // The remaining overrides do nothing: no replies, no header, no raw parts, nothing to mark and
    // no original found.
    std::vector<std::uint32_t> ExistingReplies(std::uint32_t) override { return {}; }
    bool ReadHeader(std::uint32_t, MessageHeader*) override { return false; }
    RawMessageParts ReadRaw(int) override { return {}; }
    std::int64_t MarkUnread(int, std::uint32_t) override { return 0; }
    void RecoverAfterFailedRead() override {}
    std::uint32_t FindOriginal(const std::string&, const std::string&) override { return 0; }
};

// Ignores every error and alarm and answers no to every question, so reading tests never wait on a
// dialog.
class SilentPrompter : public Prompter {
public:
    void Error(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    int RunDialog(QDialog&) override { return 0; }
};

// "Съешь же ещё" from Иван Петров, in CP866.
const StoredMessage kRussianReading = {"\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2", "All", "x",
                                       "\x01"
                                       "CHRS: CP866 2\n\x91\xEA\xA5\xE8\xEC \xA6\xA5 "
                                       "\xA5\xE9\xF1\n"};

class MessageSetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The prompter is installed before the form shows anything, and TearDown clears it because
        // the prompter dies with the fixture.
        SetPrompter(&prompter);
        ClearAreaTable();
        // Area 0 has no set flag and area 1 is flagged LATIN-1; tests switch between them through
        // State().currentArea.
        AreaRecord a{};
        CopyField(a.tag, sizeof a.tag, "RU.TEST");
        AppendArea(a);
        AreaRecord latin{};
        CopyField(latin.tag, sizeof latin.tag, "DE.TEST");
        latin.flags = CHARSET_LATIN1;
        AppendArea(latin);
        // The source must be set before any ShowMessage call; currentArea 0 selects the area with
        // no set unless a test changes it.
        form.SetSource(&src);
        form.State().currentArea = 0;
        form.resize(600, 400);
        form.show();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        ClearAreaTable();
        // Tests change the global default set, so code page 437 is restored here for the next
        // test.
        SetDefaultTextSet(TextSet::Cp437);
    }
    // Assumes the control with this id is a QLineEdit; qobject_cast yields null for any other
    // type.
    QString Field(int id) { return qobject_cast<QLineEdit*>(form.Control(id))->text(); }
    // The text of every item of the read view.
    QStringList Items() {
        QStringList out;
        // Reads the DisplayRole of every row, so only the lines the view shows are returned, with
        // hidden kludges left out.
        for (int i = 0; i < form.View()->ItemCount(); ++i)
            out << form.View()
                       ->Model()
                       ->data(form.View()->Model()->index(i), Qt::DisplayRole)
                       .toString();
        return out;
    }

    SilentPrompter prompter;
    BytesSource src;
    MessageForm form;
};

// Each case pairs stored bytes with the text expected once the set named in its CHRS kludge is
// applied; the lowercase koi8-r entry shows the kludge name is matched without regard to case.
TEST_F(MessageSetsTest, ViewAndHeaderShowTheNamedSet) {
    const struct {
        StoredMessage stored;
        QString from, subject, line1, line2;
    } cases[] = {
        {{"\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2", "All", "\x8D\xAE\xA2\xAE\xE1\xE2\xA8",
          "\x01"
          "CHRS: CP866 2\n\x91\xEA\xA5\xE8\xEC \xA6\xA5 \xA5\xE9\xF1\n\x8D\xE3 \xA2\xE1\xF1.\n"},
         QStringLiteral("Иван Петров"),
         QStringLiteral("Новости"),
         QStringLiteral("Съешь же ещё"),
         QStringLiteral("Ну всё.")},
        {{"\xE9\xD7\xC1\xCE", "All", "\xF4\xC5\xD3\xD4",
          "\x01"
          "chrs: koi8-r 2\n\xF3\xDF\xC5\xDB\xD8 \xD6\xC5\n\xF4\xC5\xD3\xD4\n"},
         QStringLiteral("Иван"),
         QStringLiteral("Тест"),
         QStringLiteral("Съешь же"),
         QStringLiteral("Тест")},
        {{"\xE5\xB1\xB1\xE7\x94\xB0", "All", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD",
          "\x01"
          "CHRS: UTF-8 4\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\nbad \xC3( \xFF\n"},
         QStringLiteral("山田"),
         QStringLiteral("Καλημέ"),
         QStringLiteral("日本語"),
         QStringLiteral("bad \uFFFD( \uFFFD")},
        {{"J\xFCrgen", "All",
          "Gr\xFC\xDF"
          "e",
          "\x01"
          "CHRS: LATIN-1 2\nSch\xF6ne Gr\xFC\xDF"
          "e\n\xC4pfel\n"},
         QStringLiteral("Jürgen"),
         QStringLiteral("Grüße"),
         QStringLiteral("Schöne Grüße"),
         QStringLiteral("Äpfel")},
    };
    // All cases are stored first, so ShowMessage(i) reaches case i by position.
    for (const auto& c : cases) src.messages.push_back(c.stored);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        form.ShowMessage(i);
        // ASSERT stops the case if loading failed, since the checks after it would otherwise read
        // the previous message.
        ASSERT_TRUE(form.State().messagePresent);
        EXPECT_EQ(Field(2273), cases[i].from);
        EXPECT_EQ(Field(2259), QStringLiteral("All"));
        EXPECT_EQ(Field(2260), cases[i].subject);
        // Kludges are hidden by default: the two text lines.
        EXPECT_EQ(Items(), (QStringList{cases[i].line1, cases[i].line2}));
    }
}

// The message has no kludge, so its set comes from the area flag, or from the default when the
// area has none; the first two steps use area 0, which has no flag.
TEST_F(MessageSetsTest, NoKludgeUsesTheAreaSetThenTheDefault) {
    src.messages = {{"J\xFCrgen", "All", "x",
                     "Gr\xFC\xDF"
                     "e\n"}};
    form.ShowMessage(0);  // area without a set: the default, code page 437
    EXPECT_EQ(Field(2273), QStringLiteral("Jⁿrgen"));  // 0xFC is superscript n in 437
    EXPECT_EQ(form.ShownSet(), TextSet::Cp437);

    src.messages = {{"\x88\xA2\xA0\xAD", "All", "x", "\x8D\xE3\n"}};
    // The default set is read when the message is shown, so changing it before ShowMessage changes
    // the result for the same area.
    SetDefaultTextSet(TextSet::Cp866);
    form.ShowMessage(0);
    EXPECT_EQ(Field(2273), QStringLiteral("Иван"));
    EXPECT_EQ(form.ShownSet(), TextSet::Cp866);

    src.messages = {{"J\xFCrgen", "All", "x",
                     "Gr\xFC\xDF"
                     "e\n"}};
    // These are the same bytes as in the first step, now in the flagged area; the different result
    // shows the area flag takes precedence over the default set.
    form.State().currentArea = 1;  // configured LATIN-1
    form.ShowMessage(0);
    EXPECT_EQ(Field(2273), QStringLiteral("Jürgen"));
    EXPECT_EQ(Items(), QStringList{QStringLiteral("Grüße")});
}

TEST_F(MessageSetsTest, ASetChosenByHandHoldsForThatMessageOnly) {
    // Message 0 names CP866 but holds bytes of another set, so it reads properly only once a set
    // is chosen by hand.
    src.messages = {
        {"\xE9\xD7\xC1\xCE", "All", "x",
         "\x01"
         "CHRS: CP866 2\n\xF4\xC5\xD3\xD4\n"},  // KOI8-R bytes
        {"\x88\xA2\xA0\xAD", "All", "x",
         "\x01"
         "CHRS: CP866 2\n\x8D\xE3\n"},
    };
    form.ShowMessage(0);
    // Under the named CP866 the name does not come out right, which is why a set is chosen by
    // hand.
    EXPECT_NE(Field(2273), QStringLiteral("Иван"));
    form.ShowInTextSet(TextSet::Koi8R);  // shows at once without a worker
    EXPECT_EQ(form.ShownSet(), TextSet::Koi8R);
    EXPECT_EQ(Field(2273), QStringLiteral("Иван"));
    EXPECT_EQ(Items(), QStringList{QStringLiteral("Тест")});
    // The stored bytes are unchanged: back to the named set gives the old text.
    form.ShowInTextSet(TextSet::None);
    // Passing None drops the choice and brings back the kludge's set, which shows the stored bytes
    // were never rewritten.
    EXPECT_EQ(form.ShownSet(), TextSet::Cp866);
    form.ShowInTextSet(TextSet::Koi8R);
    // The KOI8-R choice made on message 0 does not carry over when another message is shown.
    form.ShowMessage(1);  // another message: its own set again
    EXPECT_EQ(form.ShownSet(), TextSet::Cp866);
    EXPECT_EQ(Field(2273), QStringLiteral("Иван"));
    EXPECT_EQ(Items(), QStringList{QStringLiteral("Ну")});
}

TEST_F(MessageSetsTest, QuoteLinesByTheCharactersOfTheShownSet) {
    // Quote initials in Cyrillic letters are quotes in CP866 and UTF-8 text;
    // code page 437 keeps the byte rule (only A-Z and a-z are letters).
    src.messages = {
        {"a", "b", "x",
         "\x01"
         "CHRS: CP866 2\n\x88\x8F> \x91\xEA\xA5\xE8\xEC\nplain\n AB> x\n"},
        {"a", "b", "x",
         "\x01"
         "CHRS: UTF-8 4\n\xD0\x98\xD0\x9F> \xD0\xA1\xD1\x8A\nplain\n"},
        {"a", "b", "x", "\x8E\x99> x\nAB> x\nplain\n"},
    };
    // One flag per line, with 1 marking a quote: message 0 has three lines with its first and
    // third quoted, message 1 has two, and message 2, with no kludge, reads in code page 437,
    // where only the line with Latin initials counts as a quote.
    const std::vector<std::vector<int>> quotes = {{1, 0, 1}, {1, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        form.ShowMessage(i);
        // The line count is checked first so the row loop never reads past the expected flags.
        ASSERT_EQ(form.View()->ItemCount(), static_cast<int>(quotes[i].size()));
        for (int row = 0; row < form.View()->ItemCount(); ++row)
            EXPECT_EQ(form.View()->Model()->Line(row)->quote, quotes[i][row]) << row;
    }
}

TEST_F(MessageSetsTest, FindInTheReadViewMatchesCharactersOfTheShownSet) {
    src.messages = {kRussianReading,
                    {"a", "b", "x",
                     "\x01"
                     "CHRS: UTF-8 4\nfirst\n\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C "
                     "(\xD0\xB5\xD1\x89\xD1\x91)\n"}};
    // The terms show case-blind matching of Cyrillic, ё against Ё, ? standing for one character
    // and * for any run; line is the row index, where row 0 is the first text line after the
    // hidden kludge.
    const struct {
        int message;
        const char* term;
        int line;  // -1: not found
    } cases[] = {
        {0, "ещё", 0}, {0, "ЕЩЁ", 0},   {0, "с?ешь", 0}, {0, "Съешь*ещё", 0},
        {0, "щи", -1}, {1, "(ЕЩЁ)", 1}, {1, "ъ?ш", 1},   {1, "first", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        form.ShowMessage(c.message);
        // askText supplies the search term in place of a dialog; it captures c by reference, so it
        // is set again on every pass before Execute runs.
        form.askText = [&](const QString&) { return QString::fromUtf8(c.term); };
        form.Execute(3100);
        EXPECT_EQ(form.State().lastFoundLine, c.line);
    }
}

class WritingSetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are reset first so the fields set below start from known values; the one user
        // name and the address give the form a sender, and tokens[2] produces the heading line
        // seen at the top of the quoted reply.
        ResetSettings(&g_settings);
        SetMainZone(2);
        SetPrompter(&prompter);
        ClearAreaTable();
        ClearAkaTable();
        AddAka("2:240/5.1");
        CopyField(g_settings.userNames[0].name, 36, "Erika Muster");
        g_settings.userNameCount = 1;
        g_settings.config1.quoteWidth = 60;
        g_settings.config1.addRe = 1;
        g_settings.tokens[2] = "[O_VON_V] wrote:[CR]";
        AreaRecord ru{};
        CopyField(ru.tag, sizeof ru.tag, "RU.TEST");
        ru.type = TYPE_SQUISH | TYPE_ECHO;
        ru.flags = KIND_ECHO;
        AppendArea(ru);
        // DE.TEST copies RU.TEST and adds only the LATIN-1 flag, so the two areas differ in their
        // set alone.
        AreaRecord de = ru;
        CopyField(de.tag, sizeof de.tag, "DE.TEST");
        de.flags = KIND_ECHO | CHARSET_LATIN1;
        AppendArea(de);
        // The selector lists the areas in table order, so its items line up with currentArea
        // values 0 and 1.
        form.AreaSelector()->addItems({"RU.TEST", "DE.TEST"});
        form.SetSource(&src);
        form.State().currentArea = 0;
        // Each save is recorded and reported as Ok, so tests can inspect what would be written
        // without any message base.
        form.saveMessage = [this](const SaveRequest& r) {
            requests.push_back(r);
            SaveOutcome out;
            out.status = Status::Ok();
            return out;
        };
        form.resize(700, 500);
        form.show();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        ClearAreaTable();
        ClearAkaTable();
        SetDefaultTextSet(TextSet::Cp437);
    }
    // An ASSERT inside a helper returns only from the helper, so the calling test goes on even if
    // composing failed.
    void Compose(ComposeMode mode) {
        form.StartComposing(mode);
        form.GenerateBody();
        ASSERT_TRUE(form.Editing().composed);
    }
    // The cursor goes to the very start, so typed text comes before any generated quote, which is
    // why the saved text begins with it.
    void Type(const QString& text) {
        form.Editor()->moveCursor(QTextCursor::Start);
        form.Editor()->insertPlainText(text);
    }

    test::AnsweringPrompter prompter;
    BytesSource src;
    MessageForm form;
    std::vector<SaveRequest> requests;
};

const StoredMessage kRussian = {"\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2", "All",
                                "\x8D\xAE\xA2\xAE\xE1\xE2\xA8",
                                "\x01"
                                "CHRS: CP866 2\n\x91\xEA\xA5\xE8\xEC \xA6\xA5 \xA5\xE9\xF1\n"};

TEST_F(WritingSetsTest, AQuotedReplyIsWrittenInTheOriginalsSet) {
    src.messages = {kRussian};
    form.ShowMessage(0);
    Compose(ComposeMode::QuoteReply);
    // The editor holds Unicode: the quote with Cyrillic initials.
    const QString body = form.Editor()->toPlainText();
    EXPECT_TRUE(body.startsWith(QStringLiteral("Иван wrote:\n ИП> Съешь же ещё\n")))
        << body.toStdString();
    EXPECT_EQ(qobject_cast<QLineEdit*>(form.Control(2260))->text(), QStringLiteral("Re: Новости"));
    // The writing set comes from the original's CHRS kludge, not from area 0, which has no flag.
    EXPECT_EQ(form.WritingSet(), TextSet::Cp866);
    Type(QStringLiteral("Ответ. "));
    ASSERT_TRUE(form.SaveEdited());
    ASSERT_EQ(requests.size(), 1u);
    const SaveRequest& r = requests[0];
    // No question is asked, because every typed character exists in CP866.
    EXPECT_TRUE(prompter.questions.isEmpty()) << prompter.questions.join("|").toStdString();
    EXPECT_EQ(r.textSet, TextSet::Cp866);
    EXPECT_EQ(r.toName, "Иван Петров");
    EXPECT_EQ(r.originalFromName, "Иван Петров");
    EXPECT_EQ(r.subject, "Re: Новости");
    EXPECT_NE(r.editorText.find("Ответ. Иван wrote:\n ИП> Съешь же ещё\n"), std::string::npos)
        << r.editorText;
    // Stored in CP866, the text reads back the same.
    EXPECT_EQ(TextToUtf8(TextSet::Cp866, StoredBody(r.editorText, r.textSet)), [&] {
        // The expected text is the editor text with each newline turned into a carriage return,
        // which is the line end the stored body uses.
        std::string t = r.editorText;
        std::replace(t.begin(), t.end(), '\n', '\r');
        return t;
    }());
}

TEST_F(WritingSetsTest, CharactersTheSetLacksAreNamedAndUtf8IsOffered) {
    src.messages = {kRussian};
    form.ShowMessage(0);
    Compose(ComposeMode::Reply);
    // The euro sign, the dash and ë are missing from CP866 while Ц is present, so the question
    // must list only the first three.
    Type(QStringLiteral("Цена 5 € — Zoë. "));
    // No: back to the editor, nothing written.
    prompter.answers = {false};
    // A no answer keeps the form editing and writes nothing.
    EXPECT_FALSE(form.SaveEdited());
    EXPECT_TRUE(form.Editing().editing);
    EXPECT_TRUE(requests.empty());
    ASSERT_EQ(prompter.questions.size(), 1);
    const QString q = prompter.questions[0];
    EXPECT_TRUE(q.contains(QStringLiteral("CP866"))) << q.toStdString();
    EXPECT_TRUE(q.contains(QStringLiteral("€ — ë"))) << q.toStdString();
    EXPECT_TRUE(q.contains(QStringLiteral("UTF-8"))) << q.toStdString();
    EXPECT_FALSE(q.contains(QStringLiteral("Ц"))) << q.toStdString();  // CP866 holds it
    // Yes: written as UTF-8.
    prompter.answers = {false, true};
    EXPECT_TRUE(form.SaveEdited());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].textSet, TextSet::Utf8);
    EXPECT_NE(requests[0].editorText.find("Цена 5 € — Zoë."), std::string::npos);
}

TEST_F(WritingSetsTest, NewMessagesTakeTheAreasSetUnlessOneIsChosen) {
    src.messages = {kRussian};
    form.ShowMessage(0);
    // Each case composes a new message in one area with a given default and an optional chosen
    // set; the area's flag beats the default, and a set chosen after composing beats both.
    struct Case {
        int area;
        TextSet defaultSet, chosen, expected;
    } cases[] = {
        {0, TextSet::Cp437, TextSet::None, TextSet::Cp437},      // no set: IBM PC
        {1, TextSet::Cp437, TextSet::None, TextSet::Iso8859_1},  // the area's LATIN-1
        {0, TextSet::Cp866, TextSet::None, TextSet::Cp866},      // the user's default
        {1, TextSet::Cp437, TextSet::Koi8R, TextSet::Koi8R},     // chosen while writing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        // requests is cleared so each case checks only its own save.
        requests.clear();
        SetDefaultTextSet(c.defaultSet);
        form.State().currentArea = c.area;
        Compose(ComposeMode::NewMessage);
        // During composing this choice sets the writing set, not a reading choice, as the closing
        // check on chosenSet confirms.
        if (c.chosen != TextSet::None) form.ShowInTextSet(c.chosen);
        EXPECT_EQ(form.WritingSet(), c.expected);
        qobject_cast<QComboBox*>(form.Control(2276))->setEditText(QStringLiteral("All"));
        Type(QStringLiteral("Hello"));
        ASSERT_TRUE(form.SaveEdited());
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].textSet, c.expected);
    }
    // Choosing while writing changes nothing shown when reading again.
    EXPECT_EQ(form.State().chosenSet, TextSet::None);
}

TEST_F(WritingSetsTest, ByteCountIsTheStoredSize) {
    src.messages = {kRussian};
    form.ShowMessage(0);
    Compose(ComposeMode::Reply);
    ASSERT_EQ(form.WritingSet(), TextSet::Cp866);
    // The clef lies outside the basic plane, so it takes two UTF-16 units, but toUcs4 counts it as
    // one character.
    Type(QStringLiteral("Привет, мир \U0001D11E. "));
    auto shown = [&] { return qobject_cast<QLabel*>(form.Control(2275))->text(); };
    auto text = [&] { return form.Editor()->toPlainText(); };
    // One byte a character in CP866 (the one it lacks becomes one "?").
    EXPECT_EQ(shown(), QStringLiteral("%1 Bytes").arg(text().toUcs4().size()));
    // UTF-8: two bytes a Cyrillic letter, four for the clef.
    form.ChooseWritingSet(TextSet::Utf8);
    // Switching the set recomputes the label at once, without another edit.
    EXPECT_EQ(shown(), QStringLiteral("%1 Bytes").arg(text().toUtf8().size()));
    // ё takes two bytes in UTF-8, so the count grows by two.
    Type(QStringLiteral("ё"));
    EXPECT_EQ(shown(), QStringLiteral("%1 Bytes").arg(text().toUtf8().size()));
}

TEST_F(WritingSetsTest, ByteCountFollowsEveryKindOfEdit) {
    src.messages = {kRussian};
    form.ShowMessage(0);
    Compose(ComposeMode::Reply);
    form.ChooseWritingSet(TextSet::Utf8);
    QPlainTextEdit* e = form.Editor();
    auto shown = [&] { return qobject_cast<QLabel*>(form.Control(2275))->text(); };
    auto expect_utf8 = [&](const char* step) {
        EXPECT_EQ(shown(), QStringLiteral("%1 Bytes").arg(e->toPlainText().toUtf8().size()))
            << step;
    };
    expect_utf8("generated");
    e->setPlainText(QStringLiteral("Первая\nвторая\nтретья"));
    expect_utf8("replaced");
    QTextCursor c = e->textCursor();
    c.setPosition(6);  // end of the first line
    c.deleteChar();    // joins two lines
    e->setTextCursor(c);
    expect_utf8("joined");
    c.insertText(QStringLiteral("\n日本\n"));  // splits into three
    expect_utf8("split");
    // After the join and the insert the text is "Первая", newline, "日本", newline, "вторая",
    // newline, "третья"; positions 2 to 15 cover "рвая", both newlines, "日本" and "втора", leaving
    // "Пея" then "третья".
    c.setPosition(2);
    c.setPosition(15, QTextCursor::KeepAnchor);  // across lines
    c.removeSelectedText();
    expect_utf8("removed across lines");
    e->undo();
    expect_utf8("undone");
    e->redo();
    expect_utf8("redone");
    e->selectAll();
    e->textCursor().removeSelectedText();
    e->clear();
    EXPECT_EQ(shown(), QStringLiteral("0 Bytes"));
    // Back in a single-byte set: one byte a character again.
    e->setPlainText(QStringLiteral("Ёж\n\U0001D11E"));
    // Ё, ж, the newline and the clef are four characters, one byte each in CP866, and the clef,
    // which CP866 lacks, still counts as one, giving 4.
    form.ChooseWritingSet(TextSet::Cp866);
    EXPECT_EQ(shown(), QStringLiteral("4 Bytes"));
}

TEST_F(WritingSetsTest, FindWhileWritingMatchesCyrillicWithoutRegardToCase) {
    src.messages = {kRussian};
    form.ShowMessage(0);
    Compose(ComposeMode::Reply);
    form.Editor()->setPlainText(QStringLiteral("Первая строка\nвторая СТРОКА\n"));
    form.askText = [](const QString&) { return QStringLiteral("строка"); };
    form.Execute(3100);
    // The first find stops at the lowercase match in block 0.
    EXPECT_EQ(form.Editor()->textCursor().selectedText(), QStringLiteral("строка"));
    // Finding again moves on past the current selection, so it lands on the uppercase word in
    // block 1, matched without regard to case.
    form.Execute(3110);
    EXPECT_EQ(form.Editor()->textCursor().selectedText(), QStringLiteral("СТРОКА"));
    EXPECT_EQ(form.Editor()->textCursor().blockNumber(), 1);
    EXPECT_EQ(prompter.alarms, 0);
    // With no further match the prompter's alarm count goes from 0 to 1.
    form.Execute(3110);  // no third one
    EXPECT_EQ(prompter.alarms, 1);
}

}  // namespace
}  // namespace ruxo
