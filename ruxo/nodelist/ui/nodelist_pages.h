#pragma once
// Settings pages of the nodelist: the nodelists with the modem-type names,
// and the carbon-copy groups. Pages of the settings notebook; they edit the
// settings directly and set the changed flags.
#include <QDialog>
#include <QWidget>
#include <functional>

#include "core/settings.h"
#include "nodelist/ui/nodelist_browser.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace ruxo {

// Adds (dialog 2197) or edits (2202) one nodelist entry. OK is enabled while
// the directory, base name and description are filled in and, unless the
// base name names a plain-text list, the name index too.
class NodelistEntryDialog : public QDialog {
    Q_OBJECT
public:
    NodelistEntryDialog(bool edit, const NodelistEntry& entry, QWidget* parent = nullptr);
    QLineEdit* Field(int control) const;
    QPushButton* OkButton() const { return ok_; }
    // The entry; a directory without a trailing backslash gets one.
    NodelistEntry Entry() const;

private:
    void UpdateOk();
    QLineEdit* fields_[4];
    QPushButton* ok_;
};

class NodelistSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit NodelistSettingsPage(QWidget* parent = nullptr);
    QTreeWidget* List() const { return list_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* EditButton() const { return edit_; }
    QLineEdit* FlagName(int bit) const { return flags_[bit]; }

    void AddEntry(const NodelistEntry& e);
    void ReplaceEntry(int row, const NodelistEntry& e);
    void DeleteEntry(int row);
    // Leaving the page: stores the eight modem-type names.
    void Store();

private:
    void Reload();
    void UpdateButtons();
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* delete_;
    QPushButton* edit_;
    QLineEdit* flags_[8];
};

class CcGroupsPage : public QWidget {
    Q_OBJECT
public:
    explicit CcGroupsPage(QWidget* parent = nullptr);
    QListWidget* Groups() const { return groups_; }
    QTreeWidget* Members() const { return members_; }
    QPushButton* Button(int control) const;

    void AddGroup(const QString& name);
    void RenameGroup(int row, const QString& name);
    void DeleteGroup(int row);  // asks first
    void AddMember(const NodeChoice& choice);
    void DeleteMember(int row);  // asks first

    // Picks a node for a new member (the nodelist browser unless replaced).
    std::function<bool(QWidget*, NodeChoice*)> pickNode;
    // Asks for a group name (dialog 2157 or 2163); empty on cancel.
    std::function<QString(QWidget*, bool rename, const QString& current)> askName;

private:
    void FillMembers();
    void UpdateButtons();
    QListWidget* groups_;
    QTreeWidget* members_;
    QPushButton* buttons_[5];
};

// The pages in a dialog of their own, until the settings notebook holds them.
// Changes go into the settings at once; leaving the nodelist page stores the
// modem-type names.
void RunNodelistSettings(QWidget* parent);
void RunCcGroupSettings(QWidget* parent);

}  // namespace ruxo
