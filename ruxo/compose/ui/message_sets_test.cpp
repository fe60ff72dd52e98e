// The read view and the header fields show messages in every character set
// with the right characters, and a set chosen by hand for one message.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "access/message_load.h"
#include "compose/text_layout.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

struct StoredMessage {
    std::string from, to, subject, body;  // bytes as stored; body with kludge lines first
};

// Messages built as the loader builds them, from stored bytes.
class BytesSource : public MessageSource {
public:
    std::vector<StoredMessage> messages;
    int Count() override { return static_cast<int>(messages.size()); }
    std::uint32_t NumberAt(int p) override {
        return p >= 0 && p < Count() ? static_cast<std::uint32_t>(p + 1) : 0;
    }
    int PositionOf(std::uint32_t n) override {
        return n >= 1 && n <= messages.size() ? static_cast<int>(n) - 1 : -1;
    }
    OpenMessagePtr Load(int p, bool, std::uint32_t, bool* marked) override {
        if (marked) *marked = false;
        if (p < 0 || p >= Count()) return nullptr;
        const StoredMessage& s = messages[static_cast<size_t>(p)];
        auto m = std::make_unique<OpenMessage>();
        CopyField(m->from_name, sizeof m->from_name, s.from);
        CopyField(m->to_name, sizeof m->to_name, s.to);
        CopyField(m->subject, sizeof m->subject, s.subject);
        std::string text = s.body;
        DecodeText(text, kDecodeOff, !SoftCrIsBreak(TextSetOfKludgeLines(text)));
        BuildLines(*m, text, LoadRules{});
        return m;
    }
    std::vector<std::uint32_t> ExistingReplies(std::uint32_t) override { return {}; }
    bool ReadHeader(std::uint32_t, MessageHeader*) override { return false; }
    RawMessageParts ReadRaw(int) override { return {}; }
    std::int64_t MarkUnread(int, std::uint32_t) override { return 0; }
    void RecoverAfterFailedRead() override {}
    std::uint32_t FindOriginal(const std::string&, const std::string&) override { return 0; }
};

class SilentPrompter : public Prompter {
public:
    void Error(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    int RunDialog(QDialog&) override { return 0; }
};

class MessageSetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        ClearAreaTable();
        AreaRecord a{};
        CopyField(a.tag, sizeof a.tag, "RU.TEST");
        AppendArea(a);
        AreaRecord latin{};
        CopyField(latin.tag, sizeof latin.tag, "DE.TEST");
        latin.flags = CHARSET_LATIN1;
        AppendArea(latin);
        form.SetSource(&src);
        form.State().currentArea = 0;
        form.resize(600, 400);
        form.show();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        ClearAreaTable();
        SetDefaultTextSet(TextSet::Cp437);
    }
    QString Field(int id) { return qobject_cast<QLineEdit*>(form.Control(id))->text(); }
    // The text of every item of the read view.
    QStringList Items() {
        QStringList out;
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
    for (const auto& c : cases) src.messages.push_back(c.stored);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        form.ShowMessage(i);
        ASSERT_TRUE(form.State().messagePresent);
        EXPECT_EQ(Field(2273), cases[i].from);
        EXPECT_EQ(Field(2259), QStringLiteral("All"));
        EXPECT_EQ(Field(2260), cases[i].subject);
        // Kludges are hidden by default: the two text lines.
        EXPECT_EQ(Items(), (QStringList{cases[i].line1, cases[i].line2}));
    }
}

TEST_F(MessageSetsTest, NoKludgeUsesTheAreaSetThenTheDefault) {
    src.messages = {{"J\xFCrgen", "All", "x",
                     "Gr\xFC\xDF"
                     "e\n"}};
    form.ShowMessage(0);  // area without a set: the default, code page 437
    EXPECT_EQ(Field(2273), QStringLiteral("Jⁿrgen"));  // 0xFC is superscript n in 437
    EXPECT_EQ(form.ShownSet(), TextSet::Cp437);

    src.messages = {{"\x88\xA2\xA0\xAD", "All", "x", "\x8D\xE3\n"}};
    SetDefaultTextSet(TextSet::Cp866);
    form.ShowMessage(0);
    EXPECT_EQ(Field(2273), QStringLiteral("Иван"));
    EXPECT_EQ(form.ShownSet(), TextSet::Cp866);

    src.messages = {{"J\xFCrgen", "All", "x",
                     "Gr\xFC\xDF"
                     "e\n"}};
    form.State().currentArea = 1;  // configured LATIN-1
    form.ShowMessage(0);
    EXPECT_EQ(Field(2273), QStringLiteral("Jürgen"));
    EXPECT_EQ(Items(), QStringList{QStringLiteral("Grüße")});
}

TEST_F(MessageSetsTest, ASetChosenByHandHoldsForThatMessageOnly) {
    src.messages = {
        {"\xE9\xD7\xC1\xCE", "All", "x",
         "\x01"
         "CHRS: CP866 2\n\xF4\xC5\xD3\xD4\n"},  // KOI8-R bytes
        {"\x88\xA2\xA0\xAD", "All", "x",
         "\x01"
         "CHRS: CP866 2\n\x8D\xE3\n"},
    };
    form.ShowMessage(0);
    EXPECT_NE(Field(2273), QStringLiteral("Иван"));
    form.ShowInTextSet(TextSet::Koi8R);  // shows at once without a worker
    EXPECT_EQ(form.ShownSet(), TextSet::Koi8R);
    EXPECT_EQ(Field(2273), QStringLiteral("Иван"));
    EXPECT_EQ(Items(), QStringList{QStringLiteral("Тест")});
    // The stored bytes are unchanged: back to the named set gives the old text.
    form.ShowInTextSet(TextSet::None);
    EXPECT_EQ(form.ShownSet(), TextSet::Cp866);
    form.ShowInTextSet(TextSet::Koi8R);
    form.ShowMessage(1);  // another message: its own set again
    EXPECT_EQ(form.ShownSet(), TextSet::Cp866);
    EXPECT_EQ(Field(2273), QStringLiteral("Иван"));
    EXPECT_EQ(Items(), QStringList{QStringLiteral("Ну")});
}

}  // namespace
}  // namespace ruxo
