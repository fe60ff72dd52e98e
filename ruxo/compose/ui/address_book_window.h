#pragma once
// The address-book page (dialog 2692) in a window of its own: the entries in
// use by name, with a context menu to delete, add and edit them, and the
// entry dialog (2693).
#include <QDialog>
#include <QWidget>

#include "widgets/app_context.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ruxo {

// The entry dialog: name, address and comment; OK only with a name.
class AddressEntryDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddressEntryDialog(QWidget* parent = nullptr);
    QLineEdit* Name() const { return name_; }
    QLineEdit* Address() const { return address_; }
    QLineEdit* Comment() const { return comment_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLineEdit *name_, *address_, *comment_;
    QPushButton* ok_;
};

class AddressBookWindow : public QWidget {
    Q_OBJECT
public:
    explicit AddressBookWindow(QWidget* parent = nullptr,
                               const AppContext& context = ProcessContext());
    QTreeWidget* Container() const { return tree_; }
    // Fills the container from the book again.
    void Fill();
    // The page's commands: new, edit the selected record, delete it.
    void NewEntry();
    void EditEntry(int index);
    void DeleteEntry(int index);
    // Array index of the first selected record, -1 when none.
    int SelectedIndex() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ContextMenu(const QPoint& pos);
    void RunEntryDialog(int index);
    const AppContext& context_;
    QTreeWidget* tree_;
};

}  // namespace ruxo
