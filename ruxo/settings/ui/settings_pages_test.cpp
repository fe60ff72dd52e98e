// The settings pages over the process-wide settings and area table, and the
// notebook frame: pages made on first use, status texts, the close flow.
#include "settings/ui/settings_pages.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstring>

#include "access/area_commands.h"
#include "access/side_files.h"
#include "core/fixed_field.h"
#include "core/user_names.h"
#include "testing/area_fixture.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

// Fixture: the three user names and two akas are added in order, so they sit at indexes 0, 1 and 2
// and 0 and 1. Four Squish echo areas, AREA0 to AREA3, use names 0, 1, 2 and 1.
class SettingsPages : public test::AreaModelTest {
protected:
    void SetUp() override {
        AreaModelTest::SetUp();
        for (const char* n : {"Ann Point", "Bob Point", "Cy Point"}) AddUserName(g_settings, n);
        AddAka("2:5020/1.1");
        AddAka("2:5020/1.2");
        // Areas using name 0, 1, 2, 1.
        const std::uint16_t names[] = {0, 1, 2, 1};
        for (int i = 0; i < 4; ++i) {
            AreaRecord r{};
            CopyField(r.tag, "AREA" + std::to_string(i));
            CopyField(r.base_path, Path("area" + std::to_string(i)));
            r.type = TYPE_SQUISH;
            r.flags = KIND_ECHO | CHARSET_IBMPC;
            r.name_index = names[i];
            AppendArea(r);
        }
        // The cache starts clean, so any later AreaCacheDirty check sees only what the page under
        // test did.
        SetAreaCacheDirty(false);
    }
};

// Deleting a name marks user names changed, dirties the area cache and calls namesChanged exactly
// once.
TEST_F(SettingsPages, DeletingUserNameOneOfThreeRenumbersTheAreas) {
    UserNamesPage page;
    int told = 0;
    page.namesChanged = [&told] { ++told; };
    ASSERT_EQ(page.Names()->count(), 3);
    page.DeleteName(1);
    EXPECT_EQ(told, 1);
    ASSERT_EQ(page.Names()->count(), 2);
    EXPECT_EQ(page.Names()->item(1)->text(), QStringLiteral("Cy Point"));
    // Deleting name 1 moves areas on it back to name 0 and shifts areas above it down one. So {0,
    // 1, 2, 1} becomes {0, 0, 1, 0}, and "Cy Point" moves from index 2 to 1.
    const std::uint16_t expected[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::uint16_t{AreaAt(i)->name_index}, expected[i]) << i;
    EXPECT_TRUE(g_settings.userNamesChanged);
    EXPECT_TRUE(AreaCacheDirty());
    // The area page names the renumbered name.
    AreaConfigPage areas;
    EXPECT_EQ(areas.Container()->topLevelItem(2)->text(AreaConfigPage::UserName),
              QStringLiteral("Cy Point"));
}

// The add button, found by its object name "2311", follows the count. It is disabled once
// kMaxUserNames names exist and enabled again as soon as one is deleted.
TEST_F(SettingsPages, NewNameIsDisabledAtTheLimit) {
    for (int i = g_settings.userNameCount; i < kMaxUserNames; ++i)
        ASSERT_TRUE(AddUserName(g_settings, "N" + std::to_string(i)));
    UserNamesPage page;
    auto* add = page.findChild<QPushButton*>(QStringLiteral("2311"));
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    page.DeleteName(0);
    EXPECT_TRUE(add->isEnabled());
}

// OK needs two characters on each side. "n:" with "d" keeps it off, and "d:" turns it on. AddPair
// upper-cases both sides, both in the list text "N: -> D:" and in g_settings.driveRemaps.
TEST_F(SettingsPages, RemapPairTypedLowerIsStoredAndShownUpperCased) {
    RemapPairDialog d;
    EXPECT_FALSE(d.OkButton()->isEnabled());
    d.From()->setText(QStringLiteral("n:"));
    d.To()->setText(QStringLiteral("d"));
    EXPECT_FALSE(d.OkButton()->isEnabled());
    d.To()->setText(QStringLiteral("d:"));
    EXPECT_TRUE(d.OkButton()->isEnabled());

    PathsPage page;
    page.AddPair(d.From()->text(), d.To()->text());
    ASSERT_EQ(page.Pairs()->count(), 1);
    EXPECT_EQ(page.Pairs()->item(0)->text(), QStringLiteral("N: -> D:"));
    EXPECT_STREQ(g_settings.driveRemaps[0].from, "N:");
    EXPECT_STREQ(g_settings.driveRemaps[0].to, "D:");
    // Deleting the only pair empties the list and brings driveRemapCount back to zero.
    page.DeletePair(0);
    EXPECT_EQ(page.Pairs()->count(), 0);
    EXPECT_EQ(g_settings.driveRemapCount, 0);
}

// Row 2 of the drive table is drive C. The edit reaches DriveDirectory only on Store, and the
// lookup answers for 'C' and 'c' alike. Field 2364 holds the echotoss path, and the cleared field
// 2365 is stored as no temp path at all rather than an empty one.
TEST_F(SettingsPages, DriveDirectoriesAreStoredOnClose) {
    PathsPage page;
    page.Drives()->item(2, 0)->setText(QStringLiteral("/srv/fido"));
    page.Field(2364)->setText(QStringLiteral("/srv/fido/echotoss.log"));
    page.Field(2365)->clear();
    EXPECT_EQ(DriveDirectory('C'), "");
    page.Store();
    EXPECT_EQ(DriveDirectory('c'), "/srv/fido");
    EXPECT_EQ(g_settings.echotossPath.value_or(""), "/srv/fido/echotoss.log");
    EXPECT_FALSE(g_settings.tempPath.has_value());
}

// Editing a description cell writes the record at once, with no Store. It dirties the area cache
// and reports area 2 once through areaChanged.
TEST_F(SettingsPages, DescriptionEditReachesTheAreaRecordAtOnce) {
    AreaConfigPage page;
    std::vector<int> changed;
    page.areaChanged = [&changed](int a) { changed.push_back(a); };
    QTreeWidgetItem* row = page.Container()->topLevelItem(2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(AreaConfigPage::Tag), QStringLiteral("AREA2"));
    row->setText(AreaConfigPage::Description, QStringLiteral("Local chatter"));
    EXPECT_STREQ(AreaAt(2)->description, "Local chatter");
    EXPECT_TRUE(AreaCacheDirty());
    EXPECT_EQ(changed, std::vector<int>{2});
    // A description longer than the record keeps its terminating NUL.
    row->setText(AreaConfigPage::Description, QString(100, QLatin1Char('x')));
    EXPECT_EQ(std::strlen(AreaAt(2)->description), kAreaDescriptionSize - 1);
}

// Editing the origin column writes the area's origin file, which ReadOriginText then reads back.
TEST_F(SettingsPages, OriginEditWritesTheOriginFile) {
    AreaConfigPage page;
    page.Container()->topLevelItem(0)->setText(AreaConfigPage::Origin,
                                               QStringLiteral("Point of no return"));
    EXPECT_EQ(ReadOriginText(*AreaAt(0)).value_or(""), "Point of no return");
}

// Collects error texts for inspection, answers every yes/no question with no and makes no sound on
// Alarm.
class ErrorPrompter : public Prompter {
public:
    std::vector<QString> errors;
    void Error(const QString& t) override { errors.push_back(t); }
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
};

// When the write fails, the page reports exactly one error through the installed prompter. It then
// resets the cell to the origin on disk, which here is empty.
TEST_F(SettingsPages, OriginThatCannotBeWrittenIsReportedAndShownAsOnDisk) {
    // The base's directory does not exist, so no origin file can go there.
    CopyField(AreaAt(1)->base_path, Path("missing/dir/area1"));
    ErrorPrompter prompter;
    SetPrompter(&prompter);
    AreaConfigPage page;
    page.Container()->topLevelItem(1)->setText(AreaConfigPage::Origin, QStringLiteral("Lost"));
    // The prompter is uninstalled before the asserts, because a failed ASSERT returns and ends the
    // life of the stack prompter.
    SetPrompter(nullptr);
    ASSERT_EQ(prompter.errors.size(), 1u);
    EXPECT_EQ(prompter.errors[0], QStringLiteral("Unable to update origin..."));
    EXPECT_EQ(page.Container()->topLevelItem(1)->text(AreaConfigPage::Origin), QString());
}

// Rows 1 and 3 are selected. The menu has five top entries: a name submenu with one item per name
// (3), an aka submenu with two items, and last a plain action carrying kCmdDeleteOrigin.
TEST_F(SettingsPages, ContextMenuCommandsChangeTheSelectedAreas) {
    AreaConfigPage page;
    std::vector<int> changed;
    page.areaChanged = [&changed](int a) { changed.push_back(a); };
    page.Container()->topLevelItem(1)->setSelected(true);
    page.Container()->topLevelItem(3)->setSelected(true);
    QMenu* menu = page.BuildMenu();
    // Submenus of names, akas, charsets, key remapping and the origin item.
    QList<QAction*> top = menu->actions();
    ASSERT_EQ(top.size(), 5);
    EXPECT_EQ(top[0]->menu()->actions().size(), 3);
    EXPECT_EQ(top[1]->menu()->actions().size(), 2);
    EXPECT_EQ(top[4]->data().toInt(), kCmdDeleteOrigin);

    // Each case gives a command, a test on the record, the column to check and its expected text.
    // For example, 2723 should set name index 2, shown as "Cy Point".
    const struct {
        int command;
        std::function<bool(const AreaRecord&)> holds;
        int column;
        QString shown;
    } cases[] = {
        {2723, [](const AreaRecord& r) { return r.name_index == 2; }, AreaConfigPage::UserName,
         QStringLiteral("Cy Point")},
        {2742, [](const AreaRecord& r) { return r.aka_index == 1; }, AreaConfigPage::Aka,
         QStringLiteral("2:5020/1.2")},
        {2764, [](const AreaRecord& r) { return (r.flags & AREA_CHARSET_MASK) == CHARSET_MAC; },
         AreaConfigPage::Charset, QStringLiteral("MAC")},
        {2771, [](const AreaRecord& r) { return (r.flags & AREA_KEYREMAP) != 0; },
         AreaConfigPage::KeyRemap, QStringLiteral("On")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        changed.clear();
        QAction* action = nullptr;
        // Each command is looked up among the submenu items, and a top entry without a submenu
        // counts as its own item. The last match wins.
        for (QAction* sub : top)
            for (QAction* a : sub->menu() ? sub->menu()->actions() : QList<QAction*>{sub})
                if (a->data().toInt() == c.command) action = a;
        ASSERT_NE(action, nullptr);
        action->trigger();
        // Each command reports both selected areas, in row order 1 then 3, and redraws their
        // cells.
        EXPECT_EQ(changed, (std::vector<int>{1, 3}));
        for (int a : {1, 3}) {
            EXPECT_TRUE(c.holds(*AreaAt(a)));
            EXPECT_EQ(page.Container()->topLevelItem(a)->text(c.column), c.shown);
        }
        // Area 0 was not selected, so it must stay unchanged.
        EXPECT_FALSE(c.holds(*AreaAt(0)));
    }
    delete menu;
}

// The fixture's three names are padded to 30, yet the name submenu offers only 19.
TEST_F(SettingsPages, MenuOffersAtMostNineteenNames) {
    for (int i = g_settings.userNameCount; i < 30; ++i)
        AddUserName(g_settings, "N" + std::to_string(i));
    AreaConfigPage page;
    QMenu* menu = page.BuildMenu();
    EXPECT_EQ(menu->actions()[0]->menu()->actions().size(), 19);
    // Nothing selected: nothing to apply.
    EXPECT_FALSE(menu->actions()[4]->isEnabled());
    delete menu;
}

// Netmail and echomail both start at 0x100. That checks boxes 2400 and 2405 for netmail, with 2405
// shown but disabled.
TEST_F(SettingsPages, DefaultAttributesStoreThePreviousKindOnSwitch) {
    g_settings.config1.attrNetmail = 0x100;
    g_settings.config1.attrEchomail = 0x100;
    DefaultAttributesPage page;
    EXPECT_TRUE(page.Box(2400)->isChecked());
    EXPECT_TRUE(page.Box(2405)->isChecked());
    EXPECT_FALSE(page.Box(2405)->isEnabled());
    // Clicking 2401 unchecks 2400, and clicking 2404 adds another bit. Turning to echomail stores
    // the netmail word as 0x303.
    page.Box(2401)->click();  // direct: excludes normal
    EXPECT_FALSE(page.Box(2400)->isChecked());
    page.Box(2404)->click();
    page.Kinds()->setCurrentRow(1);  // echomail
    EXPECT_EQ(DefaultAttrWord(g_settings.config1, AttrKind::Netmail), 0x303u);
    EXPECT_FALSE(page.Box(2401)->isEnabled());
    EXPECT_TRUE(page.Box(2400)->isChecked());
    // setChecked is not a click, so it does not count as a change. Leaving echomail therefore
    // writes nothing, and the word stays 0x100.
    page.Box(2403)->setChecked(true);  // disabled for echomail; not a click
    page.Kinds()->setCurrentRow(3);
    // No click: unchanged.
    EXPECT_EQ(DefaultAttrWord(g_settings.config1, AttrKind::Echomail), 0x100u);
}

// The tagline file and mode, reading on in the next area with unread mail
// and grouping the area list: shown as set and stored when the page closes.
TEST_F(SettingsPages, TaglineReadingOnAndGroupingAreStored) {
    // The editor page shows the stored tagline file and mode. Store trims the file name's
    // surrounding spaces and stores the combo index 2 as the mode.
    g_settings.taglineFile = "/srv/taglines.txt";
    g_settings.taglineMode = 1;
    {
        EditorPage page;
        EXPECT_EQ(page.TaglineFile()->text(), QStringLiteral("/srv/taglines.txt"));
        EXPECT_EQ(page.TaglineModeBox()->currentIndex(), 1);
        page.TaglineFile()->setText(QStringLiteral("  /home/p/tags.txt "));
        page.TaglineModeBox()->setCurrentIndex(2);
        page.Store();
    }
    EXPECT_EQ(g_settings.taglineFile, "/home/p/tags.txt");
    EXPECT_EQ(g_settings.taglineMode, 2u);
    {
        // List-columns page 2325 carries both new check boxes. Reading on in the next unread area
        // starts off, and both are written by Store.
        FlagsPage page(2325);
        ASSERT_NE(page.Box(kControlNextUnreadArea), nullptr);
        ASSERT_NE(page.Box(kControlGroupAreas), nullptr);
        EXPECT_FALSE(page.Box(kControlNextUnreadArea)->isChecked());
        page.Box(kControlNextUnreadArea)->setChecked(true);
        page.Box(kControlGroupAreas)->setChecked(true);
        page.Store();
    }
    EXPECT_TRUE(g_settings.nextUnreadArea);
    EXPECT_TRUE(g_settings.groupAreas);
}

// The ask stub returns "Ruxo" for the new-word dialog 3930 and appends "!" to the current word for
// the edit dialog. Edit 3915 stays disabled until a row is current.
TEST_F(SettingsPages, WatchWordButtonsFollowTheListAndTheLimit) {
    WatchWordsPage page;
    page.ask = [](QWidget*, int dialog, const QString& current) {
        return dialog == 3930 ? QStringLiteral("Ruxo") : current + QStringLiteral("!");
    };
    EXPECT_FALSE(page.Button(3915)->isEnabled());
    page.Button(3920)->click();
    ASSERT_EQ(page.Words()->count(), 1);
    page.Words()->setCurrentRow(0);
    EXPECT_TRUE(page.Button(3915)->isEnabled());
    page.Button(3915)->click();
    EXPECT_EQ(g_settings.watchWords[0], "Ruxo!");
    // Filling to kMaxWatchWords disables add 3920. Deleting row 0 shifts "w1" to index 0 and
    // enables add again.
    for (int i = 1; i < kMaxWatchWords; ++i) page.Add(QStringLiteral("w%1").arg(i));
    EXPECT_FALSE(page.Button(3920)->isEnabled());
    page.Words()->setCurrentRow(0);
    page.Button(3910)->click();
    EXPECT_EQ(g_settings.watchWords[0], "w1");
    EXPECT_TRUE(page.Button(3920)->isEnabled());
}

// The stub plays the user. OK stays disabled while fields 2388 and 2399 hold the same text and
// turns on once they differ. Field 2391 is shown in column 2 of the alias list.
TEST_F(SettingsPages, AliasDialogOkOnlyWhileKeyAndNameDiffer) {
    AliasesPage page;
    page.runDialog = [](AliasDialog& d) {
        d.Field(2388)->setText(QStringLiteral("joe"));
        d.Field(2399)->setText(QStringLiteral("joe"));
        EXPECT_FALSE(d.OkButton()->isEnabled());
        d.Field(2399)->setText(QStringLiteral("Joe Bloggs"));
        EXPECT_TRUE(d.OkButton()->isEnabled());
        d.Field(2391)->setText(QStringLiteral("Hi [PARAMETER]"));
        return int(QDialog::Accepted);
    };
    page.Edit(-1);
    ASSERT_EQ(page.Container()->topLevelItemCount(), 1);
    EXPECT_EQ(page.Container()->topLevelItem(0)->text(2), QStringLiteral("Hi [PARAMETER]"));
    EXPECT_TRUE(g_settings.aliasesChanged);
    // After Edit(-1) no item is current, so the first menu action is disabled.
    QMenu* menu = page.BuildMenu();
    EXPECT_FALSE(menu->actions()[0]->isEnabled());  // no current record
    delete menu;
    page.Delete(0);
    EXPECT_EQ(page.Container()->topLevelItemCount(), 0);
}

// ---- the frame ---------------------------------------------------------------------

struct Made {
    int made = 0, stored = 0;
};

class CountingPage : public SettingsPage {
public:
    CountingPage(Made* m, QWidget* parent) : SettingsPage(parent), m_(m) { ++m_->made; }
    void Store() override { ++m_->stored; }

private:
    Made* m_;
};

// Four entries: page A, a major tab "Group" without a page, and minor pages B and C. The status
// texts show two major pages, with minors lettered: index 3 reads "Page 2b of 2".
TEST(Notebook, PagesAreMadeOnFirstTurnAndStoredOnceOnClose) {
    Made a, b, c;
    auto page = [](Made* m) {
        return [m](QWidget* parent) -> QWidget* { return new CountingPage(m, parent); };
    };
    Notebook nb(1123, "Settings", "Test", 0,
                {{1, "A", 10, false, true, page(&a), {}},
                 {2, "Group", 20, false, false, {}, {}},
                 {3, "B", 21, true, true, page(&b), {}},
                 {4, "C", 22, true, true, page(&c), {}}});
    EXPECT_EQ(a.made, 1);  // the first page is shown at once
    EXPECT_EQ(b.made, 0);
    EXPECT_EQ(nb.StatusText(0), QStringLiteral("Page 1 of 2"));
    EXPECT_EQ(nb.StatusText(3), QStringLiteral("Page 2b of 2"));
    // A major tab without a page turns to its first minor page.
    ASSERT_NE(nb.TurnTo(1), nullptr);
    EXPECT_EQ(nb.CurrentIndex(), 2);
    EXPECT_EQ(b.made, 1);
    EXPECT_EQ(nb.findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Page 2a of 2"));
    nb.TurnTo(0);
    nb.TurnTo(2);
    EXPECT_EQ(b.made, 1);
    int closed = 0;
    nb.closed = [&closed] { ++closed; };
    // A second accept neither calls closed again nor stores again. Each page that was made is
    // stored once, and C, never shown, is never made.
    nb.accept();
    nb.accept();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(a.stored, 1);
    EXPECT_EQ(b.stored, 1);
    EXPECT_EQ(c.made, 0);  // never shown, nothing to store
}

// Specifiers take the arguments in order. Once the arguments run out, any remaining %d, %c or %s
// stays literal text, as does a lone trailing %.
TEST(Notebook, StatusPatternTakesOnlyItsArguments) {
    const struct {
        const char* pattern;
        std::vector<int> args;
        const char* out;
    } cases[] = {
        {"Page %d of %d", {3, 7}, "Page 3 of 7"},
        {"Page %d%c of %d", {2, 'b', 7}, "Page 2b of 7"},
        {"%d %d %d %s", {1}, "1 %d %d %s"},
        {"100%", {1}, "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPageStatus(QString::fromLatin1(c.pattern), c.args),
                  QString::fromLatin1(c.out));
}

}  // namespace
}  // namespace ruxo
