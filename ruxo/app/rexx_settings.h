#pragma once
// The script settings page: the script table (description, file, trigger)
// with add, edit and delete from its context menu, editing the description
// in place, and files dropped from outside; shown in a window of its own
// until the settings notebook exists. Changes go straight into the settings
// and set their changed flag.
#include <QDialog>
#include <vector>

#include "core/settings.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ruxo {

// The script dialog for adding or editing one entry.
class RexxScriptDialog : public QDialog {
    Q_OBJECT
public:
    // `entry` null: adding.
    RexxScriptDialog(QWidget* parent, const RexxEntry* entry);
    RexxEntry Entry() const;
    QLineEdit* File() const { return file_; }
    QLineEdit* Description() const { return description_; }
    QComboBox* Trigger() const { return trigger_; }
    QPushButton* Ok() const { return ok_; }
    // Takes a chosen file (what Browse does after its file dialog).
    void TakeFile(const QString& path);

private:
    void UpdateOk();
    QLineEdit *file_, *description_;
    QComboBox* trigger_;
    QPushButton* ok_;
};

class RexxSettingsPage : public QDialog {
    Q_OBJECT
public:
    explicit RexxSettingsPage(Settings& settings, QWidget* parent = nullptr);
    QTreeWidget* Table() const { return table_; }
    void Refill();
    // The context menu for the row (-1: empty space), as it would open.
    QMenu* BuildMenu(int row);
    // The script dialog's result for row (-1: add); false when cancelled.
    std::function<bool(RexxEntry* entry, bool adding)> runScriptDialog;
    void AddOrEdit(int row);
    void Delete(int row);
    // A dropped file: appended when it exists and the table has room.
    bool DropFile(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void Changed();
    Settings& settings_;
    QTreeWidget* table_;
    bool filling_ = false;
};

}  // namespace ruxo
