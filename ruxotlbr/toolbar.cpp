#include "toolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

#include "access/cp437_unicode.h"
#include "item_dialog.h"
#include "toolbar_data.h"

namespace ruxotlbr {

namespace {
constexpr int kHelpDelayMs = 500;
const char* const kScrollLeftHelp = "Scroll toolbar left";
const char* const kScrollRightHelp = "Scroll toolbar right";

// Copies a list ended by a record whose command is 0.
template <typename T>
std::vector<T> CopyList(const T* list) {
    std::vector<T> out;
    for (; list && list->command != 0; ++list) out.push_back(*list);
    return out;
}
}  // namespace

QString FieldText(const char* field, std::size_t size) {
    const std::size_t n = strnlen(field, size);
    const std::u16string u = ruxo::Cp437ToUnicode(std::string_view(field, n));
    return QString::fromStdU16String(u);
}

std::string FieldBytes(const QString& text) { return ruxo::UnicodeToCp437(text.toStdU16String()); }

Toolbar::Toolbar(const TbrRegistration& reg, QWidget* parent)
    : QWidget(parent),
      owner_(reg.owner),
      control_(reg.control),
      command_(reg.command),
      image_(reg.image),
      action_(reg.action),
      actions_(CopyList(reg.actions)) {
    setObjectName(QString::fromLatin1(
        reg.className, static_cast<qsizetype>(strnlen(reg.className, sizeof reg.className))));
    setAcceptDrops(true);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    std::string error;
    if (reg.profile) {
        profile_ = ruxo::PrfOpenProfile(reg.profile, &error);
        // A damaged profile is left as it is for the user to look into.
        writable_ = profile_ != nullptr;
    } else {
        writable_ = false;
    }
    StoredBar stored = LoadBar(profile_);
    iconSize_ = stored.iconSize;
    const std::vector<TbrButton> buttons =
        stored.hasCount ? stored.buttons : CopyList(reg.defaults);

    auto scroll = [this](Qt::ArrowType arrow, const char* name, const char* help, int step) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setProperty("help", QString::fromLatin1(help));
        b->installEventFilter(this);
        b->hide();
        connect(b, &QToolButton::clicked, this, [this, step] { Scroll(step); });
        return b;
    };
    left_ = scroll(Qt::LeftArrow, "scrollLeft", kScrollLeftHelp, -1);
    right_ = scroll(Qt::RightArrow, "scrollRight", kScrollRightHelp, 1);
    for (const TbrButton& b : buttons) items_.push_back({StoredForm(b), MakeButton(b)});

    help_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    help_->setObjectName(QStringLiteral("toolbarHelp"));
    help_->setFrameStyle(QFrame::Box | QFrame::Plain);
    help_->setMargin(3);
    help_->setAutoFillBackground(true);
    help_->setPalette(QToolTip::palette());
    help_->hide();
    helpTimer_.setSingleShot(true);
    helpTimer_.setInterval(kHelpDelayMs);
    connect(&helpTimer_, &QTimer::timeout, this, &Toolbar::ShowHelp);

    confirm = [this](const QString& text) {
        return QMessageBox::question(window(), QStringLiteral("Toolbar"), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    runDialog = [](QDialog& d) { return d.exec(); };
    runDrag = [](QDrag* d) { d->exec(Qt::MoveAction); };
    setFixedHeight(BarHeight(iconSize_));
    Relayout();
}

Toolbar::~Toolbar() {
    helpTimer_.stop();
    // Changes are saved as they are made; one whose write failed is tried
    // again. A run that changed nothing writes nothing.
    if (unsaved_) Save();
    if (profile_) ruxo::PrfCloseProfile(profile_);
}

int Toolbar::Cell() const { return CellSize(iconSize_); }

QSize Toolbar::sizeHint() const { return {std::max(Count(), 1) * Cell(), BarHeight(iconSize_)}; }
QSize Toolbar::minimumSizeHint() const { return {Cell(), BarHeight(iconSize_)}; }

QIcon Toolbar::ImageOf(const TbrButton& b) const {
    const QString file = QString::fromLocal8Bit(
        b.iconFile, static_cast<qsizetype>(strnlen(b.iconFile, sizeof b.iconFile)));
    if (!file.isEmpty()) {
        if (QImageReader(file).canRead()) return QIcon(file);
    } else if (image_) {
        QIcon icon;
        if (image_(owner_, b.bitmap, b.command, &icon) && !icon.isNull()) return icon;
    }
    // The image of a button whose own cannot be loaded.
    return style()->standardIcon(QStyle::SP_MessageBoxQuestion);
}

QToolButton* Toolbar::MakeButton(const TbrButton& rec) {
    auto* b = new QToolButton(this);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(ImageOf(rec));
    b->setProperty("help", FieldText(rec.help, sizeof rec.help));
    b->setProperty("command", static_cast<int>(rec.command));
    b->setAccessibleName(FieldText(rec.help, sizeof rec.help));
    b->installEventFilter(this);
    connect(b, &QToolButton::clicked, this, [this, b] { Pressed(b); });
    LinkAction(b, rec.command);
    return b;
}

void Toolbar::LinkAction(QToolButton* button, std::uint16_t command) {
    QAction* a = action_ ? action_(owner_, command) : nullptr;
    if (!a) return;
    auto sync = [button, a] {
        button->setEnabled(a->isEnabled());
        button->setCheckable(a->isCheckable());
        button->setChecked(a->isChecked());
    };
    sync();
    connect(a, &QAction::changed, button, sync);
}

int Toolbar::ItemOf(const QWidget* w) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].button == w) return static_cast<int>(i);
    return -1;
}

int Toolbar::ItemAt(const QPoint& pos) const {
    // The scroll buttons lie over the buttons they cover.
    for (QToolButton* s : {left_, right_})
        if (s->isVisible() && s->geometry().contains(pos)) return -1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QToolButton* b = items_[i].button;
        if (b->isVisible() && b->geometry().contains(pos)) return static_cast<int>(i);
    }
    return -1;
}

void Toolbar::Relayout() {
    const int cell = Cell();
    const int icon = cell - 2 * kBorder - 8;
    const BarLayout l = ComputeLayout(width(), Count(), cell, first_);
    first_ = l.first;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        QToolButton* b = items_[i].button;
        b->setIconSize(QSize(icon, icon));
        b->setFixedSize(cell, cell);
        if (l.x[i] < 0) {
            b->hide();
            continue;
        }
        b->move(l.x[i], kBorder);
        b->show();
    }
    const int half = cell / 2;
    left_->setVisible(l.scroll);
    right_->setVisible(l.scroll);
    left_->setGeometry(0, kBorder, half, cell);
    right_->setGeometry(width() - half, kBorder, half, cell);
    left_->setEnabled(l.leftEnabled);
    right_->setEnabled(l.rightEnabled);
    left_->raise();
    right_->raise();
    setFixedHeight(BarHeight(iconSize_));
    updateGeometry();
}

void Toolbar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Relayout();
}

void Toolbar::Scroll(int step) {
    const BarLayout l = ComputeLayout(width(), Count(), Cell(), first_);
    if ((step < 0 && !l.leftEnabled) || (step > 0 && !l.rightEnabled)) return;
    first_ += step;
    Relayout();
}

void Toolbar::Pressed(QToolButton* button) {
    const int i = ItemOf(button);
    if (i < 0) return;
    const TbrButton rec = items_[static_cast<std::size_t>(i)].rec;
    if (control_) {
        TbrNotify n{sizeof(TbrNotify), this, button, rec.bitmap, rec.command};
        control_(owner_, &n);
    }
    if (command_) command_(owner_, rec.command);
}

void Toolbar::Changed() {
    Relayout();
    unsaved_ = true;
    Save();
}

bool Toolbar::Save() {
    if (!writable_ || !profile_) return false;
    std::vector<TbrButton> buttons;
    buttons.reserve(items_.size());
    for (const Item& it : items_) buttons.push_back(it.rec);
    const bool saved = static_cast<bool>(SaveBar(profile_, iconSize_, buttons));
    if (saved) unsaved_ = false;
    return saved;
}

void Toolbar::Insert(int at, const TbrButton& b) {
    at = std::clamp(at, 0, Count());
    items_.insert(items_.begin() + at, {StoredForm(b), MakeButton(b)});
    Changed();
}

void Toolbar::Replace(int i, const TbrButton& b) {
    if (i < 0 || i >= Count()) return;
    Item& it = items_[static_cast<std::size_t>(i)];
    QToolButton* old = it.button;
    it = {StoredForm(b), MakeButton(b)};
    old->deleteLater();
    old->hide();
    Changed();
}

void Toolbar::Remove(int i) {
    if (i < 0 || i >= Count()) return;
    QToolButton* b = items_[static_cast<std::size_t>(i)].button;
    // The first visible button moves back when a visible one goes.
    if (b->isVisible() && first_ > 0) --first_;
    items_.erase(items_.begin() + i);
    if (helpTarget_ == b) HideHelp();
    b->hide();
    b->deleteLater();
    Changed();
}

void Toolbar::Move(int from, int before) {
    if (from < 0 || from >= Count()) return;
    before = std::clamp(before, 0, Count());
    if (before == from || before == from + 1) return;
    Item it = items_[static_cast<std::size_t>(from)];
    items_.erase(items_.begin() + from);
    if (before > from) --before;
    items_.insert(items_.begin() + before, it);
    Changed();
}

void Toolbar::SetIconSizeChoice(std::uint16_t size) {
    if (size > kIconLarge) return;
    iconSize_ = size;
    for (Item& it : items_) it.button->setIcon(ImageOf(it.rec));
    Changed();
}

void Toolbar::RequestRemove(int i) {
    if (i < 0 || i >= Count()) return;
    const QString help = FieldText(Button(i).help, sizeof Button(i).help);
    if (confirm && confirm(QStringLiteral("Remove item '%1' ?").arg(help))) Remove(i);
}

void Toolbar::OpenMenu(int item, const QPoint& global) {
    HideHelp();
    if (menu_) menu_->close();
    auto* m = new QMenu(this);
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->setObjectName(QStringLiteral("20"));
    auto add = [m](MenuId id, const QString& text) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::number(id));
        return a;
    };
    QAction* addItem = add(kMenuAdd, tr("&Add item"));
    connect(addItem, &QAction::triggered, this, [this, item] { RunAdd(item); });
    QAction* edit = nullptr;
    if (item >= 0) {
        edit = add(kMenuEdit, tr("&Edit item"));
        connect(edit, &QAction::triggered, this, [this, item] { RunEdit(item); });
        connect(add(kMenuRemove, tr("&Remove item")), &QAction::triggered, this,
                [this, item] { RequestRemove(item); });
    }
    QMenu* sizes = m->addMenu(tr("&Icon size"));
    auto* group = new QActionGroup(sizes);
    const std::pair<MenuId, QString> sizeItems[] = {
        {kMenuSmall, tr("&Small")}, {kMenuMedium, tr("&Medium")}, {kMenuLarge, tr("&Large")}};
    for (std::uint16_t s = 0; s < 3; ++s) {
        QAction* a = sizes->addAction(sizeItems[s].second);
        a->setObjectName(QString::number(sizeItems[s].first));
        a->setCheckable(true);
        a->setChecked(s == iconSize_);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] { SetIconSizeChoice(s); });
    }
    m->addSeparator();
    connect(add(kMenuAbout, tr("A&bout")), &QAction::triggered, this, &Toolbar::RunAbout);
    menu_ = m;
    m->popup(global, edit ? edit : addItem);
}

void Toolbar::RunAdd(int current) {
    const bool hasCurrent = current >= 0 && current < Count();
    ItemDialog dlg(this, ItemDialog::Mode::Add, hasCurrent, window());
    // Repeated adds behind (or before) the current button keep their order.
    int cur = current;
    dlg.onApply = [this, &dlg, &cur, hasCurrent] {
        int at = Count();
        if (hasCurrent && dlg.Where() == ItemDialog::kBefore) at = cur++;
        if (hasCurrent && dlg.Where() == ItemDialog::kBehind) at = ++cur;
        Insert(at, dlg.Result());
    };
    runDialog(dlg);
}

void Toolbar::RunEdit(int i) {
    if (i < 0 || i >= Count()) return;
    ItemDialog dlg(this, ItemDialog::Mode::Edit, true, window());
    dlg.Preset(Button(i));
    if (runDialog(dlg) == QDialog::Accepted && i < Count()) Replace(i, dlg.Result());
}

void Toolbar::RunAbout() {
    QMessageBox box(QMessageBox::Information, tr("About Toolbar"),
                    tr("Ruxo/32 toolbar\n\nA bar of buttons for the commands you use most. "
                       "Use the context menu to add, edit and remove buttons; drag a button to "
                       "move it, drop an image file on a button to change its image."),
                    QMessageBox::Ok, window());
    box.setObjectName(QStringLiteral("520"));
    runDialog(box);
}

void Toolbar::contextMenuEvent(QContextMenuEvent* e) {
    OpenMenu(ItemAt(e->pos()), e->globalPos());
    e->accept();
}

void Toolbar::PressAt(const QPoint& pos) {
    HideHelp();
    pressItem_ = ItemAt(pos);
    pressPos_ = pos;
}

void Toolbar::MoveTo(const QPoint& pos, Qt::MouseButtons buttons) {
    if (!(buttons & Qt::LeftButton) || pressItem_ < 0) return;
    if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    const int item = pressItem_;
    pressItem_ = -1;
    StartDrag(item);
}

void Toolbar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) PressAt(e->position().toPoint());
}

void Toolbar::mouseMoveEvent(QMouseEvent* e) {
    // Moves over a disabled button come here: it has help all the same.
    const QPoint pos = e->position().toPoint();
    if (auto* b = qobject_cast<QToolButton*>(childAt(pos)))
        Hover(b);
    else
        HideHelp();
    MoveTo(pos, e->buttons());
}

void Toolbar::leaveEvent(QEvent* e) {
    HideHelp();
    QWidget::leaveEvent(e);
}

void Toolbar::Hover(QWidget* w) {
    if (help_->isVisible() && helpTarget_ != w) HideHelp();
    // Every move starts the wait again.
    if (!help_->isVisible()) {
        helpTarget_ = w;
        helpTimer_.start();
    }
}

void Toolbar::StartDrag(int item) {
    if (item < 0 || item >= Count()) return;
    QToolButton* b = ButtonWidget(item);
    b->setDown(false);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kButtonMime), QByteArray::number(item));
    drag->setMimeData(mime);
    drag->setPixmap(b->icon().pixmap(b->iconSize()));
    drag->setHotSpot(QPoint(b->iconSize().width() / 2, b->iconSize().height() / 2));
    runDrag(drag);
    drag->deleteLater();
}

bool Toolbar::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QToolButton*>(watched);
    if (!w || w->parent() != this) return QWidget::eventFilter(watched, e);
    switch (e->type()) {
        case QEvent::Enter:
        case QEvent::HoverMove:
        case QEvent::MouseMove: Hover(w); break;
        case QEvent::Leave: HideHelp(); break;
        case QEvent::ContextMenu: {
            auto* ce = static_cast<QContextMenuEvent*>(e);
            OpenMenu(ItemOf(w), ce->globalPos());
            return true;
        }
        default: break;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) PressAt(w->mapToParent(me->position().toPoint()));
    } else if (e->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        MoveTo(w->mapToParent(me->position().toPoint()), me->buttons());
    } else if (e->type() == QEvent::MouseButtonRelease) {
        pressItem_ = -1;
    }
    return QWidget::eventFilter(watched, e);
}

void Toolbar::ShowHelp() {
    QWidget* target = helpTarget_;
    if (!target || !target->isVisible()) return;
    // Only over the active frame, and never over an open menu.
    if (!window()->isActiveWindow() || (menu_ && menu_->isVisible())) return;
    help_->setText(target->property("help").toString());
    help_->adjustSize();
    help_->move(target->mapToGlobal(QPoint(target->width() / 2, target->height() + 2)));
    help_->show();
}

void Toolbar::HideHelp() {
    helpTimer_.stop();
    help_->hide();
    helpTarget_ = nullptr;
}

Toolbar::DropKind Toolbar::KindOf(const QDropEvent* e) const {
    const QPoint pos = e->position().toPoint();
    const QMimeData* mime = e->mimeData();
    if (mime->hasFormat(QString::fromLatin1(kButtonMime))) {
        // Buttons move only inside their own bar.
        if (e->source() != nullptr && e->source() != this) return DropKind::None;
        return ItemAt(pos) >= 0 ? DropKind::Move : DropKind::None;
    }
    if (ItemAt(pos) < 0) return DropKind::None;
    return DroppedIconFile(mime).isEmpty() ? DropKind::None : DropKind::Icon;
}

void Toolbar::dragEnterEvent(QDragEnterEvent* e) {
    // Entering over empty space: the moves decide button by button.
    if (e->mimeData()->hasFormat(QString::fromLatin1(kButtonMime)) ||
        !DroppedIconFile(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void Toolbar::dragMoveEvent(QDragMoveEvent* e) {
    if (KindOf(e) != DropKind::None)
        e->acceptProposedAction();
    else
        e->ignore();
}

void Toolbar::dropEvent(QDropEvent* e) {
    const DropKind kind = KindOf(e);
    const QPoint pos = e->position().toPoint();
    const int target = ItemAt(pos);
    if (kind == DropKind::None || target < 0) {
        e->ignore();
        return;
    }
    if (kind == DropKind::Move) {
        bool ok = false;
        const int from = e->mimeData()->data(QString::fromLatin1(kButtonMime)).toInt(&ok);
        if (!ok || from < 0 || from >= Count()) {
            e->ignore();
            return;
        }
        // The left half of a button puts the moved one before it, the right half behind it.
        const QRect r = ButtonWidget(target)->geometry();
        Move(from, pos.x() < r.center().x() ? target : target + 1);
    } else {
        TbrButton b = Button(target);
        SetField(b.iconFile, DroppedIconFile(e->mimeData()).toLocal8Bit().toStdString());
        Replace(target, b);
    }
    e->acceptProposedAction();
}

}  // namespace ruxotlbr
