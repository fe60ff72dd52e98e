// The bar on its own: layout and scrolling, the profile, the context menu,
// the dialogs, drag and drop, and registration through the shared library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/little_endian.h"
#include "core/profile.h"
#include "item_dialog.h"
#include "testing/scratch_dir.h"
#include "toolbar.h"
#include "toolbar_data.h"

namespace fs = std::filesystem;

namespace ruxotlbr {
namespace {

TbrAction Action(int command, int bitmap, const char* name) {
    TbrAction a{};
    a.command = static_cast<std::int16_t>(command);
    a.bitmap = static_cast<std::uint16_t>(bitmap);
    std::strcpy(a.name, name);
    return a;
}

TbrButton Button(int command, int bitmap, const char* help) {
    TbrButton b{};
    b.command = static_cast<std::uint16_t>(command);
    b.bitmap = static_cast<std::uint16_t>(bitmap);
    std::strcpy(b.help, help);
    return b;
}

std::string Help(const TbrButton& b) { return b.help; }

// An owner that records what the bar tells it.
struct Owner {
    std::vector<int> commands;
    std::vector<TbrNotify> notes;
    std::map<int, QAction*> actions;
};

class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        actions = {Action(-1, 0, "Editor commands"),  Action(2014, 601, "Cut"),
                   Action(2015, 614, "Copy"),         Action(-1, 0, "Else"),
                   Action(2012, 605, "Exit Ruxo/32"), TbrAction{}};
        defaults = {Button(2014, 601, "Cut"), Button(2015, 614, "Copy"),
                    Button(2012, 605, "Exit Ruxo/32"), TbrButton{}};
    }
    TbrRegistration Registration() {
        TbrRegistration r{};
        r.version = kTbrVersion;
        r.frame = &frame;
        r.placement = kTbrPlaceTop;
        r.profile = profilePath.c_str();
        std::strcpy(r.className, "RUXOToolbar");
        r.actions = actions.data();
        r.defaults = defaults.data();
        r.owner = &owner;
        r.control = [](void* o, const TbrNotify* n) {
            static_cast<Owner*>(o)->notes.push_back(*n);
        };
        r.command = [](void* o, std::uint16_t c) { static_cast<Owner*>(o)->commands.push_back(c); };
        r.image = [](void*, std::uint16_t bitmap, std::uint16_t, QIcon* out) {
            if (bitmap == 0) return false;
            QImage img(16, 16, QImage::Format_ARGB32);
            img.fill(QColor::fromRgb(bitmap));
            *out = QIcon(QPixmap::fromImage(img));
            return true;
        };
        r.action = [](void* o, std::uint16_t c) -> QAction* {
            auto& m = static_cast<Owner*>(o)->actions;
            auto it = m.find(c);
            return it == m.end() ? nullptr : it->second;
        };
        return r;
    }
    std::unique_ptr<Toolbar> Make(int width = 800) {
        auto bar = std::make_unique<Toolbar>(Registration());
        bar->resize(width, bar->height());
        bar->show();
        return bar;
    }
    std::vector<std::string> Helps(const Toolbar& bar) {
        std::vector<std::string> out;
        for (int i = 0; i < bar.Count(); ++i) out.push_back(Help(bar.Button(i)));
        return out;
    }
    void WriteProfile(const std::vector<ruxo::PrfAppData>& apps) {
        std::ofstream(profilePath, std::ios::binary) << ruxo::PrfSerialize(apps);
    }
    std::vector<ruxo::PrfAppData> ReadProfile() {
        std::ifstream in(profilePath, std::ios::binary);
        std::string image((std::istreambuf_iterator<char>(in)), {});
        std::vector<ruxo::PrfAppData> apps;
        std::string why;
        EXPECT_TRUE(ruxo::PrfParse(image, &apps, &why)) << why;
        return apps;
    }
    static std::string Le32(std::uint32_t v) {
        std::string s(4, '\0');
        ruxo::PutLe32(s.data(), v);
        return s;
    }
    static std::string Record(const TbrButton& b) {
        return std::string(reinterpret_cast<const char*>(&b), sizeof b);
    }
    // A drop on the bar at a point, as a drag would end there.
    void Drop(Toolbar& bar, QMimeData* mime, QPoint at) {
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(&bar, &enter);
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(&bar, &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(&bar, &drop);
    }
    std::string ImageFile(const char* name) {
        const std::string path = (scratch.Path() / name).string();
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(Qt::red);
        img.save(QString::fromStdString(path), "PNG");
        return path;
    }

    ruxo::ScratchDir scratch{"ruxotlbr"};
    std::string profilePath = (scratch.Path() / "TOOLBAR.INI").string();
    std::vector<TbrAction> actions;
    std::vector<TbrButton> defaults;
    QWidget frame;
    Owner owner;
};

TEST(ToolbarLayout, ButtonsScrollButtonsAndPartialButton) {
    const int cell = 40;
    struct Case {
        const char* name;
        int width, count, first;
        bool scroll;
        int firstShown;
        std::vector<int> x;
        bool left, right;
    } cases[] = {
        {"all fit", 200, 3, 2, false, 0, {0, 40, 80}, false, false},
        {"exactly fit", 120, 3, 0, false, 0, {0, 40, 80}, false, false},
        // 150 wide: scroll buttons of 20 at both ends, 110 between: two whole
        // buttons and a gap of 30 that shows part of the third.
        {"narrow from the start", 150, 5, 0, true, 0, {20, 60, 100, -1, -1}, false, true},
        {"scrolled", 150, 5, 2, true, 2, {-1, -1, 20, 60, 100}, true, true},
        {"scrolled to the end", 150, 5, 4, true, 4, {-1, -1, -1, -1, 20}, true, false},
        {"first beyond the end", 150, 5, 9, true, 4, {-1, -1, -1, -1, 20}, true, false},
        // A gap of 10 or less shows nothing of the next button.
        {"small gap", 130, 5, 0, true, 0, {20, 60, -1, -1, -1}, false, true},
        {"none", 100, 0, 0, false, 0, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BarLayout l = ComputeLayout(c.width, c.count, cell, c.first);
        EXPECT_EQ(l.scroll, c.scroll);
        EXPECT_EQ(l.first, c.firstShown);
        EXPECT_EQ(l.x, c.x);
        EXPECT_EQ(l.leftEnabled, c.left);
        EXPECT_EQ(l.rightEnabled, c.right);
    }
    EXPECT_EQ(CellSize(kIconSmall), 34);
    EXPECT_EQ(BarHeight(kIconLarge), 48);
}

TEST_F(ToolbarTest, CountZeroShowsNoButtonsAndNoCountTheDefaults) {
    {
        auto bar = Make();
        EXPECT_EQ(Helps(*bar), (std::vector<std::string>{"Cut", "Copy", "Exit Ruxo/32"}));
        EXPECT_EQ(bar->IconSizeChoice(), kIconMedium);
    }
    WriteProfile({{"Items", {{"Count", Le32(0)}}}});
    {
        auto bar = Make();
        EXPECT_EQ(bar->Count(), 0);
        EXPECT_FALSE(bar->ScrollLeft()->isVisible());
    }
    // Unchanged bars wrote nothing: the profile is as it was.
    auto apps = ReadProfile();
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_EQ(apps[0].keys.size(), 1u);
    EXPECT_EQ(apps[0].keys[0].value, Le32(0));
}

TEST_F(ToolbarTest, DamagedEntriesAreLeftOutAndADamagedProfileIsNotWritten) {
    TbrButton good = Button(2015, 614, "Copy");
    std::string longHelp = Record(Button(2014, 601, ""));
    std::memset(longHelp.data() + 8, 'x', 520);  // help and icon file without NUL
    WriteProfile({{"Config", {{"Iconsize", std::string("\x07\x00\x00\x00", 4)}}},
                  {"Items",
                   {{"#1", Record(good).substr(0, 100)},  // short
                    {"#2", Record(good)},
                    {"#3", longHelp},
                    {"Count", Le32(4000000000u)}}}});
    {
        auto bar = Make();
        ASSERT_EQ(bar->Count(), 2);
        EXPECT_EQ(Help(bar->Button(0)), "Copy");
        EXPECT_EQ(std::strlen(bar->Button(1).help), 259u);
        EXPECT_EQ(std::strlen(bar->Button(1).iconFile), 259u);
        EXPECT_EQ(bar->IconSizeChoice(), kIconMedium);  // 7 is no size
    }
    std::ofstream(profilePath, std::ios::binary) << "not a profile at all";
    {
        auto bar = Make();
        EXPECT_EQ(bar->Count(), 3);  // the defaults
        bar->Remove(0);
        EXPECT_FALSE(bar->Save());
    }
    std::ifstream in(profilePath, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "not a profile at all");
}

TEST_F(ToolbarTest, NarrowingShowsScrollButtonsLeftDisabled) {
    auto bar = Make();
    EXPECT_FALSE(bar->ScrollLeft()->isVisible());
    EXPECT_FALSE(bar->ScrollRight()->isVisible());
    const int cell = bar->Cell();
    bar->resize(cell * 2, bar->height());
    EXPECT_TRUE(bar->ScrollLeft()->isVisible());
    EXPECT_TRUE(bar->ScrollRight()->isVisible());
    EXPECT_FALSE(bar->ScrollLeft()->isEnabled());
    EXPECT_TRUE(bar->ScrollRight()->isEnabled());
    EXPECT_EQ(bar->ScrollLeft()->geometry(), QRect(0, kBorder, cell / 2, cell));
    // A click moves the first visible button by one.
    QTest::mouseClick(bar->ScrollRight(), Qt::LeftButton);
    EXPECT_EQ(bar->FirstVisible(), 1);
    EXPECT_TRUE(bar->ScrollLeft()->isEnabled());
    EXPECT_FALSE(bar->ButtonWidget(0)->isVisible());
    QTest::mouseClick(bar->ScrollRight(), Qt::LeftButton);
    EXPECT_EQ(bar->FirstVisible(), 2);
    EXPECT_FALSE(bar->ScrollRight()->isEnabled());
    // Wide again: all from the left, no scroll buttons.
    bar->resize(cell * 4, bar->height());
    EXPECT_FALSE(bar->ScrollLeft()->isVisible());
    EXPECT_EQ(bar->FirstVisible(), 0);
    EXPECT_EQ(bar->ButtonWidget(0)->pos(), QPoint(0, kBorder));
}

TEST_F(ToolbarTest, ScrollButtonsCannotBeDraggedEditedOrRemoved) {
    auto bar = Make(0);
    bar->resize(bar->Cell() * 2, bar->height());
    std::vector<QString> dragged;
    bar->runDrag = [&](QDrag* d) {
        dragged.push_back(QString::fromLatin1(d->mimeData()->data(kButtonMime)));
    };
    auto menuIds = [&](QWidget* on) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), on->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(on, &e);
        QStringList ids;
        if (QMenu* m = bar->Menu()) {
            for (QAction* a : m->actions())
                if (!a->objectName().isEmpty()) ids << a->objectName();
            m->close();
        }
        return ids.join(',');
    };
    auto drag = [&](QWidget* on) {
        QTest::mousePress(on, Qt::LeftButton, {}, QPoint(3, 3));
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 3), on->mapToGlobal(QPointF(30, 3)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(on, &move);
        QTest::mouseRelease(on, Qt::LeftButton, {}, QPoint(30, 3));
    };
    for (QToolButton* scroll : {bar->ScrollLeft(), bar->ScrollRight()}) {
        SCOPED_TRACE(scroll->objectName().toStdString());
        EXPECT_EQ(bar->ItemOf(scroll), -1);
        EXPECT_EQ(menuIds(scroll), QStringLiteral("21,26"));
        drag(scroll);
    }
    EXPECT_TRUE(dragged.empty());
    // A button has all of it.
    EXPECT_EQ(menuIds(bar->ButtonWidget(0)), QStringLiteral("21,22,23,26"));
    drag(bar->ButtonWidget(0));
    EXPECT_EQ(dragged, std::vector<QString>{QStringLiteral("0")});
    EXPECT_EQ(bar->Count(), 3);
}

TEST_F(ToolbarTest, PressingAButtonTellsTheOwnerItsCommand) {
    QAction cut;
    owner.actions[2014] = &cut;
    auto bar = Make();
    QTest::mouseClick(bar->ButtonWidget(2), Qt::LeftButton);
    EXPECT_EQ(owner.commands, std::vector<int>{2012});
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0].size, sizeof(TbrNotify));
    EXPECT_EQ(owner.notes[0].bar, bar.get());
    EXPECT_EQ(owner.notes[0].button, bar->ButtonWidget(2));
    EXPECT_EQ(owner.notes[0].bitmap, 605);
    EXPECT_EQ(owner.notes[0].command, 2012);
    // A button follows its owner's action.
    cut.setEnabled(false);
    EXPECT_FALSE(bar->ButtonWidget(0)->isEnabled());
    QTest::mouseClick(bar->ButtonWidget(0), Qt::LeftButton);
    EXPECT_EQ(owner.commands.size(), 1u);
    cut.setEnabled(true);
    EXPECT_TRUE(bar->ButtonWidget(0)->isEnabled());
}

TEST_F(ToolbarTest, AddEditReorderAndIconSizeSurviveARestart) {
    {
        auto bar = Make();
        // Add behind "Copy" (the button the menu was opened on), dialog stays open
        // for a second add that goes behind the first.
        int dialogs = 0;
        bar->runDialog = [&](QDialog& d) {
            auto* dlg = qobject_cast<ItemDialog*>(&d);
            if (!dlg) return 0;
            ++dialogs;
            EXPECT_TRUE(dlg->Choice(ItemDialog::kBehind)->isChecked());
            EXPECT_TRUE(dlg->Choice(ItemDialog::kBefore)->isEnabled());
            dlg->CloseAfter()->setChecked(false);
            // A heading cannot be added.
            dlg->Tree()->setCurrentItem(dlg->Tree()->topLevelItem(0));
            EXPECT_FALSE(dlg->OkButton()->isEnabled());
            EXPECT_TRUE(dlg->SelectCommand(2012));
            EXPECT_EQ(dlg->HelpField()->text(), QStringLiteral("Exit Ruxo/32"));
            dlg->HelpField()->setText(QStringLiteral("Leave"));
            dlg->OkButton()->click();
            EXPECT_TRUE(dlg->SelectCommand(2014));
            dlg->OkButton()->click();
            return 0;
        };
        bar->RunAdd(1);
        EXPECT_EQ(dialogs, 1);
        // From empty space: only at the end; an icon file dropped on the
        // preview takes the place of the action's bitmap.
        const std::string png = ImageFile("own.png");
        bar->runDialog = [&](QDialog& d) {
            auto* dlg = qobject_cast<ItemDialog*>(&d);
            EXPECT_FALSE(dlg->Choice(ItemDialog::kBefore)->isEnabled());
            EXPECT_FALSE(dlg->Choice(ItemDialog::kBehind)->isEnabled());
            EXPECT_TRUE(dlg->Choice(ItemDialog::kEnd)->isChecked());
            EXPECT_TRUE(dlg->SelectCommand(2015));
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(png))});
            QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(dlg->Preview(), &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(dlg->Preview(), &drop);
            dlg->OkButton()->click();
            return d.result();
        };
        bar->RunAdd(-1);
        ASSERT_EQ(bar->Count(), 6);
        EXPECT_EQ(std::string(bar->Button(5).iconFile), png);
        EXPECT_EQ(bar->Button(5).bitmap, 0);
        EXPECT_EQ(bar->Button(5).command, 2015);
        bar->Remove(5);
        EXPECT_EQ(Helps(*bar),
                  (std::vector<std::string>{"Cut", "Copy", "Leave", "Cut", "Exit Ruxo/32"}));
        // Edit the first: another action, own help text.
        bar->runDialog = [&](QDialog& d) {
            auto* dlg = qobject_cast<ItemDialog*>(&d);
            EXPECT_EQ(dlg->HelpField()->text(), QStringLiteral("Cut"));
            EXPECT_TRUE(dlg->SelectCommand(2015));
            dlg->HelpField()->setText(QStringLiteral("Copy it \u00e9"));
            return static_cast<int>(QDialog::Accepted);
        };
        bar->RunEdit(0);
        EXPECT_EQ(bar->Button(0).command, 2015);
        EXPECT_EQ(bar->Button(0).bitmap, 614);
        EXPECT_EQ(Help(bar->Button(0)), "Copy it \x82");  // code page 437
        // Drag "Exit" (4) onto the left half of "Copy" (1): it goes before it.
        const QRect r = bar->ButtonWidget(1)->geometry();
        auto* mime = new QMimeData;
        mime->setData(kButtonMime, "4");
        Drop(*bar, mime, QPoint(r.left() + 3, r.center().y()));
        delete mime;
        EXPECT_EQ(Helps(*bar), (std::vector<std::string>{"Copy it \x82", "Exit Ruxo/32", "Copy",
                                                         "Leave", "Cut"}));
        // And "Copy it" onto the right half of "Cut" (last): behind it.
        mime = new QMimeData;
        mime->setData(kButtonMime, "0");
        const QRect last = bar->ButtonWidget(4)->geometry();
        Drop(*bar, mime, QPoint(last.right() - 3, last.center().y()));
        delete mime;
        EXPECT_EQ(Helps(*bar), (std::vector<std::string>{"Exit Ruxo/32", "Copy", "Leave", "Cut",
                                                         "Copy it \x82"}));
        bar->SetIconSizeChoice(kIconLarge);
    }
    // In the profile: Iconsize (size, cell), #1..#5 in bar order, Count.
    auto apps = ReadProfile();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Config");
    EXPECT_EQ(apps[0].keys[0].name, "Iconsize");
    EXPECT_EQ(apps[0].keys[0].value, std::string("\x02\x00\x2c\x00", 4));
    ASSERT_EQ(apps[1].keys.size(), 6u);
    EXPECT_EQ(apps[1].keys[0].name, "#1");
    EXPECT_EQ(apps[1].keys[4].name, "#5");
    EXPECT_EQ(apps[1].keys[5].name, "Count");
    EXPECT_EQ(apps[1].keys[5].value, Le32(5));
    EXPECT_EQ(apps[1].keys[0].value, Record(Button(2012, 605, "Exit Ruxo/32")));
    {
        auto bar = Make();
        EXPECT_EQ(bar->IconSizeChoice(), kIconLarge);
        EXPECT_EQ(bar->height(), BarHeight(kIconLarge));
        EXPECT_EQ(Helps(*bar), (std::vector<std::string>{"Exit Ruxo/32", "Copy", "Leave", "Cut",
                                                         "Copy it \x82"}));
        EXPECT_EQ(bar->ButtonWidget(4)->property("help").toString(),
                  QStringLiteral("Copy it \u00e9"));
    }
}

TEST_F(ToolbarTest, RemoveAsksFirst) {
    auto bar = Make();
    std::vector<QString> asked;
    bool answer = false;
    bar->confirm = [&](const QString& t) {
        asked.push_back(t);
        return answer;
    };
    bar->RequestRemove(1);
    EXPECT_EQ(bar->Count(), 3);
    answer = true;
    bar->RequestRemove(1);
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("Remove item 'Copy' ?"),
                                           QStringLiteral("Remove item 'Copy' ?")}));
    EXPECT_EQ(Helps(*bar), (std::vector<std::string>{"Cut", "Exit Ruxo/32"}));
}

TEST_F(ToolbarTest, OneIconFileDroppedOnAButtonBecomesItsImage) {
    const std::string png = ImageFile("one.png");
    const std::string other = ImageFile("two.png");
    const std::string text = (scratch.Path() / "note.txt").string();
    std::ofstream(text) << "no image";
    auto bar = Make();
    const QPoint on = bar->ButtonWidget(1)->geometry().center();
    auto dropFiles = [&](const std::vector<std::string>& files, QPoint at) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
        mime.setUrls(urls);
        Drop(*bar, &mime, at);
    };
    dropFiles({png, other}, on);                    // two at once are refused
    dropFiles({text}, on);                          // no image
    dropFiles({png}, QPoint(bar->width() - 2, 5));  // empty space
    for (int i = 0; i < bar->Count(); ++i) EXPECT_STREQ(bar->Button(i).iconFile, "");
    dropFiles({png}, on);
    EXPECT_EQ(std::string(bar->Button(1).iconFile), png);
    EXPECT_EQ(bar->Button(1).command, 2015);
    // A missing icon file shows the bar's own picture, not nothing.
    fs::remove(png);
    EXPECT_FALSE(bar->ImageOf(bar->Button(1)).isNull());
}

TEST_F(ToolbarTest, ContextMenuChangesTheIconSize) {
    auto bar = Make();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(bar->width() - 2, 3),
                        bar->mapToGlobal(QPoint(bar->width() - 2, 3)));
    QApplication::sendEvent(bar.get(), &e);
    ASSERT_NE(bar->Menu(), nullptr);
    QAction* medium = bar->Menu()->findChild<QAction*>(QStringLiteral("28"));
    QAction* small = bar->Menu()->findChild<QAction*>(QStringLiteral("27"));
    ASSERT_TRUE(medium && small);
    EXPECT_TRUE(medium->isChecked());
    small->trigger();
    EXPECT_EQ(bar->IconSizeChoice(), kIconSmall);
    EXPECT_EQ(bar->ButtonWidget(0)->size(), QSize(CellSize(kIconSmall), CellSize(kIconSmall)));
    EXPECT_EQ(bar->height(), BarHeight(kIconSmall));
}

TEST_F(ToolbarTest, RegistrationThroughTheLibrary) {
    void* lib = dlopen(RUXO_BIN_DIR "/libruxotlbr.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<TbrRegisterFn>(dlsym(lib, kTbrEntryName));
    ASSERT_NE(reg, nullptr);
    auto main = std::make_unique<QMainWindow>();
    TbrRegistration r = Registration();
    r.frame = main.get();
    r.version = 0x10000;
    EXPECT_EQ(reg(&r), 0);
    EXPECT_EQ(main->findChild<QWidget*>(QStringLiteral("RUXOToolbar")), nullptr);
    r.version = kTbrVersion;
    r.command = nullptr;
    EXPECT_EQ(reg(&r), 0);
    r = Registration();
    r.frame = main.get();
    ASSERT_EQ(reg(&r), 1);
    auto* bar = main->findChild<QWidget*>(QStringLiteral("RUXOToolbar"));
    ASSERT_NE(bar, nullptr);
    auto* holder = qobject_cast<QToolBar*>(bar->parentWidget());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(main->toolBarArea(holder), Qt::TopToolBarArea);
    EXPECT_FALSE(holder->isMovable());
    // A frame without a place for the bar is refused.
    QWidget bare;
    r.frame = &bare;
    EXPECT_EQ(reg(&r), 0);
    // The bar goes with its frame; unchanged, it writes nothing.
    main.reset();
    EXPECT_FALSE(fs::exists(profilePath));
}

}  // namespace
}  // namespace ruxotlbr

namespace ruxotlbr {
namespace {

TEST_F(ToolbarTest, PopUpHelpAfterTheWaitOverTheActiveFrameOnly) {
    auto bar = Make();
    bar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar.get()));
    auto* help = bar->findChild<QLabel*>(QStringLiteral("toolbarHelp"));
    ASSERT_NE(help, nullptr);
    QToolButton* copy = bar->ButtonWidget(1);
    QEnterEvent enter(QPointF(3, 3), copy->mapTo(bar.get(), QPointF(3, 3)),
                      copy->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(copy, &enter);
    QTest::qWait(200);
    EXPECT_FALSE(help->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return help->isVisible(); }, 2000));
    EXPECT_EQ(help->text(), QStringLiteral("Copy"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(copy, &leave);
    EXPECT_FALSE(help->isVisible());
    // The scroll buttons have theirs.
    bar->resize(bar->Cell() * 2, bar->height());
    QTest::mouseMove(bar->ScrollRight(), QPoint(3, 3));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return help->isVisible() && help->text() == QStringLiteral("Scroll toolbar right"); },
        2000));
    QApplication::sendEvent(bar->ScrollRight(), &leave);
    // Not while another window is active.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::sendEvent(copy, &enter);
    QTest::qWait(800);
    EXPECT_FALSE(help->isVisible());
}

}  // namespace
}  // namespace ruxotlbr
