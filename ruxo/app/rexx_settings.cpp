/*
 * Edits the program's Rexx script table. RexxScriptDialog edits one entry (script file, trigger,
 * description), and RexxSettingsPage shows the table as a three-column tree, changing
 * settings_.rexxEntries through its context menu, row activation, in-place description edits and
 * file drops. Every change ends in Changed, which sets rexxChanged and rebuilds the tree from the
 * table, so the tree is only a view of the vector. filling_ keeps the itemChanged handler from
 * writing back while Refill sets texts. Each path that adds an entry first checks the table is
 * below kMaxRexxEntries.
 */
#include "app/rexx_settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "core/fixed_field.h"
#include "rexx/rexx_host.h"
#include "widgets/ui_strings.h"

namespace ruxo {

namespace {
// The fields are fixed char arrays that may be filled to their size with no terminator. strnlen
// caps the length at size, so such a field gives exactly size characters and nothing past it is
// read.
QString Text(const char* field, std::size_t size) {
    return QString::fromLocal8Bit(field, int(strnlen(field, size)));
}
// Upper bound on a description typed directly into the table.
constexpr int kDescriptionEditChars = 80;
}  // namespace

RexxScriptDialog::RexxScriptDialog(QWidget* parent, const RexxEntry* entry) : QDialog(parent) {
    setWindowTitle(entry ? DialogLabel(2903, 0, "Edit Rexx script")
                         : DialogLabel(2903, 2699, "Add Rexx script"));
    file_ = new QLineEdit(this);
    file_->setMaxLength(259);
    auto* browse = new QPushButton(DialogLabel(2903, 2906, "Browse..."), this);
    trigger_ = new QComboBox(this);
    for (int t = 0; t < kRexxTriggerCount; ++t) trigger_->addItem(RexxTriggerText(t));
    description_ = new QLineEdit(this);
    description_->setMaxLength(259);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(DialogLabel(2903, 2905, "Script file"), fileRow);
    form->addRow(DialogLabel(2903, 2907, "Trigger"), trigger_);
    form->addRow(DialogLabel(2903, 2908, "Description"), description_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (entry) {
        file_->setText(Text(entry->path, sizeof entry->path));
        description_->setText(Text(entry->description, sizeof entry->description));
        // A stored trigger beyond the combo's range shows as the first trigger.
        trigger_->setCurrentIndex(entry->trigger < kRexxTriggerCount ? entry->trigger : 0);
    }
    // Ok starts enabled only when editing an existing entry. From then on UpdateOk enables it only
    // while both the file and the description are non-empty.
    ok_->setEnabled(entry != nullptr);
    connect(file_, &QLineEdit::textChanged, this, &RexxScriptDialog::UpdateOk);
    connect(description_, &QLineEdit::textChanged, this, &RexxScriptDialog::UpdateOk);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The file dialog opens at the current file text. An empty result, such as a cancel, leaves
    // the dialog unchanged.
    connect(browse, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(this, tr("Rexx Script"), file_->text());
        if (!path.isEmpty()) TakeFile(path);
    });
}

// The description is copied from the path only when empty, so a description the user typed
// survives picking another file.
void RexxScriptDialog::TakeFile(const QString& path) {
    file_->setText(path);
    if (description_->text().isEmpty()) description_->setText(path);
}

void RexxScriptDialog::UpdateOk() {
    ok_->setEnabled(!file_->text().isEmpty() && !description_->text().isEmpty());
}

RexxEntry RexxScriptDialog::Entry() const {
    RexxEntry e{};
    CopyField(e.description, description_->text().toLocal8Bit().toStdString());
    CopyField(e.path, file_->text().toLocal8Bit().toStdString());
    // currentIndex() is -1 when the combo has no current item; max turns that into trigger 0.
    e.trigger = std::uint16_t(std::max(0, trigger_->currentIndex()));
    e.reserved524 = 0;
    return e;
}

RexxSettingsPage::RexxSettingsPage(Settings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle(DialogLabel(2910, 0, "Rexx scripts"));
    setAcceptDrops(true);
    table_ = new QTreeWidget(this);
    table_->setColumnCount(3);
    table_->setHeaderLabels({DialogLabel(2910, 2908, "Description"),
                             DialogLabel(2910, 2905, "Script file"),
                             DialogLabel(2910, 2907, "Trigger")});
    table_->setRootIsDecorated(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // In-place editing starts from the edit key or a click on an already selected item, not on
    // every click.
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    // A click outside any item gives row -1, which BuildMenu treats as "no row". The menu is
    // deleted later, after exec returns.
    connect(table_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = table_->itemAt(pos);
        int row = item ? table_->indexOfTopLevelItem(item) : -1;
        QMenu* menu = BuildMenu(row);
        menu->exec(table_->viewport()->mapToGlobal(pos));
        menu->deleteLater();
    });
    connect(table_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item, int) { AddOrEdit(table_->indexOfTopLevelItem(item)); });
    // Changes made by Refill and changes to other columns are ignored. A typed description is cut
    // to 80 characters, stored in the entry, and Changed rebuilds the view from the table.
    connect(table_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (filling_ || column != 0) return;
        int row = table_->indexOfTopLevelItem(item);
        if (row < 0 || row >= int(settings_.rexxEntries.size())) return;
        QString text = item->text(0).left(kDescriptionEditChars);
        CopyField(settings_.rexxEntries[std::size_t(row)].description,
                  text.toLocal8Bit().toStdString());
        Changed();
    });
    // The default dialog runner opens an empty dialog when adding. Only on Accepted does it
    // overwrite *entry and return true, so a cancel leaves the caller's copy untouched.
    runScriptDialog = [this](RexxEntry* entry, bool adding) {
        RexxScriptDialog dialog(this, adding ? nullptr : entry);
        if (dialog.exec() != QDialog::Accepted) return false;
        *entry = dialog.Entry();
        return true;
    };
    resize(560, 300);
    Refill();
}

// Setting item texts and flags emits itemChanged; filling_ makes the handler skip those signals.
void RexxSettingsPage::Refill() {
    filling_ = true;
    table_->clear();
    for (const RexxEntry& e : settings_.rexxEntries) {
        auto* item = new QTreeWidgetItem(table_);
        item->setText(0, Text(e.description, sizeof e.description));
        item->setText(1, Text(e.path, sizeof e.path));
        item->setText(2, RexxTriggerText(e.trigger));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    table_->resizeColumnToContents(1);
    filling_ = false;
}

// Delete needs a row and a non-empty table, Add needs room below kMaxRexxEntries, and Edit needs a
// row. For example, a full table with row 3 gives Delete and Edit. The active action is Edit on a
// row, else Add, which is null when the table is full.
QMenu* RexxSettingsPage::BuildMenu(int row) {
    auto* menu = new QMenu(this);
    std::size_t n = settings_.rexxEntries.size();
    QAction* add = nullptr;
    QAction* edit = nullptr;
    if (row >= 0 && n > 0)
        menu->addAction(MenuLabel(2697, 2698, "Delete"), this, [this, row] { Delete(row); });
    if (n < std::size_t(kMaxRexxEntries))
        add = menu->addAction(MenuLabel(2697, 2699, "Add"), this, [this] { AddOrEdit(-1); });
    if (row >= 0)
        edit =
            menu->addAction(MenuLabel(2697, 2700, "Edit"), this, [this, row] { AddOrEdit(row); });
    menu->setActiveAction(row >= 0 ? edit : add);
    return menu;
}

// Any row outside the table means adding, which is refused once the table is full. The dialog
// works on a copy, so a cancel leaves the table unchanged. reserved524 is forced to zero whatever
// the dialog returned.
void RexxSettingsPage::AddOrEdit(int row) {
    auto& table = settings_.rexxEntries;
    bool adding = row < 0 || row >= int(table.size());
    if (adding && table.size() >= std::size_t(kMaxRexxEntries)) return;
    RexxEntry entry = adding ? RexxEntry{} : table[std::size_t(row)];
    if (!runScriptDialog(&entry, adding)) return;
    entry.reserved524 = 0;
    if (adding)
        table.push_back(entry);
    else
        table[std::size_t(row)] = entry;
    Changed();
}

// Out-of-range rows are ignored. erase shifts the following entries up by one.
void RexxSettingsPage::Delete(int row) {
    auto& table = settings_.rexxEntries;
    if (row < 0 || row >= int(table.size())) return;
    table.erase(table.begin() + row);
    Changed();
}

// The entry stores the absolute path with the bare file name as its description. Its trigger stays
// 0 from the zeroed entry.
bool RexxSettingsPage::DropFile(const QString& path) {
    QFileInfo info(path);
    if (settings_.rexxEntries.size() >= std::size_t(kMaxRexxEntries) || !info.isFile())
        return false;
    RexxEntry e{};
    CopyField(e.path, info.absoluteFilePath().toLocal8Bit().toStdString());
    CopyField(e.description, info.fileName().toLocal8Bit().toStdString());
    settings_.rexxEntries.push_back(e);
    Changed();
    return true;
}

// Only the first URL is checked here. The drop itself tries every URL.
void RexxSettingsPage::dragEnterEvent(QDragEnterEvent* e) {
    const QMimeData* data = e->mimeData();
    if (settings_.rexxEntries.size() < std::size_t(kMaxRexxEntries) && data->hasUrls() &&
        !data->urls().isEmpty() && QFileInfo(data->urls().first().toLocalFile()).isFile())
        e->acceptProposedAction();
    else
        e->ignore();
}

// Each file is tried in turn. Once the table is full, DropFile refuses the rest. The drop is
// accepted only if at least one file was added.
void RexxSettingsPage::dropEvent(QDropEvent* e) {
    bool any = false;
    for (const QUrl& url : e->mimeData()->urls()) any |= DropFile(url.toLocalFile());
    if (any) e->acceptProposedAction();
}

// Every change to the table passes through here, so the flag and the view are updated together.
void RexxSettingsPage::Changed() {
    settings_.rexxChanged = true;
    Refill();
}

}  // namespace ruxo
