// The main window minimised and restored: the list windows go away with it
// and exactly those that were visible come back. A window made with a
// context of its own works with that context's settings and prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimerEvent>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <set>

#include "app/app_event.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/accelerators.h"
#include "core/language.h"
#include "core/settings.h"
#include "widgets/app_context.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

TEST(MainWindowMinimize, ListWindowsHideAndComeBackAsTheyWere) {
    // Which of three list windows are visible before minimising.
    const std::vector<std::vector<bool>> cases = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const std::vector<bool>& visible : cases) {
        MainWindow w;
        w.show();
        std::vector<std::unique_ptr<QWidget>> lists;
        std::vector<std::uint32_t> fields(visible.size(), 7);
        for (size_t i = 0; i < visible.size(); ++i) {
            lists.push_back(std::make_unique<QWidget>());
            w.RegisterListWindow(lists.back().get(), &fields[i]);
            lists.back()->setVisible(visible[i]);
        }
        w.setWindowState(Qt::WindowMinimized);
        for (size_t i = 0; i < visible.size(); ++i) {
            EXPECT_FALSE(lists[i]->isVisible()) << i;
            EXPECT_EQ(fields[i], visible[i] ? 1u : 0u) << i;
        }
        // A second minimise (already minimised) does not forget them.
        w.setWindowState(Qt::WindowMinimized);
        w.setWindowState(Qt::WindowNoState);
        for (size_t i = 0; i < visible.size(); ++i)
            EXPECT_EQ(lists[i]->isVisible(), visible[i]) << i;
        // Maximising from normal is no restore: nothing changes.
        lists[0]->hide();
        w.setWindowState(Qt::WindowMaximized);
        EXPECT_FALSE(lists[0]->isVisible());
    }
}

TEST(MainWindowMinimize, AListWindowGoneMeanwhileIsSkipped) {
    MainWindow w;
    w.show();
    std::uint32_t field = 0;
    auto list = std::make_unique<QWidget>();
    w.RegisterListWindow(list.get(), &field);
    list->show();
    w.setWindowState(Qt::WindowMinimized);
    list.reset();
    w.setWindowState(Qt::WindowNoState);  // must not touch the deleted window
    EXPECT_EQ(field, 1u);
}

// The mnemonic letter of a menu text ("Chan&ge" -> 'G'), 0 when none.
QChar Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return QChar();
}

// The menus as the user meets them: within each menu every mnemonic leads
// to one item; beside an item stands the key that gives it in the reading
// table, and no key stands beside two items.
TEST(MainWindowMenus, MnemonicsAreUniqueAndKeysShownWhereTheyWork) {
    auto previous = ProgramLanguage();
    LanguageLoad load = LoadLanguage(RUXO_BIN_DIR "/");
    ASSERT_TRUE(load.ok()) << load.status().message();
    SetProgramLanguage(load.value());
    {
        MainWindow w;
        const QList<QMenu*> menus = w.findChildren<QMenu*>();
        ASSERT_GT(menus.size(), 8);
        std::map<QString, QString> keys;  // key shown -> item
        for (QMenu* menu : menus) {
            std::map<QChar, QString> seen;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                const QString text = a->text();
                const QChar m = Mnemonic(text);
                if (!m.isNull()) {
                    EXPECT_TRUE(seen.emplace(m, text).second)
                        << menu->title().toStdString() << menu->objectName().toStdString() << ": '"
                        << QString(m).toStdString() << "' leads to " << seen[m].toStdString()
                        << " and " << text.toStdString();
                }
                const qsizetype tab = text.indexOf(QLatin1Char('\t'));
                if (tab < 0 || a->menu()) continue;
                const QString key = text.mid(tab + 1);
                const int id = a->data().toInt();
                if (id == 2048) {
                    EXPECT_EQ(key, QStringLiteral("1..9"));
                    continue;
                }
                // The key gives the item's command while reading.
                const QKeySequence seq(key, QKeySequence::NativeText);
                int command = 0;
                for (const AccelEntry& e : AccelTable(kAccelReading))
                    if (QKeySequence(QString::fromLatin1(
                            e.key.data(), static_cast<qsizetype>(e.key.size()))) == seq)
                        command = CommandId(e.command);
                if (seq == QKeySequence(QStringLiteral("Ctrl+Ins"))) command = 2015;
                EXPECT_EQ(command, id) << text.toStdString();
                auto [it, fresh] = keys.emplace(key, text);
                EXPECT_TRUE(fresh || it->second == text)
                    << key.toStdString() << " beside " << it->second.toStdString() << " and "
                    << text.toStdString();
            }
        }
        // Copy shows its key; insert file (an editing command) shows none
        // while reading.
        ASSERT_NE(w.Action(2015), nullptr);
        EXPECT_TRUE(w.Action(2015)->text().endsWith(QStringLiteral("\tCtrl+Ins")))
            << w.Action(2015)->text().toStdString();
        ASSERT_NE(w.Action(2018), nullptr);
        EXPECT_FALSE(w.Action(2018)->text().contains(QLatin1Char('\t')))
            << w.Action(2018)->text().toStdString();
        ASSERT_NE(w.Action(2506), nullptr);
        EXPECT_TRUE(w.Action(2506)->text().endsWith(QStringLiteral("\tCtrl+I")));
    }
    SetProgramLanguage(previous);
}

// Records the dialogs and boxes instead of showing them.
class RecordingPrompter : public Prompter {
public:
    std::vector<QString> dialogs;
    void Error(const QString& t) override { dialogs.push_back(QStringLiteral("error ") + t); }
    bool AskYesNo(const QString& t) override {
        dialogs.push_back(QStringLiteral("ask ") + t);
        return false;
    }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        dialogs.push_back(d.objectName());
        return QDialog::Rejected;
    }
};

TEST(MainWindowContext, ATestsOwnSettingsAndPrompter) {
    Settings mine;
    ResetSettings(&mine);
    mine.config1.showKludges = 1;
    mine.config2.plainView = 1;
    mine.readMarkerMask = 0x400;
    RecordingPrompter prompter;
    AppContext context{&mine, &prompter};

    const Settings before = g_settings;
    MainWindow w(context);
    EXPECT_EQ(&w.Context(), &context);
    // The window starts from the context's settings ...
    EXPECT_TRUE(w.Form()->State().showKludges);
    EXPECT_TRUE(w.Form()->State().plainView);
    EXPECT_FALSE(w.Form()->State().showSeenBy);
    EXPECT_EQ(w.Form()->State().markReadBits, 0x400u);
    // ... keeps a changed view there ...
    w.Command(Cmd::ShowSeenBy);
    EXPECT_EQ(+mine.config1.showSeenBy, 1u);  // (a copy: the field is packed)
    // ... and asks through the context's prompter.
    w.Command(Cmd::ProductInfo);
    w.Command(Cmd::About);
    EXPECT_EQ(prompter.dialogs,
              (std::vector<QString>{QStringLiteral("2282"), QStringLiteral("2103")}));
    // The program's own settings were not touched.
    EXPECT_EQ(+g_settings.config1.showSeenBy, +before.config1.showSeenBy);
    EXPECT_EQ(+g_settings.config1.showKludges, +before.config1.showKludges);
}

// View, Local times: a switch of the context's settings (off unless the
// profile turned it on), in the menu that holds the kludge switch.
TEST(MainWindowContext, LocalTimesIsAViewSwitchKeptInTheSettings) {
    // The menus come from the language file.
    auto previous = ProgramLanguage();
    LanguageLoad load = LoadLanguage(RUXO_BIN_DIR "/");
    ASSERT_TRUE(load.ok()) << load.status().message();
    SetProgramLanguage(load.value());
    for (bool stored : {false, true}) {
        Settings mine;
        ResetSettings(&mine);
        EXPECT_FALSE(mine.localTimeDates);  // the default
        mine.localTimeDates = stored;
        RecordingPrompter prompter;
        AppContext context{&mine, &prompter};
        MainWindow w(context);
        auto* toggle = w.findChild<QAction*>(QStringLiteral("localTimes"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->isChecked(), stored);
        bool inViewMenu = false;
        for (QAction* item : w.menuBar()->actions())
            if (QMenu* m = item->menu(); m && m->actions().contains(w.Action(Cmd::ShowKludges)))
                inViewMenu = m->actions().contains(toggle);
        EXPECT_TRUE(inViewMenu);
        toggle->trigger();
        EXPECT_EQ(mine.localTimeDates, !stored);
    }
    SetProgramLanguage(previous);
}

TEST(MainWindowMessages, OnlyTheProgramsOwnEventsAreTakenForMessages) {
    Settings mine;
    ResetSettings(&mine);
    RecordingPrompter prompter;
    AppContext context{&mine, &prompter};
    MainWindow w(context);
    // Command shares its number with Qt's timer event.
    QTimerEvent timer(4711);
    ASSERT_EQ(static_cast<int>(timer.type()), static_cast<int>(AppMessage::Command));
    QApplication::sendEvent(&w, &timer);
    EXPECT_TRUE(prompter.dialogs.empty());
    AppEvent about(AppMessage::Command, CommandId(Cmd::About));
    QApplication::sendEvent(&w, &about);
    EXPECT_EQ(prompter.dialogs, (std::vector<QString>{QStringLiteral("2103")}));
}

}  // namespace
}  // namespace ruxo
