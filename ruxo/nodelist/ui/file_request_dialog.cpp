#include "nodelist/ui/file_request_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "access/open_message.h"
#include "compose/file_request_writer.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "nodelist/file_request.h"
#include "nodelist/lookup.h"
#include "nodelist/node_text.h"
#include "nodelist/ui/nodelist_browser.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {

namespace {
// Node information fields: flags, board, phone, city, cost, baud rate.
constexpr int kInfoIds[6] = {2524, 2287, 2288, 2291, 2299, 2290};
const char* const kInfoLabels[6] = {"Flags:", "Board:", "Phone:", "City:", "Cost:", "Baud:"};
}  // namespace

FileRequestDialog::FileRequestDialog(const std::string& text, const NetAddress& target,
                                     QWidget* parent)
    : QDialog(parent), text_(text), target_(target) {
    setObjectName(QStringLiteral("2284"));
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [] { RequestHelp(kHelpPanelFileRequest); });
    setModal(false);
    send = [](size_t area, const NetAddress& node, const std::string& to,
              const std::string& subject,
              std::string* error) { return WriteFileRequest(area, node, to, subject, error); };
    files_ = new QListWidget(this);
    files_->setObjectName(QStringLiteral("2285"));
    files_->setSelectionMode(QAbstractItemView::MultiSelection);
    areas_ = new QComboBox(this);
    areas_->setObjectName(QStringLiteral("2292"));
    for (size_t i = 0; i < AreaCount(); ++i) {
        const AreaRecord* a = AreaAt(i);
        if (a && AreaKind(*a) == KIND_NET)
            areas_->addItem(ToWidgetText(a->description), qulonglong(i));
    }
    areas_->setCurrentIndex(areas_->count() > 0 ? 0 : -1);
    pick_ = new QPushButton(DialogLabel(2284, 2293, "&Node..."), this);
    pick_->setObjectName(QStringLiteral("2293"));
    add_ = new QPushButton(DialogLabel(2284, 2294, "&Add"), this);
    add_->setObjectName(QStringLiteral("2294"));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("2295"));
    field_->setMaxLength(70);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = box->button(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &FileRequestDialog::AddFile);
    connect(field_, &QLineEdit::textChanged, this, &FileRequestDialog::UpdateButtons);
    connect(files_, &QListWidget::itemSelectionChanged, this, &FileRequestDialog::UpdateButtons);
    connect(pick_, &QPushButton::clicked, this, [this] {
        NodeChoice choice;
        if (RunNodelistBrowser(this, QString(), &choice)) SetTarget(choice.address);
    });

    auto* info = new QFormLayout;
    for (int i = 0; i < 6; ++i) {
        info_[i] = new QLabel(this);
        info_[i]->setObjectName(QString::number(kInfoIds[i]));
        info->addRow(DialogLabel(2284, 9010 + i, kInfoLabels[i]), info_[i]);
    }
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(field_, 1);
    fileRow->addWidget(add_);
    auto* right = new QVBoxLayout;
    right->addWidget(Buddy(DialogLabel(2284, 2286, "Netmail &area:"), areas_));
    right->addWidget(areas_);
    right->addLayout(info);
    right->addWidget(pick_);
    right->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(files_, 1);
    top->addLayout(right, 1);
    auto* col = new QVBoxLayout(this);
    col->addLayout(top, 1);
    col->addLayout(fileRow);
    col->addWidget(box);
    resize(620, 360);
    RestoreWindowPlace(*this, "FileRequest");

    for (const std::string& name : RequestFileSuggestions(text_))
        files_->addItem(ToWidgetText(name));
    SetTarget(target);
    UpdateButtons();
    files_->setFocus();
}

FileRequestDialog::~FileRequestDialog() { StoreWindowPlace(*this, "FileRequest"); }

QLabel* FileRequestDialog::Info(int control) const {
    for (int i = 0; i < 6; ++i)
        if (kInfoIds[i] == control) return info_[i];
    return nullptr;
}

void FileRequestDialog::SetTarget(const NetAddress& target) {
    target_ = target;
    setWindowTitle(DialogLabel(2284, 0, "File request") + QStringLiteral(" - ") +
                   QString::fromStdString(FormatNetAddress(target_)));
    LookUpNode();
}

void FileRequestDialog::LookUpNode() {
    std::optional<NodeEntry> e = FindNodeByAddress(
        target_, table_, [](const std::string& t) { ReportError(ToWidgetText(t)); });
    if (!e) return;  // the fields keep what they show
    sysop_ = e->sysopName;
    info_[0]->setText(ToWidgetText(NodeFlagsText(*e, g_settings.nodeFlags)));
    info_[1]->setText(ToWidgetText(e->boardName));
    info_[2]->setText(ToWidgetText(e->phone));
    info_[3]->setText(ToWidgetText(e->city));
    info_[4]->setText(QString::number(e->callCost));
    info_[5]->setText(QString::number(e->baudRate));
}

void FileRequestDialog::UpdateButtons() {
    add_->setEnabled(!field_->text().isEmpty());
    ok_->setEnabled(!files_->selectedItems().isEmpty() && areas_->currentIndex() >= 0);
}

void FileRequestDialog::AddFile() {
    if (field_->text().isEmpty()) return;
    auto* item = new QListWidgetItem(field_->text(), files_);
    item->setSelected(true);
    field_->clear();
    ok_->setDefault(true);
    UpdateButtons();
}

void FileRequestDialog::accept() {
    if (files_->selectedItems().isEmpty() || areas_->currentIndex() < 0) return;
    const size_t area = size_t(areas_->currentData().toULongLong());
    std::vector<std::string> names;
    for (int row = 0; row < files_->count(); ++row)
        if (files_->item(row)->isSelected())
            names.push_back(FromWidgetText(files_->item(row)->text()));
    for (const std::string& subject : RequestSubjectLines(names)) {
        std::string error;
        if (!send(area, target_, sysop_, subject, &error)) {
            ReportError(ToWidgetText(error));
            return;
        }
    }
    QDialog::accept();
}

}  // namespace ruxo

namespace ruxo {

std::string NodelistMessageText(const OpenMessage& message) {
    std::string text;
    for (const TextLine* l = message.first_line; l; l = l->next) {
        if (l->kludge) continue;
        text += l->text;
        text += '\r';
    }
    return text;
}

FileRequestDialog* ShowFileRequest(QWidget* parent, const OpenMessage& message) {
    static QPointer<FileRequestDialog> open;
    if (open) open->close();
    auto* d = new FileRequestDialog(NodelistMessageText(message), message.from_address, parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    open = d;
    d->show();
    return d;
}

}  // namespace ruxo
