#include "lists/ui/message_list_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QMutex>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "access/area_access.h"
#include "access/cp437_unicode.h"
#include "access/fenrix_binding.h"
#include "core/accelerators.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "core/settings.h"
#include "lists/area_side_ops.h"
#include "lists/code_page_case.h"
#include "lists/ui/message_list_models.h"
#include "lists/ui/message_list_paint.h"
#include "widgets/accel_keys.h"
#include "widgets/help_window.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {
namespace {

// The list the worker loads into, and the window that redraws it.
QMutex g_load_mutex;
MessageListWindow* g_load_window = nullptr;
std::shared_ptr<PlainListCache> g_load_cache;

QString StatusText(int string_id, long count) {
    switch (string_id) {
        case kTreeStatusLoading: {
            QString text = LangString(kTreeStatusLoading, "%ld messages loaded");
            text.replace(QLatin1String("%ld"), QString::number(count));
            return text;
        }
        case kTreeStatusSorting: return LangString(kTreeStatusSorting, "Sorting and linking...");
        case kTreeStatusHandOver: return LangString(kTreeStatusHandOver, "Building the tree...");
        default: return {};
    }
}

}  // namespace

MessageListWindow::MessageListWindow(QWidget* parent)
    : MessageListWindow(ProcessContext(), parent) {}

MessageListWindow::MessageListWindow(AppContext& context, QWidget* parent)
    : ListWindow("MsgList", context, parent) {
    setWindowTitle(LangString(1003, "Messages: "));
    plain_model_ = new PlainListModel(this);
    tree_model_ = new ThreadTreeItemModel(this);
    plain_model_->requestLoad = [this](int entry, int area) {
        if (queueLoad) {
            queueLoad(entry, area);
        } else {
            LoadEntryJob(entry, area);
        }
    };

    stack_ = new QStackedWidget(this);
    plain_ = new MessageDragView<QListView>(this);
    plain_->setModel(plain_model_);
    plain_->setItemDelegate(new PlainLineDelegate(plain_));
    plain_->setUniformItemSizes(true);
    plain_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    plain_->setDragEnabled(true);
    plain_->setDragDropMode(QAbstractItemView::DragOnly);
    plain_->installEventFilter(this);
    plain_->viewport()->installEventFilter(this);
    connect(plain_, &QListView::doubleClicked, this,
            [this](const QModelIndex& i) { OpenPlain(i.row()); });

    tree_page_ = new QWidget(this);
    status_ = new QLabel(tree_page_);
    tree_ = new MessageDragView<QTreeView>(tree_page_);
    tree_->setModel(tree_model_);
    tree_->setItemDelegate(new TreeRecordDelegate(tree_));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    tree_->setExpandsOnDoubleClick(false);
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeView::doubleClicked, this, &MessageListWindow::OpenTreeRecord);
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        // Expanding a subject group by hand opens every level below it.
        if (!i.parent().isValid()) tree_->expandRecursively(i);
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) { TreeCursorMoved(cur); });
    auto* tree_layout = new QVBoxLayout(tree_page_);
    tree_layout->setContentsMargins(0, 0, 0, 0);
    tree_layout->addWidget(status_);
    tree_layout->addWidget(tree_);

    stack_->addWidget(plain_);
    stack_->addWidget(tree_page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(stack_);

    {
        QMutexLocker lock(&g_load_mutex);
        g_load_window = this;
    }
    SetDrawnViews({plain_, tree_});
    // The list windows' keys (the operation keys Del, Ctrl+M, Ctrl+K and
    // Ctrl+E among them), Esc and F1; the place where it was left.
    InstallListKeys([this](int command) { Command(command); }, kHelpPanelMessageList);
    RestorePosition(640, 360);
}

MessageListWindow::~MessageListWindow() {
    {
        QMutexLocker lock(&g_load_mutex);
        if (g_load_window == this) {
            g_load_window = nullptr;
            g_load_cache.reset();
        }
    }
    insert_cancel_ = true;
    builder_.Cancel();
}

void MessageListWindow::SetCache(std::shared_ptr<PlainListCache> cache) {
    {
        QMutexLocker lock(&g_load_mutex);
        if (g_load_window == this) g_load_cache = cache;
    }
    plain_model_->SetCache(std::move(cache));
}

void MessageListWindow::LoadEntryJob(int entry, int area) {
    std::shared_ptr<PlainListCache> cache;
    {
        QMutexLocker lock(&g_load_mutex);
        cache = g_load_cache;
    }
    // Jobs for an area that is no longer shown are dropped.
    if (!cache || cache->Area() != area || entry < 0) return;
    const bool loaded = g_browse.WithArea([&](AreaHandle* handle, long index) {
        if (index != area || !AreaUsable(handle)) return false;
        AreaHandleReader reader(handle);
        return cache->Load(static_cast<std::size_t>(entry), reader, CurrentMarkRules());
    });
    // A line that could not be read is drawn again too: it says so.
    if (!loaded &&
        (g_browse.AreaIndex() != area || !cache->Failed(static_cast<std::size_t>(entry))))
        return;
    QMutexLocker lock(&g_load_mutex);
    if (g_load_window == nullptr) return;
    PlainListModel* model = g_load_window->plain_model_;
    const PlainListCache* which = cache.get();
    QMetaObject::invokeMethod(
        model, [model, entry, which] { model->EntryLoaded(entry, which); }, Qt::QueuedConnection);
}

void MessageListWindow::AreaOpened(int area) {
    area_ = area;
    std::vector<std::uint32_t> numbers;
    if (g_browse.AreaIndex() == area) numbers = g_browse.Numbers();
    SetCache(std::make_shared<PlainListCache>(area, std::move(numbers)));
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area));
    Command(rec ? ViewCommandOfFlags(rec->flags) : kViewPlain);
}

void MessageListWindow::AreaFailed(int area) {
    area_ = area;
    SetCache(std::make_shared<PlainListCache>(area, std::vector<std::uint32_t>{}));
    Reset();
}

void MessageListWindow::Reset() {
    CancelThreadTree();
    tree_model_->Clear();
    status_->clear();
    QString tag;
    if (const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area_))) {
        tag = ToDisplayText(FieldText(rec->tag, sizeof rec->tag));
    }
    setWindowTitle(LangString(1003, "Messages: ") + tag);
}

bool MessageListWindow::Command(int command) {
    switch (command) {
        case kViewPlain:
        case kViewTreeAll:
        case kViewTreeUnread: SwitchView(command); return true;
        case CommandId(Cmd::ListDelete):
        case CommandId(Cmd::ListMove):
        case CommandId(Cmd::ListCopy):
        case CommandId(Cmd::ListExport):
        case CommandId(Cmd::ListPrint):
            if (!onOperation) return true;  // the operations are not available yet
            {
                // The targets show source emphasis while the operation's dialog runs.
                const MessageRefList targets = EmphasiseTargets(-1);
                onOperation(command, targets);
                EndEmphasis();
            }
            return true;
        case CommandId(Cmd::ListSelectAll):  // the plain list's selection commands
            if (view_ == kViewPlain) plain_->selectAll();
            return true;
        case CommandId(Cmd::ListDeselectAll):
            if (view_ == kViewPlain) plain_->clearSelection();
            return true;
        case CommandId(Cmd::ListInvertSelection):
            if (view_ == kViewPlain && plain_model_->rowCount() > 0)
                plain_->selectionModel()->select(
                    QItemSelection(plain_model_->index(0),
                                   plain_model_->index(plain_model_->rowCount() - 1)),
                    QItemSelectionModel::Toggle);
            return true;
        case CommandId(Cmd::ExpandAll): tree_->expandAll(); return true;
        case CommandId(Cmd::CollapseAll): tree_->collapseAll(); return true;
        case CommandId(Cmd::ShowMessageWindow):
            if (onShowMessageWindow) onShowMessageWindow();
            return true;
        case CommandId(Cmd::SwitchWindow):  // switch away; this window stays shown
            SwitchAway();
            return true;
        case CommandId(Cmd::QueryWindow):
        case CommandId(Cmd::AreaList):
        case CommandId(Cmd::MessageList):
        case CommandId(Cmd::Reminders):
            show();
            if (onMainCommand) onMainCommand(command);
            return true;
        case CommandId(Cmd::PopupMenu): {
            const QWidget* v = view_ == kViewPlain ? static_cast<QWidget*>(plain_) : tree_;
            ShowContextMenu(v->mapToGlobal(v->rect().center()), -1, {});
            return true;
        }
        default: return false;
    }
}

void MessageListWindow::SwitchView(int command) {
    if (AreaRecord* rec = AreaAt(static_cast<std::size_t>(area_))) {
        std::uint32_t flags = rec->flags;
        if (SetViewInFlags(flags, command)) {
            rec->flags = flags;
            SetAreaCacheDirty(true);
        }
    }
    Reset();
    view_ = command;
    if (command == kViewPlain) {
        stack_->setCurrentWidget(plain_);
        plain_->setFocus();
        const BrowseView browse = g_browse.Snapshot();
        const long position = browse.area_index == area_ ? browse.position : 0;
        if (position >= 0 && position < plain_model_->rowCount()) {
            plain_->setCurrentIndex(plain_model_->index(static_cast<int>(position)));
        }
        return;
    }
    stack_->setCurrentWidget(tree_page_);
    StartTree(command == kViewTreeUnread);
}

void MessageListWindow::SetStatus(int string_id, long count) {
    status_->setText(StatusText(string_id, count));
}

void MessageListWindow::StartTree(bool unread_only) {
    const int area = area_;
    tree_model_->SetArea(area);
    SetStatus(kTreeStatusLoading, 0);
    builder_.Start(
        [area]() -> std::unique_ptr<HeaderReader> {
            return area >= 0 ? OpenAreaReader(static_cast<std::size_t>(area)) : nullptr;
        },
        unread_only ? TreeMode::UnreadOnly : TreeMode::AllMessages,
        Context().Config().readMarkerMask,
        [this](int id, long count) {
            QMetaObject::invokeMethod(
                this, [this, id, count] { SetStatus(id, count); }, Qt::QueuedConnection);
        },
        [this](ThreadTree tree) {
            auto shared = std::make_shared<ThreadTree>(std::move(tree));
            QMetaObject::invokeMethod(
                this, [this, shared] { InsertTree(shared); }, Qt::QueuedConnection);
        });
}

void MessageListWindow::InsertTree(std::shared_ptr<ThreadTree> tree) {
    if (inserting_.exchange(true)) return;  // an insertion runs: these trees are dropped
    insert_cancel_ = false;
    const bool complete = tree_model_->Insert(*tree, CurrentMarkRules(), &insert_cancel_);
    inserting_ = false;
    insert_cancel_ = false;
    // The hand-over text gives way to the record under the cursor, if any.
    const QModelIndex current = tree_->currentIndex();
    if (current.isValid()) {
        TreeCursorMoved(current);
    } else {
        status_->clear();
    }
    emit treeInserted(complete);
}

void MessageListWindow::CancelThreadTree() {
    builder_.Cancel();
    if (inserting_.load()) insert_cancel_ = true;
}

bool MessageListWindow::TreeBusy() const { return builder_.Busy() || inserting_.load(); }

void MessageListWindow::TreeMarkRead(std::uint32_t number, bool unread) {
    if (view_ == kViewPlain) return;
    tree_model_->MarkRead(number, unread, Context().Config().readMarkerMask);
}

void MessageListWindow::RemoveFromTree(std::uint32_t uid) {
    if (view_ == kViewPlain) return;
    tree_model_->Remove(uid);
}

void MessageListWindow::MessagesRemoved(const std::vector<std::uint32_t>& uids) {
    const BrowseView browse = g_browse.Snapshot();
    if (browse.area_index != area_) return;
    const std::size_t n = std::min(browse.count, browse.numbers.size());
    SetCache(std::make_shared<PlainListCache>(
        area_, std::vector<std::uint32_t>(browse.numbers.begin(),
                                          browse.numbers.begin() + static_cast<long>(n))));
    if (view_ == kViewPlain) {
        plain_->clearSelection();
        const long position = browse.position;
        // The cursor follows the shown message; nothing becomes marked.
        if (position >= 0 && position < plain_model_->rowCount())
            plain_->selectionModel()->setCurrentIndex(
                plain_model_->index(static_cast<int>(position)), QItemSelectionModel::NoUpdate);
        return;
    }
    for (std::uint32_t uid : uids) tree_model_->Remove(uid);
}

MessageRefList MessageListWindow::Targets(long context_row) const {
    if (view_ == kViewPlain) {
        auto cache = plain_model_->Cache();
        if (!cache) return {};
        std::vector<std::size_t> selected;
        for (const QModelIndex& i : plain_->selectionModel()->selectedIndexes()) {
            selected.push_back(static_cast<std::size_t>(i.row()));
        }
        std::sort(selected.begin(), selected.end());
        return g_browse.WithArea([&](AreaHandle* area, long index) {
            std::unique_ptr<AreaHandleReader> reader;
            if (index == area_ && AreaUsable(area))
                reader = std::make_unique<AreaHandleReader>(area);
            return PlainTargetRefs(*cache, PlainTargets(selected, context_row), reader.get());
        });
    }
    std::vector<TreeRecord*> selected;
    for (const QModelIndex& i : tree_->selectionModel()->selectedIndexes()) {
        selected.push_back(tree_model_->Record(i));
    }
    TreeRecord* context = nullptr;
    if (context_row >= 0) context = tree_model_->Record(tree_->currentIndex());
    SetTreeTargets(tree_model_->Tree(), selected, context);
    MessageRefList refs = TreeTargetRefs(tree_model_->Tree(), area_);
    ClearTreeTargets(tree_model_->Tree());
    return refs;
}

MessageRefList MessageListWindow::EmphasiseTargets(long context_row) {
    EndEmphasis();
    if (view_ == kViewPlain) {
        auto cache = plain_model_->Cache();
        if (!cache) return {};
        std::vector<std::size_t> selected;
        for (const QModelIndex& i : plain_->selectionModel()->selectedIndexes()) {
            selected.push_back(static_cast<std::size_t>(i.row()));
        }
        std::sort(selected.begin(), selected.end());
        std::vector<std::size_t> items = PlainTargets(selected, context_row);
        MessageRefList refs = g_browse.WithArea([&](AreaHandle* area, long index) {
            std::unique_ptr<AreaHandleReader> reader;
            if (index == area_ && AreaUsable(area))
                reader = std::make_unique<AreaHandleReader>(area);
            return PlainTargetRefs(*cache, items, reader.get());
        });
        plain_model_->SetEmphasis(std::move(items));
        return refs;
    }
    std::vector<TreeRecord*> selected;
    for (const QModelIndex& i : tree_->selectionModel()->selectedIndexes()) {
        selected.push_back(tree_model_->Record(i));
    }
    TreeRecord* context = nullptr;
    if (context_row >= 0) context = tree_model_->Record(tree_->currentIndex());
    SetTreeTargets(tree_model_->Tree(), selected, context);
    tree_model_->SetTargetEmphasis(true);
    return TreeTargetRefs(tree_model_->Tree(), area_);
}

void MessageListWindow::EndEmphasis() {
    plain_model_->SetEmphasis({});
    tree_model_->SetTargetEmphasis(false);
}

void MessageListWindow::OpenPlain(int row) {
    if (row < 0 || row >= plain_model_->rowCount()) return;
    show();
    if (onShowMessageWindow) onShowMessageWindow();
    plain_->setCurrentIndex(plain_model_->index(row));
    if (onShowMessage) onShowMessage(row);
}

bool MessageListWindow::ShowMessageNumber(std::uint32_t number) {
    auto cache = plain_model_->Cache();
    const long position = cache ? cache->IndexOfNumber(number) : -1;
    if (position < 0) return false;
    if (view_ == kViewPlain)
        plain_->setCurrentIndex(plain_model_->index(static_cast<int>(position)));
    if (onShowMessage) onShowMessage(static_cast<int>(position));
    return true;
}

void MessageListWindow::OpenTreeRecord(const QModelIndex& index) {
    if (!index.isValid() || (isEditing && isEditing())) return;
    QModelIndex target = index;
    if (!index.parent().isValid()) {  // a subject group: open it and take its first message
        tree_->expandRecursively(index);
        target = tree_model_->index(0, 0, index);
        if (!target.isValid()) return;
    }
    const TreeRecord* rec = tree_model_->Record(target);
    if (rec == nullptr) return;
    const std::uint32_t number = g_browse.WithArea([&](AreaHandle* area, long index) {
        if (!AreaUsable(area) || index != area_) return 0u;
        return UidToNum(area, rec->uid, UID_EXACT);
    });
    if (number == 0) return;
    auto cache = plain_model_->Cache();
    if (number == 0 || number == static_cast<std::uint32_t>(-1) || !cache) return;
    const long position = cache->IndexOfNumber(number);
    if (position < 0) return;
    if (onShowMessage) onShowMessage(static_cast<int>(position));
    if (onShowMessageWindow) onShowMessageWindow();
}

void MessageListWindow::TreeCursorMoved(const QModelIndex& index) {
    const TreeRecord* rec = tree_model_->Record(index);
    if (rec == nullptr) return;
    if (rec->IsGroup()) {
        status_->setText(index.data(Qt::DisplayRole).toString());
    } else {
        const AreaRecord* area = AreaAt(static_cast<std::size_t>(area_));
        status_->setText(QStringLiteral("%1/%2")
                             .arg(rec->number)
                             .arg(area ? static_cast<long>(area->message_count) : 0L));
    }
}

void MessageListWindow::ShowContextMenu(const QPoint& global, long context_row,
                                        const QModelIndex&) {
    QMenu menu(this);
    auto add = [&](QMenu* m, int id, const char* fallback) {
        QAction* a = m->addAction(LangString(id, fallback));
        a->setData(id);
        return a;
    };
    QMenu* views = menu.addMenu(LangString(2462, "View"));
    for (const auto& [id, text] : {std::pair<int, const char*>{kViewPlain, "List"},
                                   {kViewTreeAll, "Thread tree"},
                                   {kViewTreeUnread, "Thread tree, unread only"}}) {
        QAction* a = add(views, id, text);
        a->setCheckable(true);
        a->setChecked(id == view_);
    }
    menu.addSeparator();
    const std::pair<Cmd, const char*> ops[] = {{Cmd::ListDelete, "Delete"},
                                               {Cmd::ListMove, "Move"},
                                               {Cmd::ListCopy, "Copy"},
                                               {Cmd::ListExport, "Export"},
                                               {Cmd::ListPrint, "Print"}};
    for (const auto& [id, text] : ops)
        add(&menu, CommandId(id), text)->setEnabled(static_cast<bool>(onOperation));
    if (view_ == kViewPlain) {
        menu.addSeparator();
        add(&menu, CommandId(Cmd::ListSelectAll), "Select all");
        add(&menu, CommandId(Cmd::ListDeselectAll), "Deselect all");
        add(&menu, CommandId(Cmd::ListInvertSelection), "Invert selection");
    } else {
        menu.addSeparator();
        add(&menu, CommandId(Cmd::ExpandAll), "Expand all");
        add(&menu, CommandId(Cmd::CollapseAll), "Collapse all");
    }
    // Fixed while the menu is shown; the targets show source emphasis until
    // the menu ends or, for an operation, until its dialog ends.
    const MessageRefList targets = EmphasiseTargets(context_row);
    QAction* chosen = menu.exec(global);
    const int id = chosen != nullptr && chosen->data().isValid() ? chosen->data().toInt() : 0;
    const Cmd cmd = CommandOf(id);
    if (cmd == Cmd::ListDelete || cmd == Cmd::ListMove || cmd == Cmd::ListCopy ||
        cmd == Cmd::ListExport || cmd == Cmd::ListPrint) {
        if (onOperation) onOperation(id, targets);
        EndEmphasis();
        return;
    }
    EndEmphasis();
    if (id != 0) Command(id);
}

bool MessageListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == plain_) {
                OpenPlain(plain_->currentIndex().row());
                return true;
            }
            if (watched == tree_) {
                OpenTreeRecord(tree_->currentIndex());
                return true;
            }
        }
    }
    if ((event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        (watched == plain_->viewport() || watched == tree_->viewport())) {
        // The right button asks for the context menu only; the selection stays
        // as it is, so the menu's targets follow from it.
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    }
    if (event->type() == QEvent::ContextMenu && (watched == plain_ || watched == tree_)) {
        auto* cm = static_cast<QContextMenuEvent*>(event);
        long row = -1;
        if (cm->reason() != QContextMenuEvent::Keyboard) {
            if (watched == plain_) {
                const QModelIndex at =
                    plain_->indexAt(plain_->viewport()->mapFrom(plain_, cm->pos()));
                row = at.isValid() ? at.row() : -1;
            } else {
                const QModelIndex at = tree_->indexAt(tree_->viewport()->mapFrom(tree_, cm->pos()));
                if (at.isValid()) {
                    tree_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
                    row = 0;
                }
            }
        }
        ShowContextMenu(cm->globalPos(), row, {});
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ruxo
