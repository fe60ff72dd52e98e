// The program as a desktop application: title and status bar, the logo
// time, and the docked layout, run on the demo point with the whole program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPalette>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "app/about_dialog.h"
#include "app/app.h"
#include "app/app_state.h"
#include "app/demo_point.h"
#include "app/desktop_status.h"
#include "app/docked_layout.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "compose/ui/read_view.h"
#include "core/area_record.h"
#include "core/profile.h"
#include "core/settings.h"
#include "lists/ui/area_list_model.h"
#include "lists/ui/area_list_window.h"
#include "lists/ui/message_list_window.h"
#include "testing/app_start_fixture.h"
#include "testing/notebook_pages.h"
#include "testing/scratch_dir.h"
#include "widgets/prompter.h"
#include "widgets/readable_colour.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::WaitFor;

AreaRecord Area(const char* tag, int scanned, int count, int unread) {
    AreaRecord a{};
    std::strncpy(a.tag, tag, sizeof a.tag - 1);
    a.scanned = scanned;
    a.message_count = count;
    a.unread_count = unread;
    return a;
}

TEST(DesktopTexts, TitleAndStatusBar) {
    const AreaRecord fido = Area("FIDO.TEST", 1, 17, 3);
    EXPECT_EQ(MainWindowTitle(nullptr), "Ruxo/32");
    EXPECT_EQ(MainWindowTitle(&fido), QStringLiteral("FIDO.TEST \u2013 Ruxo/32"));

    struct MessageCase {
        int position, count, lines;
        const char* text;
    } messages[] = {
        {0, 17, 42, "Message 1 of 17 \u2013 42 lines"},
        {16, 17, 1, "Message 17 of 17 \u2013 1 line"},
        {0, 1, 0, "Message 1 of 1 \u2013 0 lines"},
        {-1, 17, 5, ""},  // nothing shown
        {17, 17, 5, ""},  // beyond the area
        {0, 0, 5, ""},    // empty area
    };
    for (const MessageCase& c : messages)
        EXPECT_EQ(MessageStatusText(c.position, c.count, c.lines), QString::fromUtf8(c.text))
            << c.position << "/" << c.count;

    struct AreaCase {
        AreaRecord area;
        const char* text;
    } areas[] = {
        {Area("FIDO.TEST", 1, 17, 3), "FIDO.TEST: Unread 3, Total 17"},
        {Area("FIDO.TEST", 1, 17, 0), "FIDO.TEST: Unread 0, Total 17"},
        {Area("NETMAIL", 1, 0, 0), "NETMAIL: Unread 0, Total none"},
        {Area("NETMAIL", 0, 0, 0), "NETMAIL: Total ?"},   // never counted
        {Area("BROKEN", 1, -1, 0), "BROKEN: Total ???"},  // could not be opened
    };
    for (const AreaCase& c : areas) EXPECT_EQ(AreaStatusText(c.area), c.text) << c.text;
}

TEST(DesktopLogo, ShownOnlyWhenTheUserProfileAsksForIt) {
    struct Case {
        const char* value;  // null: no such key
        int ms;
    } cases[] = {
        {nullptr, 0}, {"0", 0}, {"2500", 2500}, {"-1", -1}, {"junk", 0}, {"-7", 0},
    };
    ScratchDir dir("ruxo-logo");
    for (const Case& c : cases) {
        const std::string path =
            (dir / (std::string("user") + (c.value ? c.value : "none") + ".ini")).string();
        if (c.value) {
            HINI h = PrfOpenProfile(path);
            ASSERT_NE(h, nullptr);
            ASSERT_TRUE(PrfWriteProfileString(h, "PM_ControlPanel", "LogoDisplayTime", c.value));
            PrfCloseProfile(h);
        }
        SetUserProfilePath(path);
        EXPECT_EQ(LogoDisplayTime(), c.ms) << (c.value ? c.value : "unset");
        CloseUserProfile();
    }
}

// Records every dialog the program runs; answers none of them.
class DesktopPrompter : public Prompter {
public:
    std::vector<QString> errors, dialogs;
    void Error(const QString& t) override { errors.push_back(t); }
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        dialogs.push_back(d.objectName());
        if (auto* lists = test::NotebookPageOf<FlagsPage>(d, kDialogSettingsNotebook, 2325)) {
            if (dockedInSettings >= 0)
                lists->Box(kControlDockedLayout)->setChecked(dockedInSettings != 0);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
    int dockedInSettings = -1;  // the settings dialog ticks "docked" (1) or not (0)
};

class DesktopAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserProfilePath((dir / "user.ini").string());
        SetPrompter(&prompter);
        ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
        std::string error;
        ASSERT_EQ(WriteDemoPoint((dir / "demo").string(), false, &error), DemoResult::Written)
            << error;
        CloseFenrix();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        CloseUserProfile();
    }
    // Runs the program on the demo point; `during` runs once the first
    // message is shown and the program then closes.
    int Run(const std::function<void(MainWindow&)>& during) {
        bool timedOut = false;
        AppOptions o = test::BuildAppOptions((dir / "demo").string() + "/");
        o.onWindow = [&](MainWindow& w) {
            test::OnFirstMessage(w, &timedOut, 60000, [&] {
                during(w);
                w.close();
            });
        };
        const char* argv[] = {"ruxo"};
        // The demo's paths are relative to the directory the program starts in.
        const fs::path before = fs::current_path();
        fs::current_path(dir / "demo");
        const int code = RunRuxo(1, argv, o);
        fs::current_path(before);
        EXPECT_FALSE(timedOut);
        for (const QString& e : prompter.errors) ADD_FAILURE() << "error box: " << e.toStdString();
        prompter.errors.clear();
        return code;
    }

    static AreaListWindow* Areas(MainWindow& w) {
        auto* a = w.findChild<AreaListWindow*>();
        if (a) return a;
        for (QWidget* tl : QApplication::topLevelWidgets())
            if (auto* x = qobject_cast<AreaListWindow*>(tl)) return x;
        return nullptr;
    }
    static MessageListWindow* Messages(MainWindow& w) {
        auto* m = w.findChild<MessageListWindow*>();
        if (m) return m;
        for (QWidget* tl : QApplication::topLevelWidgets())
            if (auto* x = qobject_cast<MessageListWindow*>(tl)) return x;
        return nullptr;
    }
    static QString Status(MainWindow& w, const char* name) {
        auto* l = w.statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<no label>");
    }

    // The lists do their work wherever they are: Enter on an area row opens
    // that area; Enter on a message row shows that message.
    static void OpenAreaAndMessage(MainWindow& w, const char* tag) {
        const int area = FindAreaByTag(tag);
        ASSERT_GE(area, 0) << tag;
        AreaListWindow* areas = Areas(w);
        ASSERT_NE(areas, nullptr);
        w.Command(Cmd::AreaList);  // Ctrl+A, as the user brings up the list
        const int row = areas->Model()->RowOfArea(area);
        ASSERT_GE(row, 0);
        ActivateInList(areas->View(), row);
        ASSERT_TRUE(WaitFor([&] { return w.Form()->State().currentArea == area; }))
            << "area " << area << " not opened; current " << w.Form()->State().currentArea;
        ASSERT_TRUE(WaitFor([&] { return w.Form()->State().messagePresent; }));
        MessageListWindow* messages = Messages(w);
        ASSERT_NE(messages, nullptr);
        ASSERT_TRUE(WaitFor([&] { return messages->PlainView()->model()->rowCount() >= 2; }));
        w.Command(Cmd::MessageList);
        ActivateInList(messages->PlainView(), 1);
        ASSERT_TRUE(WaitFor([&] { return w.Form()->State().position == 1; }))
            << "position " << w.Form()->State().position;
    }
    // The focus, as a click into the widget gives it.
    static void GiveFocus(QWidget* widget) {
        widget->window()->activateWindow();
        widget->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(WaitFor([widget] { return QApplication::focusWidget() == widget; }, 3000))
            << "focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }
    static void ActivateInList(QAbstractItemView* view, int row) {
        GiveFocus(view);
        view->setCurrentIndex(view->model()->index(row, 0));
        QTest::keyClick(view, Qt::Key_Return);
    }

    ScratchDir scratch{"ruxo-desktop"};
    const fs::path dir = scratch.Path();
    DesktopPrompter prompter;
};

TEST_F(DesktopAppTest, TitleStatusBarAndNothingLeftOverTheMessage) {
    Run([&](MainWindow& w) {
        const int area = w.Form()->State().currentArea;
        const AreaRecord* rec = w.Context().Area(static_cast<std::size_t>(area));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(w.windowTitle(),
                  QString::fromLatin1(rec->tag) + QStringLiteral(" \u2013 Ruxo/32"));
        const int lines = w.Form()->View()->ItemCount();
        EXPECT_EQ(Status(w, "messageStatus"),
                  MessageStatusText(w.Form()->State().position, w.Form()->MessageCount(), lines));
        EXPECT_TRUE(Status(w, "messageStatus").startsWith(QStringLiteral("Message 1 of ")))
            << Status(w, "messageStatus").toStdString();
        EXPECT_TRUE(WaitFor([&] { return Status(w, "areaStatus") == AreaStatusText(*rec); }))
            << Status(w, "areaStatus").toStdString();
        // The status dialog closed by itself and no logo covers the message.
        EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        for (QWidget* tl : QApplication::topLevelWidgets())
            EXPECT_FALSE(tl->isVisible() && (qobject_cast<AboutDialog*>(tl) ||
                                             tl->objectName() == QLatin1String("3010")))
                << tl->objectName().toStdString();
        // The next message: the status follows.
        w.Command(Cmd::NextMessage);
        EXPECT_TRUE(WaitFor([&] {
            return Status(w, "messageStatus").startsWith(QStringLiteral("Message 2 of "));
        })) << Status(w, "messageStatus").toStdString();
    });
}

TEST_F(DesktopAppTest, DockingKeepsTheListsWorkingAndSurvivesARestart) {
    // First run: separate windows by default; the lists work; docked through
    // the View menu they work the same; a digit typed in the docked area list
    // searches there instead of opening the go-to-number dialog.
    Run([&](MainWindow& w) {
        auto* toggle = w.findChild<QAction*>(QStringLiteral("dockedLayout"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(w.Context().Config().dockedLayout);
        ASSERT_NE(Areas(w), nullptr);
        EXPECT_TRUE(Areas(w)->isWindow());
        EXPECT_TRUE(Messages(w)->isWindow());
        w.Command(Cmd::AreaList);
        w.Command(Cmd::MessageList);
        ASSERT_NO_FATAL_FAILURE(OpenAreaAndMessage(w, "FIDO.RUXO"));

        // Hidden lists come up as panes when the user docks them.
        Areas(w)->hide();
        Messages(w)->hide();
        toggle->trigger();
        EXPECT_TRUE(w.Context().Config().dockedLayout);
        EXPECT_TRUE(Areas(w)->isVisible());
        EXPECT_TRUE(Messages(w)->isVisible());
        for (QWidget* list :
             {static_cast<QWidget*>(Areas(w)), static_cast<QWidget*>(Messages(w))}) {
            EXPECT_FALSE(list->isWindow());
            EXPECT_NE(qobject_cast<QDockWidget*>(list->parentWidget()), nullptr);
            EXPECT_EQ(list->window(), &w);
        }
        // Ctrl+A and Ctrl+L show the panes.
        w.Command(Cmd::AreaList);
        w.Command(Cmd::MessageList);
        EXPECT_TRUE(WaitFor([&] { return Areas(w)->isVisible() && Messages(w)->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(OpenAreaAndMessage(w, "NETMAIL"));
        ASSERT_NO_FATAL_FAILURE(OpenAreaAndMessage(w, "RUXO.CHARSETS"));
        const std::size_t dialogs = prompter.dialogs.size();
        GiveFocus(Areas(w)->View());
        QTest::keyClick(Areas(w)->View(), Qt::Key_1);
        QCoreApplication::processEvents();
        EXPECT_EQ(prompter.dialogs.size(), dialogs)
            << "a dialog came up for a typed digit: " << prompter.dialogs.back().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The message window's keys still act in the message window.
        w.Command(Cmd::FirstMessage);
        EXPECT_TRUE(WaitFor([&] { return w.Form()->State().position == 0; }));
        GiveFocus(w.Form()->View());
        QTest::keyClick(w.Form()->View(), Qt::Key_Right);
        EXPECT_TRUE(WaitFor([&] { return w.Form()->State().position == 1; }))
            << "Right in the message window did not go to the next message";
    });

    // Second run: docked from the start, with the panes where they were.
    Run([&](MainWindow& w) {
        auto* toggle = w.findChild<QAction*>(QStringLiteral("dockedLayout"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->isChecked());
        ASSERT_NE(Areas(w), nullptr);
        EXPECT_FALSE(Areas(w)->isWindow());
        EXPECT_FALSE(Messages(w)->isWindow());
        auto* dock = qobject_cast<QDockWidget*>(Areas(w)->parentWidget());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(w.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
        EXPECT_TRUE(Areas(w)->isVisible());
        ASSERT_NO_FATAL_FAILURE(OpenAreaAndMessage(w, "FIDO.RUXO"));
        // Off again through the settings dialog: windows of their own, and
        // still working.
        prompter.dockedInSettings = 0;
        w.Command(Cmd::Settings);
        EXPECT_FALSE(w.Context().Config().dockedLayout);
        EXPECT_TRUE(Areas(w)->isWindow());
        EXPECT_TRUE(Messages(w)->isWindow());
        EXPECT_TRUE(Areas(w)->isVisible());
        ASSERT_NO_FATAL_FAILURE(OpenAreaAndMessage(w, "NETMAIL"));
    });

    // Third run: separate windows again.
    Run([&](MainWindow& w) {
        EXPECT_TRUE(Areas(w)->isWindow());
        EXPECT_FALSE(w.findChild<QAction*>(QStringLiteral("dockedLayout"))->isChecked());
    });
}

// A dark desktop palette, as a dark theme gives one.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2B2B2B));
    p.setColor(QPalette::WindowText, QColor(0xE6E6E6));
    p.setColor(QPalette::Base, QColor(0x1E1E1E));
    p.setColor(QPalette::AlternateBase, QColor(0x262626));
    p.setColor(QPalette::Text, QColor(0xE6E6E6));
    p.setColor(QPalette::Button, QColor(0x353535));
    p.setColor(QPalette::ButtonText, QColor(0xE6E6E6));
    p.setColor(QPalette::Highlight, QColor(0x3D6FB4));
    p.setColor(QPalette::HighlightedText, QColor(0xFFFFFF));
    p.setColor(QPalette::ToolTipBase, QColor(0x353535));
    p.setColor(QPalette::ToolTipText, QColor(0xE6E6E6));
    p.setColor(QPalette::PlaceholderText, QColor(0x909090));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x808080));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x808080));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x808080));
    return p;
}

// The read view's colours on the light and the dark palette: the Parts'
// colours where they read well, in their hue otherwise; normal text in the
// palette's text colour.
TEST(DesktopPalette, ReadViewLinesStayReadable) {
    const ReadColours defaults;  // the settings' defaults
    ReadColours custom;
    custom.text = 0x000080;  // a colour of the user's own for normal text
    const QPalette light = QApplication::style()->standardPalette();
    for (const QPalette& pal : {light, DarkPalette()}) {
        const QColor base = pal.base().color();
        for (LineColour c : {LineColour::Normal, LineColour::Quote, LineColour::Kludge,
                             LineColour::SeenBy, LineColour::Path}) {
            const QColor fg = LineForeground(defaults, c, pal);
            EXPECT_GE(ContrastRatio(fg, base), kMinTextContrast)
                << static_cast<int>(c) << " on " << base.name().toStdString();
            EXPECT_GE(ContrastRatio(LineForeground(custom, c, pal), base), kMinTextContrast);
        }
        EXPECT_EQ(LineForeground(defaults, LineColour::Normal, pal), pal.text().color());
        // The kludge blue stays blue, the quote red stays red.
        EXPECT_NEAR(LineForeground(defaults, LineColour::Kludge, pal).hslHueF(),
                    QColor(0x0000FF).hslHueF(), 0.02);
        EXPECT_NEAR(LineForeground(defaults, LineColour::Quote, pal).hslHueF(),
                    QColor(0xFF0000).hslHueF(), 0.02);
    }
    // Blue kludges on the dark palette are drawn lighter than set.
    EXPECT_NE(LineForeground(defaults, LineColour::Kludge, DarkPalette()), QColor(0x0000FF));
}

// The image of a layout: the windows of the program shown on the screen,
// each where it stands, on a plain desktop background.
QImage ScreenImage(const QPalette& pal) {
    QList<QWidget*> shown;
    QRect all;
    for (QWidget* tl : QApplication::topLevelWidgets()) {
        if (!tl->isVisible() || tl->isMinimized()) continue;
        shown.push_back(tl);
        all = all.united(tl->frameGeometry());
    }
    QImage image(all.size(), QImage::Format_RGB32);
    image.fill(pal.color(QPalette::Dark));
    QPainter painter(&image);
    // Windows further down the stacking order first: the main window,
    // then the lists.
    std::stable_sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
        return qobject_cast<MainWindow*>(a) != nullptr && qobject_cast<MainWindow*>(b) == nullptr;
    });
    for (QWidget* w : shown) painter.drawPixmap(w->geometry().topLeft() - all.topLeft(), w->grab());
    return image;
}

// Screenshots of both layouts in the light and the dark palette, into the
// build directory (screenshots/*.png); the README names them.
TEST_F(DesktopAppTest, ScreenshotsOfBothLayoutsInLightAndDark) {
    const fs::path out = fs::path(RUXO_BIN_DIR).parent_path() / "screenshots";
    fs::create_directories(out);
    const QPalette before = QApplication::palette();
    std::vector<std::string> written;
    Run([&](MainWindow& w) {
        auto* toggle = w.findChild<QAction*>(QStringLiteral("dockedLayout"));
        ASSERT_NE(toggle, nullptr);
        w.resize(1000, 700);
        ASSERT_NO_FATAL_FAILURE(OpenAreaAndMessage(w, "FIDO.RUXO"));
        w.Command(Cmd::AreaList);
        w.Command(Cmd::MessageList);
        struct Shot {
            const char* name;
            bool dark, docked;
        } shots[] = {
            {"separate-light", false, false},
            {"separate-dark", true, false},
            {"docked-light", false, true},
            {"docked-dark", true, true},
        };
        for (const Shot& s : shots) {
            const QPalette pal = s.dark ? DarkPalette() : QApplication::style()->standardPalette();
            QApplication::setPalette(pal);
            if (toggle->isChecked() != s.docked) toggle->trigger();
            w.Command(Cmd::AreaList);
            w.Command(Cmd::MessageList);
            // The shown message is laid out again for the new width.
            WaitFor([] { return false; }, 300);
            // The windows follow the desktop's palette.
            EXPECT_EQ(w.Form()->View()->palette().base().color(), pal.base().color()) << s.name;
            EXPECT_EQ(Messages(w)->PlainView()->palette().base().color(), pal.base().color())
                << s.name;
            const QImage image = ScreenImage(pal);
            ASSERT_FALSE(image.isNull()) << s.name;
            const fs::path file = out / (std::string(s.name) + ".png");
            ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
            written.push_back(file.string());
        }
    });
    QApplication::setPalette(before);
    ASSERT_EQ(written.size(), 4u);
    for (const std::string& f : written) {
        QImage back(QString::fromStdString(f));
        EXPECT_GT(back.width(), 400) << f;
        EXPECT_GT(back.height(), 300) << f;
    }
}

}  // namespace
}  // namespace ruxo
