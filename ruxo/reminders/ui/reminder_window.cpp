#include "reminders/ui/reminder_window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

#include "core/area_record.h"
#include "core/commands.h"
#include "core/settings.h"
#include "lists/message_ref.h"
#include "reminders/ui/reminder_entry_window.h"
#include "widgets/app_context.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

constexpr int kMenuReminders = 3260;

// The list's view: drags carry the targets, as the message list's do.
class ReminderView : public QListView {
public:
    ReminderView(ReminderWindow* owner, QWidget* parent) : QListView(parent), owner_(owner) {}

protected:
    void startDrag(Qt::DropActions) override {
        StartMessageDrag(this, owner_->TargetRefs(owner_->Targets()));
    }

private:
    ReminderWindow* owner_;
};

}  // namespace

// ---- model ------------------------------------------------------------------

ReminderModel::ReminderModel(const ReminderList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list) {}

void ReminderModel::Reset() {
    beginResetModel();
    count_ = static_cast<int>(list_.Count());
    endResetModel();
}

void ReminderModel::EntryChanged(std::size_t i) {
    if (static_cast<int>(i) < count_)
        emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
}

int ReminderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

QVariant ReminderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::optional<ReminderEntry> e = list_.At(static_cast<std::size_t>(index.row()));
    if (!e) return {};
    switch (role) {
        case Qt::DisplayRole:
        case kReminderSubjectRole:
            return ToDisplayText(ReminderSubject(*e), ReminderSubjectSet(*e));
        case kReminderTagRole: return ToDisplayText(ReminderTag(*e));
        case kReminderStateRole: return static_cast<uint>(e->state);
        case kReminderRepliesRole: return static_cast<uint>(e->replies);
        case kReminderWindowRole: return e->window != 0 && windowOpen && windowOpen(e->window);
        default: return {};
    }
}

Qt::ItemFlags ReminderModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsDropEnabled;
    if (index.isValid()) f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return f;
}

Qt::DropActions ReminderModel::supportedDropActions() const {
    return Qt::LinkAction | Qt::CopyAction | Qt::MoveAction;
}

QStringList ReminderModel::mimeTypes() const { return {QString::fromLatin1(kMessageDragType)}; }

bool ReminderModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                    const QModelIndex&) const {
    return data != nullptr && data->hasFormat(QString::fromLatin1(kMessageDragType));
}

bool ReminderModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    const QByteArray bytes = data->data(QString::fromLatin1(kMessageDragType));
    std::optional<MessageRefList> refs = DecodeMessageRefs(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!refs || !onDrop) return false;
    onDrop(std::move(*refs));
    // The entries are added by the job; nothing is moved out of the source.
    return false;
}

QMimeData* ReminderModel::mimeData(const QModelIndexList&) const {
    return dragData ? dragData() : nullptr;
}

// ---- delegate ---------------------------------------------------------------

void ReminderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QRect line = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    painter->save();
    painter->fillRect(line, selected ? pal.highlight() : pal.base());
    painter->setClipRect(line);
    const int u = line.width() / 19;
    if (index.data(kReminderWindowRole).toBool()) {
        // An entry with an open window is hatched.
        painter->setPen(QColor(0x77, 0x77, 0x77));
        for (int x = line.left(); x < line.right(); x += 45)
            painter->drawLine(x, line.bottom(), x + 60, line.top());
    }
    const QColor normal = selected ? pal.highlightedText().color() : pal.text().color();
    const uint state = index.data(kReminderStateRole).toUInt();
    QString state_text = QStringLiteral("Gefunden");
    QColor state_colour = normal;
    if (state & kReminderUnchecked) {
        state_text = QStringLiteral("Unbekannt");
    } else if (state & kReminderOrphaned) {
        state_text = QStringLiteral("Verwaist");
        state_colour = QColor(255, 0, 0);
    }
    constexpr int kGap = 7;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    auto column = [&](int x, int w, const QString& text, const QColor& colour) {
        const QRect r = QRect(x, line.top(), w, line.height()).intersected(line);
        painter->setClipRect(r);
        painter->setPen(colour);
        painter->drawText(r, flags, text);
    };
    int x = line.left() + 2;
    column(x, 2 * u, state_text, state_colour);
    x += 2 * u + kGap;
    column(x, 4 * u, index.data(kReminderTagRole).toString(), normal);
    x += 4 * u + kGap;
    column(x, 7 * u, index.data(kReminderSubjectRole).toString(), normal);
    x += 7 * u;
    const uint replies = index.data(kReminderRepliesRole).toUInt();
    if (replies != 0) {
        const QString text = QStringLiteral("%1 %2").arg(replies).arg(
            replies == 1 ? QStringLiteral("reply") : QStringLiteral("replies"));
        const QRect r = QRect(x, line.top(), line.right() - x - 2, line.height()).intersected(line);
        painter->setClipRect(r);
        painter->setPen(selected ? normal : QColor(0, 0, 255));
        painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter->setClipping(false);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(normal, 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(line.adjusted(2, 2, -3, -3), 5, 5);
    }
    painter->restore();
}

QSize ReminderDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), option.fontMetrics.height() + 6);
}

// ---- window -----------------------------------------------------------------

ReminderWindow::ReminderWindow(AppContext& context, QWidget* parent)
    : ListWindow("Reminder", context, parent) {
    setWindowTitle(DialogLabel(3210, 0, "Reminders"));
    model_ = new ReminderModel(list_, this);
    model_->windowOpen = [this](std::uint32_t id) {
        auto it = windows_.find(id);
        return it != windows_.end() && !it->second.isNull();
    };
    model_->onDrop = [this](MessageRefList refs) { AddMessages(std::move(refs)); };
    view_ = new ReminderView(this, this);
    view_->setModel(model_);
    view_->setItemDelegate(new ReminderDelegate(view_));
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setDragEnabled(true);
    view_->setAcceptDrops(true);
    view_->setDropIndicatorShown(false);
    view_->setDragDropMode(QAbstractItemView::DragDrop);
    view_->setDefaultDropAction(Qt::LinkAction);
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(view_, &QListView::doubleClicked, this,
            [this](const QModelIndex& i) { OpenEntries({static_cast<std::size_t>(i.row())}); });

    activity_ = new QLabel(this);
    count_ = new QLabel(this);
    removeOrphaned_ =
        new QPushButton(DialogLabel(3210, kCmdReminderRemoveOrphaned, "Remove &orphans"), this);
    checkAll_ = new QPushButton(DialogLabel(3210, kCmdReminderCheckAll, "&Check all"), this);
    connect(removeOrphaned_, &QPushButton::clicked, this,
            [this] { Command(kCmdReminderRemoveOrphaned); });
    connect(checkAll_, &QPushButton::clicked, this, [this] { Command(kCmdReminderCheckAll); });

    ReminderHooks hooks;
    auto later = [this](std::function<void()> fn) {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    };
    hooks.activity = [this, later](ReminderActivity a) { later([this, a] { SetActivity(a); }); };
    hooks.reset = [this, later] {
        later([this] {
            model_->Reset();
            UpdateTexts();
        });
    };
    hooks.changed = [this, later](std::size_t i) { later([this, i] { model_->EntryChanged(i); }); };
    hooks.windows_removed = [this, later](std::vector<std::uint32_t> ids) {
        later([this, ids] {
            for (std::uint32_t id : ids)
                if (auto it = windows_.find(id); it != windows_.end() && it->second)
                    it->second->close();
        });
    };
    hooks.save = [this](const std::vector<ReminderEntry>& entries) {
        return save ? save(entries) : SaveReminderEntries(g_hiniRuxo, entries);
    };
    hooks.save_failed = [this, later](const Status& s) {
        const QString why = QString::fromStdString(s.message());
        later([this, why] { activity_->setText(why); });
    };
    jobs_ = std::make_unique<ReminderJobs>(list_, std::move(hooks));

    SetDrawnViews({view_});
    InstallListKeys([this](int command) { Command(command); }, kHelpPanelReminders);
    UpdateTexts();
    RestorePosition(560, 300);
    LayOut();
}

ReminderWindow::~ReminderWindow() {
    jobs_.reset();  // waits for the running job
    CloseEntryWindows();
}

void ReminderWindow::Start() {
    const bool check = Context().Config().config2.reminderOption != 0;
    // Loading from now on, not only once the job's thread has begun.
    SetActivity(ReminderActivity::Loading);
    jobs_->StartLoad([] { return LoadReminderEntries(g_hiniRuxo); }, check);
}

void ReminderWindow::SetActivity(ReminderActivity a) {
    activity_state_ = a;
    UpdateTexts();
    if (a == ReminderActivity::Idle) {
        view_->viewport()->update();
        emit idle();
    }
}

void ReminderWindow::UpdateTexts() {
    static const char* const kActivity[] = {"Ready", "Loading the list...", "Adding messages...",
                                            "Saving the list...", "Checking..."};
    const int a = static_cast<int>(activity_state_);
    activity_->setText(LangString(kStrReminderActivity + a, kActivity[a]));
    QString count = LangString(kStrReminderCount, "Entries: %ld");
    count.replace(QLatin1String("%ld"), QString::number(list_.Count()));
    count_->setText(count);
}

void ReminderWindow::resizeEvent(QResizeEvent* event) {
    ListWindow::resizeEvent(event);
    LayOut();
}

void ReminderWindow::LayOut() {
    // The list above a row of one control line: the activity text (three
    // fifths of what the buttons leave), the count (two fifths), then the two
    // buttons, three line heights wide each. A window lower than seven lines
    // shows the list only.
    const int line = checkAll_->sizeHint().height();
    const int w = width();
    const int h = height();
    const bool row = h >= 7 * line;
    for (QWidget* c : {static_cast<QWidget*>(activity_), static_cast<QWidget*>(count_),
                       static_cast<QWidget*>(removeOrphaned_), static_cast<QWidget*>(checkAll_)})
        c->setVisible(row);
    if (!row) {
        view_->setGeometry(0, 0, w, h);
        return;
    }
    view_->setGeometry(0, 0, w, h - line);
    // Never narrower than their texts.
    const int button =
        std::max({3 * line, removeOrphaned_->sizeHint().width(), checkAll_->sizeHint().width()});
    const int rest = std::max(0, w - 2 * button);
    activity_->setGeometry(2, h - line, rest * 3 / 5 - 2, line);
    count_->setGeometry(rest * 3 / 5, h - line, rest - rest * 3 / 5, line);
    removeOrphaned_->setGeometry(rest, h - line, button, line);
    checkAll_->setGeometry(rest + button, h - line, button, line);
}

bool ReminderWindow::Refused() {
    if (!jobs_->Busy()) return false;
    QApplication::beep();
    return true;
}

bool ReminderWindow::AddMessages(MessageRefList refs) {
    if (Refused() || refs.empty()) return false;
    jobs_->StartAdd(std::move(refs));
    return true;
}

std::vector<std::size_t> ReminderWindow::Targets(long context_row) const {
    std::vector<std::size_t> selected;
    for (const QModelIndex& i : view_->selectionModel()->selectedIndexes())
        selected.push_back(static_cast<std::size_t>(i.row()));
    std::sort(selected.begin(), selected.end());
    if (context_row < 0 ||
        view_->selectionModel()->isRowSelected(static_cast<int>(context_row), {}))
        return selected;
    return {static_cast<std::size_t>(context_row)};
}

MessageRefList ReminderWindow::TargetRefs(const std::vector<std::size_t>& targets) const {
    MessageRefList refs;
    for (std::size_t i : targets) {
        const std::optional<ReminderEntry> e = list_.At(i);
        if (!e) continue;
        const int area = ReminderAreaOfTag(ReminderTag(*e));
        if (area >= 0) refs.push_back(MessageRef{e->uid, 0, area});
    }
    return refs;
}

bool ReminderWindow::Command(int command) {
    switch (command) {
        case CommandId(Cmd::ListF9):
        case kCmdReminderCheckAll:
            if (!Refused()) jobs_->StartCheck(ReminderScope::All);
            return true;
        case kCmdReminderCheckTargets:
            if (!Refused()) jobs_->StartCheck(ReminderScope::Targets, Targets());
            return true;
        case kCmdReminderCheckUnchecked:
            if (!Refused()) jobs_->StartCheck(ReminderScope::Unchecked);
            return true;
        case kCmdReminderRemoveSelected:
            if (!Refused()) jobs_->StartRemove(ReminderScope::Targets, Targets());
            return true;
        case kCmdReminderRemoveOrphaned:
            if (!Refused()) jobs_->StartRemove(ReminderScope::Orphaned);
            return true;
        case kCmdReminderRemoveAll:
            if (!Refused()) jobs_->StartRemove(ReminderScope::All);
            return true;
        case kCmdReminderOpen: OpenEntries(Targets(view_->currentIndex().row())); return true;
        case CommandId(Cmd::ListDelete):
        case CommandId(Cmd::ListMove):
        case CommandId(Cmd::ListCopy):
        case CommandId(Cmd::ListExport):
        case CommandId(Cmd::ListPrint):
            if (!Refused() && onOperation) onOperation(command, TargetRefs(Targets()));
            return true;
        case CommandId(Cmd::ListSelectAll):
            if (!Refused()) view_->selectAll();
            return true;
        case CommandId(Cmd::ListDeselectAll):
            if (!Refused()) view_->clearSelection();
            return true;
        case CommandId(Cmd::ListInvertSelection):
            if (!Refused() && model_->rowCount() > 0)
                view_->selectionModel()->select(
                    QItemSelection(model_->index(0), model_->index(model_->rowCount() - 1)),
                    QItemSelectionModel::Toggle);
            return true;
        case CommandId(Cmd::PopupMenu):
            if (!Refused()) ShowContextMenu(view_->mapToGlobal(view_->rect().center()), -1);
            return true;
        case CommandId(Cmd::SwitchWindow):
            if (onShowMessageWindow) onShowMessageWindow();
            show();
            return true;
        case CommandId(Cmd::ShowMessageWindow):
            if (onShowMessageWindow) onShowMessageWindow();
            return true;
        case CommandId(Cmd::QueryWindow):
        case CommandId(Cmd::AreaList):
        case CommandId(Cmd::MessageList):
            show();
            if (onMainCommand) onMainCommand(command);
            return true;
        default: return false;
    }
}

void ReminderWindow::OpenEntries(const std::vector<std::size_t>& targets) {
    for (std::size_t i : targets) {
        const std::optional<ReminderEntry> e = list_.At(i);
        if (!e) continue;
        const int area = ReminderAreaOfTag(ReminderTag(*e));
        if (area < 0) continue;
        if (ReminderEntryWindow* w = EntryWindow(i)) {
            w->show();
            w->raise();
            w->activateWindow();
            continue;
        }
        const std::uint32_t id = next_window_++;
        auto* w = new ReminderEntryWindow(Context(), area, e->uid, this);
        windows_[id] = w;
        w->onDestroyed = [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { EntryWindowGone(id); }, Qt::QueuedConnection);
        };
        w->onNotFound = [this, id] { MessageNotFound(id); };
        w->onOpenMessage = [this](int a, std::uint32_t uid) {
            if (onOpenMessage) onOpenMessage(a, uid);
        };
        w->onOperation = [this](int command, const MessageRefList& refs) {
            if (onOperation) onOperation(command, refs);
        };
        w->isEditing = [this] { return isEditing && isEditing(); };
        list_.SetWindow(i, id);
        model_->EntryChanged(i);
        w->show();
    }
}

ReminderEntryWindow* ReminderWindow::EntryWindow(std::size_t i) const {
    const std::optional<ReminderEntry> e = list_.At(i);
    if (!e || e->window == 0) return nullptr;
    auto it = windows_.find(e->window);
    return it == windows_.end() ? nullptr : it->second.data();
}

void ReminderWindow::EntryWindowGone(std::uint32_t id) {
    windows_.erase(id);
    const long i = list_.IndexOfWindow(id);
    if (i < 0) return;
    list_.SetWindow(static_cast<std::size_t>(i), 0);
    model_->EntryChanged(static_cast<std::size_t>(i));
}

void ReminderWindow::MessageNotFound(std::uint32_t window) {
    activity_->setText(LangString(kStrReminderNotFound, "A followed message was not found."));
    if (window == 0) return;
    const long i = list_.IndexOfWindow(window);
    if (i < 0) return;
    std::optional<ReminderEntry> e = list_.At(static_cast<std::size_t>(i));
    if (!e) return;
    e->state = kReminderOrphaned;
    list_.Update(static_cast<std::size_t>(i), *e);
    model_->EntryChanged(static_cast<std::size_t>(i));
}

void ReminderWindow::ShowEntryWindows(bool visible) {
    for (auto& [id, w] : windows_)
        if (w) w->setVisible(visible);
}

void ReminderWindow::CloseEntryWindows() {
    const auto windows = windows_;
    for (const auto& [id, w] : windows)
        if (w) delete w.data();
    windows_.clear();
}

void ReminderWindow::ShowContextMenu(const QPoint& global, long context_row) {
    QMenu menu(this);
    auto add = [&](int id, const char* fallback) {
        QAction* a = menu.addAction(MenuLabel(kMenuReminders, id, fallback));
        a->setData(id);
        return a;
    };
    add(kCmdReminderCheckAll, "Check all");
    add(kCmdReminderCheckTargets, "Check");
    add(kCmdReminderCheckUnchecked, "Check unchecked");
    menu.addSeparator();
    add(kCmdReminderOpen, "Open");
    menu.addSeparator();
    for (const auto& [id, text] : {std::pair<Cmd, const char*>{Cmd::ListDelete, "Delete"},
                                   {Cmd::ListMove, "Move"},
                                   {Cmd::ListCopy, "Copy"},
                                   {Cmd::ListExport, "Export"},
                                   {Cmd::ListPrint, "Print"}})
        add(CommandId(id), text)->setEnabled(static_cast<bool>(onOperation));
    menu.addSeparator();
    add(kCmdReminderRemoveSelected, "Remove");
    add(kCmdReminderRemoveOrphaned, "Remove orphans");
    add(kCmdReminderRemoveAll, "Remove all");
    menu.addSeparator();
    add(CommandId(Cmd::ListSelectAll), "Select all");
    add(CommandId(Cmd::ListDeselectAll), "Deselect all");
    add(CommandId(Cmd::ListInvertSelection), "Invert selection");
    // The targets are fixed while the menu is shown.
    const std::vector<std::size_t> targets = Targets(context_row);
    QAction* chosen = menu.exec(global);
    if (chosen == nullptr) return;
    const int id = chosen->data().toInt();
    if (Refused()) return;
    switch (id) {
        case kCmdReminderCheckTargets: jobs_->StartCheck(ReminderScope::Targets, targets); return;
        case kCmdReminderRemoveSelected:
            jobs_->StartRemove(ReminderScope::Targets, targets);
            return;
        case kCmdReminderOpen: OpenEntries(targets); return;
        case CommandId(Cmd::ListDelete):
        case CommandId(Cmd::ListMove):
        case CommandId(Cmd::ListCopy):
        case CommandId(Cmd::ListExport):
        case CommandId(Cmd::ListPrint):
            if (onOperation) onOperation(id, TargetRefs(targets));
            return;
        default: Command(id);
    }
}

bool ReminderWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Command(kCmdReminderOpen);
            return true;
        }
    }
    if ((event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        watched == view_->viewport()) {
        // The right button asks for the context menu only.
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    }
    if (watched == view_ && event->type() == QEvent::ContextMenu) {
        auto* cm = static_cast<QContextMenuEvent*>(event);
        if (cm->reason() == QContextMenuEvent::Keyboard) {
            Command(CommandId(Cmd::PopupMenu));
            return true;
        }
        if (Refused()) return true;
        const QModelIndex at = view_->indexAt(view_->viewport()->mapFrom(view_, cm->pos()));
        ShowContextMenu(cm->globalPos(), at.isValid() ? at.row() : -1);
        return true;
    }
    return ListWindow::eventFilter(watched, event);
}

}  // namespace ruxo
