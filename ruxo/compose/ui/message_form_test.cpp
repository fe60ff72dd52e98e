#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "compose/short_date.h"
#include "compose/text_layout.h"
#include "compose/ui/header_info_dialog.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "core/time_zone.h"
#include "testing/time_zone_guard.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

// An area held in memory: message numbers 1..n with their texts and links.
struct FixtureMessage {
    std::string from, subject, text;
    std::uint32_t parent = 0;
    std::vector<std::uint32_t> replies;
    std::uint32_t attributes = 0;
    DosStamp written{};
    std::optional<int> tzutc{};  // the writer's zone, minutes east of UTC
};

class FixtureSource : public MessageSource {
public:
    std::vector<FixtureMessage> messages;
    int loads = 0;

    int Count() override { return static_cast<int>(messages.size()); }
    std::uint32_t NumberAt(int p) override {
        return p >= 0 && p < Count() ? static_cast<std::uint32_t>(p + 1) : 0;
    }
    int PositionOf(std::uint32_t n) override {
        return n >= 1 && n <= messages.size() ? static_cast<int>(n) - 1 : -1;
    }
    OpenMessagePtr Load(int p, bool decode, std::uint32_t bits, bool* marked) override {
        ++loads;
        if (marked) *marked = false;
        if (failLoads || p < 0 || p >= Count()) return nullptr;
        FixtureMessage& f = messages[static_cast<size_t>(p)];
        if (markOnLoad && (f.attributes & bits) == 0) {  // as the base marks it read
            f.attributes |= bits;
            if (marked) *marked = true;
        }
        auto m = std::make_unique<OpenMessage>();
        CopyField(m->from_name, sizeof m->from_name, f.from);
        CopyField(m->subject, sizeof m->subject, f.subject);
        m->attributes = f.attributes;
        m->written = f.written;
        m->tzutc = f.tzutc;
        m->parent = f.parent;
        std::vector<std::uint32_t> r = ExistingReplies(NumberAt(p));
        m->first_reply = r.empty() ? 0 : r.front();
        std::string_view t = f.text;
        while (!t.empty()) {
            size_t nl = t.find('\n');
            size_t len = nl == std::string_view::npos ? t.size() : nl + 1;
            TextLine* l = AppendLine(*m, std::string(t.substr(0, len)));
            SetLineFlags(*l, decode);
            t.remove_prefix(len);
        }
        for (TextLine* l = m->first_line; l; l = l->next)
            if (l->text.rfind("\x01MSGID: ", 0) == 0)
                CopyField(m->msgid_value, sizeof m->msgid_value,
                          l->text.substr(8, l->text.size() - 9).c_str());
        return m;
    }
    std::vector<std::uint32_t> ExistingReplies(std::uint32_t n) override {
        std::vector<std::uint32_t> out;
        if (n == 0 || n > messages.size()) return out;
        for (std::uint32_t r : messages[n - 1].replies)
            if (r >= 1 && r <= messages.size()) out.push_back(r);  // deleted ones are skipped
        return out;
    }
    bool ReadHeader(std::uint32_t n, MessageHeader* h) override {
        if (n == 0 || n > messages.size()) return false;
        *h = MessageHeader{};
        CopyField(h->from, sizeof h->from, messages[n - 1].from);
        CopyField(h->subject, sizeof h->subject, messages[n - 1].subject);
        return true;
    }
    RawMessageParts ReadRaw(int p) override {
        RawMessageParts r;
        if (p < 0 || p >= Count()) return r;
        r.ok = true;
        r.header.attributes = messages[static_cast<size_t>(p)].attributes;
        r.uniqueId = static_cast<std::uint32_t>(p + 1);
        r.header.written = messages[static_cast<size_t>(p)].written;
        if (auto zone = messages[static_cast<size_t>(p)].tzutc) {
            const std::string k = TzutcKludge(*zone);
            r.control.assign(k.begin(), k.end());
        }
        const std::string& t = messages[static_cast<size_t>(p)].text;
        r.text.assign(t.begin(), t.end());
        return r;
    }
    std::int64_t MarkUnread(int p, std::uint32_t bits) override {
        auto& a = messages[static_cast<size_t>(p)].attributes;
        a &= ~(0x4u | bits);
        return a;
    }
    int recoveries = 0;
    bool failLoads = false;
    bool markOnLoad = false;
    void RecoverAfterFailedRead() override { ++recoveries; }
    std::string LastLoadError() override { return failLoads ? "rc=7 - Bad frame" : ""; }
    std::map<std::string, std::uint32_t> originals;  // msgid -> uid in the other area
    std::uint32_t FindOriginal(const std::string&, const std::string& msgid) override {
        auto it = originals.find(msgid);
        return it == originals.end() ? 0 : it->second;
    }
};

class CountingPrompter : public Prompter {
public:
    int alarms = 0, errors = 0;
    int chooseRow = -1;  // reply chooser: the row to take, -1 cancels
    QStringList chooserRows;
    int RunDialog(QDialog& d) override {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("2124"));
        if (!list) return QDialog::Rejected;
        chooserRows.clear();
        for (int i = 0; i < list->count(); ++i) chooserRows << list->item(i)->text();
        if (chooseRow < 0) return QDialog::Rejected;
        list->setCurrentRow(chooseRow);
        return QDialog::Accepted;
    }
    void Error(const QString&) override { ++errors; }
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override { ++alarms; }
};

class MessageFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPrompter(&prompter);
        ClearAreaTable();
        AreaRecord a{};
        CopyField(a.tag, sizeof a.tag, "FIDO.TEST");
        AppendArea(a);
        AreaRecord b{};
        CopyField(b.tag, sizeof b.tag, "ORIGINALS");
        AppendArea(b);
        src.messages = {
            {"Alice",
             "Hello",
             "\x01MSGID: 2:1/1 0001\nHi all,\nthis is the first.\n--- test\n"
             "SEEN-BY: 1/1 1/2\n\x01PATH: 1/1\n",
             0,
             {2, 3}},
            {"Bob",
             "Re: Hello",
             "\x01MSGID: 2:1/2 0002\n\x01REPLY: 2:1/1 0001\nAl> this is the "
             "first.\nIndeed a FIRSTCLASS message.\n",
             1,
             {}},
            {"Carol",
             "Re: Hello",
             "\x01"
             "AREA: ORIGINALS\n\x01MSGID: 2:1/3 0003\nMe too.\n",
             1,
             {9}},
        };
        form.SetSource(&src);
        form.State().currentArea = 0;
        form.resize(600, 400);
        form.show();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        ClearAreaTable();
    }
    QString Text(int id) {
        QWidget* w = form.Control(id);
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return {};
    }
    bool Enabled(int id) { return form.Control(id)->isEnabled(); }

    CountingPrompter prompter;
    FixtureSource src;
    MessageForm form;
};

// The area selector is filled after the window is shown (at the end of the
// start-up); it widens to its longest tag instead of cutting it.
TEST_F(MessageFormTest, AreaSelectorShowsWholeTags) {
    QComboBox* sel = form.AreaSelector();
    QApplication::processEvents();
    for (const char* tag : {"NETMAIL", "RUXO.CHAINMAIL", "LOCAL.NOTES", "FIDO.TEST"})
        sel->addItem(QString::fromLatin1(tag));
    sel->setCurrentIndex(1);
    form.resize(760, 560);
    QApplication::processEvents();
    // The text room of a combination box is its width less its frame and arrow.
    QStyleOptionComboBox opt;
    opt.initFrom(sel);
    const QRect room =
        sel->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, sel);
    for (int i = 0; i < sel->count(); ++i)
        EXPECT_GE(room.width(), sel->fontMetrics().horizontalAdvance(sel->itemText(i)))
            << sel->itemText(i).toStdString();
}

TEST_F(MessageFormTest, FirstMessageShownWithHeaderCounterAndButtons) {
    form.ShowMessage(0);
    EXPECT_TRUE(form.State().messagePresent);
    EXPECT_EQ(Text(2273), "Alice");
    EXPECT_EQ(Text(2260), "Hello");
    EXPECT_EQ(Text(2271), "1/3");
    // MSGID, SEEN-BY and PATH hidden by default: three text lines.
    EXPECT_EQ(form.View()->ItemCount(), 3);
    EXPECT_FALSE(Enabled(2261));
    EXPECT_FALSE(Enabled(2266));
    EXPECT_TRUE(Enabled(2265));
    EXPECT_TRUE(Enabled(2262));
    EXPECT_TRUE(Enabled(2263));   // has replies
    EXPECT_FALSE(Enabled(2264));  // no parent
}

TEST_F(MessageFormTest, NavigationCommands) {
    prompter.chooseRow = 0;  // the reply chooser takes the first reply
    form.ShowMessage(0);
    struct Step {
        int command;
        int position;
    } steps[] = {
        {2265, 1}, {2265, 2}, {2266, 1},
        {2262, 2}, {2261, 0}, {2266, 0},  // previous at first: nothing
        {2263, 1},                        // the chooser's first reply of message 1 is message 2
        {2264, 0},                        // its parent
    };
    for (const Step& s : steps) {
        form.Execute(s.command);
        EXPECT_EQ(form.State().position, s.position) << s.command;
        EXPECT_EQ(Text(2271), QStringLiteral("%1/3").arg(s.position + 1)) << s.command;
    }
}

TEST_F(MessageFormTest, ReplyChooserListsTheRepliesThatStillExist) {
    src.messages.push_back({"Dan", "Re: Hello", "Late.\n", 1, {}});
    src.messages[0].replies = {2, 7, 4};  // 7 was deleted
    form.ShowMessage(0);
    prompter.chooseRow = 1;
    form.Execute(2263);
    ASSERT_EQ(prompter.chooserRows.size(), 2);
    EXPECT_EQ(prompter.chooserRows[0], "2  Bob  Re: Hello");
    EXPECT_EQ(prompter.chooserRows[1], "4  Dan  Re: Hello");
    EXPECT_EQ(form.State().position, 3);
    form.ShowMessage(0);
    prompter.chooseRow = -1;  // cancelled: stays
    form.Execute(2263);
    EXPECT_EQ(form.State().position, 0);
    // With one reply left the chooser is not shown.
    src.messages[0].replies = {9, 3};
    prompter.chooserRows.clear();
    form.Execute(2263);
    EXPECT_TRUE(prompter.chooserRows.isEmpty());
    EXPECT_EQ(form.State().position, 2);
}

TEST_F(MessageFormTest, NextAtLastAsksForAreaListAndSiblings) {
    int atEnd = 0;
    form.areaListAtEnd = [&] { ++atEnd; };
    form.ShowMessage(2);
    form.Execute(2265);
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(form.State().position, 2);
    form.Execute(2507);  // previous sibling of message 3 is message 2
    EXPECT_EQ(form.State().position, 1);
    form.Execute(2507);  // first sibling: nothing
    EXPECT_EQ(form.State().position, 1);
    form.Execute(2508);
    EXPECT_EQ(form.State().position, 2);
    form.Execute(2263);  // its only reply (9) is gone: nothing happens
    EXPECT_EQ(form.State().position, 2);
    EXPECT_FALSE(Enabled(2263));
}

TEST_F(MessageFormTest, EmptyAreaNavigationDoesNothing) {
    src.messages.clear();
    int atEnd = 0;
    form.areaListAtEnd = [&] { ++atEnd; };
    form.ShowMessage(0);
    for (int c : {2261, 2262, 2266, 2263, 2264}) form.Execute(c);
    EXPECT_EQ(src.loads, 0);
    EXPECT_EQ(Text(2271), "");
    form.Execute(2265);
    EXPECT_EQ(atEnd, 1);
}

// The counter ends in " *" exactly while the shown message is marked in the
// message list; a change of mark is shown at once, and an empty window keeps
// its counter empty.
TEST_F(MessageFormTest, CounterShowsTheMarkOfTheMessageList) {
    form.ShowMessage(1);
    EXPECT_EQ(Text(2271), "2/3");  // nobody asks: nothing is marked
    std::set<int> marked = {1};
    form.isMarked = [&marked](int p) { return marked.count(p) != 0; };
    const struct {
        int position;
        const char* counter;
    } table[] = {
        {0, "1/3"},
        {1, "2/3 *"},
        {2, "3/3"},
    };
    for (const auto& row : table) {
        form.ShowMessage(row.position);
        EXPECT_EQ(Text(2271), QLatin1String(row.counter)) << row.position;
    }
    // Marking and unmarking the shown message (Space in the message list).
    marked.insert(2);
    form.UpdateCounter();
    EXPECT_EQ(Text(2271), "3/3 *");
    marked.clear();
    form.UpdateCounter();
    EXPECT_EQ(Text(2271), "3/3");
    // No message shown: the counter stays empty whatever is marked.
    marked = {0, 1, 2};
    form.ClearWindow();
    form.UpdateCounter();
    EXPECT_EQ(Text(2271), "");
    src.messages.clear();
    form.ShowMessage(0);
    form.UpdateCounter();
    EXPECT_EQ(Text(2271), "");
}

// The lists hear of every shown message and of every change of read state
// in the base: marked read by the first show, marked unread by 2509; a
// failed read tells them nothing.
TEST_F(MessageFormTest, ListsHearOfShownMessagesAndReadStateChanges) {
    src.markOnLoad = true;
    std::vector<int> shown;
    std::vector<std::pair<int, bool>> changes;
    form.shown = [&](int p) { shown.push_back(p); };
    form.readStateChanged = [&](int p, bool unread) { changes.emplace_back(p, unread); };
    form.ShowMessage(0);  // unread: marked read now
    form.ShowMessage(1);
    form.ShowMessage(0);  // read already: no change
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
    form.Execute(2509);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.back(), std::make_pair(0, true));
    EXPECT_EQ(src.messages[0].attributes & 0x400u, 0u);
    form.ShowMessage(0);  // unread again: marked read again
    EXPECT_EQ(changes.back(), std::make_pair(0, false));
    changes.clear();
    shown.clear();
    src.failLoads = true;
    form.ShowMessage(2);
    // A message that cannot be read keeps its place: the list follows it.
    EXPECT_EQ(shown, (std::vector<int>{2}));
    EXPECT_TRUE(changes.empty());
}

// Choosing an area in the selector leaves the focus there; the next shown
// message takes it to the read view, as it does from a header field: the
// reading keys act in the view.
TEST_F(MessageFormTest, ShowTakesTheFocusFromTheAreaSelectorToTheView) {
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    form.AreaSelector()->setFocus();
    ASSERT_TRUE(form.AreaSelector()->hasFocus());
    form.ShowMessage(0);
    EXPECT_TRUE(form.View()->hasFocus());
    QWidget* subject = form.Control(2260);
    subject->setFocus();
    ASSERT_TRUE(subject->hasFocus());
    form.ShowMessage(1);
    EXPECT_TRUE(form.View()->hasFocus());
}

TEST_F(MessageFormTest, TogglesChangeVisibleLineCountAndScrollToTop) {
    form.ShowMessage(0);
    struct Toggle {
        int command;
        int count;
    } toggles[] = {
        {2024, 4},  // kludges: + MSGID
        {2026, 5},  // SEEN-BY
        {2025, 6},  // PATH
        {2024, 5}, {2026, 4}, {2025, 3},
    };
    for (const Toggle& t : toggles) {
        form.View()->MakeTop(2);
        form.Execute(t.command);
        EXPECT_EQ(form.View()->ItemCount(), t.count) << t.command;
        EXPECT_EQ(form.View()->TopItem(), 0) << t.command;
    }
}

TEST_F(MessageFormTest, DecodeViewReadsTheMessageAgain) {
    form.ShowMessage(0);
    int before = src.loads;
    form.Execute(2028);
    EXPECT_TRUE(form.State().decodeView);
    EXPECT_EQ(src.loads, before + 1);
}

TEST_F(MessageFormTest, FindIsCaseBlindAndFindNextGoesOn) {
    form.ShowMessage(1);
    int asked = 0;
    form.askText = [&](const QString&) {
        ++asked;
        return QStringLiteral("first");
    };
    form.Execute(3100);
    EXPECT_EQ(form.State().lastFoundLine, 0);  // "Al> this is the first."
    form.Execute(3110);                        // "FIRSTCLASS" inside a longer word
    EXPECT_EQ(form.State().lastFoundLine, 1);
    EXPECT_EQ(prompter.alarms, 0);
    form.Execute(3110);  // no more: alarm
    EXPECT_EQ(prompter.alarms, 1);
    EXPECT_EQ(asked, 1);
    form.askText = [&](const QString&) { return QString(); };
    form.Execute(3100);  // empty text does nothing
    EXPECT_EQ(prompter.alarms, 1);
}

TEST_F(MessageFormTest, CopyWithoutSelectionBeepsAndLeavesClipboard) {
    form.ShowMessage(0);
    QApplication::clipboard()->setText(QStringLiteral("keep me"));
    form.View()->clearSelection();
    form.Execute(2015);
    EXPECT_EQ(prompter.alarms, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "keep me");

    form.View()->selectionModel()->select(form.View()->Model()->index(0),
                                          QItemSelectionModel::Select);
    form.View()->selectionModel()->select(form.View()->Model()->index(1),
                                          QItemSelectionModel::Select);
    form.Execute(2015);
    EXPECT_EQ(prompter.alarms, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "Hi all,\r\nthis is the first.\r\n");
}

TEST_F(MessageFormTest, GoToOriginalByAreaKludge) {
    std::pair<int, std::uint32_t> opened{-1, 0};
    form.openAreaAt = [&](int area, std::uint32_t uid) { opened = {area, uid}; };
    src.originals["2:1/3 0003"] = 42;
    form.ShowMessage(2);
    form.Execute(3850);
    EXPECT_EQ(opened.first, 1);
    EXPECT_EQ(opened.second, 42u);
    EXPECT_EQ(prompter.alarms, 0);

    form.ShowMessage(0);  // no AREA kludge
    form.Execute(3850);
    EXPECT_EQ(prompter.alarms, 1);
    src.originals.clear();
    form.ShowMessage(2);  // area known, message not found
    form.Execute(3850);
    EXPECT_EQ(prompter.alarms, 2);
}

TEST_F(MessageFormTest, AttributeBoxesAndMarkUnread) {
    src.messages[0].attributes = 0x0004 | 0x0001 | 0x0400;
    form.ShowMessage(0);
    auto* sent = qobject_cast<QAbstractButton*>(form.Control(2257));
    auto* pvt = qobject_cast<QAbstractButton*>(form.Control(2258));
    ASSERT_TRUE(sent && pvt);
    EXPECT_EQ(sent->text(), "Recvd");
    EXPECT_TRUE(sent->isChecked());
    EXPECT_TRUE(pvt->isChecked());
    EXPECT_FALSE(sent->isEnabled());
    form.Execute(2509);
    EXPECT_EQ(src.messages[0].attributes, 0x0001u);
    EXPECT_EQ(sent->text(), "Sent");
    EXPECT_FALSE(sent->isChecked());
}

TEST_F(MessageFormTest, SentBoxReadsSentWhileNoMessageIsShown) {
    // As at start-up: a form that has shown nothing yet.
    MessageForm fresh;
    auto* freshSent = qobject_cast<QAbstractButton*>(fresh.Control(2257));
    ASSERT_TRUE(freshSent);
    EXPECT_EQ(freshSent->text(), "Sent");
    EXPECT_FALSE(freshSent->isChecked());

    auto* sent = qobject_cast<QAbstractButton*>(form.Control(2257));
    ASSERT_TRUE(sent);
    struct Case {
        std::uint32_t attributes;
        const char* shown;
    } cases[] = {
        {0x0004, "Recvd"},
        {0x00010000, "Scnd"},
        {0x0008, "Sent"},
    };
    for (const Case& c : cases) {
        src.messages[0].attributes = c.attributes;
        form.ShowMessage(0);
        EXPECT_EQ(sent->text(), c.shown) << c.attributes;
        EXPECT_TRUE(sent->isChecked()) << c.attributes;
        form.ClearWindow();
        EXPECT_EQ(sent->text(), "Sent") << c.attributes;
        EXPECT_FALSE(sent->isChecked()) << c.attributes;
    }
}

TEST_F(MessageFormTest, ShowOutsideTheAreaForgetsTheOldPosition) {
    // A show request for a position the area does not have (another area
    // opened, nothing due) must not leave the last area's position behind.
    for (int bad : {-1, 3, 100}) {
        form.ShowMessage(2);
        ASSERT_EQ(form.State().position, 2);
        form.ShowMessage(bad);
        EXPECT_FALSE(form.State().messagePresent) << bad;
        EXPECT_EQ(Text(2271), "") << bad;
        const int loads = src.loads;
        form.Execute(2266);  // previous: nothing before no message
        EXPECT_EQ(src.loads, loads) << bad;
        form.Execute(2265);  // next: the area's first message
        EXPECT_TRUE(form.State().messagePresent) << bad;
        EXPECT_EQ(form.State().position, 0) << bad;
        EXPECT_EQ(Text(2271), "1/3") << bad;
    }
}

TEST_F(MessageFormTest, ControlLinesGoToTheRawTextWindow) {
    std::string raw;
    form.controlLinesChanged = [&](const std::string& t, TextSet) { raw = t; };
    form.ShowMessage(0);
    EXPECT_EQ(raw, "\x01MSGID: 2:1/1 0001\nSEEN-BY: 1/1 1/2\n\x01PATH: 1/1\n");
    form.ClearWindow();
    EXPECT_EQ(raw, "");
    EXPECT_FALSE(form.State().messagePresent);
    EXPECT_EQ(form.View()->ItemCount(), 0);
}

// A message that cannot be read: the header fields are empty, the view says
// why (with the library's error), the counter and the way to the other
// messages stay.
TEST_F(MessageFormTest, UnreadableMessageSaysWhyAndKeepsTheWayOn) {
    struct Case {
        int position;
        const char* counter;
        std::vector<int> enabled, disabled;
    } cases[] = {
        {2, "3/3", {2261, 2266}, {2262, 2265, 2263, 2264}},
        {1, "2/3", {2261, 2266, 2262, 2265}, {2263, 2264}},
        {0, "1/3", {2262, 2265}, {2261, 2266, 2263, 2264}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        src.failLoads = false;
        form.ShowMessage(0);
        ASSERT_TRUE(form.State().messagePresent);
        src.failLoads = true;
        const int recoveries = src.recoveries;
        form.ShowMessage(c.position);
        EXPECT_EQ(src.recoveries, recoveries + 1);
        EXPECT_FALSE(form.State().messagePresent);
        EXPECT_EQ(form.State().position, c.position);
        EXPECT_EQ(Text(2273), "");
        EXPECT_EQ(Text(2271), c.counter);
        ASSERT_EQ(form.View()->ItemCount(), 1);
        const QString said =
            form.View()->Model()->data(form.View()->Model()->index(0), Qt::DisplayRole).toString();
        EXPECT_TRUE(
            said.startsWith(QStringLiteral("Message %1 could not be read").arg(c.position + 1)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("rc=7 - Bad frame"))) << said.toStdString();
        for (int id : c.enabled) EXPECT_TRUE(Enabled(id)) << id;
        for (int id : c.disabled) EXPECT_FALSE(Enabled(id)) << id;
    }
    // Onwards from it, to a message that reads.
    src.failLoads = false;
    form.Execute(2265);
    EXPECT_TRUE(form.State().messagePresent);
    EXPECT_EQ(Text(2271), "2/3");
}

TEST_F(MessageFormTest, LargeMessageDrawsOnlyVisibleLines) {
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "Line " + std::to_string(i) + " of a long message with some text in it.\n";
    src.messages[0].text = big;
    form.show();
    form.ShowMessage(0);
    EXPECT_GE(form.View()->ItemCount(), 20000);
    form.View()->Delegate()->paintedItems = 0;
    QPixmap shot = form.View()->viewport()->grab();
    EXPECT_FALSE(shot.isNull());
    long painted = form.View()->Delegate()->paintedItems;
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, 200);
    form.hide();
}

TEST_F(MessageFormTest, ControlBytesShowAsPicturesButCopyAsThemselves) {
    // 16 bytes of kludge line, CR and LF included, then a line with a tab.
    src.messages[0].text =
        "\x01"
        "CHRS: IBMPC 2\r\nHi\tyou\n";
    HeaderInfoDialog dlg(src.ReadRaw(0));
    dlg.ShowPart(2712);
    ASSERT_EQ(dlg.DumpList()->count(), 2);
    EXPECT_EQ(dlg.DumpList()->item(0)->text().right(16),
              QStringLiteral(u"\u263ACHRS: IBMPC 2\u266A\u25D9"));
    EXPECT_EQ(dlg.DumpList()->item(1)->text().right(16).trimmed(),
              QStringLiteral(u"Hi\u25CByou\u25D9"));

    // The read view measures a control byte as the picture it draws.
    const std::array<int, 256> widths = form.View()->WidthTable();
    const QFontMetrics fm(form.View()->font());
    for (auto [byte, glyph] : {std::pair{0x01, 0x263A}, {0x0D, 0x266A}, {0x7F, 0x2302}})
        EXPECT_EQ(widths[static_cast<size_t>(byte)], fm.horizontalAdvance(QString(QChar(glyph))))
            << byte;

    // Copying takes the bytes themselves.
    form.State().showKludges = true;
    form.ShowMessage(0);
    ASSERT_EQ(form.View()->ItemCount(), 2);
    form.View()->selectionModel()->select(form.View()->Model()->index(0),
                                          QItemSelectionModel::Select);
    form.Execute(2015);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(u"\u0001CHRS: IBMPC 2\r\r\n"));
}

TEST_F(MessageFormTest, HeaderInformationDump) {
    src.messages[0].attributes = 0x81;
    HeaderInfoDialog dlg(src.ReadRaw(0));
    auto* uid = dlg.findChild<QLabel*>(QStringLiteral("2714"));
    ASSERT_TRUE(uid);
    EXPECT_EQ(uid->text(), "00000001");
    ASSERT_EQ(dlg.DumpList()->count(), 15);  // 238 bytes: 14 full lines and one of 14
    EXPECT_TRUE(dlg.DumpList()->item(0)->text().startsWith("00000000  81 00 00 00 "));
    EXPECT_TRUE(dlg.DumpList()->item(14)->text().startsWith("000000E0  "));
    dlg.ShowPart(2713);  // no control information
    EXPECT_EQ(dlg.DumpList()->count(), 0);
    HeaderInfoDialog none(RawMessageParts{});
    EXPECT_EQ(none.DumpList()->count(), 0);
    EXPECT_EQ(none.findChild<QLabel*>(QStringLiteral("2714"))->text(), "");
}

// A message that names its zone: with local times on, the window shows the
// date written in the reader's zone, the header information both.
TEST_F(MessageFormTest, DatesInTheReadersZone) {
    test::TimeZoneGuard zone(test::kZoneBerlin);
    const DosStamp written = MakeDosStamp(2026, 7, 1, 18, 30);  // in New York, -0400
    const DosStamp local = MakeDosStamp(2026, 7, 2, 0, 30);     // in Berlin, +0200
    const DateFormat df = NationalDateFormat();
    auto shown = [&](DosStamp s) {
        return QString::fromStdString(ShortDate(s, df.order, df.separator));
    };
    struct Case {
        bool localTimes;
        std::optional<int> tzutc;
        DosStamp expected;
    } cases[] = {
        {false, -240, written},
        {true, -240, local},
        {true, std::nullopt, written},  // no zone named: as written
    };
    const bool saved = g_settings.localTimeDates;
    for (const Case& c : cases) {
        g_settings.localTimeDates = c.localTimes;
        src.messages[0].written = written;
        src.messages[0].tzutc = c.tzutc;
        form.ShowMessage(0);
        EXPECT_EQ(Text(2275), shown(c.expected)) << c.localTimes;
    }
    g_settings.localTimeDates = saved;

    src.messages[0].tzutc = -240;
    HeaderInfoDialog dlg(src.ReadRaw(0));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("2504"))->text(), shown(written));
    EXPECT_EQ(dlg.findChild<QLabel*>(QString::number(kControlTzutc))->text(), "-0400");
    EXPECT_EQ(dlg.findChild<QLabel*>(QString::number(kControlLocalWritten))->text(), shown(local));
    src.messages[0].tzutc.reset();
    HeaderInfoDialog plain(src.ReadRaw(0));
    EXPECT_EQ(plain.findChild<QLabel*>(QString::number(kControlTzutc))->text(), "");
    EXPECT_EQ(plain.findChild<QLabel*>(QString::number(kControlLocalWritten))->text(), "");
}

}  // namespace
}  // namespace ruxo
