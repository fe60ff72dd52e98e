// The message window's recipient lookup through the nodelist: a typed part
// of a name is looked up in the nodelist browser and the chosen node fills
// the recipient fields; "<Multiple CC>" opens the carbon-copy dialog, and
// the saved message is copied to every entry of its list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstring>
#include <filesystem>
#include <map>

#include "access/area_access.h"
#include "access/message_load.h"
#include "app/nodelist_wiring.h"
#include "compose/address_book.h"
#include "compose/msgid_serial.h"
#include "compose/ui/browse_source.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/fixed_field.h"
#include "core/net_address.h"
#include "nodelist/carbon_copy.h"
#include "nodelist/ui/carbon_copy_dialog.h"
#include "nodelist/ui/nodelist_browser.h"
#include "testing/access_fixture.h"
#include "testing/app_start_fixture.h"
#include "testing/nodelist_fixture.h"
#include "widgets/prompter.h"
#include "widgets/widget_text.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::WaitFor;

void Key(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// Answers the nodelist browser: waits for its search, notes the rows and
// picks the row of `pick` (an empty pick cancels).
class BrowserPrompter : public Prompter {
public:
    std::string pick;
    int browsers = 0;
    QString searchedName;
    QStringList rows;
    QStringList errors;
    void Error(const QString& t) override { errors << t; }
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    int RunDialog(QDialog& d) override {
        auto* b = qobject_cast<NodelistBrowser*>(&d);
        if (b == nullptr) return QDialog::Rejected;
        ++browsers;
        searchedName = b->NameField()->text();
        // The search starts once the dialog runs.
        bool done = false;
        QObject::connect(b, &NodelistBrowser::searchDone, b, [&done] { done = true; });
        if (!WaitFor([&done] { return done; })) return QDialog::Rejected;
        rows.clear();
        int row = -1;
        for (int i = 0; i < b->Results()->count(); ++i) {
            b->Results()->setCurrentRow(i);
            rows << b->NameField()->text() + " " + b->AddressField()->text();
            if (FromWidgetText(b->NameField()->text()) == pick) row = i;
        }
        if (row < 0) return QDialog::Rejected;
        b->Results()->setCurrentRow(row);
        b->accept();
        return b->result();
    }
};

class NodelistLookupTest : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        SetPrompter(&prompter);
        ClearAkaTable();
        AddAka("2:240/5.1");
        CopyField(g_settings.userNames[0].name, 36, "Erika Muster");
        g_settings.userNameCount = 1;
        echo_ = AddArea(test::MakeArea("FIDO.TEST", Path("echo"), TYPE_SQUISH | TYPE_ECHO));
        net_ = AddArea(test::MakeArea("NETMAIL", Path("netmail"), TYPE_SQUISH, KIND_NET));
        WriteNetmailWithCcLine();
        fs::create_directories(Path("nl"));
        test::WriteV7Nodelist(
            Path("nl"), "NODEX", "SYSOP.NDX",
            {test::Node(2, 2, 0, 0, "Zone Coord", kNodeZone),
             test::Node(2, 240, 0, 0, "Hank Host", kNodeHost),
             test::Node(2, 240, 7, 0, "Joe Smithson"), test::Node(2, 240, 8, 0, "Anna Smithson"),
             test::Node(2, 241, 3, 0, "Carl Becker")});
        g_settings.nodelists = {test::MakeNodelistEntry(Path("nl"), "NODEX", "SYSOP.NDX")};
        GlobalCcList().Clear();
        SetMsgidSerialDirectory(dir_ + "/");

        form.AreaSelector()->addItems({"FIDO.TEST", "NETMAIL"});
        ASSERT_TRUE(OpenAreaForBrowsing(net_));
        form.SetSource(&source);
        form.State().currentArea = static_cast<int>(net_);
        form.ShowMessage(0);
        ASSERT_TRUE(form.State().messagePresent);
        WireNodelistLookups(form);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        SetMsgidSerialDirectory(std::string());
        LibraryTest::TearDown();
    }

    // One netmail whose text names a carbon copy.
    void WriteNetmailWithCcLine() {
        AreaHandle* area = OpenArea(Path("netmail").c_str(), AREA_CREATE, TYPE_SQUISH);
        ASSERT_NE(area, nullptr);
        MessageHeader h{};
        std::strcpy(h.from, "Max Muster");
        std::strcpy(h.to, "Erika Muster");
        std::strcpy(h.subject, "Plans");
        h.origin = {2, 240, 9, 0};
        h.destination = {2, 240, 5, 1};
        const std::string text = "Hello\rCC: Carl Becker\r";
        MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(MsgWrite(msg, 0, &h, text.c_str(), int32_t(text.size()), int32_t(text.size()), 0,
                           nullptr),
                  0);
        MsgClose(msg);
        AreaClose(area);
    }

    // A new message into the area of that selector row.
    void Compose(std::size_t area) {
        form.Execute(2035);
        form.AreaSelector()->setCurrentIndex(static_cast<int>(area));
        emit form.AreaSelector()->activated(static_cast<int>(area));
    }
    QComboBox* NameField() { return qobject_cast<QComboBox*>(form.Control(2276)); }
    QString Text(int id) {
        QWidget* w = form.Control(id);
        if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        return {};
    }
    CarbonCopyDialog* OpenCcDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CarbonCopyDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }

    BrowserPrompter prompter;
    std::size_t echo_ = 0, net_ = 0;
    BrowseSource source;
    MessageForm form;
};

TEST_F(NodelistLookupTest, TypedNameIsCompletedFromTheNodelist) {
    struct Case {
        const char* what;
        bool netmail;
        bool withNodelists;
        const char* typed;
        bool byKey;        // "?" in the name field, else the lookup command
        const char* pick;  // the browser's row chosen; "" cancels
        int browsers;      // browsers opened
        const char* name;  // the fields afterwards
        const char* address;
        int rows;
    } cases[] = {
        {"part of a name, by key", true, true, "Smithson", true, "Joe Smithson", 1, "Joe Smithson",
         "2:240/7", 2},
        {"by command", true, true, "becker", false, "Carl Becker", 1, "Carl Becker", "2:241/3", 1},
        {"browser cancelled", true, true, "Smithson", true, "", 1, "Smithson", "", 2},
        {"echo area", false, true, "Smithson", true, "Joe Smithson", 0, "Smithson", "", 0},
        {"no nodelists", true, false, "Smithson", true, "Joe Smithson", 0, "Smithson", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_settings.addressBook = {};
        g_settings.addressBookChanged = false;
        if (!c.withNodelists) g_settings.nodelists.clear();
        prompter.pick = c.pick;
        prompter.browsers = 0;
        prompter.rows.clear();
        Compose(c.netmail ? net_ : echo_);
        NameField()->setEditText(QString::fromLatin1(c.typed));
        if (c.byKey)
            Key(NameField(), Qt::Key_Question, QStringLiteral("?"));
        else
            form.Execute(2940);
        EXPECT_EQ(prompter.browsers, c.browsers);
        EXPECT_EQ(prompter.rows.size(), c.rows) << prompter.rows.join(", ").toStdString();
        if (c.browsers > 0) {
            EXPECT_EQ(prompter.searchedName, QString::fromLatin1(c.typed));
        }
        EXPECT_EQ(Text(2276), QString::fromLatin1(c.name));
        EXPECT_EQ(Text(2277), QString::fromLatin1(c.address));
        // The chosen node joins the address book.
        const int entry = FindAddressBookEntry(g_settings.addressBook, c.name);
        const bool chosen = std::string(c.name) != c.typed;
        EXPECT_EQ(entry >= 0, chosen);
        EXPECT_EQ(g_settings.addressBookChanged, chosen);
        if (entry >= 0) {
            EXPECT_EQ(FormatNetAddress(g_settings.addressBook[std::size_t(entry)].address),
                      c.address);
        }
        form.CancelEdited();
        g_settings.nodelists = {test::MakeNodelistEntry(Path("nl"), "NODEX", "SYSOP.NDX")};
    }
    EXPECT_TRUE(prompter.errors.isEmpty()) << prompter.errors.join("; ").toStdString();
}

TEST_F(NodelistLookupTest, MultipleCcListIsFilledAndTheMessageCopiedToEveryEntry) {
    Compose(net_);
    NameField()->setEditText(QStringLiteral("<Multiple CC>"));
    qobject_cast<QLineEdit*>(form.Control(2277))->setText(QStringLiteral("2:240/99"));
    Key(NameField(), Qt::Key_Question, QStringLiteral("?"));
    CarbonCopyDialog* d = OpenCcDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(prompter.browsers, 0);
    EXPECT_FALSE(NameField()->isEnabled());  // while the list is made
    EXPECT_EQ(Text(2277), "");
    // A second lookup meanwhile opens no second dialog.
    form.Execute(2940);
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CarbonCopyDialog*>(w) && w->isVisible()) ++open;
    EXPECT_EQ(open, 1);

    // The CC line of the shown message, a nodelist search and a typed entry.
    ASSERT_TRUE(d->ResolveButton()->isEnabled());
    d->ResolveButton()->click();
    ASSERT_EQ(d->CcList()->count(), 1);
    d->NameField()->setText(QStringLiteral("Anna Smithson"));
    d->Search();
    ASSERT_TRUE(WaitFor([d] { return !d->Searching(); }));
    ASSERT_EQ(d->Results()->count(), 1);
    d->Results()->setCurrentRow(0);
    d->Results()->item(0)->setSelected(true);
    d->Add();
    d->Results()->clearSelection();
    d->NameField()->setText(QStringLiteral("Hank Host"));
    d->AddressField()->setText(QStringLiteral("2:240/0"));
    d->Add();
    ASSERT_EQ(d->CcList()->count(), 3);
    d->OkButton()->click();
    EXPECT_EQ(OpenCcDialog(), nullptr);
    EXPECT_TRUE(NameField()->isEnabled());
    EXPECT_EQ(Text(2276), "<Multiple CC>");
    EXPECT_EQ(Text(2277), "");

    qobject_cast<QLineEdit*>(form.Control(2260))->setText(QStringLiteral("Meeting"));
    form.GenerateBody();
    form.Editor()->insertPlainText(QStringLiteral("See you all.\n"));
    ASSERT_TRUE(form.SaveEdited());
    EXPECT_TRUE(prompter.errors.isEmpty()) << prompter.errors.join("; ").toStdString();

    // The list message and one copy per entry, in list order, after the
    // message that was there.
    const std::vector<std::uint32_t> numbers = g_browse.Numbers();
    ASSERT_EQ(numbers.size(), 5u);
    CloseBrowsingArea();
    AreaHandle* h = OpenArea(Path("netmail").c_str(), AREA_OPEN, TYPE_SQUISH);
    ASSERT_NE(h, nullptr);
    std::vector<std::string> got;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        LoadRules rules;
        rules.area_flags = AreaAt(net_)->flags;
        OpenMessagePtr m = LoadMessage(h, numbers[i], false, rules);
        ASSERT_NE(m, nullptr);
        got.push_back(std::string(m->to_name) + " " + FormatNetAddress(m->to_address) + " " +
                      m->subject);
    }
    AreaClose(h);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "<Multiple CC>  Meeting", "Carl Becker 2:241/3 Meeting",
                       "Anna Smithson 2:240/8 Meeting", "Hank Host 2:240/0 Meeting"}));
}

TEST_F(NodelistLookupTest, CancelledCcDialogEmptiesTheRecipient) {
    Compose(net_);
    NameField()->setEditText(QStringLiteral("<multiple cc>"));
    form.Execute(2940);
    CarbonCopyDialog* d = OpenCcDialog();
    ASSERT_NE(d, nullptr);
    d->NameField()->setText(QStringLiteral("Hank Host"));
    d->AddressField()->setText(QStringLiteral("2:240/0"));
    d->Add();
    d->reject();
    EXPECT_EQ(OpenCcDialog(), nullptr);
    EXPECT_TRUE(NameField()->isEnabled());
    EXPECT_EQ(Text(2276), "");
    EXPECT_EQ(Text(2277), "");
    // Once the body is written the dialog no longer opens by itself.
    NameField()->setEditText(QStringLiteral("<Multiple CC>"));
    form.GenerateBody();
    form.Execute(2940);
    EXPECT_EQ(OpenCcDialog(), nullptr);
}

}  // namespace
}  // namespace ruxo
