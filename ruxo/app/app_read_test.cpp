// Reading through an area with the whole program: the real library, the
// worker and object-window threads, the handshake, the message window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QItemSelectionModel>
#include <QListView>
#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "app/about_dialog.h"
#include "app/app.h"
#include "app/app_state.h"
#include "app/main_window.h"
#include "app/raw_text_window.h"
#include "compose/ui/header_info_dialog.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/profile.h"
#include "core/settings.h"
#include "lists/ui/area_list_model.h"
#include "lists/ui/area_list_window.h"
#include "lists/ui/message_list_models.h"
#include "lists/ui/message_list_window.h"
#include "query/ui/query_window.h"
#include "testing/app_start_fixture.h"
#include "testing/notebook_pages.h"
#include "testing/scratch_dir.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

class ReadPrompter : public Prompter {
public:
    std::vector<QString> errors;
    int alarms = 0;
    std::string cfgPath;
    QString findText;
    int headerDumpLines = -1;
    QString headerUid;
    int numberPreset = 0, numberMax = 0;
    std::string echotoss;
    int chooserRows = 0;
    std::uint32_t defaultZone = 0;  // set in the settings when not 0
    std::uint32_t areaOrder = 0;    // the area list's order when not 0

    void Error(const QString& t) override { errors.push_back(t); }
    std::vector<QString> questions;
    bool AskYesNo(const QString& t) override {
        questions.push_back(t);
        return false;
    }
    void Alarm() override { ++alarms; }
    int RunDialog(QDialog& d) override {
        if (auto* s = test::SettingsFirstPage(d)) {
            s->PathField()->setText(QString::fromStdString(cfgPath));
            s->AddName(QStringLiteral("Point User"));
            // The start-up scan of every area runs beside the reading, as for a user.
            g_settings.config1.scanAtStart = 1;
            g_settings.echotossPath = echotoss;
            if (areaOrder != 0) g_settings.config1.areaListOrder = areaOrder;
            if (defaultZone != 0)
                g_settings.config1.defaultZone = static_cast<std::uint16_t>(defaultZone);
            return QDialog::Accepted;
        }
        if (auto* h = qobject_cast<HeaderInfoDialog*>(&d)) {
            headerDumpLines = h->DumpList()->count();
            headerUid = h->findChild<QLabel*>(QStringLiteral("2714"))->text();
            return QDialog::Accepted;
        }
        if (auto* list = d.findChild<QListWidget*>(QStringLiteral("2124"))) {
            chooserRows = list->count();
            list->setCurrentRow(0);  // the reply chooser: the first reply
            return QDialog::Accepted;
        }
        if (d.objectName() == QLatin1String("2282")) {
            // A real modal box that the user closes: the focus comes back.
            QTimer::singleShot(50, &d, [&d] { d.done(QDialog::Accepted); });
            return d.exec();
        }
        if (auto* in = qobject_cast<QInputDialog*>(&d)) {
            if (in->inputMode() == QInputDialog::IntInput) {
                numberPreset = in->intValue();
                numberMax = in->intMaximum();
                return QDialog::Accepted;  // the preset digit
            }
            in->setTextValue(findText);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

struct Msg {
    const char* from;
    const char* subject;
    const char* ctrl;
    const char* text;
    std::uint32_t replyTo;
    std::vector<std::uint32_t> replies;
};

// Writes a Squish base with the messages (unique ids 1..n in order).
void WriteBase(const std::string& path, const std::vector<Msg>& msgs) {
    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    AreaHandle* area = OpenArea(path.c_str(), AREA_CREATE, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    for (const Msg& m : msgs) {
        MessageHeader h{};
        std::strncpy(h.from, m.from, sizeof h.from - 1);
        std::strncpy(h.to, "All", sizeof h.to - 1);
        std::strncpy(h.subject, m.subject, sizeof h.subject - 1);
        h.origin = {2, 240, 1, 0};
        h.written = {static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 17), 0};
        h.reply_to = m.replyTo;
        for (size_t i = 0; i < m.replies.size() && i < 9; ++i) h.replies[i] = m.replies[i];
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        ASSERT_NE(msg, nullptr);
        const std::uint32_t len = static_cast<std::uint32_t>(std::strlen(m.text));
        ASSERT_EQ(MsgWrite(msg, 0, &h, m.text, len, len,
                           static_cast<std::int32_t>(std::strlen(m.ctrl)) + 1, m.ctrl),
                  0);
        MsgClose(msg);
    }
    AreaClose(area);
    CloseFenrix();
}

// Processes events until pred holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class AppReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserProfilePath((dir / "user.ini").string());
        SetPrompter(&prompter);
        const std::string base = (dir / "fidotest").string();
        WriteBase(base, {
                            {"Alice",
                             "Hello",
                             "\x01MSGID: 2:240/1 00000001",
                             "Hi all,\rthis is the first.\r--- test\r * Origin: here (2:240/1)\r"
                             "SEEN-BY: 240/1 5832\r\x01PATH: 240/1\r",
                             0,
                             {2, 3}},
                            {"Bob",
                             "Re: Hello",
                             "\x01MSGID: 2:240/2 00000002\x01REPLY: 2:240/1 00000001",
                             "AL> this is the first.\rIndeed a FIRSTCLASS message.\r",
                             1,
                             {}},
                            {"Carol",
                             "Re: Hello",
                             "\x01"
                             "AREA: ORIGINALS\x01MSGID: 2:240/3 00000003",
                             "Me too.\r",
                             1,
                             {}},
                        });
        // The area the third message came from, holding its original.
        const std::string originals = (dir / "originals").string();
        WriteBase(originals,
                  {
                      {"Dave", "Other", "\x01MSGID: 2:240/4 00000009", "Something else.\r", 0, {}},
                      {"Carol", "Re: Hello", "\x01MSGID: 2:240/3 00000003", "Me too.\r", 0, {}},
                  });
        std::ofstream(dir / "squish.cfg")
            << "Address 2:240/5832.1\nEchoArea FIDO.TEST " << base << " -$\n"
            << "EchoArea ORIGINALS " << originals << " -$\n";
        prompter.cfgPath = (dir / "squish.cfg").string();
        prompter.echotoss = (dir / "echotoss.log").string();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        CloseUserProfile();
    }

    ScratchDir scratch{"ruxo-read"};
    const fs::path dir = scratch.Path();
    ReadPrompter prompter;
};

TEST_F(AppReadTest, ReadThroughAnArea) {
    bool timedOut = false, checked = false;
    std::string stuckAt;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        QTimer::singleShot(30000, &w, [&] {
            timedOut = true;
            // Where the run stood, for the failure message.
            QWidget* modal = QApplication::activeModalWidget();
            stuckAt = "modal=" + (modal ? modal->objectName().toStdString() : std::string("none")) +
                      " objectReady=" + std::to_string(Flags().objectWindowReady.load()) +
                      " areas=" + std::to_string(AreaCount()) +
                      " current=" + std::to_string(w.Form()->State().currentArea) +
                      " browsing=" + std::to_string(g_browse.Snapshot().area != nullptr) +
                      " count=" + std::to_string(g_browse.Snapshot().count) +
                      " position=" + std::to_string(g_browse.Snapshot().position) +
                      " shownPosition=" + std::to_string(w.Form()->State().position) +
                      " fenrixError=" + std::to_string(FenrixError()) +
                      " errors=" + std::to_string(prompter.errors.size());
            w.close();
        });
        // The checks start once the start-up is through (the first message is
        // shown); until then the windows run undisturbed.
        auto* poll = new QTimer(&w);
        poll->setInterval(10);
        poll->start();
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            if (!w.Form()->State().messagePresent) return;
            poll->stop();
            MessageForm* f = w.Form();
            auto text = [f](int id) {
                QWidget* c = f->Control(id);
                if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
                return qobject_cast<QLabel*>(c)->text();
            };
            auto counterIs = [&](const char* c) {
                return WaitFor([&] { return text(2271) == QLatin1String(c); });
            };
            // The first message due: no last-read file, so unique id 1 counts
            // as read and the list starts there.
            ASSERT_TRUE(counterIs("1/3")) << text(2271).toStdString();
            EXPECT_EQ(text(2273), "Alice");
            EXPECT_EQ(text(2260), "Hello");
            EXPECT_EQ(text(2274), "2:240/1");
            // Navigation through the worker.
            struct Step {
                int command;
                const char* counter;
            } steps[] = {
                {2265, "2/3"}, {2264, "1/3"}, {2263, "2/3"},
                {2262, "3/3"}, {2266, "2/3"}, {2261, "1/3"},
            };
            for (const Step& s : steps) {
                w.Command(s.command);
                EXPECT_TRUE(counterIs(s.counter)) << s.command << " " << text(2271).toStdString();
            }
            EXPECT_EQ(prompter.chooserRows, 2);  // both replies of the first message
            // The reading accelerators: Right is next, Left previous.
            auto press = [&w](const char* key) {
                for (QShortcut* s : w.findChildren<QShortcut*>())
                    if (s->key() == QKeySequence(QString::fromLatin1(key))) {
                        emit s->activated();
                        return true;
                    }
                return false;
            };
            ASSERT_TRUE(press("Right"));
            EXPECT_TRUE(counterIs("2/3")) << text(2271).toStdString();
            ASSERT_TRUE(press("Left"));
            EXPECT_TRUE(counterIs("1/3")) << text(2271).toStdString();
            // Menus: reading commands enabled while a message is shown,
            // commands of later work present but disabled.
            for (int id : {2024, 2025, 2026, 2028, 2506, 2509, 3850, 3100, 2007, 2035, 2036, 2037,
                           2545, 2039})
                EXPECT_TRUE(w.Action(id) && w.Action(id)->isEnabled()) << id;
            for (int id : {2019, 2041, 2043, 2044, 2941})
                EXPECT_TRUE(w.Action(id) && w.Action(id)->isEnabled()) << id;
            // Editing commands wait for a message being written.
            for (int id : {2280, 2281, 2013, 2018})
                EXPECT_TRUE(w.Action(id) && !w.Action(id)->isEnabled()) << id;
            for (int id : {2912}) EXPECT_TRUE(w.Action(id) && !w.Action(id)->isEnabled()) << id;
            // Go to number: the digit presets the dialog, limited to the count.
            w.Command(2050);
            EXPECT_EQ(prompter.numberPreset, 3);
            EXPECT_EQ(prompter.numberMax, 3);
            EXPECT_TRUE(counterIs("3/3"));
            w.Command(2261);
            EXPECT_TRUE(counterIs("1/3"));
            // While an external tool runs, keys are dropped.
            {
                ReadView* v = f->View();
                v->setCurrentIndex(v->Model()->index(0));
                auto down = [v] {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                    QApplication::sendEvent(v, &press);
                };
                Flags().toolBusy = true;
                down();
                EXPECT_EQ(v->currentIndex().row(), 0);
                Flags().toolBusy = false;
                down();
                EXPECT_EQ(v->currentIndex().row(), 1);
            }
            // Toggles change the number of visible lines.
            const int plain = f->View()->ItemCount();
            w.Command(2024);
            EXPECT_EQ(f->View()->ItemCount(), plain + 1);  // MSGID
            // A control byte looks the same in the read view and in the
            // control-lines window: its code-page-437 picture.
            const QString smiley(QChar(0x263A));
            EXPECT_EQ(
                f->View()->Model()->data(f->View()->Model()->index(0), Qt::DisplayRole).toString(),
                smiley + "MSGID: 2:240/1 00000001");
            w.Command(2026);
            EXPECT_EQ(f->View()->ItemCount(), plain + 2);  // SEEN-BY
            w.Command(2025);
            EXPECT_EQ(f->View()->ItemCount(), plain + 3);  // PATH
            for (int c : {2024, 2025, 2026}) w.Command(c);
            EXPECT_EQ(f->View()->ItemCount(), plain);
            // In the menus the toggles switch and leave the menu open, by
            // mouse and by key alike.
            for (int id : {2024, 2025, 2026}) {
                QMenu* menu = nullptr;
                for (QObject* o : w.Action(id)->associatedObjects())
                    if (auto* m = qobject_cast<QMenu*>(o)) menu = m;
                ASSERT_NE(menu, nullptr) << id;
                for (bool byKey : {false, true}) {
                    menu->popup(QPoint(10, 10));
                    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); })) << id;
                    QAction* a = w.Action(id);
                    const bool before = a->isChecked();
                    if (byKey) {
                        menu->setActiveAction(a);
                        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                        QApplication::sendEvent(menu, &enter);
                    } else {
                        const QPointF at = menu->actionGeometry(a).center();
                        QMouseEvent press(QEvent::MouseButtonPress, at, menu->mapToGlobal(at),
                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                        QApplication::sendEvent(menu, &press);
                        QMouseEvent release(QEvent::MouseButtonRelease, at, menu->mapToGlobal(at),
                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                        QApplication::sendEvent(menu, &release);
                    }
                    EXPECT_NE(a->isChecked(), before) << id << " by key " << byKey;
                    EXPECT_TRUE(menu->isVisible()) << id << " by key " << byKey;
                    menu->hide();
                }
            }
            EXPECT_EQ(f->View()->ItemCount(), plain);  // each switched twice
            // The control lines reach the raw-text window.
            ASSERT_NE(w.RawText(), nullptr);
            EXPECT_TRUE(w.RawText()->Text().contains("SEEN-BY: 240/1 5832"));
            EXPECT_TRUE(w.RawText()->Text().startsWith(smiley + "MSGID: 2:240/1 00000001\n"))
                << w.RawText()->Text().toStdString();
            // Find in reading mode, without regard to case.
            prompter.findText = QStringLiteral("FIRST");
            w.Command(3100);
            EXPECT_EQ(f->State().lastFoundLine, 1);
            EXPECT_EQ(prompter.alarms, 0);
            // Copy with nothing selected: alarm, clipboard unchanged.
            QApplication::clipboard()->setText(QStringLiteral("unchanged"));
            f->View()->clearSelection();
            w.Command(2015);
            EXPECT_EQ(prompter.alarms, 1);
            EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
            // Header information of the shown message.
            w.Command(2506);
            EXPECT_EQ(prompter.headerDumpLines, 15);
            EXPECT_EQ(prompter.headerUid, "00000001");
            // Go to the original by the AREA kludge: the other area opens at
            // the message with the same MSGID.
            w.Command(2262);
            ASSERT_TRUE(counterIs("3/3")) << text(2271).toStdString();
            // The area list's row of the area being left, marked stale: the
            // recount on leaving must replace it.
            AreaListWindow* areaList = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<AreaListWindow*>(tl)) areaList = a;
            ASSERT_NE(areaList, nullptr);
            AreaListModel* areaModel = areaList->Model();
            const int row0 = areaModel->RowOfArea(0);
            ASSERT_GE(row0, 0);
            auto totalOf0 = [&] { return areaModel->Rows()[static_cast<size_t>(row0)].total; };
            areaModel->Rows()[static_cast<size_t>(row0)].total = "stale";
            w.Command(3850);
            EXPECT_TRUE(counterIs("2/2"));
            EXPECT_TRUE(WaitFor([&] { return totalOf0() == "3"; })) << totalOf0();
            EXPECT_EQ(f->State().currentArea, 1);
            EXPECT_EQ(f->AreaSelector()->currentIndex(), 1);
            EXPECT_EQ(text(2273), "Carol");
            EXPECT_EQ(prompter.alarms, 1);  // only the copy above
            // A message written in the echo area (as saving marks it): the
            // exit code tells the tosser, the log names the area.
            MarkAreaWritten(0);
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    const int code = RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut) << stuckAt;
    EXPECT_TRUE(checked);
    EXPECT_EQ(code, 2);  // echomail written
    std::ifstream log(dir / "echotoss.log");
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "FIDO.TEST");
    EXPECT_TRUE(prompter.errors.empty());
    // The last-read pointer of the area was stored on the way out.
    EXPECT_TRUE(fs::exists(dir / "fidotest.SQL"));
}

// The counter marks a message that is marked in the message list; Space
// (2470) marks and unmarks the shown one there. Minimising the main window
// hides the list windows and restoring brings back exactly those that were
// visible, also across a close while minimised.
TEST_F(AppReadTest, CounterMarkAndListWindowsWhileMinimised) {
    bool timedOut = false, checked = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 30000, [&] {
            MessageForm* f = w.Form();
            auto counter = [f] { return qobject_cast<QLabel*>(f->Control(2271))->text(); };
            auto counterIs = [&](const char* c) {
                return WaitFor([&] { return counter() == QLatin1String(c); });
            };
            AreaListWindow* areas = nullptr;
            MessageListWindow* messages = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets()) {
                if (auto* a = qobject_cast<AreaListWindow*>(tl)) areas = a;
                if (auto* m = qobject_cast<MessageListWindow*>(tl)) messages = m;
            }
            ASSERT_NE(areas, nullptr);
            ASSERT_NE(messages, nullptr);
            // The list's cursor row is no mark.
            ASSERT_TRUE(counterIs("1/3")) << counter().toStdString();
            ASSERT_TRUE(w.Action(2470) == nullptr || w.Action(2470)->isEnabled());
            ASSERT_TRUE(WaitFor([&] { return messages->PlainView()->model()->rowCount() == 3; }));
            w.Command(2470);
            EXPECT_TRUE(counterIs("1/3 *")) << counter().toStdString();
            QItemSelectionModel* sel = messages->PlainView()->selectionModel();
            EXPECT_TRUE(sel->isRowSelected(0, QModelIndex()));
            // The list has read the second header while it was unread; showing
            // the message marks it read in the base, and the list reads it again.
            auto* plainModel = qobject_cast<PlainListModel*>(messages->PlainView()->model());
            ASSERT_NE(plainModel, nullptr);
            auto readBits = [&](int row) -> long {
                const MessageHeader* h = plainModel->HeaderFor(row);
                return h ? static_cast<long>(h->attributes & 0x400u) : -1;
            };
            ASSERT_TRUE(WaitFor([&] { return readBits(1) == 0; })) << readBits(1);
            w.Command(2265);
            EXPECT_TRUE(counterIs("2/3")) << counter().toStdString();
            EXPECT_TRUE(WaitFor([&] { return readBits(1) == 0x400; })) << readBits(1);
            w.Command(2509);  // unread again, in the list too
            EXPECT_TRUE(WaitFor([&] { return readBits(1) == 0; })) << readBits(1);
            // A row marked in the list itself shows at once.
            sel->select(messages->PlainView()->model()->index(1, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
            EXPECT_TRUE(counterIs("2/3 *")) << counter().toStdString();
            w.Command(2470);  // unmark
            EXPECT_TRUE(counterIs("2/3")) << counter().toStdString();
            EXPECT_FALSE(sel->isRowSelected(1, QModelIndex()));
            w.Command(2266);
            EXPECT_TRUE(counterIs("1/3 *")) << counter().toStdString();

            // Minimise with the area list shown and the message list hidden.
            areas->show();
            messages->hide();
            w.setWindowState(Qt::WindowMinimized);
            EXPECT_FALSE(areas->isVisible());
            EXPECT_FALSE(messages->isVisible());
            w.setWindowState(Qt::WindowNoState);
            EXPECT_TRUE(areas->isVisible());
            EXPECT_FALSE(messages->isVisible());
            // Closed while minimised: the lists count as they were before.
            w.setWindowState(Qt::WindowMinimized);
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(checked);
    EXPECT_EQ(+g_settings.config2.areaListVisible, 1u);
    EXPECT_EQ(+g_settings.config2.msgListVisible, 0u);
    EXPECT_TRUE(prompter.errors.empty());
}

// Makes a top-level window the active one, as a click on it would.
bool Activate(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 2000);
}

// Presses a key where the focus of the active window is.
void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = QApplication::activeWindow();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), mods);
}

// The keys of the reading table act wherever the focus is in the message
// window, after start-up and after a dialog; the list windows answer the keys
// of their own table. The watch words of the settings mark the list entries.
TEST_F(AppReadTest, KeysWhereTheFocusIsAndWatchWords) {
    {
        HINI ini = PrfOpenProfile((dir / "RUXO.INI").string());
        ASSERT_NE(ini, nullptr);
        PrfWriteProfileString(ini, "Notify", "#0", "bob");
        PrfCloseProfile(ini);
    }
    // A default zone other than the main address's (2:240/5832.1).
    prompter.defaultZone = 1;
    bool timedOut = false, checked = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 30000, [&] {
            MessageForm* f = w.Form();
            auto counter = [f] { return qobject_cast<QLabel*>(f->Control(2271))->text(); };
            auto counterIs = [&](const char* c) {
                return WaitFor([&] { return counter() == QLatin1String(c); });
            };
            AreaListWindow* areas = nullptr;
            MessageListWindow* messages = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets()) {
                if (auto* a = qobject_cast<AreaListWindow*>(tl)) areas = a;
                if (auto* m = qobject_cast<MessageListWindow*>(tl)) messages = m;
            }
            ASSERT_NE(areas, nullptr);
            ASSERT_NE(messages, nullptr);
            ASSERT_TRUE(counterIs("1/3")) << counter().toStdString();

            // The logo goes away as after the user's click; then the
            // message window as the user finds it after start-up.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<AboutDialog*>(top)) top->close();
            ASSERT_TRUE(Activate(&w));
            struct Key {
                int key;
                Qt::KeyboardModifiers mods;
                const char* counter;
            } reading[] = {
                {Qt::Key_Right, Qt::NoModifier, "2/3"},
                {Qt::Key_Left, Qt::NoModifier, "1/3"},
                {Qt::Key_Right, Qt::ControlModifier, "2/3"},  // go to reply (chooser: first)
                {Qt::Key_Left, Qt::ControlModifier, "1/3"},   // go to parent
            };
            for (const Key& k : reading) {
                Press(k.key, k.mods);
                EXPECT_TRUE(counterIs(k.counter))
                    << k.key << " at " << QApplication::focusWidget()->objectName().toStdString()
                    << ": " << counter().toStdString();
            }
            // The read view holds the focus after a show.
            EXPECT_EQ(QApplication::focusWidget(), f->View());
            // With the focus put into a read-only header field by hand, the
            // keys still act: the field does not keep them for its text.
            for (int id : {2273, 2260}) {
                ASSERT_TRUE(Activate(&w));
                f->Control(id)->setFocus();
                ASSERT_EQ(QApplication::focusWidget(), f->Control(id));
                Press(Qt::Key_Right);
                EXPECT_TRUE(counterIs("2/3")) << id << ": " << counter().toStdString();
                f->Control(id)->setFocus();
                Press(Qt::Key_Left);
                EXPECT_TRUE(counterIs("1/3")) << id << ": " << counter().toStdString();
            }
            // After a dialog closes.
            f->Control(2273)->setFocus();
            w.Command(2042);  // product information box, a real modal dialog
            ASSERT_TRUE(Activate(&w));
            Press(Qt::Key_Right);
            EXPECT_TRUE(counterIs("2/3")) << counter().toStdString();
            Press(Qt::Key_Left);
            EXPECT_TRUE(counterIs("1/3")) << counter().toStdString();
            // Ctrl+A shows and activates the area list.
            areas->hide();
            ASSERT_TRUE(Activate(&w));
            Press(Qt::Key_A, Qt::ControlModifier);
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == areas; }));

            // The message list: its own table with the focus on the list.
            ASSERT_TRUE(WaitFor([&] { return messages->PlainView()->model()->rowCount() == 3; }));
            ASSERT_TRUE(Activate(messages));
            messages->PlainView()->setFocus();
            QItemSelectionModel* sel = messages->PlainView()->selectionModel();
            sel->clearSelection();
            areas->hide();
            Press(Qt::Key_A, Qt::ControlModifier);  // 2021, not select-all
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == areas; }));
            EXPECT_TRUE(sel->selectedRows().isEmpty());
            // In the area list: Ctrl+L (2031) brings the message list.
            ASSERT_TRUE(Activate(areas));
            messages->hide();
            Press(Qt::Key_L, Qt::ControlModifier);
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == messages; }));
            // Alt+F6 (1504) from the message list goes to the visible area list.
            Press(Qt::Key_F6, Qt::AltModifier);
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == areas; }));
            EXPECT_TRUE(messages->isVisible());
            // ... and from the area list to the message window.
            Press(Qt::Key_F6, Qt::AltModifier);
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &w; }));
            EXPECT_TRUE(areas->isVisible());
            // Esc (2) brings the message window to the front.
            for (QWidget* list : {static_cast<QWidget*>(areas), static_cast<QWidget*>(messages)}) {
                ASSERT_TRUE(Activate(list));
                Press(Qt::Key_Escape);
                EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &w; }));
            }
            // Shift+F10 (1501) opens the context menu of either list.
            for (QWidget* list : {static_cast<QWidget*>(areas), static_cast<QWidget*>(messages)}) {
                ASSERT_TRUE(Activate(list));
                bool menuSeen = false;
                QTimer::singleShot(100, list, [&menuSeen] {
                    if (QWidget* m = QApplication::activePopupWidget()) {
                        menuSeen = qobject_cast<QMenu*>(m) != nullptr;
                        m->close();
                    }
                });
                Press(Qt::Key_F10, Qt::ShiftModifier);
                EXPECT_TRUE(WaitFor([&] { return menuSeen; })) << list->metaObject()->className();
            }
            // Ctrl+* expands the thread tree.
            ASSERT_TRUE(Activate(messages));
            bool inserted = false;
            QObject::connect(messages, &MessageListWindow::treeInserted, messages,
                             [&inserted](bool) { inserted = true; });
            messages->Command(2033);
            ASSERT_TRUE(WaitFor([&] { return inserted; }));
            QTreeView* tree = messages->TreeView();
            ASSERT_GT(tree->model()->rowCount(), 0);
            tree->collapseAll();
            tree->setFocus();
            const QModelIndex group = tree->model()->index(0, 0);
            ASSERT_FALSE(tree->isExpanded(group));
            Press(Qt::Key_Asterisk, Qt::ControlModifier);
            EXPECT_TRUE(tree->isExpanded(group));
            Press(Qt::Key_Minus, Qt::ControlModifier);
            EXPECT_FALSE(tree->isExpanded(group));
            messages->Command(2116);

            // The watch word "bob" marks Bob's message as sender-watched.
            auto* plain = qobject_cast<PlainListModel*>(messages->PlainView()->model());
            ASSERT_NE(plain, nullptr);
            ASSERT_TRUE(WaitFor([&] {
                messages->PlainView()->viewport()->repaint();
                return plain->Cache() && plain->Cache()->Loaded(1) && plain->Cache()->Loaded(0);
            }));
            EXPECT_EQ(plain->Cache()->Marks(1) & 0x38, 0x08);
            EXPECT_EQ(plain->Cache()->Marks(0) & 0x38, 0);
            // The library was given the zone of the main address.
            EXPECT_EQ(FenrixDefaultZone(), 2);
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(prompter.errors.empty());
}

// The area list is sorted again after an area opens and before it takes over
// at the end of an area; "+" and "-" step through the order it shows.
TEST_F(AppReadTest, AreaListOrderAndStepping) {
    // Configuration order FIDO.TEST, ORIGINALS, AAA.LOCAL, MMM.LOCAL; by tag
    // AAA.LOCAL, FIDO.TEST, MMM.LOCAL, ORIGINALS.
    std::ofstream(dir / "squish.cfg", std::ios::app)
        << "LocalArea AAA.LOCAL " << (dir / "aaa").string() << " -$\n"
        << "LocalArea MMM.LOCAL " << (dir / "mmm").string() << " -$\n";
    prompter.areaOrder = 2215;
    bool timedOut = false, checked = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 30000, [&] {
            MessageForm* f = w.Form();
            AreaListWindow* areas = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<AreaListWindow*>(tl)) areas = a;
            ASSERT_NE(areas, nullptr);
            ASSERT_EQ(AreaCount(), 4u);
            const std::vector<int> byTag = {2, 0, 3, 1};
            ASSERT_TRUE(WaitFor([&] { return areas->ShownAreas() == byTag; }));
            auto areaIs = [&](int a) {
                return WaitFor([&] { return f->State().currentArea == a; });
            };
            // Stepping follows the shown order, wrapping at both ends.
            struct Step {
                int command, area;
            } steps[] = {{2022, 3}, {2022, 1}, {2022, 2}, {2023, 1}, {2023, 3}, {2023, 0}};
            for (const Step& s : steps) {
                w.Command(s.command);
                EXPECT_TRUE(areaIs(s.area)) << s.command << " -> " << f->State().currentArea;
            }
            // The rows out of order (counts changed meanwhile): opening an
            // area sorts them again.
            ASSERT_TRUE(WaitFor([&] { return f->State().messagePresent; }));
            areas->Model()->Sort(2218);
            ASSERT_NE(areas->ShownAreas(), byTag);
            w.Command(2029);
            EXPECT_TRUE(WaitFor([&] { return areas->ShownAreas() == byTag; }));
            // At the end of the area the list is sorted before it is shown.
            ASSERT_TRUE(WaitFor([&] { return f->State().messagePresent; }));
            w.Command(2262);
            ASSERT_TRUE(
                WaitFor([&] { return qobject_cast<QLabel*>(f->Control(2271))->text() == "3/3"; }));
            areas->Model()->Sort(2218);
            areas->hide();
            w.Command(2265);
            EXPECT_TRUE(WaitFor([&] { return areas->isVisible(); }));
            EXPECT_EQ(areas->ShownAreas(), byTag);
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(checked);
}

// A message whose frame lies past the end of the data file: the window says
// why it is not shown, keeps the counter and the way on, the list says which
// entry cannot be read. An area that cannot be opened asks a question, and
// after No reading goes on in the area open before.
TEST_F(AppReadTest, UnreadableMessageAndAreaThatCannotBeOpened) {
    {
        // The second index record points past the end of fidotest.sqd.
        std::fstream sqi(dir / "fidotest.sqi", std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(sqi.good());
        sqi.seekp(12);
        const char past[4] = {'\x00', '\x00', '\x00', '\x40'};
        sqi.write(past, 4);
    }
    std::ofstream(dir / "squish.cfg", std::ios::app)
        << "EchoArea BROKEN " << (dir / "no-such-directory" / "broken").string() << " -$\n";
    bool timedOut = false, checked = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 30000, [&] {
            MessageForm* f = w.Form();
            auto counter = [f] { return qobject_cast<QLabel*>(f->Control(2271))->text(); };
            auto counterIs = [&](const char* c) {
                return WaitFor([&] { return counter() == QLatin1String(c); });
            };
            ASSERT_TRUE(counterIs("1/3")) << counter().toStdString();
            w.Command(2265);
            ASSERT_TRUE(counterIs("2/3")) << counter().toStdString();
            EXPECT_FALSE(f->State().messagePresent);
            ASSERT_GE(f->View()->ItemCount(), 1);
            const QString said =
                f->View()->Model()->data(f->View()->Model()->index(0), Qt::DisplayRole).toString();
            EXPECT_TRUE(said.contains(QStringLiteral("could not be read"))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("rc="))) << said.toStdString();
            // The way on stays open: buttons and keys.
            for (int id : {2261, 2266, 2265, 2262}) EXPECT_TRUE(f->Control(id)->isEnabled()) << id;
            // Header information of the message that could not be shown.
            prompter.headerDumpLines = -1;
            w.Command(2506);
            EXPECT_GE(prompter.headerDumpLines, 0);
            // The list says which entry cannot be read.
            MessageListWindow* messages = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<MessageListWindow*>(tl)) messages = m;
            ASSERT_NE(messages, nullptr);
            messages->show();
            QAbstractItemModel* model = messages->PlainView()->model();
            ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 3; }));
            EXPECT_TRUE(WaitFor([&] {
                messages->PlainView()->viewport()->repaint();
                return model->data(model->index(1, 0), Qt::DisplayRole).toString() ==
                       LangString(1171);
            })) << model->data(model->index(1, 0), Qt::DisplayRole).toString().toStdString();
            EXPECT_TRUE(WaitFor([&] {
                messages->PlainView()->viewport()->repaint();
                return model->data(model->index(2, 0), Qt::DisplayRole).toString() == "Re: Hello";
            }));
            // And the next message is shown.
            w.Command(2265);
            EXPECT_TRUE(counterIs("3/3")) << counter().toStdString();
            EXPECT_EQ(qobject_cast<QLineEdit*>(f->Control(2273))->text(), "Carol");

            // The area that cannot be opened: the box asks, No gives up, and
            // the window goes back to the area it came from.
            ASSERT_EQ(AreaCount(), 3u);
            w.onSelectArea(2);
            ASSERT_TRUE(WaitFor([&] { return !prompter.questions.empty(); }));
            const QString q = prompter.questions[0];
            EXPECT_TRUE(q.contains(QStringLiteral("BROKEN"))) << q.toStdString();
            EXPECT_TRUE(q.trimmed().endsWith(QLatin1Char('?'))) << q.toStdString();
            EXPECT_TRUE(WaitFor([&] {
                return f->State().currentArea == 0 && f->State().messagePresent &&
                       f->AreaSelector()->currentIndex() == 0;
            })) << f->State().currentArea;
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(checked);
}

// Window places saved for another screen (or another scale factor) and a
// list window never opened before: every window comes up with its title bar
// on a screen.
TEST_F(AppReadTest, WindowsComeBackWithTheirTitleBarsOnAScreen) {
    {
        HINI ini = PrfOpenProfile((dir / "RUXO.INI").string());
        ASSERT_NE(ini, nullptr);
        const WindowPos mainPos{-3000, -2000, 700, 500, 0, 0};
        const WindowPos areasPos{4000, 3000, 420, 360, 0, 0};
        PrfWriteProfileData(ini, "Ruxo/32", "Main", &mainPos, sizeof mainPos);
        PrfWriteProfileData(ini, "Ruxo/32", "Arealiste", &areasPos, sizeof areasPos);
        PrfCloseProfile(ini);
    }
    bool timedOut = false, checked = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 30000, [&] {
            AreaListWindow* areas = nullptr;
            MessageListWindow* messages = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets()) {
                if (auto* a = qobject_cast<AreaListWindow*>(tl)) areas = a;
                if (auto* m = qobject_cast<MessageListWindow*>(tl)) messages = m;
            }
            ASSERT_NE(areas, nullptr);
            ASSERT_NE(messages, nullptr);
            areas->show();
            messages->show();
            ASSERT_NE(w.RawText(), nullptr);
            w.RawText()->show();
            for (QWidget* win :
                 {static_cast<QWidget*>(&w), static_cast<QWidget*>(areas),
                  static_cast<QWidget*>(messages), static_cast<QWidget*>(w.RawText())}) {
                const int th = win->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, win);
                const QRect g = win->geometry();
                const QRect title(g.left(), g.top() - th, g.width(), th);
                bool onScreen = false;
                for (QScreen* s : QGuiApplication::screens())
                    onScreen = onScreen || s->availableGeometry().contains(title);
                EXPECT_TRUE(onScreen) << win->metaObject()->className() << " at " << g.x() << ","
                                      << g.y() << " " << g.width() << "x" << g.height();
            }
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

// A message in CP866 through the whole program: the header fields and the
// read view show Cyrillic, and the View menu's character-set item reads the
// same bytes in another set for that message only.
TEST(AppCharsetTest, Cp866MessageAndTheCharacterSetMenu) {
    ScratchDir scratch{"ruxo-charset"};
    const fs::path dir = scratch.Path();
    SetUserProfilePath((dir / "user.ini").string());
    ReadPrompter prompter;
    SetPrompter(&prompter);
    const std::string base = (dir / "rutest").string();
    WriteBase(base, {
                        {"\x88\xA2\xA0\xAD",
                         "\x8F\xE0\xA8\xA2\xA5\xE2",
                         "\x01MSGID: 2:240/1 00000001\x01"
                         "CHRS: CP866 2",
                         "\x8D\xE3 \xA2\xE1\xF1.\r",
                         0,
                         {}},
                        {"Bob", "Plain", "\x01MSGID: 2:240/2 00000002", "Hi.\r", 0, {}},
                    });
    std::ofstream(dir / "squish.cfg")
        << "Address 2:240/5832.1\nEchoArea RU.TEST " << base << " -$\n";
    prompter.cfgPath = (dir / "squish.cfg").string();
    prompter.echotoss = (dir / "echotoss.log").string();

    bool checked = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        QTimer::singleShot(30000, &w, [&] { w.close(); });
        auto* poll = new QTimer(&w);
        poll->setInterval(10);
        poll->start();
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            if (!w.Form()->State().messagePresent) return;
            poll->stop();
            MessageForm* f = w.Form();
            auto field = [f](int id) { return qobject_cast<QLineEdit*>(f->Control(id))->text(); };
            auto firstLine = [f] {
                return f->View()
                    ->Model()
                    ->data(f->View()->Model()->index(0), Qt::DisplayRole)
                    .toString();
            };
            ASSERT_TRUE(WaitFor([&] { return field(2273) == QStringLiteral("Иван"); }))
                << field(2273).toStdString();
            EXPECT_EQ(field(2260), QStringLiteral("Привет"));
            EXPECT_EQ(firstLine(), QStringLiteral("Ну всё."));

            QMenu* sets = w.findChild<QMenu*>(QStringLiteral("characterSets"));
            ASSERT_NE(sets, nullptr);
            QAction* koi8 = nullptr;
            for (QAction* a : sets->actions())
                if (a->text() == QStringLiteral("KOI8-R")) koi8 = a;
            ASSERT_NE(koi8, nullptr);
            koi8->trigger();
            // KOI8-R reads the same bytes as other letters; the message stays.
            EXPECT_TRUE(WaitFor([&] { return f->ShownSet() == TextSet::Koi8R; }));
            EXPECT_EQ(field(2273), QStringLiteral("┬╒═╜"));
            w.Command(2265);  // next message: its own set again
            EXPECT_TRUE(WaitFor([&] { return field(2273) == QStringLiteral("Bob"); }));
            EXPECT_EQ(f->ShownSet(), TextSet::Cp437);
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_TRUE(checked);
    SetPrompter(nullptr);
    CloseUserProfile();
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

// The query window in the running program: a search over both areas, a hit
// in another area opened and shown through the worker, the hits stepped
// through from the message window.
TEST_F(AppReadTest, QueryHitsAreShownAndSteppedThroughAcrossAreas) {
    bool timedOut = false, checked = false;
    AppOptions o = test::BuildAppOptions(dir.string() + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 30000, [&] {
            MessageForm* f = w.Form();
            QueryWindow* q = nullptr;
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QueryWindow*>(tl)) q = found;
            ASSERT_NE(q, nullptr);
            EXPECT_FALSE(q->isVisible());  // created hidden
            w.Command(2017);
            ASSERT_TRUE(q->isVisible());
            ASSERT_EQ(q->AreaList()->count(), 2);
            EXPECT_EQ(q->SelectedAreas(), std::vector<int>{0});  // the open area

            q->SearchText()->setText(QStringLiteral("first"));  // text box ticked
            q->Command(2128);
            q->KindBox(CriterionKind::Text)->setChecked(false);
            q->KindBox(CriterionKind::Sender)->setChecked(true);
            q->SearchText()->setText(QStringLiteral("dave"));
            q->Command(2128);
            q->AreaChoiceBox()->setValue(5);
            q->Command(2480);
            ASSERT_TRUE(WaitFor([&] { return !q->Searching(); }));
            ASSERT_EQ(q->Hits()->rowCount(), 3);

            auto shown = [&](int area, const char* counter, const char* from) {
                return WaitFor([&] {
                    return f->State().currentArea == area &&
                           qobject_cast<QLabel*>(f->Control(2271))->text() == counter &&
                           f->State().messagePresent &&
                           std::strcmp(f->Current().header.from, from) == 0;
                });
            };
            // The hit in ORIGINALS: the worker opens that area, then shows it.
            q->HitList()->setCurrentIndex(q->Hits()->index(2));
            QTest::keyClick(q->HitList(), Qt::Key_Return);
            EXPECT_TRUE(shown(1, "1/2", "Dave"));
            // Back a hit from the message window: FIDO.TEST again, at the
            // line holding the text searched for.
            w.Command(2512);
            EXPECT_TRUE(shown(0, "2/3", "Bob"));
            w.Command(2512);
            EXPECT_TRUE(shown(0, "1/3", "Alice"));
            w.Command(2512);  // before the first: nothing
            w.Command(2513);
            w.Command(2513);
            EXPECT_TRUE(shown(1, "1/2", "Dave"));
            w.Command(2513);  // past the last: nothing
            QTest::qWait(100);
            EXPECT_EQ(f->State().currentArea, 1);
            // Opening areas set the query page back to the open area.
            EXPECT_EQ(q->AreaChoiceBox()->value(), 0);
            EXPECT_EQ(q->SelectedAreas(), std::vector<int>{1});
            checked = true;
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace ruxo
