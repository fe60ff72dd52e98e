// The nodelist windows, headless: browser search, carbon copies with CC
// lines, file requests written into a netmail area, the settings pages and
// the parameter prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "compose/attributes.h"
#include "core/area_record.h"
#include "core/language.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "nodelist/carbon_copy.h"
#include "nodelist/ui/carbon_copy_dialog.h"
#include "nodelist/ui/file_request_dialog.h"
#include "nodelist/ui/nodelist_browser.h"
#include "nodelist/ui/nodelist_pages.h"
#include "testing/nodelist_fixture.h"
#include "testing/scratch_dir.h"
#include "widgets/help_window.h"
#include "widgets/parameter_prompt.h"
#include "widgets/prompter.h"

namespace fs = std::filesystem;

namespace ruxo {
namespace {

using test::Node;

// Runs the event loop until the condition holds, at most `ms` milliseconds.
template <typename F>
bool WaitUntil(F done, int ms = 5000) {
    // Processes events for up to 5 ms per pass and sleeps 1 ms, so queued signals from a search
    // get delivered. The condition is checked once more after the deadline, so a result that
    // arrives on the last pass still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

// Counts a search-done signal and keeps its last count.
struct DoneSpy {
    // last starts at -1 so that a check on it fails if no signal arrived.
    int calls = 0, last = -1;
    template <typename D>
    explicit DoneSpy(D* d) {
        // D must declare a searchDone(int) signal. Each emission adds one call and records its
        // count.
        QObject::connect(d, &D::searchDone, [this](int n) {
            ++calls;
            last = n;
        });
    }
    // True once at least one signal has arrived within WaitUntil's default of five seconds.
    bool Wait() {
        return WaitUntil([this] { return calls > 0; });
    }
};

// Records errors and answers every yes/no question with `yes`, counting them. Dialogs go through
// the optional `dialog` hook; without a hook every dialog is rejected, which the tests treat as
// cancel.
class TestPrompter : public Prompter {
public:
    QStringList errors;
    bool yes = true;
    int asked = 0;
    std::function<int(QDialog&)> dialog;
    void Error(const QString& text) override { errors << text; }
    bool AskYesNo(const QString&) override {
        ++asked;
        return yes;
    }
    void Alarm() override {}
    int RunDialog(QDialog& d) override { return dialog ? dialog(d) : QDialog::Rejected; }
};

class NodelistUiTest : public ::testing::Test {
protected:
    // Resets the global settings and tables, then writes two indexed nodelists. List a holds five
    // nodes, including two Carl Mills and a Joe Smith and a Joey Smith; list b holds one more Joe
    // Smith.
    void SetUp() override {
        ResetSettings(&g_settings);
        ClearAreaTable();
        ClearAkaTable();
        SetMainZone(2);
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
        test::WriteV7Nodelist(dir_ / "a", "NODEX", "SYSOP.NDX",
                              {Node(2, 240, 5, 0, "Joe Smith", kNodeCm),
                               Node(2, 240, 6, 0, "Anna Smithson"), Node(2, 240, 7, 0, "Carl Mill"),
                               Node(2, 240, 8, 0, "Carl Mill"), Node(2, 240, 9, 0, "Joey Smith")});
        test::WriteV7Nodelist(dir_ / "b", "NODEX", "SYSOP.NDX", {Node(2, 241, 1, 0, "Joe Smith")});
        g_settings.nodelists = {
            test::MakeNodelistEntry((dir_ / "a").string(), "NODEX", "SYSOP.NDX"),
            test::MakeNodelistEntry((dir_ / "b").string(), "NODEX", "SYSOP.NDX")};
        // The test prompter is installed last, so every dialog in a test goes through it.
        SetPrompter(&prompter_);
    }
    void TearDown() override {
        SetPrompter(nullptr);
        // Waits up to two seconds for a background lookup to finish before the area table is
        // cleared and the next test resets the settings.
        WaitForLookup();
        ClearAreaTable();
    }
    static void WaitForLookup() {
        WaitUntil([] { return !NodelistLookupRuns(); }, 2000);
    }
    ScratchDir scratch_{"ruxo-nlui"};
    // Declared after scratch_, so scratch_ is constructed before its path is read here.
    fs::path dir_ = scratch_.Path();
    TestPrompter prompter_;
};

TEST_F(NodelistUiTest, BrowserSearchFillsTheList) {
    // Opened without an initial name, so no search starts and OK begins disabled.
    NodelistBrowser b;
    EXPECT_FALSE(b.OkButton()->isEnabled());
    b.NameField()->setText(QStringLiteral("Joe Smith   "));  // trailing blanks are dropped
    DoneSpy done(&b);
    // The search runs in the background. The button stays disabled until searchDone, even while
    // the name is being edited.
    b.SearchButton()->click();
    EXPECT_FALSE(b.SearchButton()->isEnabled());
    b.NameField()->setText(QStringLiteral("Joe Smith"));  // typing does not re-enable it
    EXPECT_FALSE(b.SearchButton()->isEnabled());
    ASSERT_TRUE(done.Wait());
    // Two matches come from list a (Joe Smith, and Joey Smith, whose key begins with the searched
    // key) and one from list b.
    EXPECT_EQ(done.last, 3);  // "Smith, Joe" twice, "Smith, Joey" once
    ASSERT_EQ(b.Results()->count(), 3);
    EXPECT_TRUE(b.SearchButton()->isEnabled());
    EXPECT_EQ(b.Results()->currentRow(), 0);
    EXPECT_EQ(b.NameField()->text(), QStringLiteral("Joe Smith"));
    // The first row becomes current and copies its name and address into the fields.
    EXPECT_EQ(b.AddressField()->text(), QStringLiteral("2:240/5"));
    EXPECT_TRUE(b.OkButton()->isEnabled());
    EXPECT_TRUE(b.Results()->item(0)->text().startsWith(
        QStringLiteral("Joe Smith (Bbs Of Joe Smith)\t2:240/5\tCM, [none]")))
        << b.Results()->item(0)->text().toStdString();
    // Row 2 is the match from list b.
    b.Results()->setCurrentRow(2);
    EXPECT_EQ(b.AddressField()->text(), QStringLiteral("2:241/1"));
    b.accept();
    EXPECT_EQ(b.result(), QDialog::Accepted);
    EXPECT_EQ(b.Choice().name, "Joe Smith");
    EXPECT_EQ(FormatNetAddress(b.Choice().address), "2:241/1");
    EXPECT_FALSE(g_settings.addressBookChanged);  // opened without a name
}

TEST_F(NodelistUiTest, BrowserWithANameSearchesAtOnceAndFillsTheAddressBook) {
    // The first three address-book entries are marked as used, so the choice has to go into entry
    // 3, the first unused one.
    for (int i = 0; i < 3; ++i) g_settings.addressBook[size_t(i)].useCount = 2;
    NodelistBrowser b(QStringLiteral("Anna Smithson"));
    DoneSpy done(&b);
    // The search starts in the constructor, yet the spy connected after it still sees the signal,
    // so the signal is emitted only once the event loop runs.
    ASSERT_TRUE(done.Wait());
    ASSERT_EQ(b.Results()->count(), 1);
    b.AddressField()->setText(QStringLiteral("nonsense"));
    b.accept();  // an invalid address keeps it open
    EXPECT_NE(b.result(), QDialog::Accepted);
    b.AddressField()->setText(QStringLiteral("2:240/6"));
    b.accept();
    EXPECT_EQ(b.result(), QDialog::Accepted);
    EXPECT_TRUE(g_settings.addressBookChanged);
    // Entry 3 gets use count 1 and the name and address that were accepted.
    const AddressBookEntry& e = g_settings.addressBook[3];
    EXPECT_EQ(e.useCount, 1);
    EXPECT_STREQ(e.name, "Anna Smithson");
    EXPECT_EQ(FormatNetAddress(e.address), "2:240/6");
    // A second browser while one is open closes itself.
    NodeChoice c;
    NodelistBrowser first;
    EXPECT_FALSE(RunNodelistBrowser(nullptr, QString(), &c));
}

TEST_F(NodelistUiTest, CcLinesResolveIntoTheCcList) {
    QLineEdit recipient;
    // Lines end with \r. Both "CC:" and "cc:" lines are read, with names split at commas and
    // semicolons. The bare address 2:240/9 resolves to its sysop, Joey Smith.
    std::string text =
        "Hello all\rCC: Joe Smith, Anna Smithson; 2:240/9\rcc: Carl Mill, Nobody Here\r";
    CarbonCopyDialog d([&] { return text; }, &recipient);
    // The recipient field is disabled while the dialog is open, and accept enables it again.
    EXPECT_FALSE(recipient.isEnabled());
    EXPECT_FALSE(d.OkButton()->isEnabled());
    EXPECT_TRUE(d.ResolveButton()->isEnabled());
    d.ResolveButton()->click();
    QStringList rows;
    for (int i = 0; i < d.CcList()->count(); ++i) rows << d.CcList()->item(i)->text();
    // "Joe Smith" is found twice in the first nodelist (the key "Smith, Joey"
    // begins with "Smith, Joe"): offered for choice; once in the second: added.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Joe Smith\t2:241/1"),
                                 QStringLiteral("Anna Smithson\t2:240/6"),
                                 QStringLiteral("Joey Smith\t2:240/9")}));
    // Carl Mill is listed twice in one nodelist too; of each choice the first
    // row is selected.
    ASSERT_EQ(d.Results()->count(), 4);
    std::vector<bool> selected;
    for (int i = 0; i < 4; ++i) selected.push_back(d.Results()->item(i)->isSelected());
    EXPECT_EQ(selected, (std::vector<bool>{true, false, true, false}));
    // "Nobody Here" matches nothing and is reported once through the prompter.
    EXPECT_EQ(
        prompter_.errors,
        QStringList{QStringLiteral("Could not find 'Nobody Here' in any of your nodelists !")});
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Carbon copies"));
    // Adding the selected results, then removing the first entry.
    d.Add();
    ASSERT_EQ(d.CcList()->count(), 5);
    EXPECT_EQ(d.CcList()->item(3)->text(), QStringLiteral("Joe Smith\t2:240/5"));
    EXPECT_EQ(d.CcList()->item(4)->text(), QStringLiteral("Carl Mill\t2:240/7"));
    d.CcList()->clearSelection();
    d.CcList()->item(0)->setSelected(true);
    d.Remove();
    // Remove edits the global CC list the dialog shows: five entries minus the first leaves four,
    // starting with Anna Smithson.
    EXPECT_EQ(GlobalCcList().entries.size(), 4u);
    EXPECT_STREQ(GlobalCcList().entries[0].name, "Anna Smithson");
    std::vector<bool> finished;
    // Connected just before accept, so exactly one emission, with true, is expected.
    QObject::connect(&d, &CarbonCopyDialog::ccFinished, [&](bool ok) { finished.push_back(ok); });
    EXPECT_TRUE(d.OkButton()->isEnabled());
    d.accept();
    EXPECT_TRUE(recipient.isEnabled());
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST_F(NodelistUiTest, CcSearchTypedEntriesAndTheLimit) {
    // No text source and no recipient field.
    CarbonCopyDialog d(nullptr, nullptr);
    EXPECT_FALSE(d.ResolveButton()->isEnabled());  // no message loaded
    d.NameField()->setText(QStringLiteral("Carl Mill"));
    DoneSpy done(&d);
    d.SearchButton()->click();
    // OK stays disabled while the search is running.
    EXPECT_FALSE(d.OkButton()->isEnabled());
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(d.Results()->count(), 2);
    // With no result selected, Add takes the typed name and address instead. The point part of
    // 1:2/3.4 is kept.
    d.Results()->clearSelection();
    d.NameField()->setText(QStringLiteral("Some One"));
    d.AddressField()->setText(QStringLiteral("1:2/3.4"));
    d.Add();
    ASSERT_EQ(GlobalCcList().entries.size(), 1u);
    EXPECT_EQ(FormatNetAddress(GlobalCcList().entries[0].address), "1:2/3.4");
    // Fills the global list up to kMaxAdHocCcs.
    for (int i = 1; i < kMaxAdHocCcs; ++i) GlobalCcList().Add("x", {});
    // One more Add is refused with an error and leaves the list at the limit.
    d.Add();
    EXPECT_EQ(prompter_.errors, QStringList{QStringLiteral("Too many CCs !")});
    CarbonCopyDialog second(nullptr, nullptr);
    EXPECT_TRUE(CarbonCopyDialog::IsOpen());
}

class FileRequestTest : public NodelistUiTest {
protected:
    // Binds the message-base library, reusing an existing binding. Then it defines an echo area
    // and a netmail area in the scratch directory, an AKA used as the origin, and one user name
    // used as the sender.
    void SetUp() override {
        NodelistUiTest::SetUp();
        ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
        InitFenrix(2);
        fs::create_directories(dir_ / "netmail");
        AreaRecord echo{};
        std::snprintf(echo.tag, sizeof echo.tag, "ECHO");
        echo.type = TYPE_MSG;
        echo.flags = KIND_ECHO | CHARSET_IBMPC;
        AppendArea(echo);
        AreaRecord net{};
        std::snprintf(net.tag, sizeof net.tag, "NETMAIL");
        std::snprintf(net.base_path, sizeof net.base_path, "%s", (dir_ / "netmail").c_str());
        std::snprintf(net.description, sizeof net.description, "Netmail");
        net.type = TYPE_MSG;
        net.flags = KIND_NET | CHARSET_IBMPC;
        AppendArea(net);
        AddAka("2:240/100");
        std::snprintf(g_settings.userNames[0].name, 36, "Point User");
        g_settings.userNameCount = 1;
    }
};

TEST_F(FileRequestTest, EightyCharactersOfNamesMakeTwoMessages) {
    std::string text =
        "Hi,\rnew here: RUXO26.ZIP and ruxo26.zip, also NODEDIFF.A12 (weekly) LISTS.TXT\r"
        "and README.1ST LONGNAME.LZH PACKAGE.ARJ\r";
    FileRequestDialog d(text, ParseNetAddress("2:240/5"));
    // Only netmail areas are offered, so the echo area is left out.
    ASSERT_EQ(d.Areas()->count(), 1);  // netmail areas only
    EXPECT_EQ(d.Areas()->currentText(), QStringLiteral("Netmail"));
    QStringList files;
    for (int i = 0; i < d.Files()->count(); ++i) files << d.Files()->item(i)->text();
    // The list is three fixed names followed by the names found in the text, upper-cased, merged
    // and sorted. Words without a dot and the parenthesised word are not taken.
    EXPECT_EQ(files, (QStringList{"ABOUT", "FILES", "NEWFILES", "LISTS.TXT", "LONGNAME.LZH",
                                  "NODEDIFF.A12", "PACKAGE.ARJ", "README.1ST", "RUXO26.ZIP"}));
    // These fields are filled from the nodelist entry of 2:240/5.
    EXPECT_EQ(d.Info(2287)->text(), QStringLiteral("Bbs Of Joe Smith"));
    EXPECT_EQ(d.Info(2524)->text(), QStringLiteral("CM, [none]"));
    EXPECT_EQ(d.Info(2290)->text(), QStringLiteral("28800"));
    EXPECT_FALSE(d.OkButton()->isEnabled());
    // OK needs a selected file and Add needs a name in the field; at this point there is neither.
    EXPECT_FALSE(d.AddButton()->isEnabled());
    d.FileField()->setText(QStringLiteral("MAGICNAME"));
    EXPECT_TRUE(d.AddButton()->isEnabled());
    d.AddButton()->click();
    // An added name clears the field, and it is requested along with the selected names.
    EXPECT_TRUE(d.FileField()->text().isEmpty());
    // Names of 80 characters with their blanks: 10 + 13 + 13 + 12 + 11 + 11 + 10.
    for (const char* n :
         {"LISTS.TXT", "LONGNAME.LZH", "NODEDIFF.A12", "PACKAGE.ARJ", "README.1ST", "RUXO26.ZIP"})
        d.Files()->findItems(QString::fromLatin1(n), Qt::MatchExactly)[0]->setSelected(true);
    EXPECT_TRUE(d.OkButton()->isEnabled());
    d.accept();
    EXPECT_TRUE(prompter_.errors.isEmpty()) << prompter_.errors.join(' ').toStdString();
    std::vector<uint32_t> numbers = ListMsgNumbers((dir_ / "netmail").string());
    // The seven names take 80 characters, more than one subject holds. The six that fit (70
    // characters) go into the first request and MAGICNAME into the second.
    ASSERT_EQ(numbers.size(), 2u);
    AreaHandle* area = OpenArea((dir_ / "netmail").c_str(), AREA_OPEN, TYPE_MSG);
    ASSERT_NE(area, nullptr);
    std::vector<std::string> subjects;
    for (uint32_t n : numbers) {
        MessageHandle* m = MsgOpen(area, OPEN_READ, n);
        ASSERT_NE(m, nullptr);
        MessageHeader h{};
        // Reads the header only: no text or control-info buffers are passed.
        ASSERT_GE(MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
        subjects.push_back(h.subject);
        EXPECT_TRUE(h.attributes & kAttrFileRequest);
        EXPECT_STREQ(h.to, "Joe Smith");
        EXPECT_STREQ(h.from, "Point User");
        EXPECT_EQ(FormatNetAddress(h.destination), "2:240/5");
        EXPECT_EQ(FormatNetAddress(h.origin), "2:240/100");
        MsgClose(m);
    }
    AreaClose(area);
    EXPECT_EQ(subjects,
              (std::vector<std::string>{
                  "LISTS.TXT LONGNAME.LZH NODEDIFF.A12 PACKAGE.ARJ README.1ST RUXO26.ZIP ",
                  "MAGICNAME "}));
}

TEST_F(NodelistUiTest, ParameterPromptKeepsItsHistory) {
    // Starts with a full history of twenty values.
    for (int i = 0; i < 20; ++i) g_settings.oldParams.push_back("v" + std::to_string(i));
    std::string value;
    prompter_.dialog = [](QDialog& d) {
        auto* p = static_cast<ParameterPrompt*>(&d);
        EXPECT_EQ(p->Values()->count(), 20);
        EXPECT_EQ(p->Values()->itemText(0), QStringLiteral("v0"));
        p->Values()->setEditText(QStringLiteral("new value"));
        p->accept();
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(AskParameter(nullptr, &value));
    EXPECT_EQ(value, "new value");
    ASSERT_EQ(g_settings.oldParams.size(), 20u);
    // The new value goes to the front and the oldest, v19, drops off, so the history stays at
    // twenty.
    EXPECT_EQ(g_settings.oldParams.front(), "new value");
    EXPECT_EQ(g_settings.oldParams.back(), "v18");
    // A value entered again moves to the front (most recent first); an empty
    // entry gives a blank and leaves the history alone.
    prompter_.dialog = [](QDialog& d) {
        static_cast<ParameterPrompt*>(&d)->Values()->setEditText(QStringLiteral("v5"));
        d.accept();
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(AskParameter(nullptr, &value));
    EXPECT_EQ(g_settings.oldParams[0], "v5");
    EXPECT_EQ(g_settings.oldParams[1], "new value");
    // v5 is moved rather than copied: exactly one copy remains and the size is still twenty.
    EXPECT_EQ(std::count(g_settings.oldParams.begin(), g_settings.oldParams.end(), "v5"), 1);
    ASSERT_EQ(g_settings.oldParams.size(), 20u);
    prompter_.dialog = [](QDialog& d) {
        static_cast<ParameterPrompt*>(&d)->Values()->setEditText(QString());
        d.accept();
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(AskParameter(nullptr, &value));
    // An empty entry returns a single blank and leaves the front of the history unchanged.
    EXPECT_EQ(value, " ");
    EXPECT_EQ(g_settings.oldParams[0], "v5");
    prompter_.dialog = nullptr;  // cancel
    // Without a dialog hook the prompter rejects, so AskParameter returns false and clears value.
    EXPECT_FALSE(AskParameter(nullptr, &value));
    EXPECT_TRUE(value.empty());
}

TEST_F(NodelistUiTest, NodelistSettingsPage) {
    NodelistSettingsPage page;
    // The two rows come from the nodelists written in SetUp.
    EXPECT_EQ(page.List()->topLevelItemCount(), 2);
    EXPECT_FALSE(page.DeleteButton()->isEnabled());
    NodelistEntryDialog add(false, NodelistEntry{});
    EXPECT_FALSE(add.OkButton()->isEnabled());
    add.Field(2198)->setText(QStringLiteral("C:\\NODELIST"));
    add.Field(2199)->setText(QStringLiteral("NODELIST.*"));
    add.Field(2201)->setText(QStringLiteral("Weekly list"));
    EXPECT_TRUE(add.OkButton()->isEnabled());  // a plain list needs no name index
    add.Field(2199)->setText(QStringLiteral("NODEX"));
    EXPECT_FALSE(add.OkButton()->isEnabled());
    add.Field(2200)->setText(QStringLiteral("SYSOP.NDX"));
    EXPECT_TRUE(add.OkButton()->isEnabled());
    // The dialog need not be accepted, because Entry() reads the fields directly.
    page.AddEntry(add.Entry());
    ASSERT_EQ(g_settings.nodelists.size(), 3u);
    EXPECT_STREQ(g_settings.nodelists[2].directory, "C:\\NODELIST\\");
    EXPECT_EQ(page.List()->topLevelItem(2)->text(1), QStringLiteral("C:\\NODELIST\\NODEX"));
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    EXPECT_TRUE(page.DeleteButton()->isEnabled());
    // Deleting row 0 moves the new entry from index 2 to index 1.
    page.DeleteEntry(0);
    EXPECT_EQ(g_settings.nodelists.size(), 2u);
    EXPECT_STREQ(g_settings.nodelists[1].description, "Weekly list");
    while (g_settings.nodelists.size() < size_t(kMaxNodelists)) page.AddEntry(add.Entry());
    // At kMaxNodelists entries the Add button is disabled.
    EXPECT_FALSE(page.AddButton()->isEnabled());
    page.FlagName(3)->setText(QStringLiteral("V34"));
    page.Store();
    EXPECT_STREQ(g_settings.nodeFlags.name[3], "V34");
    // Name 4 keeps its default because Store writes back the text that the fields loaded from the
    // settings.
    EXPECT_STREQ(g_settings.nodeFlags.name[4], "Flag 4");

    // In a dialog of its own, closing the page stores the names too.
    prompter_.dialog = [](QDialog& d) {
        // The hook edits field 2516 (bit 0) and rejects the dialog. RunPage still calls Store, so
        // the edit reaches the settings.
        EXPECT_EQ(d.objectName(), QStringLiteral("2392"));
        auto* field = d.findChild<QLineEdit*>(QStringLiteral("2516"));
        if (field) field->setText(QStringLiteral("X75"));
        return int(QDialog::Rejected);
    };
    RunNodelistSettings(nullptr);
    EXPECT_STREQ(g_settings.nodeFlags.name[0], "X75");
}

TEST_F(NodelistUiTest, CcGroupsPage) {
    CcGroupsPage page;
    // Both hooks are replaced before any click, so no real dialog or browser opens.
    page.askName = [](QWidget*, bool, const QString&) { return QStringLiteral("Friends"); };
    page.pickNode = [](QWidget*, NodeChoice* c) {
        c->name = "Joe Smith";
        c->address = ParseNetAddress("2:240/5");
        return true;
    };
    EXPECT_FALSE(page.Button(2152)->isEnabled());
    // The new group becomes current, which enables "Add member".
    page.Button(2151)->click();
    ASSERT_EQ(g_settings.ccGroups.size(), 1u);
    EXPECT_STREQ(g_settings.ccGroups[0].name, "Friends");
    EXPECT_TRUE(page.Button(2154)->isEnabled());
    page.Button(2154)->click();
    page.Button(2154)->click();
    ASSERT_EQ(g_settings.ccGroups[0].members.size(), 2u);
    EXPECT_EQ(page.Members()->topLevelItem(0)->text(1), QStringLiteral("2:240/5"));
    page.Members()->setCurrentItem(page.Members()->topLevelItem(1));
    EXPECT_TRUE(page.Button(2155)->isEnabled());
    // Answering No keeps the member; `asked` counts this question too.
    prompter_.yes = false;
    page.Button(2155)->click();
    EXPECT_EQ(g_settings.ccGroups[0].members.size(), 2u);
    prompter_.yes = true;
    page.Button(2155)->click();
    EXPECT_EQ(g_settings.ccGroups[0].members.size(), 1u);
    page.askName = [](QWidget*, bool rename, const QString& current) {
        EXPECT_TRUE(rename);
        EXPECT_EQ(current, QStringLiteral("Friends"));
        return QStringLiteral("Family");
    };
    page.Button(2161)->click();
    EXPECT_STREQ(g_settings.ccGroups[0].name, "Family");
    page.Button(2152)->click();
    EXPECT_TRUE(g_settings.ccGroups.empty());
    // Three questions in all: two for deleting the member and one for deleting the group.
    EXPECT_EQ(prompter_.asked, 3);
    EXPECT_TRUE(g_settings.ccGroupsChanged);
}

// Every label the nodelist windows ask for is in the English language file,
// and every help page they name is shipped.
TEST(NodelistTexts, LabelsAndHelpPagesExist) {
    // Reads the English language file as raw bytes for the parser.
    std::ifstream lng(RUXO_SOURCE_DIR "/lang/ruxo-en.lng", std::ios::binary);
    std::stringstream lngText;
    lngText << lng.rdbuf();
    LanguageResources res;
    const Status parsed = ParseLanguage(lngText.str(), res);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    // Captures the first two arguments of each DialogLabel call only when both are integer
    // literals. DialogLabel(2392, 2394, ...) is checked; DialogLabel(id, 0, ...) is not.
    const std::regex call(R"(DialogLabel\(\s*(\d+)\s*,\s*(\d+))");
    int labels = 0;
    for (const char* file :
         {"nodelist/ui/nodelist_browser.cpp", "nodelist/ui/carbon_copy_dialog.cpp",
          "nodelist/ui/file_request_dialog.cpp", "nodelist/ui/nodelist_pages.cpp",
          "widgets/parameter_prompt.cpp"}) {
        std::ifstream in(std::string(RUXO_SOURCE_DIR "/ruxo/") + file);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            ++labels;
            const int dialog = std::stoi((*it)[1].str()), control = std::stoi((*it)[2].str());
            const auto* d = LanguageDialog(res, uint16_t(dialog));
            EXPECT_TRUE(d && d->count(uint16_t(control)))
                << file << ": " << dialog << "." << control;
        }
    }
    // A floor on the number of matches, so a source path that cannot be opened (which reads as
    // empty text with no matches) fails the test.
    EXPECT_GT(labels, 25);  // the scan found the windows' calls
    // Each help panel used by these windows must map to a file in the help directory.
    for (int panel :
         {kHelpPanelNodelist, kHelpPanelCarbonCopy, kHelpPanelFileRequest, kHelpPanelParameter})
        EXPECT_TRUE(
            fs::exists(fs::path(RUXO_SOURCE_DIR "/help") / HelpPageForPanel(panel).toStdString()))
            << panel;
}

}  // namespace
}  // namespace ruxo
