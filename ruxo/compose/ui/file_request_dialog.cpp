/*
 * Runs the non-modal file-request dialog: a list of file names taken from a message text, plus any
 * names the user types, a netmail area and a target node. The constructor fills the list from
 * FileRequestCandidates and offers only areas of kind KIND_NET, each combo row carrying its index
 * in the context. UpdateButtons runs on every change to the name field or the list selection, so
 * Add and OK stay in step with them. On OK, Send gathers the selected names, parses the node
 * field, turns the names into subjects with FileRequestSubjects and passes each subject to
 * writeRequest. The window position is restored at construction and stored on close under
 * "FileRequest".
 */
#include "compose/ui/file_request_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "compose/file_request.h"
#include "compose/message_save.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {

FileRequestDialog::FileRequestDialog(const std::string& text, const NetAddress& node,
                                     QWidget* parent, const AppContext& context)
    : QDialog(parent) {
    setObjectName(QStringLiteral("2284"));
    setWindowTitle(DialogLabel(2284, 0, "File request"));
    setModal(false);
    files_ = new QListWidget(this);
    files_->setObjectName(QStringLiteral("2285"));
    // MultiSelection lets each click toggle an item without modifier keys, so several names can be
    // picked.
    files_->setSelectionMode(QAbstractItemView::MultiSelection);
    // Every candidate starts unselected, which keeps OK disabled until the user picks at least
    // one.
    for (const std::string& name : FileRequestCandidates(text)) files_->addItem(ToWidgetText(name));
    areas_ = new QComboBox(this);
    areas_->setObjectName(QStringLiteral("2292"));
    // Combo rows skip non-net areas, so each row stores its context index as item data for Send.
    // With areas 0 echo, 1 net and 2 net, rows 0 and 1 carry data 1 and 2.
    for (std::size_t i = 0; i < context.AreaCount(); ++i) {
        const AreaRecord* a = context.Area(i);
        if (AreaKind(*a) != KIND_NET) continue;
        // The description is shown when its first byte is non-zero; otherwise the tag is shown.
        areas_->addItem(ToWidgetText(a->description[0] ? a->description : a->tag),
                        static_cast<int>(i));
    }
    // The field is only prefilled; Send parses whatever text it holds when OK is pressed.
    node_ = new QLineEdit(QString::fromStdString(FormatNetAddress(node)), this);
    node_->setObjectName(QStringLiteral("2286"));
    pick_ = new QPushButton(DialogLabel(2284, 2293, "Pick node..."), this);
    pick_->setObjectName(QStringLiteral("2293"));
    pick_->setEnabled(false);  // needs the nodelist browser
    fileName_ = new QLineEdit(this);
    fileName_->setObjectName(QStringLiteral("2295"));
    add_ = new QPushButton(DialogLabel(2284, 2294, "Add"), this);
    add_->setObjectName(QStringLiteral("2294"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The OK button is kept so UpdateButtons and the Add handler can enable it and make it the
    // default.
    ok_ = box->button(QDialogButtonBox::Ok);

    auto* form = new QFormLayout;
    form->addRow(DialogLabel(2284, 9001, "Area:"), areas_);
    auto* nodeRow = new QHBoxLayout;
    nodeRow->addWidget(node_, 1);
    nodeRow->addWidget(pick_);
    form->addRow(DialogLabel(2284, 9002, "Node:"), nodeRow);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(fileName_, 1);
    addRow->addWidget(add_);
    auto* col = new QVBoxLayout(this);
    col->addLayout(form);
    col->addWidget(files_, 1);
    col->addLayout(addRow);
    col->addWidget(box);

    connect(add_, &QPushButton::clicked, this, [this] {
        // Whitespace-only input is ignored. The new item is selected so that Send includes it.
        // Clearing the field fires textChanged, which disables Add again.
        const QString name = fileName_->text().trimmed();
        if (name.isEmpty()) return;
        files_->addItem(name);
        files_->item(files_->count() - 1)->setSelected(true);
        fileName_->clear();
        ok_->setDefault(true);
    });
    connect(fileName_, &QLineEdit::textChanged, this, &FileRequestDialog::UpdateButtons);
    connect(files_, &QListWidget::itemSelectionChanged, this, &FileRequestDialog::UpdateButtons);
    // Send's count is not used here. close() goes through closeEvent, which stores the window
    // position.
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        Send();
        close();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    // The default writer stamps each request with the current time. A caller can replace this
    // hook, for example to count the calls.
    writeRequest = [](std::size_t area, const std::string& subject, const NetAddress& to) {
        return WriteFileRequest(area, subject, to, std::time(nullptr));
    };
    // This sets the starting state: Add is off because the field is empty, and OK is off because
    // nothing is selected yet.
    UpdateButtons();
    files_->setFocus();
    RestoreWindowPlace(*this, "FileRequest");
}

void FileRequestDialog::UpdateButtons() {
    add_->setEnabled(!fileName_->text().trimmed().isEmpty());
    // OK needs at least one selected name and at least one net area in the combo.
    ok_->setEnabled(!files_->selectedItems().isEmpty() && areas_->count() > 0);
}

int FileRequestDialog::Send() {
    // An empty combo gives index -1, so nothing is written and 0 is returned.
    if (areas_->currentIndex() < 0) return 0;
    const auto area = static_cast<std::size_t>(areas_->currentData().toInt());
    std::vector<std::string> names;
    // Names are gathered in list order and converted back from widget text.
    for (int i = 0; i < files_->count(); ++i)
        if (files_->item(i)->isSelected()) names.push_back(FromWidgetText(files_->item(i)->text()));
    const NetAddress node = ParseNetAddress(node_->text().trimmed().toStdString());
    int written = 0;
    for (const std::string& subject : FileRequestSubjects(names))
        if (writeRequest && writeRequest(area, subject, node)) ++written;
    return written;
}

void FileRequestDialog::closeEvent(QCloseEvent* e) {
    // The position is stored before the base class handles the close.
    StoreWindowPlace(*this, "FileRequest");
    QDialog::closeEvent(e);
}

}  // namespace ruxo
