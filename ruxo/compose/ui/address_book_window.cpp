/*
 * Shows the address book as a three-column tree sorted by name. Each item stores its record's
 * array index under Qt::UserRole, so commands act on the book's record rather than on the row.
 * Commands come from the context menu, from keys caught by the event filter on the tree, and from
 * item activation. Add and edit go through AddressEntryDialog, which runs via the context's
 * prompter, and a successful change sets addressBookChanged. The window's place is restored under
 * "AddressBook" on construction and stored under the same key on close.
 */
#include "compose/ui/address_book_window.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <ctime>

#include "compose/address_book.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {

namespace {
// The fixed-size fields need not end in a zero byte, so strnlen stops at the field size and the
// read never runs past the field. A completely full field yields exactly `size` characters.
QString FieldText(const char* field, std::size_t size) {
    return ToWidgetText(std::string_view(field, strnlen(field, size)));
}
// Seconds since the epoch, truncated to 32 bits, passed as the time stamp to the add and edit
// calls.
std::uint32_t Now() { return static_cast<std::uint32_t>(std::time(nullptr)); }
}  // namespace

// Object names repeat the dialog and control numbers that are also passed to DialogLabel for the
// texts. The max lengths cap what can be typed into each field.
AddressEntryDialog::AddressEntryDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("2693"));
    setWindowTitle(DialogLabel(2693, 0, "Address book entry"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("2695"));
    name_->setMaxLength(35);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("2696"));
    address_->setMaxLength(23);
    comment_ = new QLineEdit(this);
    comment_->setObjectName(QStringLiteral("2702"));
    comment_->setMaxLength(71);
    auto* form = new QFormLayout;
    form->addRow(DialogLabel(2693, 2695, "Name:"), name_);
    form->addRow(DialogLabel(2693, 2696, "Address:"), address_);
    form->addRow(DialogLabel(2693, 2702, "Comment:"), comment_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Kept so the textChanged handler can switch OK on and off.
    ok_ = box->button(QDialogButtonBox::Ok);
    // The nodelist search needs the nodelist lookups, which this build lacks.
    auto* search =
        box->addButton(DialogLabel(2693, 2701, "Nodelist"), QDialogButtonBox::ActionRole);
    search->setObjectName(QStringLiteral("2701"));
    search->setEnabled(false);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK is enabled only while the name is non-empty. It starts disabled because the fields start
    // empty, and prefilling a name with setText emits textChanged, which enables it again.
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& t) { ok_->setEnabled(!t.isEmpty()); });
    ok_->setEnabled(false);
    auto* col = new QVBoxLayout(this);
    col->addLayout(form);
    col->addWidget(box);
}

// The event filter lets Insert, Delete, Return/Enter and Shift+F10 on the tree be handled here.
// Activating an item edits the record whose index it stores.
AddressBookWindow::AddressBookWindow(QWidget* parent, const AppContext& context)
    : QWidget(parent, Qt::Window), context_(context) {
    setObjectName(QStringLiteral("2692"));
    setWindowTitle(DialogLabel(2692, 0, "Address book"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("2694"));
    tree_->setColumnCount(3);
    tree_->setHeaderLabels({DialogLabel(2692, 9001, "Name"), DialogLabel(2692, 9002, "Comment"),
                            DialogLabel(2692, 9003, "Address")});
    tree_->setRootIsDecorated(false);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->installEventFilter(this);
    connect(tree_, &QWidget::customContextMenuRequested, this, &AddressBookWindow::ContextMenu);
    connect(tree_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { EditEntry(item->data(0, Qt::UserRole).toInt()); });
    auto* col = new QVBoxLayout(this);
    col->addWidget(tree_);
    resize(520, 320);
    RestoreWindowPlace(*this, "AddressBook");
    Fill();
}

// SortAddressBook reorders the array itself, so an index taken before a refill may name another
// record afterwards. Every change therefore ends in Fill, which rebuilds all items with their
// current indices in name order.
void AddressBookWindow::Fill() {
    tree_->clear();
    SortAddressBook(context_.Config().addressBook);
    for (int i : AddressBookByName(context_.Config().addressBook)) {
        const AddressBookEntry& e = context_.Config().addressBook[static_cast<std::size_t>(i)];
        auto* item = new QTreeWidgetItem(
            tree_, {FieldText(e.name, sizeof e.name), FieldText(e.comment, sizeof e.comment),
                    QString::fromStdString(FormatNetAddress(e.address))});
        item->setData(0, Qt::UserRole, i);
    }
}

// With extended selection, only the first item in Qt's selected list is used. Its stored array
// index is returned, not its row.
int AddressBookWindow::SelectedIndex() const {
    QList<QTreeWidgetItem*> items = tree_->selectedItems();
    if (items.isEmpty()) return -1;
    return items.front()->data(0, Qt::UserRole).toInt();
}

// Does nothing once kAddressBookSize records are in use, so the dialog never opens for a full
// book.
void AddressBookWindow::NewEntry() {
    if (AddressBookInUse(context_.Config().addressBook) >= kAddressBookSize) return;
    RunEntryDialog(-1);
}

// A negative index, such as Return with nothing selected, becomes a new entry instead of an edit.
void AddressBookWindow::EditEntry(int index) {
    if (index < 0) {
        NewEntry();
        return;
    }
    RunEntryDialog(index);
}

// The index may be -1 when Delete is pressed with no selection. The book call decides whether
// anything was removed, and the flag and refill happen only when it returns true.
void AddressBookWindow::DeleteEntry(int index) {
    if (!DeleteAddressBookEntry(context_.Config().addressBook, index)) return;
    context_.Config().addressBookChanged = true;
    Fill();
}

// An index of -1 opens empty fields for a new record; any other index prefills them from that
// record. The outcome comes from the prompter, not from exec. The name and comment are converted
// from widget text and the address is parsed. The tree is refilled after every accepted dialog,
// even when the add or edit reports failure.
void AddressBookWindow::RunEntryDialog(int index) {
    AddressEntryDialog dlg(this);
    if (index >= 0) {
        const AddressBookEntry& e = context_.Config().addressBook[static_cast<std::size_t>(index)];
        dlg.Name()->setText(FieldText(e.name, sizeof e.name));
        dlg.Address()->setText(QString::fromStdString(FormatNetAddress(e.address)));
        dlg.Comment()->setText(FieldText(e.comment, sizeof e.comment));
    }
    // The dialog opens at the mouse pointer.
    dlg.move(QCursor::pos());
    if (context_.Prompt().RunDialog(dlg) != QDialog::Accepted) return;
    const std::string name = FromWidgetText(dlg.Name()->text());
    const NetAddress address = ParseNetAddress(dlg.Address()->text().toStdString());
    const std::string comment = FromWidgetText(dlg.Comment()->text());
    const bool done = index >= 0 ? EditAddressBookEntry(context_.Config().addressBook, index, name,
                                                        address, comment, Now())
                                 : AddAddressBookEntry(context_.Config().addressBook, name, address,
                                                       comment, Now());
    if (done) context_.Config().addressBookChanged = true;
    Fill();
}

// `pos` is in viewport coordinates and is mapped through the viewport for the popup. Delete and
// edit act on the item under the pointer, not on the selection. Add needs room, delete needs a
// non-empty book and an item, and edit needs an item. On empty space, New becomes the default
// action.
void AddressBookWindow::ContextMenu(const QPoint& pos) {
    QTreeWidgetItem* under = tree_->itemAt(pos);
    const int inUse = AddressBookInUse(context_.Config().addressBook);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("2697"));
    QAction* del = menu.addAction(LangString(2698, "Delete"));
    QAction* add = menu.addAction(LangString(2699, "New"));
    QAction* edit = menu.addAction(LangString(2700, "Edit"));
    add->setEnabled(inUse < kAddressBookSize);
    del->setEnabled(inUse > 0 && under != nullptr);
    edit->setEnabled(under != nullptr);
    if (under == nullptr) menu.setDefaultAction(add);
    // Blocks until the menu closes. A dismissed menu returns no action, so none of the three
    // branches below runs.
    QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(pos));
    const int index = under ? under->data(0, Qt::UserRole).toInt() : -1;
    if (chosen == del) DeleteEntry(index);
    if (chosen == add) NewEntry();
    if (chosen == edit) EditEntry(index);
}

// Only Shift, Ctrl and Alt are compared, so other modifier flags do not block a match; for
// example, Enter carrying the keypad flag still edits. A handled key returns true so the tree
// never sees it. Shift+F10 opens the menu at the centre of the first selected item, or at the
// viewport origin when nothing is selected.
bool AddressBookWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == tree_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods =
            k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (k->key() == Qt::Key_Insert && mods == 0) {
            NewEntry();
            return true;
        }
        if (k->key() == Qt::Key_Delete && mods == 0) {
            DeleteEntry(SelectedIndex());
            return true;
        }
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == 0) {
            EditEntry(SelectedIndex());
            return true;
        }
        if (k->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
            QTreeWidgetItem* item =
                tree_->selectedItems().isEmpty() ? nullptr : tree_->selectedItems().front();
            ContextMenu(item ? tree_->visualItemRect(item).center() : QPoint(0, 0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Stores the place under the same key that the constructor restores from.
void AddressBookWindow::closeEvent(QCloseEvent* e) {
    StoreWindowPlace(*this, "AddressBook");
    QWidget::closeEvent(e);
}

}  // namespace ruxo
