/*
 * Shows one reminder entry as its own top-level window, with the reply tree of the followed
 * message on the left and a read-only preview of that message on the right. The constructor builds
 * both panes and starts one worker thread for each. The workers read the base off the GUI thread
 * and hand their results back through ToWindow, which drops them once the destructor has cleared
 * the shared self pointer. FillTree and FillPreview then fill the widgets, and a message that
 * cannot be found closes the window. Keys, menus and double clicks all pass through Command or
 * OpenRecord, which forward list operations and open requests to the owner's callbacks.
 */
#include "reminders/ui/reminder_entry_window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

#include "access/area_access.h"
#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "access/open_message.h"
#include "access/text_sets.h"
#include "compose/short_date.h"
#include "compose/text_layout.h"
#include "core/accelerators.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "core/threads.h"
#include "lists/code_page_case.h"
#include "lists/message_list_logic.h"
#include "lists/ui/message_list_models.h"
#include "lists/ui/message_list_paint.h"
#include "reminders/reminder_jobs.h"
#include "reminders/reply_tree.h"
#include "widgets/accel_keys.h"
#include "widgets/app_context.h"
#include "widgets/help_window.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

// Width at which the loader leaves the lines unwrapped.
constexpr int kUnwrapped = 30000;

// Runs `fn` on the GUI thread with the window, unless it is gone by then.
template <typename F>
void ToWindow(const std::shared_ptr<ReminderEntryWindow*>& self, F fn) {
    // The queued call holds only a weak reference. If the window is destroyed before the call
    // runs, the destructor has set the shared slot to null (or every owner is gone), so fn is
    // skipped.
    std::weak_ptr<ReminderEntryWindow*> weak = self;
    // Queued on the application object, so fn runs on the GUI thread even when ToWindow is called
    // from a worker.
    QMetaObject::invokeMethod(
        qApp,
        [weak, fn = std::move(fn)]() mutable {
            if (auto s = weak.lock(); s && *s) fn(**s);
        },
        Qt::QueuedConnection);
}

// Advance widths of the 256 byte values in a font, as the set draws them.
WidthTable WidthsOf(const QFontMetrics& fm, TextSet set) {
    // Indexed by byte value. A byte that converts to no text in the set gets width 0.
    WidthTable t{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const QString s = ToDisplayText(std::string_view(&ch, 1), set);
        t[static_cast<std::size_t>(c)] = s.isEmpty() ? 0 : fm.horizontalAdvance(s);
    }
    return t;
}

}  // namespace

void StartMessageDrag(QWidget* source, MessageRefList refs) {
    // An empty reference list starts no drag at all.
    if (refs.empty()) return;
    // The drag image is picked by how many messages are carried; a plain drop means move.
    const int pointer = MessageDragPointerId(refs.size());
    auto* drag = new QDrag(source);
    drag->setMimeData(new MessageDragData(std::move(refs)));
    drag->setPixmap(DragPointerPixmap(pointer));
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
}

namespace {

// The tree pane's view: drags carry the selected records.
class ReplyTreeView : public QTreeView {
public:
    ReplyTreeView(ReminderEntryWindow* owner, QWidget* parent) : QTreeView(parent), owner_(owner) {}

protected:
    // The allowed-actions argument is ignored; the drag always carries TreeTargets, which is the
    // selection or else the current row.
    void startDrag(Qt::DropActions) override { StartMessageDrag(this, owner_->TreeTargets()); }

private:
    ReminderEntryWindow* owner_;
};

}  // namespace

// self_ points at this window for the worker threads; the destructor clears it, which is what
// makes late results harmless.
ReminderEntryWindow::ReminderEntryWindow(AppContext& context, int area, std::uint32_t uid,
                                         QWidget* placeOn)
    : QWidget(nullptr, Qt::Window),
      context_(context),
      area_(area),
      uid_(uid),
      self_(std::make_shared<ReminderEntryWindow*>(this)) {
    // close() therefore deletes the window, running the destructor that cuts off pending results.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QApplication::windowIcon());
    QString title;
    if (const AreaRecord* rec = context_.Area(static_cast<std::size_t>(area)))
        title = ToDisplayText(FieldText(rec->tag, sizeof rec->tag));
    setWindowTitle(title);
    setMinimumSize(500, 300);
    resize(500, 300);
    // Centred on the reminder window, kept on the screen.
    if (placeOn != nullptr) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(placeOn->frameGeometry().center());
        if (QScreen* s = placeOn->screen()) {
            const QRect avail = s->availableGeometry();
            r.moveLeft(std::clamp(r.left(), avail.left(),
                                  std::max(avail.left(), avail.right() - r.width())));
            r.moveTop(std::clamp(r.top(), avail.top(),
                                 std::max(avail.top(), avail.bottom() - r.height())));
        }
        move(r.topLeft());
    }

    split_ = new QSplitter(Qt::Horizontal, this);
    tree_pane_ = new QWidget(split_);
    tree_model_ = new QStandardItemModel(this);
    tree_ = new ReplyTreeView(this, tree_pane_);
    tree_->setModel(tree_model_);
    tree_->setItemDelegate(new TreeRecordDelegate(tree_));
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    // A double click opens the record rather than folding the branch; Enter does the same through
    // the event filter.
    tree_->setExpandsOnDoubleClick(false);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The filter on the tree catches Enter and context menus; the one on the text viewport below
    // catches resizes.
    tree_->installEventFilter(this);
    connect(tree_, &QTreeView::doubleClicked, this, &ReminderEntryWindow::OpenRecord);
    auto* tl = new QVBoxLayout(tree_pane_);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(2);
    tl->addWidget(new QLabel(DialogLabel(3400, 1120, "Replies"), tree_pane_));
    tl->addWidget(tree_);

    preview_ = new QWidget(split_);
    auto* grid = new QGridLayout(preview_);
    grid->setContentsMargins(2, 0, 2, 2);
    grid->setSpacing(2);
    grid->addWidget(new QLabel(DialogLabel(3400, 1121, "Message"), preview_), 0, 0, 1, 5);
    // Each read-only field is stored in fields_ under its id. FillPreview writes to fields_ by
    // these same ids, so an id changed here must change there too.
    auto field = [&](int id, int row, int column, int span) {
        auto* e = new QLineEdit(preview_);
        e->setReadOnly(true);
        e->setObjectName(QStringLiteral("field%1").arg(id));
        grid->addWidget(e, row, column, 1, span);
        fields_[id] = e;
    };
    // Fifths of the width: 3/5 beside 2/5, the subject across.
    field(3480, 1, 0, 3);
    field(3410, 1, 3, 2);
    field(3420, 2, 0, 3);
    field(3430, 2, 3, 2);
    field(3440, 3, 0, 3);
    field(3450, 3, 3, 2);
    field(3460, 4, 0, 5);
    // Equal stretch on all five columns is what makes the 3/5 and 2/5 spans hold.
    for (int c = 0; c < 5; ++c) grid->setColumnStretch(c, 1);
    text_ = new QPlainTextEdit(preview_);
    text_->setReadOnly(true);
    // The widget does no wrapping: FillPreview wraps the text itself at the viewport width, and a
    // resize lays it out again.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->viewport()->installEventFilter(this);
    grid->addWidget(text_, 5, 0, 1, 5);
    grid->setRowStretch(5, 1);

    split_->addWidget(tree_pane_);
    split_->addWidget(preview_);
    split_->setStretchFactor(0, 2);
    split_->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);

    // Accelerator keys go through Command, the same path as the context menu.
    InstallAccelTable(*this, kAccelLists, [this](int command) { Command(command); });
    InstallHelpKey(*this, kHelpPanelReminders);
    tree_->setFocus();
    // The two jobs start together and finish independently; each pane stays disabled until its own
    // result arrives.
    StartTree();
    StartPreview();
}

ReminderEntryWindow::~ReminderEntryWindow() {
    *self_ = nullptr;
    if (onDestroyed) onDestroyed();
}

QLineEdit* ReminderEntryWindow::Field(int control) const {
    auto it = fields_.find(control);
    return it == fields_.end() ? nullptr : it->second;
}

// The pane stays disabled and empty until FillTree runs. The read mask comes from the
// configuration on top of the current mark rules, so the thread works on copied values and never
// touches the window. ReminderPaneThreads is raised before the start and lowered by the worker
// when it ends, or right here if the thread cannot start.
void ReminderEntryWindow::StartTree() {
    tree_pane_->setEnabled(false);
    tree_model_->clear();
    const int area = area_;
    const std::uint32_t uid = uid_;
    MarkRules rules = CurrentMarkRules();
    rules.read_mask = context_.Config().readMarkerMask;
    std::shared_ptr<ReminderEntryWindow*> self = self_;
    ++ReminderPaneThreads();
    const bool started = StartThread(
        "reply tree", ThreadSlot::ReplyLinks, kThreadStack, nullptr, [self, area, uid, rules] {
            // The tree is held by a shared pointer so the worker and the queued call work on the
            // same tree.
            auto tree = std::make_shared<ReplyTree>(BuildReplyTree(area, uid, rules));
            ToWindow(self, [tree](ReminderEntryWindow& w) { w.FillTree(*tree); });
            --ReminderPaneThreads();
        });
    // If the thread fails to start, the pane is re-enabled with an empty tree.
    if (!started) {
        --ReminderPaneThreads();
        tree_pane_->setEnabled(true);
    }
}

// This relies on the breadth-first order: items[n.parent] already exists when a child arrives, and
// items[i] is the item for nodes[i].
void ReminderEntryWindow::FillTree(const ReplyTree& tree) {
    tree_model_->clear();
    std::vector<QStandardItem*> items;
    for (const ReplyNode& n : tree.nodes) {
        const TextSet set = AreaMessageTextSet(static_cast<std::size_t>(area_), n.set);
        auto* item = new QStandardItem(ToDisplayText(n.subject, set));
        // The bitmap shows a row as read only when nothing in its subtree is unread.
        item->setData(StatusBitmapId(n.marks, !n.subtree_unread), kBitmapRole);
        item->setData(static_cast<qulonglong>(n.uid), kUidRole);
        item->setData(static_cast<qulonglong>(n.number), kNumberRole);
        item->setData(static_cast<int>(n.marks), kMarksRole);
        item->setToolTip(ToDisplayText(n.from, set) + QStringLiteral(" -> ") +
                         ToDisplayText(n.to, set));
        item->setEditable(false);
        if (n.parent < 0)
            tree_model_->appendRow(item);
        else
            items[static_cast<std::size_t>(n.parent)]->appendRow(item);
        items.push_back(item);
    }
    tree_->expandAll();
    // The root row becomes current, so Enter and the menu have a target at once.
    if (!items.empty()) tree_->setCurrentIndex(tree_model_->index(0, 0));
    tree_pane_->setEnabled(true);
    emit treeFilled();
}

// Only one preview job runs at a time. A request while one runs sets preview_again_, and
// FillPreview starts exactly one more when it finishes, so a burst of resizes costs at most one
// extra layout. Once the message is known to be gone, nothing starts again.
void ReminderEntryWindow::StartPreview() {
    if (gone_) return;
    if (preview_running_) {
        preview_again_ = true;
        return;
    }
    preview_running_ = true;
    preview_->setEnabled(false);
    const int area = area_;
    const std::uint32_t uid = uid_;
    std::shared_ptr<ReminderEntryWindow*> self = self_;
    ++ReminderPaneThreads();
    // If the area cannot be opened, the uid is 0 or the uid is not found, message stays empty and
    // FillPreview closes the window.
    const bool started =
        StartThread("preview", ThreadSlot::ReplyLinks, kThreadStack, nullptr, [self, area, uid] {
            std::shared_ptr<OpenMessage> message;
            TextSet shown = TextSet::Cp437;
            const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area));
            AreaHandle* a = rec ? OpenArea(AreaOpenPath(static_cast<std::size_t>(area)).c_str(),
                                           AREA_OPEN, rec->type)
                                : nullptr;
            if (a != nullptr) {
                const std::uint32_t n = uid != 0 ? UidToNum(a, uid, UID_EXACT) : 0;
                if (n != 0 && n != static_cast<std::uint32_t>(-1)) {
                    message = LoadMessage(a, n, false,
                                          RulesForArea(static_cast<std::size_t>(area), kDecodeOff));
                }
                AreaClose(a);
            }
            if (message) {
                // The converter's sets go into the program's own set; others
                // keep their bytes and are decoded when shown.
                shown = ShownTextSet(TextSet::None, message->text_set,
                                     rec->flags & AREA_CHARSET_MASK, DefaultTextSet());
                if (std::uint32_t code = TextSetCode(shown); code != 0) {
                    for (TextLine* l = message->first_line; l; l = l->next)
                        ConvertCharset(code, CHARSET_IBMPC, l->text);
                    shown = TextSet::Cp437;
                }
            }
            // The set crosses to the GUI thread as a plain int and is cast back in FillPreview.
            const int set = static_cast<int>(shown);
            ToWindow(self, [message, set](ReminderEntryWindow& w) { w.FillPreview(message, set); });
            --ReminderPaneThreads();
        });
    // If the thread fails to start, the running flag is cleared so a later request can try again.
    if (!started) {
        --ReminderPaneThreads();
        preview_running_ = false;
        preview_->setEnabled(true);
    }
}

void ReminderEntryWindow::FillPreview(std::shared_ptr<OpenMessage> message, int set_code) {
    // Cleared first so that the rerun check at the end, and any StartPreview that runs during
    // filling, see no job running.
    preview_running_ = false;
    if (!message) {
        // The followed message is gone: the reminder window hears of it and
        // this window closes.
        gone_ = true;
        if (onNotFound) onNotFound();
        close();
        return;
    }
    const TextSet set = static_cast<TextSet>(set_code);
    OpenMessage& m = *message;
    // Quoted paragraphs joined, then every line split at the text's width.
    // The viewport less the document's margins: a line this wide needs no
    // horizontal scrolling.
    const int width = text_->viewport()->width() -
                      2 * static_cast<int>(std::ceil(text_->document()->documentMargin())) - 1;
    DisplayLayout layout;
    layout.reflow = true;
    layout.visibility = {true, true, true};
    // Quoted paragraphs are first joined into single lines of kUnwrapped width, so that
    // LayOutForDisplay can wrap them at this window's width. JoinQuoted returns the line after the
    // joined run, which moves the loop on.
    MarkQuotesByCharacter(m, set);
    for (TextLine* l = m.first_line; l != nullptr;)
        l = l->quote ? JoinQuoted(m, l, kUnwrapped) : l->next;
    const std::vector<TextLine*> lines =
        LayOutForDisplay(m, WidthsOf(QFontMetrics(text_->font()), set), width, layout);
    QString text;
    for (const TextLine* l : lines) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        // The line end is no character of the line.
        std::string_view t = l->text;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
        text += ToDisplayText(t, set);
    }
    text_->setPlainText(text);
    QTextCursor c = text_->textCursor();
    c.movePosition(QTextCursor::Start);
    text_->setTextCursor(c);
    text_->verticalScrollBar()->setValue(0);
    // eventFilter compares the viewport width on each resize with this value; only a different
    // width lays the text out again.
    laid_out_width_ = text_->viewport()->width();

    const AreaRecord* rec = context_.Area(static_cast<std::size_t>(area_));
    // The area tag is shown without a message set, while the names and the subject are decoded in
    // the message's set. Moving every cursor to 0 shows the start of long values.
    fields_[3480]->setText(rec ? ToDisplayText(FieldText(rec->tag, sizeof rec->tag)) : QString());
    const DateFormat df = NationalDateFormat();
    fields_[3410]->setText(QString::fromStdString(ShortDate(m.written, df.order, df.separator)));
    fields_[3430]->setText(QString::fromStdString(FormatNetAddress(m.from_address)));
    fields_[3450]->setText(QString::fromStdString(FormatNetAddress(m.to_address)));
    fields_[3440]->setText(ToDisplayText(FieldText(m.to_name, sizeof m.to_name), set));
    fields_[3420]->setText(ToDisplayText(FieldText(m.from_name, sizeof m.from_name), set));
    fields_[3460]->setText(ToDisplayText(FieldText(m.subject, sizeof m.subject), set));
    for (auto& [id, e] : fields_) e->setCursorPosition(0);
    preview_->setEnabled(true);
    emit previewFilled();
    // A request that came in while this job ran is served now, once.
    if (preview_again_) {
        preview_again_ = false;
        StartPreview();
    }
}

MessageRefList ReminderEntryWindow::TreeTargets() const {
    MessageRefList refs;
    // With one column, each selected row gives one index and therefore one reference.
    for (const QModelIndex& i : tree_->selectionModel()->selectedIndexes())
        refs.push_back(MessageRef{static_cast<std::uint32_t>(i.data(kUidRole).toULongLong()),
                                  static_cast<std::uint32_t>(i.data(kNumberRole).toULongLong()),
                                  area_});
    // With nothing selected, the current row is used, so keyboard commands still have a target.
    if (refs.empty() && tree_->currentIndex().isValid()) {
        const QModelIndex i = tree_->currentIndex();
        refs.push_back(MessageRef{static_cast<std::uint32_t>(i.data(kUidRole).toULongLong()),
                                  static_cast<std::uint32_t>(i.data(kNumberRole).toULongLong()),
                                  area_});
    }
    return refs;
}

void ReminderEntryWindow::OpenRecord(const QModelIndex& index) {
    // Nothing opens while the owner's isEditing callback reports true.
    if (!index.isValid() || (isEditing && isEditing())) return;
    // Marked read in the tree at once; the message window marks it in the base.
    tree_model_->setData(
        index, StatusBitmapId(static_cast<std::uint8_t>(index.data(kMarksRole).toInt()), true),
        kBitmapRole);
    if (onOpenMessage)
        onOpenMessage(area_, static_cast<std::uint32_t>(index.data(kUidRole).toULongLong()));
}

// List operations go to the owner with their targets. The return value tells whether the command
// was handled here; ShowMessageWindow simply closes this window.
bool ReminderEntryWindow::Command(int command) {
    switch (CommandOf(command)) {
        case Cmd::ListDelete:
        case Cmd::ListMove:
        case Cmd::ListCopy:
        case Cmd::ListExport:
        case Cmd::ListPrint:
            if (onOperation) onOperation(command, TreeTargets());
            return true;
        case Cmd::ExpandAll: tree_->expandAll(); return true;
        case Cmd::CollapseAll: tree_->collapseAll(); return true;
        case Cmd::PopupMenu:
            // Opened from the keyboard, the menu appears at the centre of the tree.
            ShowContextMenu(tree_->mapToGlobal(tree_->rect().center()));
            return true;
        case Cmd::ShowMessageWindow: close(); return true;
        default: return false;
    }
}

void ReminderEntryWindow::ShowContextMenu(const QPoint& global) {
    QMenu menu(this);
    const std::pair<Cmd, const char*> items[] = {
        {Cmd::ListDelete, "Delete"},       {Cmd::ListMove, "Move"},
        {Cmd::ListCopy, "Copy"},           {Cmd::ListExport, "Export"},
        {Cmd::ListPrint, "Print"},         {Cmd::ExpandAll, "Expand all"},
        {Cmd::CollapseAll, "Collapse all"}};
    for (const auto& [id, text] : items) {
        // A separator sets the expand and collapse pair apart from the list operations.
        if (id == Cmd::ExpandAll) menu.addSeparator();
        QAction* a = menu.addAction(MenuLabel(3260, CommandId(id), text));
        // The action carries its command id, so a chosen entry takes the same path through Command
        // as an accelerator.
        a->setData(CommandId(id));
    }
    QAction* chosen = menu.exec(global);
    if (chosen != nullptr) Command(chosen->data().toInt());
}

bool ReminderEntryWindow::eventFilter(QObject* watched, QEvent* event) {
    // Nothing is filtered until the tree exists.
    if (tree_ == nullptr) return QWidget::eventFilter(watched, event);
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter opens the current row and is consumed, so it does not reach the tree.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OpenRecord(tree_->currentIndex());
            return true;
        }
    }
    if (watched == tree_ && event->type() == QEvent::ContextMenu) {
        auto* cm = static_cast<QContextMenuEvent*>(event);
        // A right click on a row that is not selected makes that row current, so the menu acts on
        // it, while a click on a selected row keeps the whole selection. The position is mapped
        // into viewport coordinates because that is where indexAt looks.
        if (cm->reason() != QContextMenuEvent::Keyboard) {
            const QModelIndex at = tree_->indexAt(tree_->viewport()->mapFrom(tree_, cm->pos()));
            if (at.isValid() && !tree_->selectionModel()->isSelected(at))
                tree_->setCurrentIndex(at);
        }
        ShowContextMenu(cm->globalPos());
        return true;
    }
    // The text is wrapped to its width: a new width lays it out again.
    if (text_ != nullptr && watched == text_->viewport() && event->type() == QEvent::Resize &&
        laid_out_width_ >= 0 && text_->viewport()->width() != laid_out_width_)
        StartPreview();
    return QWidget::eventFilter(watched, event);
}

}  // namespace ruxo
