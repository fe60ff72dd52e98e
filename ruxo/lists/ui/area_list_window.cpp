/*
 * Builds the area list window: a table view over the area model, a hidden quick-search field above
 * it, and the background jobs that count areas and mark them read. Keys, mouse presses,
 * context-menu requests and message drags on the view all go through eventFilter, which starts the
 * search, opens a row, shows the menu or hands dropped messages on. Menu items and keys end in
 * Command, which starts jobs, sorts, or calls the optional hooks. The context menu sets the rows'
 * target flags first and clears them after the chosen command has run, because the "selected
 * areas" commands read those flags. The job hooks that touch the window queue their work as calls
 * on the window's own event loop.
 */
#include "lists/ui/area_list_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <cstring>

#include "access/area_access.h"
#include "access/cp437_unicode.h"
#include "core/accelerators.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "core/settings.h"
#include "lists/area_side_ops.h"
#include "lists/code_page_case.h"
#include "lists/ui/area_list_model.h"
#include "widgets/accel_keys.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/window_pos.h"

namespace ruxo {
namespace {

// The column switches of the settings, copied out of their packed record
// (where they are not aligned for reading in place).
std::array<std::int32_t, 4> ColumnSwitches(const Settings& settings) {
    std::array<std::int32_t, 4> switches{};
    // The build fails if the settings' column field is ever not exactly four 32-bit values, so the
    // memcpy copies the whole field and nothing past it.
    static_assert(sizeof switches == sizeof settings.areaL.column);
    std::memcpy(switches.data(), settings.areaL.column, sizeof switches);
    return switches;
}

// The in-place editor of the description takes up to 80 characters. While
// the quick search has the focus, the row it found still shows the cursor.
class DescriptionDelegate : public QStyledItemDelegate {
public:
    // `show_cursor` may be empty; paint then draws the cell as the style would.
    DescriptionDelegate(QObject* parent, std::function<bool(const QModelIndex&)> show_cursor)
        : QStyledItemDelegate(parent), show_cursor_(std::move(show_cursor)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        // Adding State_HasFocus makes the style draw the focus frame on the found row even though
        // the keyboard focus is in the search field.
        if (show_cursor_ && show_cursor_(index)) opt.state |= QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
        // The base paint runs first, so the dashed frame is drawn over the selection colour
        // instead of under it.
        if (index.data(kAreaEmphasisRole).toBool()) {
            // Source emphasis stays visible on a selected row too.
            painter->save();
            painter->setPen(QPen(opt.palette.text().color(), 1, Qt::DashLine));
            painter->setBrush(Qt::NoBrush);
            // A one-pixel pen drawn around a full cell rectangle would reach one pixel past its
            // right and bottom edges; shrinking it by one keeps the frame inside the cell.
            painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Editors that are not line edits get no length limit.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(80);
        return editor;
    }

private:
    std::function<bool(const QModelIndex&)> show_cursor_;
};

}  // namespace

AreaListWindow::AreaListWindow(QWidget* parent) : AreaListWindow(ProcessContext(), parent) {}

AreaListWindow::AreaListWindow(AppContext& context, QWidget* parent)
    : ListWindow("Arealiste", context, parent) {
    setWindowTitle(LangString(2146, "Areas"));
    model_ = new AreaListModel(this);
    // The columns must exist before the view gets the model, so the first layout already has them.
    model_->SetColumns(ColumnSwitches(Context().Config()).data());

    search_ = new QLineEdit(this);
    search_->setMaxLength(80);
    // The field stays hidden until a printable key on the list opens it; its keys reach
    // eventFilter through the filter installed here.
    search_->hide();
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textEdited, this, &AreaListWindow::SearchChanged);

    view_ = new QTableView(this);
    view_->setModel(model_);
    // A group heading spans the whole row.
    auto spanHeadings = [this] {
        // Spans are cleared first, so that rows that are no longer headings lose theirs; with a
        // single column there is nothing to span.
        view_->clearSpans();
        if (!model_->Grouped() || model_->columnCount() < 2) return;
        for (int r = 0; r < model_->rowCount(); ++r)
            if (model_->IsHeading(r)) view_->setSpan(r, 0, 1, model_->columnCount());
    };
    // A reset and a layout change are the two signals that move headings to other rows.
    connect(model_, &QAbstractItemModel::modelReset, this, spanHeadings);
    connect(model_, &QAbstractItemModel::layoutChanged, this, spanHeadings);
    // The view owns the delegate; the cursor is forced only on the current cell, and only while
    // the search field is visible.
    view_->setItemDelegate(new DescriptionDelegate(view_, [this](const QModelIndex& index) {
        return search_->isVisible() && index == view_->currentIndex();
    }));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts only with the edit key or a click on an already selected row, so a double
    // click opens the area instead.
    view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    view_->setShowGrid(true);
    view_->verticalHeader()->hide();
    view_->horizontalHeader()->setVisible(Context().Config().config1.columnTitles != 0);
    view_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view_->horizontalHeader()->setStretchLastSection(false);
    // Drops must be accepted by the viewport as well as the view; DropOnly lets messages be
    // dropped here but lets no rows be dragged out.
    view_->setAcceptDrops(true);
    view_->viewport()->setAcceptDrops(true);
    view_->setDragDropMode(QAbstractItemView::DropOnly);
    view_->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The view gets the key and context-menu events and the viewport gets mouse and drag events,
    // so both need the filter.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(view_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { OpenRow(i.row()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(search_);
    layout->addWidget(view_);

    AreaJobHooks hooks;
    hooks.count = [this](int area) {
        // Each hook uses the program's function when one is set, otherwise the area access
        // layer's.
        return countArea ? countArea(area) : ScanArea(static_cast<std::size_t>(area));
    };
    hooks.mark_read = [this](int area) {
        return markAreaRead ? markAreaRead(area)
                            : MarkAreaReadToEnd(static_cast<std::size_t>(area));
    };
    hooks.open_area = [this] {
        if (openArea) return openArea();
        // Without an openArea hook, the open area comes from g_browse.
        return static_cast<int>(g_browse.OpenAreaIndex());
    };
    hooks.sort_order = [this] {
        return static_cast<int>(Context().Config().config1.areaListOrder);
    };
    hooks.area_updated = [this](int area) {
        // Queued, so the row is rebuilt on the window's event loop whichever thread reports the
        // change.
        QMetaObject::invokeMethod(
            this, [this, area] { AreaUpdate(area); }, Qt::QueuedConnection);
    };
    hooks.resort = [this] {
        // Re-sorting runs the stored sort order as a command, which resorts the model and puts the
        // cursor back on its area.
        QMetaObject::invokeMethod(
            this, [this] { Command(SortOrder()); }, Qt::QueuedConnection);
    };
    hooks.main_command = [this](int command) {
        QMetaObject::invokeMethod(
            this,
            [this, command] {
                if (onMainCommand) onMainCommand(command);
            },
            Qt::QueuedConnection);
    };
    // The jobs are made last, after every hook has been set.
    jobs_ = std::make_unique<AreaJobs>(std::move(hooks));

    SetDrawnViews({view_});
    // The list windows' keys, Esc and F1; the place where it was left.
    InstallListKeys([this](int command) { Command(command); }, kHelpPanelAreaList);
    RestorePosition(420, 360);
}

// Jobs are cancelled before the members go away, since the hooks hold `this` and use the model and
// view.
AreaListWindow::~AreaListWindow() { jobs_->CancelAll(); }

void AreaListWindow::FillList() {
    // Grouping comes from the settings each time the list is filled.
    model_->SetGrouping(Context().Config().groupAreas, Context().Config().areaGroups);
    model_->Fill();
    view_->resizeColumnsToContents();
    StretchDescription();
    // The startup scan is given a pointer to this flag.
    filled_.store(true);
    // Fill leaves the rows in configuration order, so only the other orders need a sort.
    if (SortOrder() != kSortByConfig) Command(SortOrder());
}

void AreaListWindow::ApplyGroupingSetting() {
    // The cursor is remembered as an area, not a row, because regrouping moves the rows.
    const int current = CursorArea();
    model_->SetGrouping(Context().Config().groupAreas, Context().Config().areaGroups);
    // Out of the groups, the rows take the list's order again.
    model_->Sort(SortOrder());
    if (current >= 0) SelectArea(current);
}

void AreaListWindow::GroupTargets() {
    // The target flags were set by ShowContextMenu, which calls this before it clears them.
    const std::vector<int> targets = JobAreaList(model_->Rows(), true);
    if (targets.empty()) return;
    Settings& settings = Context().Config();
    auto tagOf = [](int area) {
        const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area));
        // An area without a record gives an empty tag.
        return rec != nullptr ? std::string(FieldText(rec->tag, sizeof rec->tag)) : std::string();
    };
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("areaGroup"));
    ask.setWindowTitle(QStringLiteral("Ruxo/32"));
    ask.setLabelText(LangString(4364, "Group of the chosen areas (empty: none):"));
    // The field starts with the first target's group.
    ask.setTextValue(QString::fromStdString(AreaGroupOf(settings.areaGroups, tagOf(targets[0]))));
    if (Context().Prompt().RunDialog(ask) != QDialog::Accepted) return;
    // The name is trimmed and cut to 64 characters; an empty name removes the areas from their
    // groups.
    const std::string name = ask.textValue().trimmed().left(64).toStdString();
    bool changed = false;
    for (int area : targets)
        changed = SetAreaGroup(settings.areaGroups, tagOf(area), name) || changed;
    if (!changed) return;
    // Nothing is marked or redrawn unless at least one area's group really changed.
    settings.areaGroupsChanged = true;
    ApplyGroupingSetting();
}

void AreaListWindow::RebuildColumns() {
    // Regrouping and re-sorting come first, then the columns are set up for the new rows.
    ApplyGroupingSetting();
    model_->SetColumns(ColumnSwitches(Context().Config()).data());
    view_->horizontalHeader()->setVisible(Context().Config().config1.columnTitles != 0);
    model_->UpdateAll();
    view_->resizeColumnsToContents();
    StretchDescription();
}

void AreaListWindow::AreaUpdate(int area, bool all) {
    if (all) {
        model_->UpdateAll();
    } else {
        model_->UpdateArea(area);
    }
    // For a single area only its row is measured; -1 measures every row.
    FitCounterColumns(all ? -1 : model_->RowOfArea(area));
}

void AreaListWindow::FitCounterColumns(int row) {
    // The counters grow as areas are counted: their columns widen to the
    // widest text (and the title), so that no count is cut while the window
    // has room; the description takes what is left.
    for (AreaColumn kind : {AreaColumn::Unread, AreaColumn::Total}) {
        const int col = model_->ColumnOf(kind);
        // ColumnOf gives a negative column for a counter that the switches leave out.
        if (col < 0) continue;
        if (row < 0) {
            view_->resizeColumnToContents(col);
            continue;
        }
        // Columns only widen here: with a width of 48 pixels, a need of 60 sets 60, while a need
        // of 40 leaves 48, so a shorter count never narrows a column that another row needed.
        const int need = view_->sizeHintForIndex(model_->index(row, col)).width();
        if (need > view_->columnWidth(col)) view_->setColumnWidth(col, need);
    }
}

void AreaListWindow::StretchDescription() {
    QHeaderView* header = view_->horizontalHeader();
    // The description column alone stretches to fill the window; the user can drag every other
    // column's width.
    for (int c = 0; c < model_->columnCount(); ++c)
        header->setSectionResizeMode(c, model_->ColumnKind(c) == AreaColumn::Description
                                            ? QHeaderView::Stretch
                                            : QHeaderView::Interactive);
}

void AreaListWindow::SelectArea(int area) {
    const int row = model_->RowOfArea(area);
    if (row < 0) return;
    const QModelIndex idx = model_->index(row, 0);
    view_->scrollTo(idx);
    // NoUpdate moves the cursor without touching the selection, so a multiple selection survives a
    // search or a sort.
    view_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

int AreaListWindow::SortOrder() const {
    const int order = static_cast<int>(Context().Config().config1.areaListOrder);
    // A stored value that is not a known order counts as configuration order.
    return IsAreaSortOrder(order) ? order : kSortByConfig;
}

void AreaListWindow::SetSortOrder(int order) {
    Context().Config().config1.areaListOrder = static_cast<std::uint32_t>(order);
    // The window does not paint while the model reorders its rows.
    setUpdatesEnabled(false);
    model_->Sort(order);
    setUpdatesEnabled(true);
    const int area = CursorArea();
    // After the rows have moved, the view scrolls back to the cursor's area.
    if (area >= 0) SelectArea(area);
}

int AreaListWindow::CursorArea() const {
    const QModelIndex cur = view_->currentIndex();
    return cur.isValid() ? model_->AreaOfRow(cur.row()) : -1;
}

std::vector<int> AreaListWindow::ShownAreas() const { return JobAreaList(model_->Rows(), false); }

bool AreaListWindow::Command(int command) {
    switch (command) {
        case CommandId(Cmd::MarkAllAreasRead):
            // JobAreaList with false takes every shown area; with true, the target areas.
            jobs_->StartMarkRead(JobAreaList(model_->Rows(), false));
            return true;
        case CommandId(Cmd::MarkSelectedAreasRead):
            jobs_->StartMarkRead(JobAreaList(model_->Rows(), true));
            return true;
        case CommandId(Cmd::ScanAllAreas):
            jobs_->StartScan(JobAreaList(model_->Rows(), false));
            return true;
        case CommandId(Cmd::ScanSelectedAreas):
            jobs_->StartScan(JobAreaList(model_->Rows(), true));
            return true;
        case kSortByTag:
        case kSortByKind:
        case kSortByUnread:
        case kSortByConfig:
        // The sort commands are the order values themselves, so the command is stored as the new
        // order.
        case kSortByDescription: SetSortOrder(command); return true;
        case CommandId(Cmd::PopupMenu):
            ShowContextMenu(view_->viewport()->rect().center(), true);
            return true;
        case CommandId(Cmd::SwitchWindow):  // switch away; the list stays shown
            SwitchAway();
            return true;
        case CommandId(Cmd::AreaTool1) + 0:
        case CommandId(Cmd::AreaTool1) + 1:
        case CommandId(Cmd::AreaTool1) + 2:
        case CommandId(Cmd::AreaTool1) + 3:
        case CommandId(Cmd::AreaTool1) + 4:
        case CommandId(Cmd::AreaTool1) + 5:
        case CommandId(Cmd::AreaTool1) + 6:
        case CommandId(Cmd::AreaTool1) + 7:
        case CommandId(Cmd::AreaTool1) + 8:
        case CommandId(Cmd::AreaTool10):
            // The tool number passed is the offset from AreaTool1; an empty list runs no tool, so
            // `list_has_rows` is always true here.
            if (onAreaTool && !model_->Rows().empty())
                onAreaTool(command - CommandId(Cmd::AreaTool1), JobAreaList(model_->Rows(), true),
                           true);
            return true;
        case CommandId(Cmd::ShowMessageWindow):
            if (onShowMessageWindow) onShowMessageWindow();
            show();
            return true;
        case CommandId(Cmd::QueryWindow):
        case CommandId(Cmd::AreaList):
        case CommandId(Cmd::MessageList):
        case CommandId(Cmd::Reminders):
            show();
            if (onMainCommand) onMainCommand(command);
            return true;
        default: return false;
    }
}

void AreaListWindow::StartStartupScan() {
    jobs_->StartStartupScan(static_cast<int>(AreaCount()), &filled_);
}

void AreaListWindow::OpenRow(int row) {
    const int area = model_->AreaOfRow(row);
    if (area < 0) return;
    // Nothing opens while isEditing reports an edit in progress.
    if (isEditing && isEditing()) return;
    show();
    if (onShowMessageWindow) onShowMessageWindow();
    if (onOpenArea) onOpenArea(area);
}

int AreaListWindow::SearchArea(const QString& text) const {
    AreaView areas;
    // The search runs over every configured area in table order, not over the rows as sorted or
    // grouped.
    for (std::size_t i = 0; i < AreaCount(); ++i) areas.push_back(AreaAt(i));
    // The typed text is turned into code page 437 bytes, so it can be compared with the area
    // records' texts.
    const std::string bytes = UnicodeToCp437(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    return QuickSearchArea(bytes, areas);
}

void AreaListWindow::StartSearch(const QString& first) {
    search_->setText(first);
    search_->show();
    search_->setFocus();
    SearchChanged(first);
}

void AreaListWindow::SearchChanged(const QString& text) {
    const int area = SearchArea(text);
    // With no match the cursor stays where it was.
    if (area >= 0) SelectArea(area);
}

void AreaListWindow::EndSearch(bool open) {
    // The text is read before the field is hidden, then used to find the area to open.
    const QString text = search_->text();
    search_->hide();
    view_->setFocus();
    if (!open) return;
    const int area = SearchArea(text);
    if (area < 0) return;
    SelectArea(area);
    OpenRow(model_->RowOfArea(area));
}

bool AreaListWindow::AcceptsDrag(const QMimeData* mime) {
    // A null mime object is refused.
    return mime != nullptr && mime->hasFormat(QString::fromLatin1(kMessageDragType));
}

void AreaListWindow::ClearTargets() {
    for (AreaRow& r : model_->Rows()) r.target = false;
}

void AreaListWindow::SetTargets(int context_row) {
    std::vector<bool> selected(model_->Rows().size(), false);
    // The flags are indexed by row, so they cover headings as well as areas.
    for (const QModelIndex& i : view_->selectionModel()->selectedRows()) selected[i.row()] = true;
    SetAreaTargets(model_->Rows(), selected, context_row);
}

void AreaListWindow::ShowContextMenu(const QPoint& pos, bool keyboard) {
    // A menu opened from the keyboard has no row under the pointer, so only the selection decides
    // the targets.
    const QModelIndex at = keyboard ? QModelIndex() : view_->indexAt(pos);
    SetTargets(at.isValid() ? at.row() : -1);
    QMenu menu(this);
    auto add = [&](QMenu* m, int id, const char* fallback) {
        QAction* a = m->addAction(LangString(id, fallback));
        a->setData(id);
        return a;
    };
    QMenu* mark = menu.addMenu(LangString(2208, "Mark as read"));
    add(mark, 2219, "Selected areas");
    add(mark, 2210, "All areas");
    QMenu* scan = menu.addMenu(LangString(2211, "Scan"));
    add(scan, 2212, "Selected areas");
    add(scan, 2213, "All areas");
    QMenu* sort = menu.addMenu(LangString(2214, "Sort"));
    const std::pair<int, const char*> orders[] = {{kSortByTag, "By tag"},
                                                  {kSortByKind, "By kind"},
                                                  {kSortByUnread, "By unread"},
                                                  {kSortByConfig, "Configuration order"},
                                                  {kSortByDescription, "By description"}};
    for (const auto& [id, text] : orders) {
        QAction* a = add(sort, id, text);
        a->setCheckable(true);
        // The current order is shown checked.
        a->setChecked(id == SortOrder());
    }
    // One item per area tool that has a title.
    QMenu* tools = menu.addMenu(LangString(2239, "Tools"));
    tools->setObjectName(QStringLiteral("2239"));
    for (int t = 0; t < kToolCount; ++t) {
        const AreaTool& tool = Context().Config().areaTools[static_cast<std::size_t>(t)];
        // strnlen stops at the field's end, since a title may fill it with no terminator.
        const std::size_t len = strnlen(tool.title, sizeof tool.title);
        if (len == 0) continue;
        QString title = QString::fromLocal8Bit(tool.title, static_cast<qsizetype>(len));
        // A lone '&' would become a menu mnemonic; doubling it shows it as written.
        QAction* a = tools->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        a->setData(CommandId(Cmd::AreaTool1) + t);
        // A tool with a title but no program is listed but cannot be chosen.
        a->setEnabled(tool.program[0] != '\0');
    }
    tools->setEnabled(!tools->isEmpty());
    QAction* group = menu.addAction(LangString(4359, "Group..."));
    group->setObjectName(QStringLiteral("areaGroupAction"));
    group->setEnabled(!JobAreaList(model_->Rows(), true).empty());
    // The targets show source emphasis while the menu is open.
    model_->SetTargetEmphasis(true);
    QAction* chosen = menu.exec(view_->viewport()->mapToGlobal(pos));
    model_->SetTargetEmphasis(false);
    // The group action carries no data, so it is checked first; every other item carries its
    // command id.
    if (chosen == group)
        GroupTargets();
    else if (chosen != nullptr && chosen->data().isValid())
        Command(chosen->data().toInt());
    // Targets are cleared only after the command has run, because the "selected" commands read
    // them.
    ClearTargets();
}

bool AreaListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter: EndSearch(true); return true;
                case Qt::Key_Escape: EndSearch(false); return true;
                case Qt::Key_Up:
                case Qt::Key_Down: {
                    // A copy is made before EndSearch hides the field, then sent to the view, so
                    // Up or Down ends the search and moves the cursor in one keystroke.
                    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers());
                    EndSearch(false);
                    QCoreApplication::sendEvent(view_, &copy);
                    return true;
                }
                default: break;
            }
        } else if (event->type() == QEvent::FocusOut && search_->isVisible()) {
            // Losing focus ends the search without opening anything.
            search_->hide();
        }
        // Every other key goes on to the line edit.
        return false;
    }
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter that ends an in-place edit of a description reaches the list
        // too; it only ends the edit.
        if (view_->indexWidget(view_->currentIndex()) != nullptr) return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OpenRow(view_->currentIndex().row());
            return true;
        }
        const QString text = key->text();
        // A printable key without Ctrl or Alt opens the search with that character as its first
        // text; Escape is left out.
        if (!text.isEmpty() && text.at(0).isPrint() && key->key() != Qt::Key_Escape &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            StartSearch(text);
            return true;
        }
        return false;
    }
    if (watched == view_ && event->type() == QEvent::ContextMenu) {
        auto* cm = static_cast<QContextMenuEvent*>(event);
        // The event's position is in view coordinates; indexAt and the menu need viewport
        // coordinates.
        ShowContextMenu(view_->viewport()->mapFrom(view_, cm->pos()),
                        cm->reason() == QContextMenuEvent::Keyboard);
        return true;
    }
    if (watched == view_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // The right button asks for the context menu only; the selection
                // stays as it is, so the menu's targets follow from it.
                return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                if (!AcceptsDrag(drag->mimeData())) {
                    drag->ignore();
                    // A refused drag also clears any row that was highlighted.
                    drop_area_ = -1;
                    model_->SetDropRow(-1);
                    return true;
                }
                const QModelIndex at = view_->indexAt(drag->position().toPoint());
                drop_area_ = at.isValid() ? model_->AreaOfRow(at.row()) : -1;
                // A group heading is no target.
                model_->SetDropRow(drop_area_ >= 0 ? at.row() : -1);
                // Moving is the default operation; Ctrl asks for a copy.
                if (!(drag->modifiers() & Qt::ControlModifier) &&
                    (drag->possibleActions() & Qt::MoveAction)) {
                    drag->setDropAction(Qt::MoveAction);
                    drag->accept();
                } else {
                    // With Ctrl held, or when the source does not allow a move, the source's
                    // proposed action is taken.
                    drag->acceptProposedAction();
                }
                return true;
            }
            case QEvent::DragLeave:
                drop_area_ = -1;
                model_->SetDropRow(-1);
                return true;
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (!AcceptsDrag(drop->mimeData())) {
                    drop->ignore();
                    return true;
                }
                const QModelIndex at = view_->indexAt(drop->position().toPoint());
                // A drop outside any row falls back to the area that was last under the drag.
                const int area = at.isValid() ? model_->AreaOfRow(at.row()) : drop_area_;
                const QByteArray bytes =
                    drop->mimeData()->data(QString::fromLatin1(kMessageDragType));
                const auto refs =
                    DecodeMessageRefs(std::string_view(bytes.constData(), bytes.size()));
                // Copy or move is read before the drop is accepted.
                const bool copy = drop->dropAction() == Qt::CopyAction;
                drop->acceptProposedAction();
                drop_area_ = -1;
                model_->SetDropRow(-1);
                if (refs && area >= 0 && onDropMessages) onDropMessages(*refs, area, copy);
                return true;
            }
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool AreaListWindow::event(QEvent* event) {
    // While the quick search runs or a description is edited, the keys
    // belong to that field, not to the accelerator table.
    if (event->type() == QEvent::ShortcutOverride &&
        (search_->isVisible() || view_->indexWidget(view_->currentIndex()) != nullptr)) {
        // Accepting ShortcutOverride makes Qt deliver the key as an ordinary key press to the
        // field instead of firing an accelerator.
        event->accept();
        return true;
    }
    return ListWindow::event(event);
}

void AreaListWindow::DrawingResumed() { activateWindow(); }

}  // namespace ruxo
