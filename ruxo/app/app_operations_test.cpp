// Copy, move and delete with the whole program: the message window's
// commands, the message list in both views and a drop on the area list,
// and what the windows show afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "app/app.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "lists/ui/area_list_window.h"
#include "lists/ui/message_list_models.h"
#include "lists/ui/message_list_window.h"
#include "testing/app_start_fixture.h"
#include "testing/notebook_pages.h"
#include "widgets/operation_dialog.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::WaitFor;

class OpsPrompter : public Prompter {
public:
    std::string cfgPath;
    std::vector<QString> errors;
    std::vector<QString> dialogs;  // object names of the operation dialogs run
    int preselected = -2;          // area row the copy/move dialog showed first
    int chooseArea = -1;           // area row to choose, -1: keep

    void Error(const QString& t) override { errors.push_back(t); }
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        if (auto* s = test::SettingsFirstPage(d)) {
            s->PathField()->setText(QString::fromStdString(cfgPath));
            s->AddName(QStringLiteral("Point User"));
            return QDialog::Accepted;
        }
        if (auto* op = qobject_cast<OperationDialog*>(&d)) {
            dialogs.push_back(op->objectName());
            if (op->AreaList()) {
                preselected = op->AreaList()->currentRow();
                if (chooseArea >= 0) op->AreaList()->setCurrentRow(chooseArea);
            }
            return test::RunOperationDialog(*op);
        }
        return QDialog::Rejected;
    }
};

void WriteBase(const std::string& path, int count) {
    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    AreaHandle* area = OpenArea(path.c_str(), AREA_CREATE, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(area, nullptr);
    const char* names[] = {"Alice", "Bob", "Carol", "Dave", "Erin"};
    for (int i = 0; i < count; ++i) {
        MessageHeader h{};
        std::strncpy(h.from, names[i % 5], sizeof h.from - 1);
        std::strcpy(h.to, "All");
        std::snprintf(h.subject, sizeof h.subject, "Topic %d", i % 2);
        h.origin = {2, 240, 1, 0};
        h.written = {static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 17), 0};
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        ASSERT_NE(msg, nullptr);
        const char text[] = "Some text.\r";
        ASSERT_EQ(MsgWrite(msg, 0, &h, text, sizeof text, sizeof text, 0, nullptr), 0);
        MsgClose(msg);
    }
    AreaClose(area);
    CloseFenrix();
}

long BaseCount(const std::string& path) {
    AreaHandle* a = OpenArea(path.c_str(), AREA_OPEN, TYPE_SQUISH);
    if (a == nullptr) return -1;
    const long n = static_cast<long>(a->message_count);
    AreaClose(a);
    return n;
}

class AppOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ruxo-ops-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetUserProfilePath((dir / "user.ini").string());
        SetPrompter(&prompter);
        echo = (dir / "echo").string();
        other = (dir / "other").string();
        WriteBase(echo, 3);
        WriteBase(other, 1);
        std::ofstream(dir / "squish.cfg") << "Address 2:240/5832.1\nEchoArea ECHO " << echo
                                          << " -$\nEchoArea OTHER " << other << " -$\n";
        prompter.cfgPath = (dir / "squish.cfg").string();
    }
    void TearDown() override {
        SetPrompter(nullptr);
        CloseUserProfile();
        fs::remove_all(dir);
    }

    // Runs the program and calls `check` once the first message is shown.
    void Run(const std::function<void(MainWindow&, MessageListWindow*, AreaListWindow*)>& check) {
        bool timedOut = false, checked = false;
        AppOptions o = test::BuildAppOptions(dir.string() + "/");
        o.onWindow = [&](MainWindow& w) {
            test::OnFirstMessage(w, &timedOut, 60000, [&] {
                MessageListWindow* messages = nullptr;
                AreaListWindow* areas = nullptr;
                for (QWidget* tl : QApplication::topLevelWidgets()) {
                    if (auto* m = qobject_cast<MessageListWindow*>(tl)) messages = m;
                    if (auto* a = qobject_cast<AreaListWindow*>(tl)) areas = a;
                }
                if (messages && areas) check(w, messages, areas);
                checked = true;
                w.close();
            });
        };
        const char* argv[] = {"ruxo"};
        RunRuxo(1, argv, o);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(checked);
    }

    fs::path dir;
    std::string echo, other;
    OpsPrompter prompter;
};

QString Text(MainWindow& w, int id) {
    QWidget* c = w.Form()->Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    return qobject_cast<QLabel*>(c)->text();
}

TEST_F(AppOperationsTest, DeletingTheShownLastMessageShowsTheNewLastAndTheOnlyOneClears) {
    Run([&](MainWindow& w, MessageListWindow* messages, AreaListWindow*) {
        auto counterIs = [&](const char* c) {
            return WaitFor([&] { return Text(w, 2271) == QLatin1String(c); });
        };
        ASSERT_TRUE(counterIs("1/3"));
        for (int id : {2019, 2041, 2043, 2044, 2941})
            EXPECT_TRUE(w.Action(id) && w.Action(id)->isEnabled()) << id;
        w.Command(2262);
        ASSERT_TRUE(counterIs("3/3"));
        EXPECT_EQ(Text(w, 2273), QStringLiteral("Carol"));
        w.Command(2041);
        EXPECT_TRUE(counterIs("2/2")) << Text(w, 2271).toStdString();
        EXPECT_EQ(Text(w, 2273), QStringLiteral("Bob"));
        EXPECT_EQ(messages->PlainView()->model()->rowCount(), 2);
        EXPECT_EQ(BaseCount(echo), 2);
        // The first of two: the one behind it moves into its place.
        w.Command(2261);
        ASSERT_TRUE(counterIs("1/2"));
        w.Command(2041);
        EXPECT_TRUE(counterIs("1/1")) << Text(w, 2271).toStdString();
        EXPECT_EQ(Text(w, 2273), QStringLiteral("Bob"));
        w.Command(2041);
        EXPECT_TRUE(WaitFor([&] { return !w.Form()->State().messagePresent; }));
        EXPECT_EQ(Text(w, 2271), QString());
        EXPECT_EQ(messages->PlainView()->model()->rowCount(), 0);
        EXPECT_EQ(BaseCount(echo), 0);
        EXPECT_EQ(+AreaAt(0)->message_count, 0);
        EXPECT_FALSE(w.Action(2041)->isEnabled());
        EXPECT_EQ(prompter.dialogs.size(), 3u);
    });
    EXPECT_TRUE(prompter.errors.empty());
}

TEST_F(AppOperationsTest, CopyFromTheMessageWindowAndMoveByDropOnTheAreaList) {
    Run([&](MainWindow& w, MessageListWindow* messages, AreaListWindow* areas) {
        ASSERT_TRUE(WaitFor([&] { return Text(w, 2271) == QLatin1String("1/3"); }));
        prompter.chooseArea = 1;
        w.Command(2043);
        ASSERT_EQ(prompter.dialogs.back(), QStringLiteral("2178"));
        EXPECT_EQ(BaseCount(other), 2);
        EXPECT_EQ(BaseCount(echo), 3);
        EXPECT_EQ(+AreaAt(1)->message_count, 2) << "the destination is recounted";
        EXPECT_NE(AreaAt(1)->flags & AREA_WRITTEN, 0u);
        EXPECT_EQ(Text(w, 2271), QStringLiteral("1/3"));

        // Two messages dropped on OTHER: the move dialog preselects it.
        prompter.chooseArea = -1;
        ASSERT_TRUE(WaitFor([&] { return messages->PlainView()->model()->rowCount() == 3; }));
        messages->PlainView()->selectionModel()->select(
            QItemSelection(messages->PlainView()->model()->index(1, 0),
                           messages->PlainView()->model()->index(2, 0)),
            QItemSelectionModel::Select);
        const MessageRefList refs = messages->Targets();
        ASSERT_EQ(refs.size(), 2u);
        ASSERT_TRUE(areas->onDropMessages);
        areas->onDropMessages(refs, 1, false);
        EXPECT_EQ(prompter.dialogs.back(), QStringLiteral("2181"));
        EXPECT_EQ(prompter.preselected, 1);
        EXPECT_EQ(BaseCount(other), 4);
        EXPECT_EQ(BaseCount(echo), 1);
        EXPECT_EQ(messages->PlainView()->model()->rowCount(), 1);
        EXPECT_TRUE(WaitFor([&] { return Text(w, 2271) == QLatin1String("1/1"); }))
            << Text(w, 2271).toStdString();
        EXPECT_EQ(Text(w, 2273), QStringLiteral("Alice"));
    });
    EXPECT_TRUE(prompter.errors.empty());
}

TEST_F(AppOperationsTest, DeletingTheWholeThreadTreeSelectionRemovesItsEntries) {
    Run([&](MainWindow& w, MessageListWindow* messages, AreaListWindow*) {
        ASSERT_TRUE(WaitFor([&] { return Text(w, 2271) == QLatin1String("1/3"); }));
        messages->Command(kViewTreeAll);
        ASSERT_TRUE(WaitFor([&] { return messages->TreeModel()->Tree().RecordCount() == 5; }))
            << messages->TreeModel()->Tree().RecordCount();  // two groups, three messages
        // The group "Topic 0" (messages 1 and 3) with its messages.
        QTreeView* tree = messages->TreeView();
        tree->expandAll();
        tree->selectionModel()->select(messages->TreeModel()->index(0, 0),
                                       QItemSelectionModel::Select);
        messages->Command(2110);
        ASSERT_EQ(prompter.dialogs.size(), 1u);
        EXPECT_EQ(BaseCount(echo), 1);
        EXPECT_EQ(messages->TreeModel()->Tree().RecordCount(), 2u);  // "Topic 1" and Bob
        EXPECT_EQ(messages->TreeModel()->Tree().FindByUid(1), nullptr);
        EXPECT_EQ(messages->TreeModel()->Tree().FindByUid(3), nullptr);
        EXPECT_NE(messages->TreeModel()->Tree().FindByUid(2), nullptr);
        // The shown first message is gone: Bob, now first, is shown.
        EXPECT_TRUE(WaitFor([&] { return Text(w, 2271) == QLatin1String("1/1"); }))
            << Text(w, 2271).toStdString();
        EXPECT_EQ(Text(w, 2273), QStringLiteral("Bob"));
        // And the rest.
        tree->selectAll();
        messages->Command(2110);
        EXPECT_TRUE(messages->TreeModel()->Tree().Empty());
        EXPECT_TRUE(WaitFor([&] { return !w.Form()->State().messagePresent; }));
        EXPECT_EQ(BaseCount(echo), 0);
    });
    EXPECT_TRUE(prompter.errors.empty());
}

}  // namespace
}  // namespace ruxo
