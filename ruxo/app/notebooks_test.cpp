// Every page of both notebooks round-trips: a value changed on the page is
// in RUXO.INI after the notebook closes and the settings are saved, with the
// bytes of its settings record, and the page shows it again after the
// settings are loaded anew (a restart).
#include "app/notebooks.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstring>
#include <fstream>
#include <functional>

#include "app/main_window.h"
#include "app/rexx_settings.h"
#include "app/tool_settings.h"
#include "compose/ui/template_window.h"
#include "core/area_load.h"
#include "core/dos_path.h"
#include "core/fixed_field.h"
#include "core/profile.h"
#include "nodelist/ui/nodelist_pages.h"
#include "settings/ui/settings_pages.h"
#include "testing/scratch_dir.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

// Returns the record's object representation, all sizeof bytes, so it can be compared byte for
// byte with the value read from the profile.
template <typename T>
std::string Bytes(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The expectations hold string keys with their terminating NUL: Z("D:") is the three bytes 'D',
// ':', '\0'.
std::string Z(const std::string& s) { return s + '\0'; }

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. A page of another class records a failure and yields null.
template <typename T>
T* As(QWidget* w) {
    auto* page = qobject_cast<T*>(w);
    EXPECT_NE(page, nullptr);
    return page;
}

// A script file the Rexx page takes (made by the fixture).
std::string g_script;

// One round-trip case: which notebook and tab, how to change the page, where in RUXO.INI the value
// lands and what bytes it must have there, and how to see it on the page after a restart.
struct RoundTrip {
    const char* name;
    bool settings;  // Settings notebook, else Extras
    // Compared with each notebook entry's tabString by ==.
    int tab;        // tab string of the page
    // Acts on the turned-to page before the notebook is accepted.
    std::function<void(QWidget*)> change;
    // Application and key names under which Stored reads the value back from RUXO.INI.
    const char *app, *key;
    // The bytes expected in the profile, from the records as loaded before.
    std::function<std::string(const Settings& before)> expected;
    // Run on the same page of a fresh notebook after Load; true when the page shows the changed
    // value.
    std::function<bool(QWidget*)> shown;
};

// gtest prints the parameter in failure messages; this prints the case name instead of the raw
// struct with its std::function members.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class NotebookRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    // Points the user profile into the scratch directory and writes the script the Rexx case
    // drops. It then saves one saved query, so the SavedQuery case has an entry 0 to rename.
    void SetUp() override {
        SetUserProfilePath((dir_ / "user.ini").string());
        g_script = (dir_ / "hello.rex").string();
        std::ofstream(g_script) << "say 'hi'\n";
        // A profile with one saved query to start from.
        ResetSettings(&g_settings);
        // ASSERT in the void SetUp ends the test at once if the settings cannot be opened.
        ASSERT_TRUE(OpenSettings(start_));
        SavedQuery q{};
        CopyField(q.name, "Mine");
        q.criteriaCount = 1;
        q.criteria[0].kind = 1;
        CopyField(q.criteria[0].text, "Demo");
        g_settings.queries.push_back(q);
        g_settings.queriesChanged = true;
        SaveSettings();
        CloseSettings();
        // Reloading from disk makes g_settings, and with it each case's before copy, match what
        // RUXO.INI holds, including the saved query.
        Load();
    }
    // Closes everything and resets g_settings so the next case starts from defaults. CloseSettings
    // is needed because the test body ends after Load has opened the settings again.
    void TearDown() override {
        CloseSettings();
        CloseUserProfile();
        ClearDriveDirectories();
        ResetSettings(&g_settings);
    }
    // Stands for a restart: drive directories and g_settings are cleared before loading. That way
    // a page can only show what RUXO.INI holds, not what was left in memory. Queries and watch
    // words are read too, since the SavedQuery and WatchWord pages list them.
    void Load() {
        ClearDriveDirectories();
        ResetSettings(&g_settings);
        ASSERT_TRUE(OpenSettings(start_));
        LoadSettings();
        ReadQueryDefinitions();
        LoadWatchWords();
    }
    // The page of the case in a fresh notebook.
    QWidget* Page(MainWindow& w, std::unique_ptr<Notebook>& nb) {
        // Builds the notebook the case names and turns to the first page whose tab matches. The
        // result is null when no page matches, which the test asserts against.
        nb = GetParam().settings ? MakeSettingsNotebook(w) : MakeExtrasNotebook(w);
        for (int i = 0; i < nb->PageCount(); ++i)
            if (nb->Entry(i).tabString == GetParam().tab) return nb->TurnTo(i);
        return nullptr;
    }
    // Opens RUXO.INI in the start directory directly, so it sees only what was written to disk. It
    // returns an empty string and records a failure when the file or the key is missing.
    std::string Stored(const char* app, const char* key) {
        HINI h = PrfOpenProfile(start_ + "RUXO.INI");
        EXPECT_NE(h, nullptr);
        std::string v;
        if (h) {
            EXPECT_TRUE(PrfGet(h, app, key, &v)) << app << "/" << key;
            PrfCloseProfile(h);
        }
        return v;
    }

    // dir_ is declared before start_, and members are initialised in declaration order, so start_
    // can use dir_. The trailing slash lets Stored append "RUXO.INI" directly.
    ScratchDir dir_{"ruxo-notebook"};
    const std::string start_ = dir_.Str() + "/";
};

TEST_P(NotebookRoundTrip, ValueIsStoredAndShownAgain) {
    const RoundTrip& c = GetParam();
    // Taken after SetUp's load and before the change; the expected bytes are built from this copy.
    const Settings before = g_settings;
    {
        MainWindow w;
        std::unique_ptr<Notebook> nb;
        QWidget* page = Page(w, nb);
        ASSERT_NE(page, nullptr);
        c.change(page);
        // Accepting commits the page into g_settings. The closing brace then destroys the notebook
        // and window before anything is saved.
        nb->accept();
    }
    // Save, then close, so the profile file is complete before Stored opens it.
    SaveSettings();
    CloseSettings();
    EXPECT_EQ(Stored(c.app, c.key), c.expected(before));

    // A second window and notebook are built from the reloaded settings, as after a restart.
    Load();
    MainWindow w;
    std::unique_ptr<Notebook> nb;
    QWidget* page = Page(w, nb);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(c.shown(page));
}

// Check boxes are found by object name, which is the control id in decimal, e.g. "2437".
QCheckBox* Box(QWidget* page, int id) { return page->findChild<QCheckBox*>(QString::number(id)); }

// Inverts whatever state the box has, so a case works whatever the default is. The ASSERT only
// leaves Toggle, not the test.
void Toggle(QWidget* page, int id) {
    QCheckBox* b = Box(page, id);
    ASSERT_NE(b, nullptr) << id;
    b->setChecked(!b->isChecked());
}

// Builds the expected bytes from the record as loaded before, with one edit applied. For example,
// Changed(&Settings::config1, userNumber = 42) expects config1's bytes with only userNumber
// changed.
template <typename Record, typename Edit>
std::function<std::string(const Settings&)> Changed(Record Settings::*record, Edit edit) {
    return [record, edit](const Settings& s) {
        Record r = s.*record;
        edit(r);
        return Bytes(r);
    };
}

// 0 becomes 1 and any non-zero value becomes 0, e.g. Flip(5) is 0, matching one toggle of a check
// box.
std::uint32_t Flip(std::uint32_t v) { return v ? 0 : 1; }

const RoundTrip kCases[] = {
    // ---- Settings ----
    {"UserName", true, 1017, [](QWidget* p) { As<UserNamesPage>(p)->AddName("Round Trip"); },
     "Names", "Names",
     [](const Settings&) {
         // The key is expected to hold this one record only, so the name list must have been empty
         // before the change.
         UserName n{};
         CopyField(n.name, "Round Trip");
         return Bytes(n);
     },
     [](QWidget* p) {
         // A count of exactly 1 shows the name was stored once and nothing else came back.
         auto* list = As<UserNamesPage>(p)->Names();
         return list->count() == 1 && list->item(0)->text() == "Round Trip";
     }},
    {"UserNumber", true, 1017, [](QWidget* p) { As<UserNamesPage>(p)->UserNumber()->setValue(42); },
     "Initdata", "Config1", Changed(&Settings::config1, [](Config1& c) { c.userNumber = 42; }),
     [](QWidget* p) { return As<UserNamesPage>(p)->UserNumber()->value() == 42; }},
    {"NodeFlagName", true, 1039,
     [](QWidget* p) { As<NodelistSettingsPage>(p)->FlagName(0)->setText("XQ"); }, "Nodelist",
     "Nodeflag", Changed(&Settings::nodeFlags, [](NodeFlags& f) { CopyField(f.name[0], "XQ"); }),
     [](QWidget* p) { return As<NodelistSettingsPage>(p)->FlagName(0)->text() == "XQ"; }},
    {"EchotossPath", true, 1035,
     [](QWidget* p) { As<PathsPage>(p)->Field(2364)->setText("/srv/fido/echotoss.log"); }, "Paths",
     "Echotoss", [](const Settings&) { return Z("/srv/fido/echotoss.log"); },
     [](QWidget* p) { return As<PathsPage>(p)->Field(2364)->text() == "/srv/fido/echotoss.log"; }},
    {"RemapPair", true, 1035, [](QWidget* p) { As<PathsPage>(p)->AddPair("n:", "d:"); }, "RemapTo",
     "#0", [](const Settings&) { return Z("D:"); },
     [](QWidget* p) { return As<PathsPage>(p)->Pairs()->item(0)->text() == "N: -> D:"; }},
    {"DriveDirectory", true, 1035,
     [](QWidget* p) { As<PathsPage>(p)->Drives()->item(3, 0)->setText("/srv/d"); }, "Drives", "D",
     [](const Settings&) { return Z("/srv/d"); },
     [](QWidget* p) { return As<PathsPage>(p)->Drives()->item(3, 0)->text() == "/srv/d"; }},
    {"MessageListColumn", true, 1020, [](QWidget* p) { Toggle(p, 2437); }, "Initdata", "MsgL",
     Changed(&Settings::msgL, [](MsgL& m) { m.column[1] = Flip(m.column[1]); }),
     [](QWidget* p) { return Box(p, 2437)->isChecked() == (DefaultMsgL().column[1] == 0); }},
    {"AreaListColumn", true, 1020, [](QWidget* p) { Toggle(p, 2441); }, "Initdata", "AreaL",
     Changed(&Settings::areaL, [](AreaL& a) { a.column[0] = Flip(a.column[0]); }),
     [](QWidget* p) { return Box(p, 2441)->isChecked() == (DefaultAreaL().column[0] == 0); }},
    {"RawInBad", true, 1020, [](QWidget* p) { Toggle(p, 2332); }, "Initdata", "Config1",
     Changed(&Settings::config1, [](Config1& c) { c.rawInBad = Flip(c.rawInBad); }),
     [](QWidget* p) { return Box(p, 2332)->isChecked() == (DefaultConfig1().rawInBad == 0); }},
    {"AddRe", true, 1022, [](QWidget* p) { Toggle(p, 2374); }, "Initdata", "Config1",
     Changed(&Settings::config1, [](Config1& c) { c.addRe = Flip(c.addRe); }),
     [](QWidget* p) { return Box(p, 2374)->isChecked() == (DefaultConfig1().addRe == 0); }},
    {"NoInitialsInverted", true, 1022, [](QWidget* p) { Toggle(p, 2373); }, "Initdata", "Config1",
     Changed(&Settings::config1, [](Config1& c) { c.noInitials = Flip(c.noInitials); }),
     [](QWidget* p) { return Box(p, 2373)->isChecked() == (DefaultConfig1().noInitials != 0); }},
    {"QuoteSelectedOnly", true, 1022, [](QWidget* p) { Toggle(p, 3950); }, "Initdata", "Config2",
     Changed(&Settings::config2,
             [](Config2& c) { c.quoteSelectedOnly = Flip(c.quoteSelectedOnly); }),
     [](QWidget* p) {
         // The settings start from defaults, so after one toggle the box is checked exactly when
         // the default flag was 0. Cases ending in "Inverted" compare with != 0 instead, as their
         // box shows the opposite of the stored flag.
         return Box(p, 3950)->isChecked() == (DefaultConfig2().quoteSelectedOnly == 0);
     }},
    // Our own switch, on by default: switched off it is stored as 0.
    {"CheckBeforeSave", true, 1022, [](QWidget* p) { Toggle(p, kControlCheckBeforeSave); },
     "Initdata", "CheckSave", [](const Settings&) { return Bytes(std::uint32_t{0}); },
     [](QWidget* p) { return !Box(p, kControlCheckBeforeSave)->isChecked(); }},
    {"LineWidth", true, 1022, [](QWidget* p) { As<EditorPage>(p)->LineWidth()->setValue(66); },
     "Initdata", "Config1", Changed(&Settings::config1, [](Config1& c) { c.quoteWidth = 66; }),
     [](QWidget* p) { return As<EditorPage>(p)->LineWidth()->value() == 66; }},
    {"Colour", true, 1022, [](QWidget* p) { As<EditorPage>(p)->SetColour(2, 0x123456); },
     "Initdata", "Colors", Changed(&Settings::colors, [](Colors& c) { c.rgb[2] = 0x123456; }),
     [](QWidget* p) {
         // The page shows the colour as the button's text colour, so 0x123456 is compared as a
         // QColor.
         return As<EditorPage>(p)->ColourButton(2)->palette().color(QPalette::ButtonText) ==
                QColor::fromRgb(0x123456);
     }},
    {"KeyRemap", true, 1022,
     [](QWidget* p) { As<EditorPage>(p)->KeyRemap()->topLevelItem(4)->setText(1, "ae"); },
     "KeyboardRemapping", "Data",
     Changed(&Settings::keyRemap, [](KeyRemapTable& t) { CopyField(t[132].replacement, "ae"); }),
     [](QWidget* p) { return As<EditorPage>(p)->KeyRemap()->topLevelItem(4)->text(1) == "ae"; }},
    {"ConfirmDelete", true, 1046, [](QWidget* p) { Toggle(p, 2427); }, "Initdata", "Config1",
     Changed(&Settings::config1, [](Config1& c) { c.confirmDelete = Flip(c.confirmDelete); }),
     [](QWidget* p) { return Box(p, 2427)->isChecked() == (DefaultConfig1().confirmDelete == 0); }},
    {"DragTargetInverted", true, 1046, [](QWidget* p) { Toggle(p, 2774); }, "Initdata", "Config1",
     Changed(&Settings::config1, [](Config1& c) { c.dragTargetName = Flip(c.dragTargetName); }),
     [](QWidget* p) {
         return Box(p, 2774)->isChecked() == (DefaultConfig1().dragTargetName != 0);
     }},
    {"ReminderOption", true, 1046, [](QWidget* p) { Toggle(p, 3310); }, "Initdata", "Config2",
     Changed(&Settings::config2, [](Config2& c) { c.reminderOption = Flip(c.reminderOption); }),
     [](QWidget* p) {
         return Box(p, 3310)->isChecked() == (DefaultConfig2().reminderOption == 0);
     }},
    // ---- Extras ----
    {"Alias", false, 1038,
     [](QWidget* p) {
         // The dialog hook fills the three fields and accepts without showing anything. Edit(-1)
         // is then expected to add the alias, as the profile and list each hold exactly one
         // afterwards.
         auto* page = As<AliasesPage>(p);
         page->runDialog = [](AliasDialog& d) {
             d.Field(2388)->setText("joe");
             d.Field(2399)->setText("Joe Bloggs");
             d.Field(2390)->setText("2:5020/9");
             return int(QDialog::Accepted);
         };
         page->Edit(-1);
     },
     "Alias", "Data",
     [](const Settings&) {
         AliasRecord a{};
         CopyField(a.key, "joe");
         CopyField(a.name, "Joe Bloggs");
         CopyField(a.address, "2:5020/9");
         return Bytes(a);
     },
     [](QWidget* p) {
         // Column 1 of the alias list holds the alias key.
         auto* list = As<AliasesPage>(p)->Container();
         return list->topLevelItemCount() == 1 && list->topLevelItem(0)->text(1) == "joe";
     }},
    {"WatchWord", false, 1155, [](QWidget* p) { As<WatchWordsPage>(p)->Add("Fenrix"); }, "Notify",
     "#0", [](const Settings&) { return Z("Fenrix"); },
     [](QWidget* p) { return As<WatchWordsPage>(p)->Words()->item(0)->text() == "Fenrix"; }},
    {"Macro3", false, 1026,
     [](QWidget* p) { As<MacroPage>(p)->Editor()->setPlainText("Best regards"); }, "Macros", "#3",
     [](const Settings&) { return Z("Best regards"); },
     [](QWidget* p) { return As<MacroPage>(p)->Editor()->toPlainText() == "Best regards"; }},
    {"CcGroup", false, 1034, [](QWidget* p) { As<CcGroupsPage>(p)->AddGroup("Friends"); },
     "CCGroup#0", "Names",
     [](const Settings&) {
         // The group name is compared as a fixed 36-byte field, not as a NUL-terminated string.
         char name[36] = {};
         CopyField(name, "Friends");
         return std::string(name, sizeof name);
     },
     [](QWidget* p) { return As<CcGroupsPage>(p)->Groups()->item(0)->text() == "Friends"; }},
    {"SavedQuery", false, 1133,
     [](QWidget* p) { As<SavedQueriesPage>(p)->Rename(0, "Echo mail to me"); }, "Queries", "#0",
     [](const Settings& s) {
         // at(0) relies on the query saved in SetUp. Only the name changes, so the criteria count
         // and the "Demo" text must survive the rename.
         SavedQuery q = s.queries.at(0);
         CopyField(q.name, "Echo mail to me");
         return Bytes(q);
     },
     [](QWidget* p) {
         return As<SavedQueriesPage>(p)->Queries()->item(0)->text() == "Echo mail to me";
     }},
    {"NetmailAttributes", false, 1040,
     [](QWidget* p) {
         auto* page = As<DefaultAttributesPage>(p);
         page->Kinds()->setCurrentRow(0);
         // click() sends the same signals as a mouse click, not only the state change. The
         // expected value keeps only the loaded bits under 0x81 and adds 0x102, e.g. a loaded 0
         // becomes 0x102.
         page->Box(2402)->click();
     },
     "Initdata", "Config1",
     Changed(&Settings::config1,
             [](Config1& c) { c.attrNetmail = (c.attrNetmail & 0x81) | 0x102; }),
     [](QWidget* p) { return As<DefaultAttributesPage>(p)->Box(2402)->isChecked(); }},
    {"MessageTool", false, 1049,
     [](QWidget* p) {
         // The fields edit the tool of the selected row, so row 2 is chosen first. Control returns
         // a widget, hence the casts.
         auto* page = As<ToolSettingsWindow>(p);
         page->List()->setCurrentRow(2);
         qobject_cast<QLineEdit*>(page->Control(2448))->setText("/bin/true");
         qobject_cast<QLineEdit*>(page->Control(2450))->setText("Check");
     },
     "MsgTools", "MsgTools",
     [](const Settings& s) {
         // The whole tool array is one value under the key, so it is copied and only entry 2's
         // program and title change.
         auto t = s.msgTools;
         CopyField(t[2].program, "/bin/true");
         CopyField(t[2].title, "Check");
         return Bytes(t);
     },
     [](QWidget* p) { return As<ToolSettingsWindow>(p)->List()->item(2)->text() == "Check"; }},
    {"AreaTool", false, 1048,
     [](QWidget* p) {
         auto* page = As<ToolSettingsWindow>(p);
         page->List()->setCurrentRow(0);
         qobject_cast<QLineEdit*>(page->Control(2415))->setText("/usr/bin/pack");
     },
     "AreaTools", "AreaTools",
     [](const Settings& s) {
         auto t = s.areaTools;
         CopyField(t[0].program, "/usr/bin/pack");
         return Bytes(t);
     },
     [](QWidget* p) {
         // The fields show the selected row's tool, so row 0 must be selected again on the fresh
         // page before reading it.
         auto* page = As<ToolSettingsWindow>(p);
         page->List()->setCurrentRow(0);
         return qobject_cast<QLineEdit*>(page->Control(2415))->text() == "/usr/bin/pack";
     }},
    {"Template", false, 1037,
     [](QWidget* p) {
         // selectAll followed by insertPlainText replaces the whole text of template row 1, which
         // is stored under key #1.
         auto* page = As<TemplateWindow>(p);
         page->List()->setCurrentRow(1);
         page->TextEditor()->selectAll();
         page->TextEditor()->insertPlainText("Hello @FFirst");
     },
     "Token", "#1", [](const Settings&) { return Z("Hello @FFirst"); },
     [](QWidget* p) {
         auto* page = As<TemplateWindow>(p);
         page->List()->setCurrentRow(1);
         return page->TextEditor()->toPlainText() == "Hello @FFirst";
     }},
    {"RexxScript", false, 1149,
     [](QWidget* p) { As<RexxSettingsPage>(p)->DropFile(g_script.c_str()); }, "Rexx", "#0",
     [](const Settings&) {
         // DropFile is expected to store the script's full path and its file name as the
         // description.
         RexxEntry e{};
         CopyField(e.path, g_script);
         CopyField(e.description, "hello.rex");
         return Bytes(e);
     },
     [](QWidget* p) { return As<RexxSettingsPage>(p)->Table()->topLevelItemCount() == 1; }},
};

// Each instance is named after its case, e.g.
// AllPages/NotebookRoundTrip.ValueIsStoredAndShownAgain/UserName.
INSTANTIATE_TEST_SUITE_P(AllPages, NotebookRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing a notebook: the list windows waited while it was open and are
// enabled again, the owner hears which notebook closed, and a page asked for
// is the one shown first.
class ClosePrompter : public Prompter {
public:
    // The widget registered as a list window, whose enabled state is sampled while a notebook
    // runs.
    QWidget* list = nullptr;
    bool listEnabledMeanwhile = true;
    QString shownPage;
    // Shows no error and answers every yes/no question with no.
    void Error(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
    void Alarm() override {}
    // Runs in place of the notebook's modal loop. It records whether the list window was enabled
    // and which dialog id the current page has, then accepts at once. An index of -1 means no page
    // is current, and nothing is recorded.
    int RunDialog(QDialog& d) override {
        listEnabledMeanwhile = list->isEnabled();
        if (auto* nb = qobject_cast<Notebook*>(&d); nb && nb->CurrentIndex() >= 0)
            shownPage = QString::number(nb->Entry(nb->CurrentIndex()).dialog);
        return QDialog::Accepted;
    }
};

TEST(NotebookClose, ListWindowsWaitAndTheOwnerHearsOfTheClose) {
    // RegisterListWindow takes the address of a settings field, so the settings are reset first.
    ResetSettings(&g_settings);
    ClosePrompter prompter;
    SetPrompter(&prompter);
    {
        MainWindow w;
        QWidget list;
        prompter.list = &list;
        // The flag pointer registers this widget as a list window, so opening a notebook should
        // disable it.
        w.RegisterListWindow(&list, &g_settings.config2.areaListVisible);
        std::vector<bool> closed;
        w.onNotebookClosed = [&closed](bool settings) { closed.push_back(settings); };
        // Opens the Extras notebook (false, as the closed callback reports) at the page with
        // dialog id 2909.
        w.OpenNotebook(false, 2909);
        EXPECT_FALSE(prompter.listEnabledMeanwhile);
        EXPECT_TRUE(list.isEnabled());
        EXPECT_EQ(prompter.shownPage, QStringLiteral("2909"));
        // The Settings command opens the Settings notebook, whose first shown page is expected to
        // be 2326.
        w.Command(Cmd::Settings);
        EXPECT_EQ(prompter.shownPage, QStringLiteral("2326"));
        EXPECT_EQ(closed, (std::vector<bool>{false, true}));
    }
    // The prompter is detached only after the window's scope has ended, and the prompter itself
    // outlives the window.
    SetPrompter(nullptr);
}

}  // namespace
}  // namespace ruxo
