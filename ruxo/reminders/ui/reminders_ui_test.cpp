// The reminder window and the entry windows over small bases: drops, checks,
// orphans, commands refused while a job runs, drawing, drags out, the reply
// tree and the preview with its wrapping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTextBlock>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "access/fenrix_binding.h"
#include "core/commands.h"
#include "core/language.h"
#include "core/profile.h"
#include "lists/ui/message_list_models.h"
#include "reminders/reminder_jobs.h"
#include "reminders/ui/reminder_entry_window.h"
#include "reminders/ui/reminder_window.h"
#include "testing/list_windows_fixture.h"
#include "widgets/app_context.h"

namespace ruxo {
namespace {

using test::Header;
using test::ListWindows;
using test::WaitFor;

class ReminderWindows : public ListWindows {
protected:
    void SetUp() override {
        ListWindows::SetUp();
        ini_ = PrfOpenProfile(dir_ + "/RUXO.INI");
        ASSERT_NE(ini_, nullptr);
        g_settings.config2.reminderOption = 0;
    }
    void TearDown() override {
        PrfCloseProfile(ini_);
        ListWindows::TearDown();
    }
    // A window saving into the test's profile, its list loaded from there.
    std::unique_ptr<ReminderWindow> MakeWindow() {
        auto w = std::make_unique<ReminderWindow>(context_);
        w->save = [this](const std::vector<ReminderEntry>& e) {
            return SaveReminderEntries(ini_, e);
        };
        return w;
    }
    std::uint32_t Uid(int area, std::uint32_t number) {
        AreaHandle* a = OpenArea(AreaAt(area)->base_path, AREA_OPEN, AreaAt(area)->type);
        const std::uint32_t uid = a ? NumToUid(a, number) : 0;
        if (a) AreaClose(a);
        return uid;
    }
    void Link(int area, std::uint32_t number, const std::vector<std::uint32_t>& reply_numbers) {
        AreaHandle* a = OpenArea(AreaAt(area)->base_path, AREA_OPEN, AreaAt(area)->type);
        ASSERT_NE(a, nullptr);
        MessageHandle* m = MsgOpen(a, OPEN_RW, number);
        ASSERT_NE(m, nullptr);
        MessageHeader h{};
        ASSERT_GE(MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
        for (std::size_t k = 0; k < reply_numbers.size(); ++k)
            h.replies[k] = NumToUid(a, reply_numbers[k]);
        ASSERT_EQ(MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
        MsgClose(m);
        AreaClose(a);
    }
    void Kill(int area, std::uint32_t number) {
        AreaHandle* a = OpenArea(AreaAt(area)->base_path, AREA_OPEN, AreaAt(area)->type);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(MsgKill(a, number), 0);
        AreaClose(a);
    }
    static bool Drop(ReminderWindow& w, const MessageRefList& refs) {
        MessageDragData data(refs);
        return w.Model()->canDropMimeData(&data, Qt::LinkAction, -1, -1, {}) &&
               (w.Model()->dropMimeData(&data, Qt::LinkAction, -1, -1, {}), true);
    }
    static bool Idle(ReminderWindow& w) {
        return !w.Busy() && w.ActivityText()->text() == QStringLiteral("Ready");
    }
    // The line of row `row` as drawn.
    static QImage Draw(ReminderWindow& w, int row, int width = 380) {
        QImage image(width, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, width, 20);
        opt.palette = w.View()->palette();
        opt.fontMetrics = w.View()->fontMetrics();
        w.View()->itemDelegate()->paint(&p, opt, w.Model()->index(row));
        return image;
    }
    static int Pixels(const QImage& image, QColor colour, int from_x, int to_x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = from_x; x < to_x && x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour) ++n;
        return n;
    }

    HINI ini_ = nullptr;
    AppContext context_{&g_settings, nullptr};
};

TEST_F(ReminderWindows, DropAddsUncheckedEntriesThatACheckFinds) {
    const int area = AddArea("FIDO.TEST", "Test", TYPE_SQUISH,
                             {Header("Ann", "Bob", "One"), Header("Ann", "Bob", "Two"),
                              Header("Ann", "Bob", "Three"), Header("Bob", "Ann", "Re: Two"),
                              Header("Cy", "Ann", "Re: Two"), Header("Bob", "Ann", "Re: Three")});
    Link(area, 2, {4, 5});
    Link(area, 3, {6});
    const std::uint32_t second = Uid(area, 2);
    auto w = MakeWindow();
    w->Start();
    ASSERT_TRUE(WaitFor([&] { return Idle(*w); }));
    EXPECT_EQ(w->Model()->rowCount(), 0) << "no Links#0000 yet: an empty list";

    // Only message drags are taken.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(w->Model()->canDropMimeData(&text, Qt::LinkAction, -1, -1, {}));
    ASSERT_TRUE(
        Drop(*w, {{Uid(area, 1), 1, area}, {Uid(area, 2), 2, area}, {Uid(area, 3), 3, area}}));
    ASSERT_TRUE(WaitFor([&] { return w->Model()->rowCount() == 3 && Idle(*w); }))
        << w->Model()->rowCount() << " " << w->ActivityText()->text().toStdString() << " "
        << w->Busy();
    EXPECT_EQ(w->CountText()->text(), QStringLiteral("Entries: 3"));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(w->Model()->index(r).data(kReminderStateRole).toUInt(), kReminderUnchecked);
        EXPECT_EQ(w->Model()->index(r).data(kReminderSubjectRole).toString(), QString());
    }
    EXPECT_EQ(LoadReminderEntries(ini_).size(), 3u) << "the list is saved at once";

    w->Command(kCmdReminderCheckAll);
    ASSERT_TRUE(WaitFor([&] {
        return Idle(*w) && w->Model()->index(2).data(kReminderStateRole).toUInt() == kReminderFound;
    }));
    const struct {
        int row;
        const char* subject;
        uint replies;
    } want[] = {{0, "One", 0}, {1, "Two", 2}, {2, "Three", 1}};
    for (const auto& c : want) {
        const QModelIndex i = w->Model()->index(c.row);
        EXPECT_EQ(i.data(kReminderSubjectRole).toString(), QString::fromLatin1(c.subject));
        EXPECT_EQ(i.data(kReminderRepliesRole).toUInt(), c.replies);
        // The reply count is drawn in blue at the right, only when there are replies.
        const QImage line = Draw(*w, c.row);
        EXPECT_EQ(Pixels(line, QColor(0, 0, 255), 13 * 380 / 19, 380) > 0, c.replies != 0)
            << c.subject;
        EXPECT_EQ(Pixels(line, QColor(255, 0, 0), 0, 380), 0) << c.subject;
    }

    // The followed message deleted: "Verwaist" in red, then removed by 3290.
    Kill(area, 1);
    w->Command(kCmdReminderCheckAll);
    ASSERT_TRUE(WaitFor([&] {
        return Idle(*w) &&
               w->Model()->index(0).data(kReminderStateRole).toUInt() == kReminderOrphaned;
    }));
    EXPECT_GT(Pixels(Draw(*w, 0), QColor(255, 0, 0), 0, 2 * 380 / 19 + 2), 0);
    w->findChildren<QPushButton*>().at(0)->click();  // remove orphans
    ASSERT_TRUE(WaitFor([&] { return w->Model()->rowCount() == 2 && Idle(*w); }));
    const std::vector<ReminderEntry> disk = LoadReminderEntries(ini_);
    ASSERT_EQ(disk.size(), 2u);
    EXPECT_EQ(disk[0].uid, second);
}

TEST_F(ReminderWindows, CommandsDuringAJobOnlyBeepButEntryWindowsStillOpen) {
    const int area = AddArea("ECHO", "Echo", TYPE_SQUISH, {Header("Ann", "Bob", "One")});
    auto w = MakeWindow();
    w->Start();
    ASSERT_TRUE(WaitFor([&] { return Idle(*w); }));
    ASSERT_TRUE(w->AddMessages({{Uid(area, 1), 1, area}}));
    ASSERT_TRUE(WaitFor([&] { return w->Model()->rowCount() == 1 && Idle(*w); }));

    ReplyJobsBusy() = 1;  // a job runs
    int operations = 0;
    w->onOperation = [&](int, const MessageRefList&) { ++operations; };
    w->View()->setCurrentIndex(w->Model()->index(0));
    for (int command : {kCmdReminderRemoveAll, kCmdReminderRemoveSelected, kCmdReminderCheckAll,
                        CommandId(Cmd::ListDelete), CommandId(Cmd::ListSelectAll)})
        EXPECT_TRUE(w->Command(command));
    EXPECT_FALSE(w->AddMessages({{Uid(area, 1), 1, area}}));
    EXPECT_EQ(operations, 0);
    EXPECT_TRUE(w->View()->selectionModel()->selectedIndexes().size() <= 1);
    // Opening entry windows still works.
    w->Command(kCmdReminderOpen);
    ASSERT_NE(w->EntryWindow(0), nullptr);
    EXPECT_TRUE(w->Model()->index(0).data(kReminderWindowRole).toBool());
    ReplyJobsBusy() = 0;
    QApplication::processEvents();
    w->WaitIdle();
    EXPECT_EQ(w->Model()->rowCount(), 1) << "nothing was removed";
    EXPECT_EQ(w->Model()->index(0).data(kReminderStateRole).toUInt(), kReminderUnchecked);

    // The open window is hatched in grey; closing it clears the mark.
    EXPECT_GT(Pixels(Draw(*w, 0), QColor(0x77, 0x77, 0x77), 0, 380), 0);
    w->EntryWindow(0)->close();
    ASSERT_TRUE(WaitFor([&] { return w->EntryWindow(0) == nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return !w->Model()->index(0).data(kReminderWindowRole).toBool(); }));
    EXPECT_EQ(Pixels(Draw(*w, 0), QColor(0x77, 0x77, 0x77), 0, 380), 0);
}

TEST_F(ReminderWindows, TargetsAndDragsFollowTheSelectionRule) {
    const int area = AddArea("ECHO", "Echo", TYPE_SQUISH,
                             {Header("A", "B", "1"), Header("A", "B", "2"), Header("A", "B", "3")});
    auto w = MakeWindow();
    w->Start();
    ASSERT_TRUE(WaitFor([&] { return Idle(*w); }));
    w->AddMessages({{Uid(area, 1), 1, area}, {Uid(area, 2), 2, area}, {Uid(area, 3), 3, area}});
    ASSERT_TRUE(WaitFor([&] { return w->Model()->rowCount() == 3 && Idle(*w); }));
    auto* sel = w->View()->selectionModel();
    sel->select(w->Model()->index(0), QItemSelectionModel::Select);
    sel->select(w->Model()->index(2), QItemSelectionModel::Select);
    EXPECT_EQ(w->Targets(-1), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(w->Targets(2), (std::vector<std::size_t>{0, 2})) << "context item selected";
    EXPECT_EQ(w->Targets(1), (std::vector<std::size_t>{1})) << "context item not selected";
    // A drag carries unique id and area, number 0.
    const MessageRefList refs = w->TargetRefs(w->Targets());
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1], (MessageRef{Uid(area, 3), 0, area}));
    // Operations get the same list.
    MessageRefList handed;
    int command = 0;
    w->onOperation = [&](int c, const MessageRefList& r) {
        command = c;
        handed = r;
    };
    w->Command(CommandId(Cmd::ListCopy));
    EXPECT_EQ(command, CommandId(Cmd::ListCopy));
    EXPECT_EQ(handed, refs);
}

TEST_F(ReminderWindows, BottomRowGoesBelowSevenLines) {
    auto w = MakeWindow();
    w->resize(500, 400);
    w->show();
    ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
    EXPECT_TRUE(w->ActivityText()->isVisible());
    const int line = w->findChildren<QPushButton*>().at(0)->height();
    EXPECT_EQ(w->View()->height(), w->height() - line);
    w->resize(500, 6 * line);
    EXPECT_FALSE(w->ActivityText()->isVisible());
    EXPECT_EQ(w->View()->height(), w->height());
}

// Root with three replies, one of which has two: six records, depth three;
// the preview shows the root and wraps its text to the pane.
TEST_F(ReminderWindows, EntryWindowShowsTheReplyTreeAndWrapsThePreview) {
    const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
    std::string text;
    for (int i = 0; i < 8; ++i) text += words;
    const int area = AddArea("ECHO", "Echo", TYPE_SQUISH,
                             {Header("Ann", "Bob", "Root"), Header("Bob", "Ann", "Re: a"),
                              Header("Cy", "Ann", "Re: b"), Header("Bob", "Ann", "Re: c"),
                              Header("Ann", "Cy", "Re: b1"), Header("Dee", "Cy", "Re: b2")});
    {
        // The root's text is one long line.
        AreaHandle* a = OpenArea(AreaAt(area)->base_path, AREA_OPEN, AreaAt(area)->type);
        MessageHandle* m = MsgOpen(a, OPEN_RW, 1);
        MessageHeader h{};
        ASSERT_GE(MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
        MsgClose(m);
        m = MsgOpen(a, OPEN_CREATE, 1);
        ASSERT_EQ(MsgWrite(m, 0, &h, text.c_str(), static_cast<std::uint32_t>(text.size()),
                           static_cast<std::uint32_t>(text.size()), 0, nullptr),
                  0);
        MsgClose(m);
        AreaClose(a);
    }
    Link(area, 1, {2, 3, 4});
    Link(area, 3, {5, 6});

    ReminderEntryWindow w(context_, area, Uid(area, 1));
    bool tree = false, preview = false;
    QObject::connect(&w, &ReminderEntryWindow::treeFilled, [&] { tree = true; });
    QObject::connect(&w, &ReminderEntryWindow::previewFilled, [&] { preview = true; });
    w.resize(600, 320);
    w.show();
    ASSERT_TRUE(WaitFor([&] { return tree && preview; }));
    QStandardItemModel* m = w.TreeModel();
    ASSERT_EQ(m->rowCount(), 1);
    const QModelIndex root = m->index(0, 0);
    EXPECT_EQ(root.data().toString(), QStringLiteral("Root"));
    ASSERT_EQ(m->rowCount(root), 3);
    EXPECT_EQ(m->index(1, 0, root).data().toString(), QStringLiteral("b"));
    const QModelIndex b = m->index(1, 0, root);
    ASSERT_EQ(m->rowCount(b), 2);
    EXPECT_EQ(m->index(1, 0, b).data().toString(), QStringLiteral("b2"));
    int records = 0, depth = 0;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& p, int d) {
        for (int r = 0; r < m->rowCount(p); ++r) {
            ++records;
            depth = std::max(depth, d);
            walk(m->index(r, 0, p), d + 1);
        }
    };
    walk({}, 1);
    EXPECT_EQ(records, 6);
    EXPECT_EQ(depth, 3);

    EXPECT_EQ(w.Field(3460)->text(), QStringLiteral("Root"));
    EXPECT_EQ(w.Field(3420)->text(), QStringLiteral("Ann"));
    EXPECT_EQ(w.Field(3440)->text(), QStringLiteral("Bob"));
    EXPECT_EQ(w.Field(3480)->text(), QStringLiteral("ECHO"));
    const int narrow = w.Text()->document()->blockCount();
    EXPECT_GT(narrow, 2) << "the long line is wrapped to the pane";
    preview = false;
    w.resize(1400, 320);
    ASSERT_TRUE(WaitFor([&] { return preview; }));
    EXPECT_LT(w.Text()->document()->blockCount(), narrow) << "widening wraps it again";
    int widest = 0;
    const QFontMetrics fm(w.Text()->font());
    for (QTextBlock bl = w.Text()->document()->begin(); bl.isValid(); bl = bl.next())
        widest = std::max(widest, fm.horizontalAdvance(bl.text()));
    EXPECT_LE(widest, w.Text()->viewport()->width() -
                          2 * static_cast<int>(w.Text()->document()->documentMargin()));
    EXPECT_FALSE(w.Text()->horizontalScrollBar()->isVisible()) << "no line wider than the pane";
    // Line ends end lines; they are not drawn as characters.
    EXPECT_FALSE(w.Text()->toPlainText().contains(QChar(0x25D9)));
    EXPECT_TRUE(w.Text()->toPlainText().startsWith(QStringLiteral("lorem ipsum")));

    // Enter on a record asks for it in the message window.
    std::uint32_t asked = 0;
    w.onOpenMessage = [&](int, std::uint32_t uid) { asked = uid; };
    w.Tree()->setCurrentIndex(b);
    w.Tree()->setFocus();
    test::Key(w.Tree(), Qt::Key_Return);
    EXPECT_EQ(asked, Uid(area, 3));
}

TEST_F(ReminderWindows, EntriesAndTheReplyTreeShowEachMessagesSet) {
    // A LATIN-1 area: a CP866 message replied to in UTF-8, and a message
    // naming no set.
    const int area = AddMixedSetArea("MIX");
    Link(area, 1, {2});
    const QStringList subjects{QStringLiteral("Привет"), QStringLiteral("Καλα"),
                               QStringLiteral("Grüße")};
    {
        auto w = MakeWindow();
        w->Start();
        ASSERT_TRUE(WaitFor([&] { return Idle(*w); }));
        ASSERT_TRUE(
            Drop(*w, {{Uid(area, 1), 1, area}, {Uid(area, 2), 2, area}, {Uid(area, 3), 3, area}}));
        ASSERT_TRUE(WaitFor([&] { return w->Model()->rowCount() == 3 && Idle(*w); }));
        w->Command(kCmdReminderCheckAll);
        ASSERT_TRUE(WaitFor([&] {
            return Idle(*w) &&
                   w->Model()->index(2).data(kReminderStateRole).toUInt() == kReminderFound;
        }));
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(w->Model()->index(r).data(kReminderSubjectRole).toString(), subjects[r]);
        const std::vector<ReminderEntry> disk = LoadReminderEntries(ini_);
        ASSERT_EQ(disk.size(), 3u);
        EXPECT_EQ(disk[0].subject_set, static_cast<std::uint8_t>(TextSet::Cp866));
        EXPECT_EQ(disk[1].subject_set, static_cast<std::uint8_t>(TextSet::Utf8));
        EXPECT_EQ(disk[2].subject_set, 0) << "none named: the area's set when shown";
    }
    // Loaded again from the profile (every entry unchecked): the subjects
    // keep their sets.
    const HINI before = g_hiniRuxo;
    g_hiniRuxo = ini_;
    auto again = MakeWindow();
    again->Start();
    const bool loaded = WaitFor([&] { return again->Model()->rowCount() == 3 && Idle(*again); });
    g_hiniRuxo = before;
    ASSERT_TRUE(loaded);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(again->Model()->index(r).data(kReminderStateRole).toUInt(), kReminderUnchecked);
        EXPECT_EQ(again->Model()->index(r).data(kReminderSubjectRole).toString(), subjects[r]);
    }

    // The entry window's tree: each record in its message's set.
    ReminderEntryWindow w(context_, area, Uid(area, 1));
    bool tree = false;
    QObject::connect(&w, &ReminderEntryWindow::treeFilled, [&] { tree = true; });
    w.show();
    ASSERT_TRUE(WaitFor([&] { return tree; }));
    const QModelIndex root = w.TreeModel()->index(0, 0);
    EXPECT_EQ(root.data().toString(), QStringLiteral("Привет"));
    ASSERT_EQ(w.TreeModel()->rowCount(root), 1);
    const QModelIndex reply = w.TreeModel()->index(0, 0, root);
    EXPECT_EQ(reply.data().toString(), QStringLiteral("Καλα"));
    EXPECT_EQ(reply.data(Qt::ToolTipRole).toString(), QStringLiteral("山田 -> Иван"));
}

TEST_F(ReminderWindows, EntryWindowOfADeletedMessageReportsItAndCloses) {
    const int area = AddArea("ECHO", "Echo", TYPE_SQUISH,
                             {Header("Ann", "Bob", "One"), Header("Ann", "Bob", "Two")});
    auto w = MakeWindow();
    w->Start();
    ASSERT_TRUE(WaitFor([&] { return Idle(*w); }));
    w->AddMessages({{Uid(area, 2), 2, area}});
    ASSERT_TRUE(WaitFor([&] { return w->Model()->rowCount() == 1 && Idle(*w); }));
    Kill(area, 2);
    w->View()->setCurrentIndex(w->Model()->index(0));
    w->Command(kCmdReminderOpen);
    ASSERT_TRUE(WaitFor([&] {
        return w->Model()->index(0).data(kReminderStateRole).toUInt() == kReminderOrphaned;
    }));
    ASSERT_TRUE(WaitFor([&] { return w->EntryWindow(0) == nullptr; }));
    EXPECT_EQ(w->ActivityText()->text(), QStringLiteral("A followed message was not found."));
}

TEST(ReminderTexts, TheEnglishFileHoldsTheWindowsTexts) {
    std::ifstream in(RUXO_SOURCE_DIR "/lang/ruxo-en.lng", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    LanguageResources res;
    const Status parsed = ParseLanguage(ss.str(), res);
    ASSERT_TRUE(parsed) << parsed.message();
    for (int id = 1156; id <= 1162; ++id)
        EXPECT_FALSE(LanguageString(res, static_cast<std::uint16_t>(id)).empty()) << id;
    EXPECT_NE(LanguageString(res, 1162).find("%ld"), std::string::npos);
    const auto* d = LanguageDialog(res, 3210);
    ASSERT_NE(d, nullptr);
    for (int id : {0, 3290, 3320}) EXPECT_TRUE(d->count(static_cast<std::uint16_t>(id))) << id;
    const auto* e = LanguageDialog(res, 3400);
    ASSERT_NE(e, nullptr);
    for (int id : {1120, 1121}) EXPECT_TRUE(e->count(static_cast<std::uint16_t>(id))) << id;
    const auto* menu = LanguageMenu(res, 3260);
    ASSERT_NE(menu, nullptr);
    std::set<int> ids;
    for (const MenuEntry& m : *menu) ids.insert(m.id);
    for (int id : {3320, 3330, 3350, 3360, 2110, 2111, 2112, 2113, 2942, 3280, 3290, 3300})
        EXPECT_TRUE(ids.count(id)) << id;
}

}  // namespace
}  // namespace ruxo
