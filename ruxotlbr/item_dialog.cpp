#include "item_dialog.h"

#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "toolbar.h"
#include "toolbar_data.h"

namespace ruxotlbr {

QString DroppedIconFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    const QString path = urls.front().toLocalFile();
    if (!QFileInfo(path).isFile() || !QImageReader(path).canRead()) return {};
    // A path cut to fit the record would name another file.
    if (path.toLocal8Bit().size() >= static_cast<qsizetype>(sizeof(TbrButton{}.iconFile)))
        return {};
    return path;
}

PreviewButton::PreviewButton(QWidget* parent) : QToolButton(parent) { setAcceptDrops(true); }

void PreviewButton::dragEnterEvent(QDragEnterEvent* e) {
    if (!DroppedIconFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void PreviewButton::dropEvent(QDropEvent* e) {
    const QString file = DroppedIconFile(e->mimeData());
    if (file.isEmpty()) return;
    e->acceptProposedAction();
    if (dropped) dropped(file);
}

ItemDialog::ItemDialog(Toolbar* bar, Mode mode, bool hasCurrent, QWidget* parent)
    : QDialog(parent), bar_(bar), mode_(mode) {
    const bool add = mode == Mode::Add;
    setObjectName(add ? QStringLiteral("500") : QStringLiteral("510"));
    setWindowTitle(add ? tr("Add toolbar item") : tr("Edit toolbar item"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top, 1);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(add ? QStringLiteral("501") : QStringLiteral("511"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    QTreeWidgetItem* group = nullptr;
    const std::vector<TbrAction>& actions = bar_->Actions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const TbrAction& a = actions[i];
        const QString name = FieldText(a.name, sizeof a.name);
        if (a.command == -1) {
            group = new QTreeWidgetItem(tree_, QStringList(name));
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            continue;
        }
        auto* item = group ? new QTreeWidgetItem(group, QStringList(name))
                           : new QTreeWidgetItem(tree_, QStringList(name));
        item->setData(0, Qt::UserRole, static_cast<int>(i) + 1);  // 0 marks a heading
    }
    tree_->setMinimumSize(fontMetrics().averageCharWidth() * 36, fontMetrics().height() * 16);
    top->addWidget(tree_, 1);

    auto* side = new QVBoxLayout;
    top->addLayout(side);
    preview_ = new PreviewButton(this);
    preview_->setObjectName(QStringLiteral("502"));
    const int cell = CellSize(bar_->IconSizeChoice());
    preview_->setFixedSize(cell, cell);
    preview_->setIconSize(QSize(cell - 2 * kBorder - 8, cell - 2 * kBorder - 8));
    preview_->setToolTip(tr("Drop an icon file here to use it as the button's image"));
    preview_->dropped = [this](const QString& file) { SetIconFile(file); };
    side->addWidget(preview_, 0, Qt::AlignHCenter);
    if (add) {
        auto* where = new QGroupBox(tr("Position"), this);
        auto* wl = new QVBoxLayout(where);
        before_ = new QRadioButton(tr("Add be&fore current"), where);
        before_->setObjectName(QStringLiteral("505"));
        behind_ = new QRadioButton(tr("Add be&hind current"), where);
        behind_->setObjectName(QStringLiteral("506"));
        end_ = new QRadioButton(tr("Add at &end"), where);
        end_->setObjectName(QStringLiteral("504"));
        wl->addWidget(before_);
        wl->addWidget(behind_);
        wl->addWidget(end_);
        before_->setEnabled(hasCurrent);
        behind_->setEnabled(hasCurrent);
        (hasCurrent ? behind_ : end_)->setChecked(true);
        side->addWidget(where);
        close_ = new QCheckBox(tr("&Close dialog after adding item"), this);
        close_->setObjectName(QStringLiteral("507"));
        close_->setChecked(true);
        side->addWidget(close_);
    }
    side->addStretch(1);

    auto* form = new QFormLayout;
    help_ = new QLineEdit(this);
    help_->setObjectName(add ? QStringLiteral("503") : QStringLiteral("513"));
    help_->setMaxLength(static_cast<int>(sizeof(TbrButton{}.help)) - 1);
    form->addRow(tr("&Help text:"), help_);
    layout->addLayout(form);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &ItemDialog::Ok);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &ItemDialog::ActionChosen);
    OkButton()->setEnabled(false);
}

QPushButton* ItemDialog::OkButton() const { return buttons_->button(QDialogButtonBox::Ok); }

QRadioButton* ItemDialog::Choice(Position p) const {
    switch (p) {
        case kBefore: return before_;
        case kBehind: return behind_;
        case kEnd: return end_;
    }
    return nullptr;
}

const TbrAction* ItemDialog::Chosen() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    const int n = item ? item->data(0, Qt::UserRole).toInt() : 0;
    if (n <= 0 || n > static_cast<int>(bar_->Actions().size())) return nullptr;
    return &bar_->Actions()[static_cast<std::size_t>(n - 1)];
}

void ItemDialog::ActionChosen() {
    const TbrAction* a = Chosen();
    OkButton()->setEnabled(a != nullptr);
    if (!a) return;
    help_->setText(FieldText(a->name, sizeof a->name));
    if (iconFile_.isEmpty()) {
        TbrButton b{};
        b.bitmap = a->bitmap;
        b.command = static_cast<std::uint16_t>(a->command);
        preview_->setIcon(bar_->ImageOf(b));
    }
}

bool ItemDialog::SelectCommand(int command) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const int n = (*it)->data(0, Qt::UserRole).toInt();
        if (n > 0 && bar_->Actions()[static_cast<std::size_t>(n - 1)].command == command) {
            tree_->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void ItemDialog::Preset(const TbrButton& b) {
    preset_ = b;
    SelectCommand(b.command);
    // The button's own text and image stay until another action is chosen.
    help_->setText(FieldText(b.help, sizeof b.help));
    iconFile_ = FieldText(b.iconFile, sizeof b.iconFile);
    preview_->setIcon(bar_->ImageOf(b));
    OkButton()->setEnabled(Chosen() != nullptr);
}

void ItemDialog::SetIconFile(const QString& file) {
    iconFile_ = file;
    TbrButton b{};
    SetField(b.iconFile, file.toLocal8Bit().toStdString());
    preview_->setIcon(bar_->ImageOf(b));
}

TbrButton ItemDialog::Result() const {
    TbrButton b = mode_ == Mode::Edit ? preset_ : TbrButton{};
    if (const TbrAction* a = Chosen()) {
        b.command = static_cast<std::uint16_t>(a->command);
        b.bitmap = (mode_ == Mode::Add && !iconFile_.isEmpty()) ? 0 : a->bitmap;
    }
    SetField(b.help, FieldBytes(help_->text()));
    SetField(b.iconFile, iconFile_.toLocal8Bit().toStdString());
    return b;
}

ItemDialog::Position ItemDialog::Where() const {
    if (before_ && before_->isChecked()) return kBefore;
    if (behind_ && behind_->isChecked()) return kBehind;
    return kEnd;
}

void ItemDialog::Ok() {
    if (!Chosen()) return;
    if (mode_ == Mode::Edit) {
        accept();
        return;
    }
    if (onApply) onApply();
    if (close_->isChecked()) accept();
}

void ItemDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centred on the pointer, kept on its screen.
    adjustSize();
    const QPoint at = QCursor::pos();
    QRect r(QPoint(0, 0), size());
    r.moveCenter(at);
    if (QScreen* s = QGuiApplication::screenAt(at)) {
        const QRect avail = s->availableGeometry();
        r.moveLeft(
            std::clamp(r.left(), avail.left(), std::max(avail.left(), avail.right() - r.width())));
        r.moveTop(
            std::clamp(r.top(), avail.top(), std::max(avail.top(), avail.bottom() - r.height())));
    }
    move(r.topLeft());
}

}  // namespace ruxotlbr
