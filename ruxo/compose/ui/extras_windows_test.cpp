// The template window (2375) and the address-book window (2692, 2693).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "compose/ui/address_book_window.h"
#include "compose/ui/template_window.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

// Sends a key press with no modifiers straight to the widget, so it reaches the window's event
// filter installed on the tree.
void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Seeds the first template, then checks that switching rows writes the edited text back into the
// settings only after a change. It also checks the button enabling per group and two static
// placeholder lookups.
TEST(TemplateWindowTest, EditedTemplateStoredOnSwitchAndButtonsInsert) {
    ResetSettings(&g_settings);
    g_settings.tokens[0] = "Hello [N_AN_V],";
    TemplateWindow w;
    EXPECT_EQ(w.List()->count(), 6);
    EXPECT_EQ(w.TextEditor()->toPlainText(), "Hello [N_AN_V],");
    // Switching without a change stores nothing.
    w.List()->setCurrentRow(1);
    EXPECT_FALSE(g_settings.tokensChanged);
    w.List()->setCurrentRow(0);
    w.TextEditor()->moveCursor(QTextCursor::End);
    w.Groups()->setCurrentIndex(0);
    w.Button(0)->click();  // [O_VON_V]
    // Leaving row 0 is what stores the inserted placeholder into tokens[0].
    w.List()->setCurrentRow(2);
    EXPECT_EQ(g_settings.tokens[0], "Hello [N_AN_V],[O_VON_V]");
    EXPECT_TRUE(g_settings.tokensChanged);
    // The areas group has no third placeholder.
    w.Groups()->setCurrentIndex(4);
    EXPECT_FALSE(w.Button(2)->isEnabled());
    EXPECT_TRUE(w.Button(1)->isEnabled());
    EXPECT_STREQ(TemplateWindow::Placeholder(5, 2), "[NSUBJ]");
    EXPECT_STREQ(TemplateWindow::Placeholder(3, 1), "[N_AN_N]");
}

// Fills the entry dialog and accepts it, or records that OK was disabled.
class EntryPrompter : public Prompter {
public:
    // Typed into the dialog's three fields each time it runs.
    QString name, address, comment;
    // Starts true, so a false value shows OK was disabled with an empty name.
    bool okEnabledWhenEmpty = true;
    int dialogs = 0;
    void Error(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    // Rejects any other dialog. The name is cleared first so textChanged fires for the empty state
    // even when an edit has prefilled it. The dialog is accepted without ever being shown.
    int RunDialog(QDialog& d) override {
        auto* e = qobject_cast<AddressEntryDialog*>(&d);
        if (!e) return QDialog::Rejected;
        ++dialogs;
        e->Name()->clear();
        okEnabledWhenEmpty = e->OkButton()->isEnabled();
        e->Name()->setText(name);
        e->Address()->setText(address);
        e->Comment()->setText(comment);
        return QDialog::Accepted;
    }
};

// Drives the window only by keys: two inserts, an edit with Return and a delete with Delete. It
// checks the sorted rows, the change flag and the use counts in the array.
TEST(AddressBookWindowTest, NewEditDeleteByKeys) {
    ResetSettings(&g_settings);
    SetMainZone(2);
    EntryPrompter prompter;
    SetPrompter(&prompter);
    AddressBookWindow w;
    QTreeWidget* tree = w.Container();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    prompter.name = "zed";
    prompter.address = "2:240/9";
    Key(tree, Qt::Key_Insert);
    prompter.name = "Anna";
    prompter.address = "1:100/2";
    prompter.comment = "friend";
    Key(tree, Qt::Key_Insert);
    // Recorded during the second insert: OK was off while the name was empty.
    EXPECT_FALSE(prompter.okEnabledWhenEmpty);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_TRUE(g_settings.addressBookChanged);
    // By name in the container.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Anna");
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "friend");
    EXPECT_EQ(tree->topLevelItem(0)->text(2), "1:100/2");
    // Enter edits the selected record: its use count grows.
    tree->topLevelItem(1)->setSelected(true);
    prompter.name = "Zed";
    prompter.address = "2:240/10";
    prompter.comment = "";
    Key(tree, Qt::Key_Return);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_STREQ(g_settings.addressBook[0].name, "Zed");  // count 2 now: first
    EXPECT_EQ(g_settings.addressBook[0].useCount, 2);
    // Delete removes the selected record.
    tree->clearSelection();
    // The edit re-sorted the array, so "Anna" is found by its text rather than by a remembered
    // row.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == "Anna") tree->topLevelItem(i)->setSelected(true);
    Key(tree, Qt::Key_Delete);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Zed");
    EXPECT_EQ(g_settings.addressBook[1].useCount, 0);
    // The prompter is a local object, so the global pointer is cleared before it goes out of
    // scope.
    SetPrompter(nullptr);
}

}  // namespace
}  // namespace ruxo
