#include "nodelist/ui/nodelist_browser.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/net_address.h"
#include "core/settings.h"
#include "nodelist/lookup.h"
#include "nodelist/ui/node_rows.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {

namespace {
NodelistBrowser* g_open = nullptr;
}

bool NodelistBrowser::IsOpen() { return g_open != nullptr; }

NodelistBrowser::NodelistBrowser(const QString& initialName, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("2428"));
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [] { RequestHelp(kHelpPanelNodelist); });
    setWindowTitle(DialogLabel(2428, 0, "Nodelist"));
    results_ = new QListWidget(this);
    results_->setObjectName(QStringLiteral("2429"));
    SetUpNodeList(*results_, false);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("2431"));
    name_->setMaxLength(35);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("2433"));
    address_->setMaxLength(127);
    search_ = new QPushButton(DialogLabel(2428, 2432, "&Search"), this);
    search_->setObjectName(QStringLiteral("2432"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = box->button(QDialogButtonBox::Ok);
    ok_->setEnabled(false);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QPushButton::clicked, this, &NodelistBrowser::Search);
    connect(name_, &QLineEdit::textChanged, this, &NodelistBrowser::UpdateOk);
    connect(address_, &QLineEdit::textChanged, this, &NodelistBrowser::UpdateOk);
    connect(results_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) return;
        const NodeEntry* e = SharedNodeResults().At(results_->item(row)->data(kSlotRole).toInt());
        if (!e) return;
        name_->setText(ToWidgetText(e->sysopName));
        address_->setText(QString::fromStdString(FormatNetAddress(e->Address())));
    });
    connect(results_, &QListWidget::itemActivated, this, [this] { accept(); });

    auto* fields = new QHBoxLayout;
    fields->addWidget(Buddy(DialogLabel(2428, 2430, "&Name:"), name_));
    fields->addWidget(name_, 2);
    fields->addWidget(search_);
    fields->addWidget(Buddy(DialogLabel(2428, 2434, "&Address:"), address_));
    fields->addWidget(address_, 1);
    auto* col = new QVBoxLayout(this);
    col->addWidget(results_, 1);
    col->addLayout(fields);
    col->addWidget(box);
    resize(720, 320);
    RestoreWindowPlace(*this, "Nodelist");
    // Only the width can change.
    setMinimumWidth(300);
    if (QScreen* s = QGuiApplication::primaryScreen()) setMaximumWidth(s->size().width());
    setFixedHeight(height());

    if (g_open) {
        second_ = true;
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    g_open = this;
    if (!initialName.isEmpty()) {
        withInitial_ = true;
        name_->setText(initialName.left(35));
        QTimer::singleShot(0, this, &NodelistBrowser::Search);
    }
}

NodelistBrowser::~NodelistBrowser() {
    if (g_open == this) {
        g_open = nullptr;
        StoreWindowPlace(*this, "Nodelist");
    }
}

void NodelistBrowser::UpdateOk() {
    ok_->setEnabled(found_ || (!name_->text().isEmpty() && !address_->text().isEmpty()));
}

void NodelistBrowser::Search() {
    if (searching_ || second_) return;
    search_->setEnabled(false);
    results_->clear();
    found_ = false;
    UpdateOk();
    QString name = name_->text();
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    if (name.isEmpty()) {
        search_->setEnabled(true);
        return;
    }
    searching_ = true;
    auto self = std::make_shared<QPointer<NodelistBrowser>>(this);
    const bool started = StartNodelistLookup(
        FromWidgetText(name), [](const std::string& text) { ReportError(ToWidgetText(text)); },
        [self](int n) {
            QMetaObject::invokeMethod(
                qApp,
                [self, n] {
                    if (*self) (*self)->OnDone(n);
                },
                Qt::QueuedConnection);
        });
    if (!started) {
        searching_ = false;
        search_->setEnabled(true);
    }
}

void NodelistBrowser::OnDone(int n) {
    searching_ = false;
    for (int i = 0; i < n; ++i) AddNodeRow(*results_, i);
    found_ = n > 0;
    if (n > 0) {
        results_->setCurrentRow(0);
        results_->setFocus();
        ok_->setDefault(true);
    }
    search_->setEnabled(true);
    UpdateOk();
    emit searchDone(n);
}

void NodelistBrowser::accept() {
    if (searching_) return;
    if (name_->text().isEmpty()) {
        results_->setFocus();
        return;
    }
    const std::string text = FromWidgetText(address_->text());
    NetAddress a = ParseNetAddress(text);
    if (text.empty() || (a.net == 0 && a.node == 0)) {
        SoundAlarm();
        address_->setFocus();
        return;
    }
    choice_.name = FromWidgetText(name_->text()).substr(0, 35);
    choice_.address = a;
    if (withInitial_) AddChoiceToAddressBook(choice_);
    QDialog::accept();
}

void AddChoiceToAddressBook(const NodeChoice& choice) {
    auto& book = g_settings.addressBook;
    size_t at = book.size() - 1;
    for (size_t i = 0; i < book.size(); ++i)
        if (book[i].useCount == 0) {
            at = i;
            break;
        }
    AddressBookEntry e{};
    e.useCount = 1;
    e.lastUsed = uint32_t(std::time(nullptr));
    std::snprintf(e.name, sizeof e.name, "%s", choice.name.c_str());
    e.address = choice.address;
    book[at] = e;
    g_settings.addressBookChanged = true;
}

bool RunNodelistBrowser(QWidget* parent, const QString& initialName, NodeChoice* choice) {
    if (NodelistBrowser::IsOpen()) return false;
    NodelistBrowser browser(initialName, parent);
    if (CurrentPrompter().RunDialog(browser) != QDialog::Accepted) return false;
    *choice = browser.Choice();
    return true;
}

}  // namespace ruxo
