// The help window: panels mapped to the shipped pages, the help commands of
// the main window, F1 and the Help buttons of the dialogs, and a help that
// cannot go on.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <filesystem>
#include <fstream>

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "app/notebooks.h"
#include "compose/ui/header_info_dialog.h"
#include "core/language.h"
#include "lists/ui/area_list_window.h"
#include "lists/ui/message_list_window.h"
#include "testing/scratch_dir.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

const QString kPages = QStringLiteral(RUXO_SOURCE_DIR "/help");

class HelpPrompter : public Prompter {
public:
    std::vector<QString> boxes;
    void Error(const QString& t) override { boxes.push_back(t); }
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        if (auto* box = qobject_cast<QMessageBox*>(&d))
            boxes.push_back(box->windowTitle() + QStringLiteral(": ") + box->text());
        return QDialog::Rejected;
    }
};

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLanguage = ProgramLanguage();
        LanguageLoad load = LoadLanguage(RUXO_BIN_DIR "/");
        ASSERT_TRUE(load.ok()) << load.status().message();
        SetProgramLanguage(load.value());
        SetPrompter(&prompter);
    }
    void TearDown() override {
        SetHelpDirectory({});
        SetPrompter(nullptr);
        SetProgramLanguage(previousLanguage);
    }
    static QString ShownPage(const MainWindow& w) {
        return w.Help()->Browser()->source().fileName();
    }

    std::shared_ptr<const LanguageResources> previousLanguage;
    HelpPrompter prompter;
    ScratchDir scratch{"ruxo-help"};
    const fs::path dir = scratch.Path();
};

TEST(HelpPages, EveryPanelHasAShippedPageAndLinksResolve) {
    const struct {
        int panel;
        const char* page;
    } table[] = {
        {kHelpPanelIndex, "index.html"},
        {kHelpPanelReadingKeys, "keys.html"},
        {kHelpPanelKeys, "keys.html"},
        {kHelpPanelMainWindow, "main.html"},
        {kHelpPanelSettings, "settings.html"},
        {kHelpPanelHeaderInfo, "header-info.html"},
        {kHelpPanelAreaTools, "tools.html"},
        {kHelpPanelMessageTools, "tools.html"},
        {kHelpPanelAreaList, "area-list.html"},
        {kHelpPanelMessageList, "message-list.html"},
        {kHelpPanelReminders, "reminders.html"},
        {-2, "pipe.html"},  // reached from the other pages only
    };
    for (const auto& row : table) {
        if (row.panel != -2) {
            EXPECT_EQ(HelpPageForPanel(row.panel), QLatin1String(row.page)) << row.panel;
        }
        QFile f(kPages + QLatin1Char('/') + QLatin1String(row.page));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << row.page;
        const QString html = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(html.contains(QLatin1String("<h1>"))) << row.page;
        // Every link inside the help leads to a page that is shipped.
        QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFile::exists(kPages + QLatin1Char('/') + target))
                << row.page << " links to " << target.toStdString();
        }
    }
    for (int unknown : {1, 2005, 12501, 30000, -1})
        EXPECT_TRUE(HelpPageForPanel(unknown).isEmpty()) << unknown;
}

TEST_F(HelpTest, HelpCommandsOpenTheirPages) {
    SetHelpDirectory(kPages);
    MainWindow w;
    ASSERT_NE(w.Help(), nullptr);
    for (int id : {2496, 2703}) {
        ASSERT_NE(w.Action(id), nullptr) << id;
        EXPECT_TRUE(w.Action(id)->isEnabled()) << id;
    }
    EXPECT_FALSE(w.Help()->isVisible());
    const struct {
        int command;
        int panel;
        const char* page;
        const char* title;
    } steps[] = {
        {2496, kHelpPanelReadingKeys, "keys.html", "Keys while reading"},
        {2703, kHelpPanelIndex, "index.html", "Ruxo/32 Help"},
    };
    for (const auto& s : steps) {
        w.Command(s.command);
        EXPECT_TRUE(w.Help()->isVisible()) << s.command;
        EXPECT_EQ(w.Help()->Panel(), s.panel) << s.command;
        EXPECT_EQ(ShownPage(w), QLatin1String(s.page)) << s.command;
        EXPECT_EQ(w.Help()->Browser()->documentTitle(), QLatin1String(s.title)) << s.command;
    }
    EXPECT_EQ(w.Help()->windowTitle(), QStringLiteral("Ruxo/32 Help"));
    // An unknown panel shows the contents instead of nothing.
    w.ShowHelp(4711);
    EXPECT_EQ(ShownPage(w), QStringLiteral("index.html"));
    EXPECT_TRUE(prompter.boxes.empty());
}

TEST_F(HelpTest, WithoutPagesTheProgramRunsWithoutHelp) {
    SetHelpDirectory(QString::fromStdString(dir.string()));  // empty directory
    MainWindow w;
    EXPECT_EQ(w.Help(), nullptr);
    for (int id : {2496, 2703}) {
        ASSERT_NE(w.Action(id), nullptr) << id;
        EXPECT_FALSE(w.Action(id)->isEnabled()) << id;
        EXPECT_FALSE(w.Available(id)) << id;
        w.Command(id);  // does nothing
    }
    RequestHelp(kHelpPanelSettings);
    EXPECT_EQ(w.Help(), nullptr);
    EXPECT_TRUE(prompter.boxes.empty());
    // The rest of the window works: the about box still opens.
    EXPECT_TRUE(w.Available(2045));
}

TEST_F(HelpTest, AMissingPageEndsTheHelpWithAnError) {
    // Only the contents page is there: the help starts, the keys page fails.
    fs::copy_file(kPages.toStdString() + "/index.html", dir / "index.html");
    SetHelpDirectory(QString::fromStdString(dir.string()));
    MainWindow w;
    ASSERT_NE(w.Help(), nullptr);
    w.Command(2703);
    EXPECT_EQ(ShownPage(w), QStringLiteral("index.html"));
    w.Command(2496);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0],
              QStringLiteral("Ruxo/32 Help Manager: Help terminated due to error"));
    EXPECT_EQ(w.Help(), nullptr);
    EXPECT_FALSE(w.Action(2496)->isEnabled());
    EXPECT_FALSE(w.Action(2703)->isEnabled());
    w.Command(2703);  // nothing more happens
    EXPECT_EQ(prompter.boxes.size(), 1u);
}

TEST_F(HelpTest, F1AndHelpButtonsOpenTheWindowsPages) {
    SetHelpDirectory(kPages);
    MainWindow w;
    ASSERT_NE(w.Help(), nullptr);
    // F1 in the main window: the page of the message window.
    bool f1 = false;
    for (QAction* a : w.actions())
        if (a->shortcut() == QKeySequence(Qt::Key_F1)) {
            a->trigger();
            f1 = true;
        }
    ASSERT_TRUE(f1);
    EXPECT_EQ(w.Help()->Panel(), kHelpPanelMainWindow);
    EXPECT_EQ(ShownPage(w), QStringLiteral("main.html"));

    auto pressHelp = [](QDialog& d) {
        auto* box = d.findChild<QDialogButtonBox*>();
        if (!box || !box->button(QDialogButtonBox::Help)) return false;
        box->button(QDialogButtonBox::Help)->click();
        return true;
    };
    std::unique_ptr<Notebook> notebook = MakeSettingsNotebook(w);
    ASSERT_TRUE(pressHelp(*notebook));
    EXPECT_EQ(w.Help()->Panel(), kHelpPanelSettings);
    EXPECT_EQ(ShownPage(w), QStringLiteral("settings.html"));

    HeaderInfoDialog info(RawMessageParts{}, &w);
    ASSERT_TRUE(pressHelp(info));
    EXPECT_EQ(w.Help()->Panel(), kHelpPanelHeaderInfo);
    EXPECT_EQ(ShownPage(w), QStringLiteral("header-info.html"));
}

// Help asked for inside a modal dialog opens in a window of that dialog,
// which the dialog does not block, and goes with it.
TEST_F(HelpTest, HelpFromAModalDialogIsNotBlockedByIt) {
    SetHelpDirectory(kPages);
    MainWindow w;
    w.show();
    ASSERT_NE(w.Help(), nullptr);
    Notebook* settings = MakeSettingsNotebook(w).release();
    settings->setWindowModality(Qt::ApplicationModal);
    settings->show();
    ASSERT_EQ(QApplication::activeModalWidget(), settings);
    auto* box = settings->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Help)->click();
    box->button(QDialogButtonBox::Help)->click();  // the same window again
    const QList<HelpWindow*> own = settings->findChildren<HelpWindow*>();
    ASSERT_EQ(own.size(), 1);
    EXPECT_TRUE(own[0]->isVisible());
    EXPECT_EQ(own[0]->Panel(), kHelpPanelSettings);
    EXPECT_EQ(own[0]->Browser()->source().fileName(), QStringLiteral("settings.html"));
    EXPECT_FALSE(w.Help()->isVisible());  // the blocked one stays away
    QPointer<HelpWindow> gone = own[0];
    delete settings;
    EXPECT_TRUE(gone.isNull());
    // Without a modal dialog the program's own help window is used again.
    w.Command(2496);
    EXPECT_TRUE(w.Help()->isVisible());
    EXPECT_TRUE(prompter.boxes.empty());
}

// F1 in the list windows opens their own pages; Esc closes the help window.
TEST_F(HelpTest, ListWindowsHaveTheirPagesAndEscClosesTheHelp) {
    SetHelpDirectory(kPages);
    MainWindow w;
    ASSERT_NE(w.Help(), nullptr);
    AreaListWindow areas;
    MessageListWindow messages;
    // The logo of the first main window of the process goes away as after
    // the user's click.
    QApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<AboutDialog*>(top)) top->close();
    const struct {
        QWidget* window;
        const char* page;
        const char* title;
    } cases[] = {
        {&areas, "area-list.html", "The area list"},
        {&messages, "message-list.html", "The message list"},
    };
    for (const auto& c : cases) {
        c.window->show();
        c.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window, 2000)) << c.page;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : c.window,
                        Qt::Key_F1);
        EXPECT_TRUE(w.Help()->isVisible()) << c.page;
        EXPECT_EQ(ShownPage(w), QLatin1String(c.page));
        EXPECT_EQ(w.Help()->Browser()->documentTitle(), QLatin1String(c.title));
        // Its title bar is on the screen.
        const int th = w.Help()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w.Help());
        EXPECT_TRUE(w.Help()->screen()->availableGeometry().contains(
            QRect(w.Help()->x(), w.Help()->y() - th, w.Help()->width(), th)))
            << w.Help()->x() << "," << w.Help()->y();
        // Esc in the help window closes it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.Help(), 2000)) << c.page;
        QTest::keyClick(w.Help()->Browser(), Qt::Key_Escape);
        EXPECT_FALSE(w.Help()->isVisible()) << c.page;
        c.window->hide();
    }
    EXPECT_TRUE(prompter.boxes.empty());
}

// The labels a page names in bold are the labels the window shows: its
// buttons (without the mnemonic), the dialog's own OK, and menu paths.
TEST_F(HelpTest, SettingsPageNamesTheButtonsTheDialogShows) {
    MainWindow w;
    std::unique_ptr<Notebook> notebook = MakeSettingsNotebook(w);
    Notebook& dlg = *notebook;
    QSet<QString> labels = {QStringLiteral("OK"), QStringLiteral("Options, Settings")};
    for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>())
        labels.insert(b->text().remove(QLatin1Char('&')));
    QFile f(kPages + QStringLiteral("/settings.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QRegularExpression bold(QStringLiteral("<b>([^<]+)</b>"));
    int named = 0;
    for (auto it = bold.globalMatch(html); it.hasNext();) {
        const QString label = it.next().captured(1).simplified();
        EXPECT_TRUE(labels.contains(label)) << "the page names " << label.toStdString();
        ++named;
    }
    EXPECT_GE(named, 4);
}

}  // namespace
}  // namespace ruxo
