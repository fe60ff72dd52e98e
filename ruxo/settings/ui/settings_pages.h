#pragma once
// The notebook pages of the settings themselves: Squish.Cfg and user names,
// area configuration, paths and drives, list columns, editor, start-up and
// confirmations, default attributes, aliases, text macros and watch words.
// Each edits g_settings (and the area table) and marks what it changed.
#include <QDialog>
#include <functional>
#include <map>

#include "core/settings.h"
#include "core/settings_edits.h"
#include "settings/ui/notebook.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QTableWidget;

namespace ruxo {

// A check box tied to a 16- or 32-bit flag of a record, by offset.
struct FlagBox {
    int control;
    void* record;
    std::size_t offset;
    int width;  // 1 (a bool), 2 or 4 bytes
    bool inverted;
};

// Check boxes tied to flags: Load sets them from the records, Store writes
// them back.
class FlagBoxes {
public:
    QCheckBox* Add(QWidget* parent, const FlagBox& f, const QString& text);
    void Load();
    void Store();
    QCheckBox* Box(int control) const;

private:
    std::vector<std::pair<FlagBox, QCheckBox*>> boxes_;
};

// Squish.Cfg path, user number and the user names (dialog 2326).
class UserNamesPage : public SettingsPage {
    Q_OBJECT
public:
    explicit UserNamesPage(QWidget* parent = nullptr);
    void Store() override;
    QLineEdit* PathField() const { return path_; }
    QListWidget* Names() const { return names_; }
    QComboBox* CharacterSet() const { return charset_; }
    QSpinBox* UserNumber() const { return number_; }
    void AddName(const QString& name);
    void RenameName(int row, const QString& name);
    void DeleteName(int row);
    // The names changed (the query window rereads them).
    std::function<void()> namesChanged;

private:
    void Reload();
    void Changed();
    QPushButton* add_;
    QLineEdit* path_;
    QListWidget* names_;
    QComboBox* charset_;
    QSpinBox* number_;
};

// One row per area (dialog 3000); description and origin are edited in
// place, the context menu sets name, aka, charset, key remapping, origin.
class AreaConfigPage : public SettingsPage {
    Q_OBJECT
public:
    enum Column { Description, UserName, Aka, Origin, Charset, KeyRemap, Tag, Kind, Format, Path };
    explicit AreaConfigPage(QWidget* parent = nullptr);
    QTreeWidget* Container() const { return list_; }
    // Applies a per-area command (2721..2773) to the selected rows.
    void Apply(int command);
    // The menu for the selected rows (template 2715).
    QMenu* BuildMenu();
    // An area's record changed here (the area list redraws it).
    std::function<void(int area)> areaChanged;

private:
    void Refresh(int area);
    void Edited(QTreeWidgetItem* item, int column);
    QTreeWidget* list_;
    bool filling_ = false;
};

// Paths, drive remapping and the drive-to-directory mapping (dialog 2369).
class PathsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit PathsPage(QWidget* parent = nullptr);
    void Store() override;
    QLineEdit* Field(int control) const;
    QListWidget* Pairs() const { return pairs_; }
    QPushButton* NewPair() const { return newPair_; }
    QTableWidget* Drives() const { return drives_; }
    void AddPair(const QString& from, const QString& to);
    void DeletePair(int row);

private:
    void ReloadPairs();
    std::map<int, QLineEdit*> fields_;
    QListWidget* pairs_;
    QPushButton* newPair_;
    QTableWidget* drives_;
};

// Dialog 2194: a remapping pair, OK only with two characters on each side.
class RemapPairDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemapPairDialog(QWidget* parent = nullptr);
    QLineEdit* From() const { return from_; }
    QLineEdit* To() const { return to_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLineEdit *from_, *to_;
    QPushButton* ok_;
};

// The check box of the docked layout on the list page.
inline constexpr int kControlDockedLayout = 4244;
// Editor page: the check of a message before it is saved.
inline constexpr int kControlCheckBeforeSave = 4304;
// The tagline file and mode on the editor page; reading on in the next area
// with unread mail and grouping areas on the lists page.
inline constexpr int kControlTaglineFile = 4352;
inline constexpr int kControlTaglineMode = 4353;
inline constexpr int kControlNextUnreadArea = 4357;
inline constexpr int kControlGroupAreas = 4358;

// Check-box pages: list columns (2325) and start-up/confirmations (2424).
class FlagsPage : public SettingsPage {
    Q_OBJECT
public:
    FlagsPage(int dialog, QWidget* parent = nullptr);
    void Store() override;
    QCheckBox* Box(int control) const { return flags_.Box(control); }
    // After storing (list columns: the area list rebuilds its columns).
    std::function<void()> stored;

private:
    FlagBoxes flags_;
};

// Editor options, colours and key remapping (dialog 2336).
class EditorPage : public SettingsPage {
    Q_OBJECT
public:
    explicit EditorPage(QWidget* parent = nullptr);
    void Store() override;
    QCheckBox* Box(int control) const { return flags_.Box(control); }
    QSpinBox* LineWidth() const { return width_; }
    QTreeWidget* KeyRemap() const { return keys_; }
    QLineEdit* TaglineFile() const { return taglineFile_; }
    QComboBox* TaglineModeBox() const { return taglineMode_; }
    QPushButton* ColourButton(int i) const { return colours_[i]; }
    void SetColour(int i, unsigned rgb);
    // Picks a colour (a colour dialog unless replaced).
    std::function<bool(QWidget*, unsigned* rgb)> pickColour;

private:
    FlagBoxes flags_;
    QSpinBox* width_;
    QTreeWidget* keys_;
    QLineEdit* taglineFile_;
    QComboBox* taglineMode_;
    QPushButton* colours_[5];
    unsigned rgb_[5];
};

// Default attributes per kind of message (dialog 2397).
class DefaultAttributesPage : public SettingsPage {
    Q_OBJECT
public:
    explicit DefaultAttributesPage(QWidget* parent = nullptr);
    void Store() override;
    QListWidget* Kinds() const { return kinds_; }
    QCheckBox* Box(int control) const { return boxes_.at(control); }

private:
    void Show(int kind);
    QListWidget* kinds_;
    std::map<int, QCheckBox*> boxes_;
    int kind_ = -1;
    bool changed_ = false;
};

// Dialog of one alias (new or edit).
class AliasDialog : public QDialog {
    Q_OBJECT
public:
    AliasDialog(const AliasRecord& a, QWidget* parent = nullptr);
    QLineEdit* Field(int control) const { return fields_.at(control); }
    QPushButton* OkButton() const { return ok_; }
    AliasRecord Record() const;
    // Looks a name up in the nodelist: fills name and address.
    std::function<bool(QWidget*, QString* name, QString* address)> lookup;

private:
    std::map<int, QLineEdit*> fields_;
    QPushButton* ok_;
};

class AliasesPage : public SettingsPage {
    Q_OBJECT
public:
    explicit AliasesPage(QWidget* parent = nullptr);
    void Store() override;
    QTreeWidget* Container() const { return list_; }
    QMenu* BuildMenu();
    void Edit(int row);  // row -1: new
    void Delete(int row);
    std::function<bool(QWidget*, QString* name, QString* address)> lookup;
    // Runs the alias dialog (tests answer it).
    std::function<int(AliasDialog&)> runDialog;

private:
    void Reload();
    QTreeWidget* list_;
};

// One text macro (dialog 2347, ten minor pages).
class MacroPage : public SettingsPage {
    Q_OBJECT
public:
    MacroPage(int index, QWidget* parent = nullptr);
    void Store() override;
    QPlainTextEdit* Editor() const { return edit_; }

private:
    int index_;
    QPlainTextEdit* edit_;
};

// Watch words (dialog 3900): list 3925, add 3920, edit 3915, delete 3910.
class WatchWordsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit WatchWordsPage(QWidget* parent = nullptr);
    QListWidget* Words() const { return list_; }
    QPushButton* Button(int control) const { return buttons_.at(control); }
    void Add(const QString& word);
    void Replace(int row, const QString& word);
    void Delete(int row);
    // Asks for a word (dialog 3930 new, 3940 edit); empty on cancel.
    std::function<QString(QWidget*, int dialog, const QString& current)> ask;

private:
    void Reload();
    QListWidget* list_;
    std::map<int, QPushButton*> buttons_;
};

// Saved queries (dialog 2477): rename 2481 and delete 2482 of list 2483.
class SavedQueriesPage : public SettingsPage {
    Q_OBJECT
public:
    explicit SavedQueriesPage(QWidget* parent = nullptr);
    QListWidget* Queries() const { return list_; }
    void Rename(int row, const QString& name);
    void Delete(int row);
    // Asks for a new name; empty on cancel.
    std::function<QString(QWidget*, const QString& current)> ask;

private:
    void Reload();
    QListWidget* list_;
    QPushButton *rename_, *delete_;
};

}  // namespace ruxo
