#include "nodelist/ui/carbon_copy_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/net_address.h"
#include "nodelist/carbon_copy.h"
#include "nodelist/lookup.h"
#include "nodelist/ui/node_rows.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {

namespace {
CarbonCopyDialog* g_open = nullptr;

QString Formatted(const char* format, const std::string& name) {
    QString f = QString::fromLatin1(format);
    return f.replace(QStringLiteral("%s"), ToWidgetText(name));
}
}  // namespace

bool CarbonCopyDialog::IsOpen() { return g_open != nullptr; }
bool CarbonCopyDialog::SearchRuns() { return g_open != nullptr && g_open->searching_; }

CarbonCopyDialog::CarbonCopyDialog(std::function<std::string()> messageText,
                                   QWidget* recipientField, QWidget* parent)
    : QDialog(parent), messageText_(std::move(messageText)), recipient_(recipientField) {
    setObjectName(QStringLiteral("2490"));
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [] { RequestHelp(kHelpPanelCarbonCopy); });
    setWindowTitle(DialogLabel(2490, 0, "Carbon copies"));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setModal(false);
    ccList_ = new QListWidget(this);
    ccList_->setObjectName(QStringLiteral("2491"));
    ccList_->setItemDelegate(new CcRowDelegate(ccList_));
    ccList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    results_ = new QListWidget(this);
    results_->setObjectName(QStringLiteral("2492"));
    SetUpNodeList(*results_, true);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("2493"));
    name_->setMaxLength(35);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("2494"));
    address_->setMaxLength(127);
    search_ = new QPushButton(DialogLabel(2490, 2495, "&Search"), this);
    search_->setObjectName(QStringLiteral("2495"));
    add_ = new QPushButton(DialogLabel(2490, 2510, "&Add"), this);
    add_->setObjectName(QStringLiteral("2510"));
    remove_ = new QPushButton(DialogLabel(2490, 2511, "&Remove"), this);
    remove_->setObjectName(QStringLiteral("2511"));
    resolve_ = new QPushButton(DialogLabel(2490, 2950, "Resolve &CC lines"), this);
    resolve_->setObjectName(QStringLiteral("2950"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = box->button(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QPushButton::clicked, this, &CarbonCopyDialog::Search);
    connect(add_, &QPushButton::clicked, this, &CarbonCopyDialog::Add);
    connect(remove_, &QPushButton::clicked, this, &CarbonCopyDialog::Remove);
    connect(resolve_, &QPushButton::clicked, this, &CarbonCopyDialog::ResolveCcLines);
    connect(name_, &QLineEdit::textChanged, this, &CarbonCopyDialog::UpdateButtons);
    connect(address_, &QLineEdit::textChanged, this, &CarbonCopyDialog::UpdateButtons);
    connect(ccList_, &QListWidget::itemSelectionChanged, this, &CarbonCopyDialog::UpdateButtons);
    connect(results_, &QListWidget::itemSelectionChanged, this, [this] {
        QListWidgetItem* item = results_->currentItem();
        if (item && item->isSelected()) {
            if (const NodeEntry* e = SharedNodeResults().At(item->data(kSlotRole).toInt())) {
                QSignalBlocker b1(name_), b2(address_);
                name_->setText(ToWidgetText(e->sysopName));
                address_->setText(QString::fromStdString(FormatNetAddress(e->Address())));
            }
        }
        UpdateButtons();
    });

    auto* grid = new QGridLayout;
    grid->addWidget(Buddy(DialogLabel(2490, 2496, "&Name:"), name_), 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(search_, 0, 2);
    grid->addWidget(Buddy(DialogLabel(2490, 2497, "A&ddress:"), address_), 1, 0);
    grid->addWidget(address_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addWidget(resolve_);
    buttons->addStretch(1);
    auto* col = new QVBoxLayout(this);
    col->addWidget(new QLabel(DialogLabel(2490, 2498, "Carbon copies:"), this));
    col->addWidget(ccList_, 1);
    col->addWidget(new QLabel(DialogLabel(2490, 2499, "Nodelist:"), this));
    col->addWidget(results_, 1);
    col->addLayout(grid);
    col->addLayout(buttons);
    col->addWidget(box);
    resize(640, 460);
    RestoreWindowPlace(*this, "MultiCC");

    if (g_open) {
        second_ = true;
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
        return;
    }
    g_open = this;
    if (recipient_) recipient_->setEnabled(false);
    GlobalCcList().Clear();
    FillCcList();
    UpdateButtons();
}

CarbonCopyDialog::~CarbonCopyDialog() {
    if (g_open == this) {
        g_open = nullptr;
        StoreWindowPlace(*this, "MultiCC");
        if (recipient_) recipient_->setEnabled(true);
    }
}

void CarbonCopyDialog::UpdateButtons() {
    if (second_) return;
    const bool resultSelected = !results_->selectedItems().isEmpty();
    search_->setEnabled(!searching_ && !name_->text().trimmed().isEmpty());
    add_->setEnabled(resultSelected || (!name_->text().isEmpty() && !address_->text().isEmpty()));
    remove_->setEnabled(!ccList_->selectedItems().isEmpty());
    ok_->setEnabled(!searching_ && !GlobalCcList().entries.empty());
    resolve_->setEnabled(!searching_ && messageText_ != nullptr);
}

void CarbonCopyDialog::FillCcList() {
    ccList_->clear();
    for (const CcMember& m : GlobalCcList().entries)
        ccList_->addItem(ToWidgetText(m.name) + QLatin1Char('\t') +
                         QString::fromStdString(FormatNetAddress(m.address)));
    UpdateButtons();
}

void CarbonCopyDialog::Search() {
    if (searching_) return;
    results_->clear();
    QString name = name_->text();
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    if (name.isEmpty()) return;
    searching_ = true;
    UpdateButtons();
    auto self = std::make_shared<QPointer<CarbonCopyDialog>>(this);
    if (!StartNodelistLookup(
            FromWidgetText(name), [](const std::string& t) { ReportError(ToWidgetText(t)); },
            [self](int n) {
                QMetaObject::invokeMethod(
                    qApp,
                    [self, n] {
                        if (*self) (*self)->OnDone(n);
                    },
                    Qt::QueuedConnection);
            })) {
        searching_ = false;
        UpdateButtons();
    }
}

void CarbonCopyDialog::OnDone(int n) {
    searching_ = false;
    for (int i = 0; i < n; ++i) AddNodeRow(*results_, i);
    if (n > 0) {
        results_->setCurrentRow(0);
        results_->setFocus();
    }
    UpdateButtons();
    emit searchDone(n);
}

void CarbonCopyDialog::Add() {
    AdHocCcList& list = GlobalCcList();
    const QList<QListWidgetItem*> selected = results_->selectedItems();
    bool refused = false;
    if (selected.isEmpty()) {
        if (name_->text().isEmpty()) return;
        refused = !list.Add(FromWidgetText(name_->text()),
                            ParseNetAddress(FromWidgetText(address_->text())));
    } else {
        for (int row = 0; row < results_->count(); ++row) {
            QListWidgetItem* item = results_->item(row);
            if (!item->isSelected()) continue;
            const NodeEntry* e = SharedNodeResults().At(item->data(kSlotRole).toInt());
            if (e && !list.Add(e->sysopName, e->Address())) refused = true;
        }
    }
    if (refused) ReportError(QString::fromLatin1(kTextTooManyCcs));
    FillCcList();
}

void CarbonCopyDialog::Remove() {
    std::vector<int> rows;
    for (int row = 0; row < ccList_->count(); ++row)
        if (ccList_->item(row)->isSelected()) rows.push_back(row);
    GlobalCcList().Remove(rows);
    FillCcList();
}

void CarbonCopyDialog::ResolveCcLines() {
    if (!messageText_ || searching_) return;
    GlobalCcList().Clear();
    results_->clear();
    const QString title = windowTitle();
    CcResolveResult r = ruxo::ResolveCcLines(
        messageText_(), ConfiguredNodelists({}), SharedNodeResults(), GlobalCcList(),
        [this](const std::string& name) { setWindowTitle(Formatted(kTextLookingFor, name)); },
        [](const std::string& t) { ReportError(ToWidgetText(t)); });
    for (size_t i = 0; i < r.choiceSlots.size(); ++i) {
        AddNodeRow(*results_, r.choiceSlots[i]);
        results_->item(results_->count() - 1)->setSelected(r.choiceSelected[i]);
    }
    for (int i = 0; i < r.refused; ++i) ReportError(QString::fromLatin1(kTextTooManyCcs));
    for (const std::string& name : r.notFound) ReportError(Formatted(kTextNotFound, name));
    setWindowTitle(title);
    FillCcList();
}

void CarbonCopyDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (results_->hasFocus() && results_->currentItem()) {
            Add();
            return;
        }
        if (ccList_->hasFocus() && ccList_->currentItem()) {
            Remove();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

void CarbonCopyDialog::accept() {
    if (searching_ || GlobalCcList().entries.empty()) return;
    if (recipient_) recipient_->setEnabled(true);
    emit ccFinished(true);
    QDialog::accept();
}

void CarbonCopyDialog::reject() {
    if (searching_) return;
    if (recipient_) recipient_->setEnabled(true);
    if (!second_) emit ccFinished(false);
    QDialog::reject();
}

}  // namespace ruxo
