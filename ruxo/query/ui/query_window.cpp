#include "query/ui/query_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

#include "access/message_load.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "lists/code_page_case.h"
#include "lists/message_list_logic.h"
#include "widgets/help_window.h"
#include "widgets/message_drag.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

constexpr int kQueryPage = 2486;
constexpr int kNameDialog = 2498;
constexpr int kStrKindBase = 1011;  // + kind: the kind's name in the criteria list
constexpr int kStrTitle = 1050;
constexpr int kStrQueryTab = 1134;
constexpr int kStrResultsTab = 1135;
constexpr int kCriterionKindRole = Qt::UserRole + 1;

const char* KindFallback(int kind) {
    switch (kind) {
        case 1: return "Sender";
        case 2: return "Recipient";
        case 3: return "Subject";
        case 4: return "Text";
        default: return "";
    }
}

QString AreaTag(int area) {
    const AreaRecord* r = AreaAt(static_cast<std::size_t>(area));
    return r ? ToWidgetText(FieldText(r->tag, sizeof r->tag)) : QString();
}

// The criteria list: the kind's name at the left, the text at the right.
class CriterionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        QStyledItemDelegate::paint(p, opt, index);
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->setPen(selected ? option.palette.highlightedText().color()
                           : option.palette.text().color());
        const QRect r = option.rect.adjusted(4, 0, -4, 0);
        const int kind = index.data(kCriterionKindRole).toInt();
        const QString name = LangString(kStrKindBase + kind, KindFallback(kind));
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, name);
        const int left = option.fontMetrics.horizontalAdvance(name) + 12;
        p->drawText(r.adjusted(left, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(text, Qt::ElideLeft, r.width() - left));
        p->restore();
    }
};

// A spin button that shows what its values mean.
class NamedSpinBox : public QSpinBox {
public:
    NamedSpinBox(QStringList names, QWidget* parent) : QSpinBox(parent), names_(std::move(names)) {
        setRange(0, static_cast<int>(names_.size()) - 1);
        setWrapping(true);
    }

protected:
    QString textFromValue(int v) const override {
        return v >= 0 && v < names_.size() ? names_[v] : QString::number(v);
    }
    int valueFromText(const QString& text) const override {
        const qsizetype i = names_.indexOf(text);
        return i >= 0 ? static_cast<int>(i) : value();
    }
    QValidator::State validate(QString& text, int&) const override {
        return names_.contains(text) ? QValidator::Acceptable : QValidator::Intermediate;
    }

private:
    QStringList names_;
};

QStringList Labels(std::initializer_list<std::pair<int, const char*>> items) {
    QStringList out;
    for (const auto& [id, fallback] : items) out << DialogLabel(kQueryPage, id, fallback);
    return out;
}

}  // namespace

// ---- hit list ----------------------------------------------------------------------

int HitListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant HitListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || role != Qt::DisplayRole) return {};
    const QueryHit h = HitAt(index.row());
    const AreaRecord* r = AreaAt(static_cast<std::size_t>(h.area));
    const TextSet set = AreaMessageTextSet(static_cast<std::size_t>(h.area), h.set);
    return QStringList{
        r ? ToWidgetText(FieldText(r->description, sizeof r->description)) : QString(),
        ToDisplayText(FieldText(h.from, sizeof h.from), set),
        ToDisplayText(FieldText(h.to, sizeof h.to), set),
        ToDisplayText(FieldText(h.subject, sizeof h.subject), set)};
}

Qt::ItemFlags HitListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList HitListModel::mimeTypes() const { return {QString::fromLatin1(kMessageDragType)}; }

Qt::DropActions HitListModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

QMimeData* HitListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<std::size_t> rows;
    for (const QModelIndex& i : indexes) rows.push_back(static_cast<std::size_t>(i.row()));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return new MessageDragData(Refs(rows));
}

MessageRefList HitListModel::Refs(const std::vector<std::size_t>& rows) const {
    MessageRefList refs;
    for (std::size_t row : rows) {
        if (row >= static_cast<std::size_t>(rows_)) continue;
        const QueryHit h = search_.Hit(row);
        if (h.uid != 0) refs.push_back({h.uid, h.number, h.area});
    }
    return refs;
}

void HitListModel::Clear() {
    beginResetModel();
    rows_ = 0;
    endResetModel();
}

void HitListModel::GrowTo(std::size_t count) {
    const int n = static_cast<int>(std::min(count, search_.HitCount()));
    if (n <= rows_) return;
    beginInsertRows({}, rows_, n - 1);
    rows_ = n;
    endInsertRows();
}

void HitLineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QStringList cells = index.data().toStringList();
    const QRect line = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->save();
    p->fillRect(line, selected ? pal.highlight() : pal.base());
    p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
    const int unit = line.width() / 21;
    const int weights[4] = {3, 4, 4, 9};
    int x = line.left();
    for (int i = 0; i < 4 && i < cells.size(); ++i) {
        x += 7;
        const int w = (i == 3 ? line.right() - x : unit * weights[i] - 7);
        if (w > 0) {
            const QRect cell(x, line.top(), std::min(w, line.right() - x), line.height());
            p->setClipRect(cell);
            p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cells[i]);
        }
        x += unit * weights[i] - 7;
    }
    p->setClipping(false);
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(selected ? pal.highlightedText().color() : pal.text().color(), 1, Qt::DotLine);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(line.adjusted(2, 2, -3, -3), 5, 5);
    }
    p->restore();
}

// ---- window ------------------------------------------------------------------------

QueryWindow::QueryWindow(AppContext& context, QWidget* parent, std::shared_ptr<QuerySearch> search)
    : ListWindow("Query", context, parent),
      search_(search ? std::move(search) : std::make_shared<QuerySearch>()) {
    setWindowTitle(LangString(kStrTitle, "Query"));
    auto* layout = new QVBoxLayout(this);
    notebook_ = new QTabWidget(this);
    layout->addWidget(notebook_);
    query_page_ = new QWidget(notebook_);
    auto* results = new QWidget(notebook_);
    BuildQueryPage(query_page_);
    BuildResultsPage(results);
    notebook_->addTab(query_page_, LangString(kStrQueryTab, "Query"));
    notebook_->addTab(results, LangString(kStrResultsTab, "Results"));

    InstallListKeys(
        [this](int command) {
            // Delete is no accelerator here: the entry field and the lists
            // keep the key.
            if (command != CommandId(Cmd::ListDelete)) Command(command);
        },
        kHelpPanelQuery);
    RestorePosition(720, 460);
    text_->setFocus();
    FillAreas();
    FillSavedQueries();
}

QueryWindow::~QueryWindow() {
    ++generation_;
    search_->Stop();
}

void QueryWindow::BuildQueryPage(QWidget* page) {
    auto label = [](int id, const char* fallback) { return DialogLabel(kQueryPage, id, fallback); };
    auto* grid = new QGridLayout(page);
    text_ = new QLineEdit(page);
    text_->setMaxLength(static_cast<int>(kCriterionTextMax));
    grid->addWidget(Buddy(label(2126, "Search &text:"), text_), 0, 0);
    grid->addWidget(text_, 0, 1, 1, 3);
    auto* boxes = new QHBoxLayout;
    const std::pair<int, const char*> kinds[4] = {
        {2138, "Se&nder"}, {2139, "&Recipient"}, {2140, "S&ubject"}, {2141, "&Message text"}};
    for (int i = 0; i < 4; ++i) {
        kinds_[i] = new QCheckBox(label(kinds[i].first, kinds[i].second), page);
        boxes->addWidget(kinds_[i]);
        connect(kinds_[i], &QCheckBox::toggled, this, [this] { UpdateButtons(); });
    }
    add_ = new QPushButton(label(2128, "&Add"), page);
    boxes->addWidget(add_);
    grid->addLayout(boxes, 1, 0, 1, 4);

    criteria_ = new QListWidget(page);
    criteria_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    criteria_->setItemDelegate(new CriterionDelegate(criteria_));
    criteria_->installEventFilter(this);
    grid->addWidget(criteria_, 2, 0, 1, 2);
    remove_ = new QPushButton(label(2129, "R&emove"), page);
    grid->addWidget(remove_, 3, 0);

    areas_ = new QListWidget(page);
    areas_->setSelectionMode(QAbstractItemView::MultiSelection);
    grid->addWidget(areas_, 2, 2, 2, 2);

    choice_ = new NamedSpinBox(Labels({{9001, "Open area"},
                                       {9002, "Selected areas"},
                                       {9003, "Netmail areas"},
                                       {9004, "Echomail areas"},
                                       {9005, "Local areas"},
                                       {9006, "All areas"}}),
                               page);
    grid->addWidget(Buddy(label(2476, "Area &choice:"), choice_), 4, 0);
    grid->addWidget(choice_, 4, 1);
    start_ = new NamedSpinBox(Labels({{9007, "Unread messages"}, {9008, "All messages"}}), page);
    start_->setValue(1);
    grid->addWidget(Buddy(label(2479, "&Look at:"), start_), 4, 2);
    grid->addWidget(start_, 4, 3);

    saved_ = new QComboBox(page);
    grid->addWidget(Buddy(label(2478, "Sa&ved queries:"), saved_), 5, 0);
    grid->addWidget(saved_, 5, 1);
    save_ = new QPushButton(label(2500, "Save &query..."), page);
    grid->addWidget(save_, 5, 2);

    auto* run = new QHBoxLayout;
    search_button_ = new QPushButton(label(2480, "&Start search"), page);
    stop_ = new QPushButton(label(2135, "Sto&p"), page);
    run->addStretch();
    run->addWidget(search_button_);
    run->addWidget(stop_);
    grid->addLayout(run, 6, 0, 1, 4);
    search_button_->setDefault(true);
    stop_->setEnabled(false);

    connect(text_, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(text_, &QLineEdit::returnPressed, this, [this] {
        if (add_->isEnabled()) AddCriteriaFromPage();
    });
    connect(add_, &QPushButton::clicked, this, [this] { Command(2128); });
    connect(remove_, &QPushButton::clicked, this, [this] { Command(2129); });
    connect(save_, &QPushButton::clicked, this, [this] { Command(2500); });
    connect(search_button_, &QPushButton::clicked, this, [this] { Command(2480); });
    connect(stop_, &QPushButton::clicked, this, [this] { Command(2135); });
    connect(criteria_, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(choice_, &QSpinBox::valueChanged, this, [this] {
        query_.areas = static_cast<AreaChoice>(choice_->value());
        ApplyAreaChoice();
    });
    connect(start_, &QSpinBox::valueChanged, this,
            [this](int v) { query_.start = v == 0 ? SearchStart::Unread : SearchStart::All; });
    connect(areas_, &QListWidget::itemSelectionChanged, this, [this] {
        // A row chosen by hand makes the choice the hand-made one.
        if (!selecting_ && choice_->value() != 1) choice_->setValue(1);
    });
    connect(saved_, &QComboBox::activated, this, [this](int i) { ChooseQuery(i); });
}

void QueryWindow::BuildResultsPage(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    hits_ = new MessageDragView<QListView>(page);
    model_ = new HitListModel(*search_, hits_);
    hits_->setModel(model_);
    hits_->setItemDelegate(new HitLineDelegate(hits_));
    hits_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    hits_->setUniformItemSizes(true);
    hits_->setDragEnabled(true);
    hits_->setDragDropMode(QAbstractItemView::DragOnly);
    hits_->installEventFilter(this);
    hits_->viewport()->installEventFilter(this);
    connect(hits_, &QListView::doubleClicked, this,
            [this](const QModelIndex& i) { ShowHit(i.row()); });
    layout->addWidget(hits_);
    SetDrawnViews({hits_});
}

QCheckBox* QueryWindow::KindBox(CriterionKind kind) const {
    const int i = static_cast<int>(kind) - 1;
    return i >= 0 && i < 4 ? kinds_[i] : nullptr;
}

QPushButton* QueryWindow::Button(int id) const {
    switch (id) {
        case 2128: return add_;
        case 2129: return remove_;
        case 2500: return save_;
        case 2480: return search_button_;
        case 2135: return stop_;
        default: return nullptr;
    }
}

void QueryWindow::FillAreas() {
    selecting_ = true;
    areas_->clear();
    for (std::size_t i = 0; i < AreaCount(); ++i) areas_->addItem(AreaTag(static_cast<int>(i)));
    selecting_ = false;
    ApplyAreaChoice();
}

void QueryWindow::FillSavedQueries() {
    saved_->clear();
    saved_->addItem(QStringLiteral("[Reset]"));
    saved_->addItem(QStringLiteral("Personal mail scan"));
    for (const SavedQuery& q : Context().Config().queries)
        saved_->addItem(ToWidgetText(RecordName(q)));
    if (!searching_) ResetPage();
    UpdateButtons();
}

void QueryWindow::ResetPage() {
    for (int i = 0; i < 3; ++i) kinds_[i]->setChecked(false);
    kinds_[3]->setChecked(true);
    start_->setValue(1);
}

void QueryWindow::ChooseQuery(int i) {
    if (searching_ || i < 0) return;
    for (QCheckBox* b : kinds_) b->setChecked(false);
    text_->clear();
    std::vector<int> remembered;
    if (i == 0) {
        query_ = ResetQuery();
    } else if (i == 1) {
        query_ = PersonalMailScan(Context().Config());
    } else {
        const std::size_t q = static_cast<std::size_t>(i - 2);
        const auto& saved = Context().Config().queries;
        if (q >= saved.size()) return;
        query_ = FromRecord(saved[q]);
        remembered = RememberedAreas(q);
    }
    ShowCriteria();
    start_->setValue(static_cast<int>(query_.start));
    selecting_ = true;
    choice_->setValue(static_cast<int>(query_.areas));
    selecting_ = false;
    if (i == 0)
        SelectAreas({});
    else if (query_.areas == AreaChoice::ByHand)
        SelectAreas(remembered);
    else
        ApplyAreaChoice();
    saved_->setCurrentIndex(i);
    UpdateButtons();
}

void QueryWindow::SelectAreas(const std::vector<int>& areas) {
    selecting_ = true;
    areas_->clearSelection();
    for (int a : areas)
        if (QListWidgetItem* item = areas_->item(a)) item->setSelected(true);
    selecting_ = false;
}

void QueryWindow::ApplyAreaChoice() {
    const AreaChoice c = static_cast<AreaChoice>(choice_->value());
    if (c == AreaChoice::ByHand) return;
    SelectAreas(AreasForChoice(c, openArea ? openArea() : -1, {}));
}

std::vector<int> QueryWindow::SelectedAreas() const {
    std::vector<int> out;
    for (int i = 0; i < areas_->count(); ++i)
        if (areas_->item(i)->isSelected()) out.push_back(i);
    return out;
}

void QueryWindow::ShowCriteria() {
    criteria_->clear();
    for (const QueryCriterion& c : query_.criteria) {
        auto* item = new QListWidgetItem(ToWidgetText(CriterionText(c)), criteria_);
        item->setData(kCriterionKindRole, static_cast<int>(c.kind));
    }
}

void QueryWindow::UpdateButtons() {
    if (searching_) return;
    const bool any_kind = std::any_of(std::begin(kinds_), std::end(kinds_),
                                      [](QCheckBox* b) { return b->isChecked(); });
    add_->setEnabled(!text_->text().isEmpty() && any_kind && query_.criteria.size() < kMaxCriteria);
    remove_->setEnabled(!criteria_->selectedItems().isEmpty());
    save_->setEnabled(Context().Config().queries.size() < static_cast<std::size_t>(kMaxQueries));
}

void QueryWindow::AddCriteriaFromPage() {
    AddCriteria(query_, FromWidgetText(text_->text()), kinds_[0]->isChecked(),
                kinds_[1]->isChecked(), kinds_[2]->isChecked(), kinds_[3]->isChecked());
    ShowCriteria();
    UpdateButtons();
}

void QueryWindow::RemoveSelectedCriteria() {
    std::vector<int> rows;
    for (QListWidgetItem* item : criteria_->selectedItems()) rows.push_back(criteria_->row(item));
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows)
        if (r >= 0 && static_cast<std::size_t>(r) < query_.criteria.size())
            query_.criteria.erase(query_.criteria.begin() + r);
    ShowCriteria();
    UpdateButtons();
}

void QueryWindow::SaveCurrentQuery() {
    if (Context().Config().queries.size() >= static_cast<std::size_t>(kMaxQueries)) return;
    QString name;
    if (askName) {
        name = askName();
    } else {
        QInputDialog dlg(this);
        dlg.setWindowTitle(DialogLabel(kNameDialog, 0, "Save query"));
        dlg.setLabelText(DialogLabel(kNameDialog, 2499, "Query &name:").remove(QLatin1Char('&')));
        dlg.setTextEchoMode(QLineEdit::Normal);
        if (Context().Prompt().RunDialog(dlg) == QDialog::Accepted) name = dlg.textValue();
    }
    name = name.trimmed();
    if (name.isEmpty()) return;
    if (!SaveQuery(Context().Config(), FromWidgetText(name), query_, SelectedAreas())) return;
    saved_->addItem(ToWidgetText(RecordName(Context().Config().queries.back())));
    saved_->setCurrentIndex(saved_->count() - 1);
    UpdateButtons();
    if (onQueriesChanged) onQueriesChanged();
}

void QueryWindow::SetPageEnabled(bool enabled) {
    for (QWidget* w : query_page_->findChildren<QWidget*>())
        if (w != stop_) w->setEnabled(enabled);
    stop_->setEnabled(!enabled);
    search_button_->setDefault(enabled);
    stop_->setDefault(!enabled);
    if (enabled) UpdateButtons();
}

void QueryWindow::StartSearch() {
    if (searching_ || query_.criteria.empty()) return;
    SearchRequest request{query_.criteria, query_.start, SelectedAreas()};
    ++generation_;
    model_->Clear();
    searching_ = true;
    SetPageEnabled(false);
    // The search reports from its thread; each report reaches the window on
    // its own thread, and reports of an earlier search are dropped.
    QPointer<QueryWindow> self(this);
    const unsigned gen = generation_;
    search_->onHit = [self, gen](std::size_t hit) {
        QMetaObject::invokeMethod(
            qApp,
            [self, gen, hit] {
                if (self && gen == self->generation_) self->HitAdded(hit);
            },
            Qt::QueuedConnection);
    };
    search_->onProgress = [self, gen](int area, std::uint32_t number) {
        QMetaObject::invokeMethod(
            qApp,
            [self, gen, area, number] {
                if (self && gen == self->generation_ && self->searching_)
                    self->Progress(area, number);
            },
            Qt::QueuedConnection);
    };
    search_->onEnded = [self, gen] {
        QMetaObject::invokeMethod(
            qApp,
            [self, gen] {
                if (self) self->SearchEnded(gen);
            },
            Qt::QueuedConnection);
    };
    if (!search_->Start(std::move(request))) {
        searching_ = false;
        SetPageEnabled(true);
    }
}

void QueryWindow::StopSearch() {
    if (!searching_) return;
    search_->Stop();
    // What was found stays; later reports of this search are not waited for.
    model_->GrowTo(search_->HitCount());
    ++generation_;
    searching_ = false;
    SetPageEnabled(true);
    setWindowTitle(LangString(kStrTitle, "Query"));
    emit searchEnded();
}

void QueryWindow::SearchEnded(unsigned generation) {
    if (generation != generation_ || !searching_) return;
    model_->GrowTo(search_->HitCount());
    searching_ = false;
    SetPageEnabled(true);
    setWindowTitle(LangString(kStrTitle, "Query"));
    emit searchEnded();
}

void QueryWindow::HitAdded(std::size_t hit) {
    const bool first = model_->rowCount() == 0;
    model_->GrowTo(hit + 1);
    if (first && model_->rowCount() > 0) {
        // With the first hit the results page comes up with the list focused.
        notebook_->setCurrentIndex(1);
        hits_->setCurrentIndex(model_->index(0));
        hits_->setFocus();
    }
}

void QueryWindow::Progress(int area, std::uint32_t number) {
    setWindowTitle(QStringLiteral("%1 - %2 #%3")
                       .arg(LangString(kStrTitle, "Query"), AreaTag(area))
                       .arg(number));
}

void QueryWindow::AreaOpened() {
    if (searching_) return;
    selecting_ = true;
    choice_->setValue(0);
    selecting_ = false;
    start_->setValue(1);
    ApplyAreaChoice();
}

void QueryWindow::ShowHit(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    if (isEditing && isEditing()) return;
    search_->current = static_cast<std::size_t>(row);
    hits_->setCurrentIndex(model_->index(row));
    if (onShowMessageWindow) onShowMessageWindow();
    if (onShowHit) onShowHit(search_->current, model_->HitAt(row));
}

bool QueryWindow::StepHit(int delta) {
    const long next = static_cast<long>(search_->current) + delta;
    if (model_->rowCount() == 0 || next < 0 || next >= model_->rowCount()) return false;
    ShowHit(static_cast<int>(next));
    return true;
}

MessageRefList QueryWindow::Targets(long context_row) const {
    std::vector<std::size_t> selected;
    for (const QModelIndex& i : hits_->selectionModel()->selectedRows())
        selected.push_back(static_cast<std::size_t>(i.row()));
    std::sort(selected.begin(), selected.end());
    if (selected.empty() && context_row < 0 && hits_->currentIndex().isValid())
        selected.push_back(static_cast<std::size_t>(hits_->currentIndex().row()));
    return model_->Refs(PlainTargets(selected, context_row));
}

bool QueryWindow::Command(int command) {
    switch (command) {
        case 2480: StartSearch(); return true;
        case 2135: StopSearch(); return true;
        case 2128:
            if (add_->isEnabled()) AddCriteriaFromPage();
            return true;
        case 2129: RemoveSelectedCriteria(); return true;
        case 2500:
            if (!searching_) SaveCurrentQuery();
            return true;
        case 2512: return StepHit(-1);
        case 2513: return StepHit(1);
        case 2110:
        case 2111:
        case 2112:
        case 2113:
        case 2942:
            if (onOperation && !(isEditing && isEditing())) {
                const MessageRefList targets = Targets();
                if (!targets.empty()) onOperation(command, targets);
            }
            return true;
        case 2472: hits_->selectAll(); return true;
        case 2473: hits_->clearSelection(); return true;
        case 2474: {
            QItemSelectionModel* sel = hits_->selectionModel();
            for (int r = 0; r < model_->rowCount(); ++r)
                sel->select(model_->index(r), QItemSelectionModel::Toggle);
            return true;
        }
        case CommandId(Cmd::SwitchWindow): SwitchAway(); return true;
        case CommandId(Cmd::ShowMessageWindow):
            if (onShowMessageWindow) onShowMessageWindow();
            return true;
        case CommandId(Cmd::PopupMenu):
            ShowContextMenu(hits_->mapToGlobal(hits_->rect().center()), -1);
            return true;
        case 2021:
        case 2031:
        case 3200:
            if (onMainCommand) onMainCommand(command);
            return true;
        default: return false;
    }
}

void QueryWindow::ShowContextMenu(const QPoint& global, long row) {
    QMenu menu(this);
    const std::pair<Cmd, const char*> items[] = {{Cmd::ListDelete, "Delete"},
                                                 {Cmd::ListMove, "Move"},
                                                 {Cmd::ListCopy, "Copy"},
                                                 {Cmd::ListExport, "Export"},
                                                 {Cmd::ListPrint, "Print"},
                                                 {Cmd::None, nullptr},
                                                 {Cmd::ListSelectAll, "Select all"},
                                                 {Cmd::ListDeselectAll, "Deselect all"},
                                                 {Cmd::ListInvertSelection, "Invert selection"}};
    for (const auto& [id, text] : items) {
        if (text == nullptr) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(LangString(CommandId(id), text));
        a->setData(CommandId(id));
    }
    const MessageRefList targets = Targets(row);
    QAction* chosen = menu.exec(global);
    if (chosen == nullptr) return;
    const int id = chosen->data().toInt();
    if ((id >= 2110 && id <= 2113) || id == 2942) {
        if (onOperation && !targets.empty() && !(isEditing && isEditing()))
            onOperation(id, targets);
        return;
    }
    Command(id);
}

bool QueryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == hits_) {
            ShowHit(hits_->currentIndex().row());
            return true;
        }
        if (enter && watched == criteria_) {
            RemoveSelectedCriteria();
            return true;
        }
    }
    if ((event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        watched == hits_->viewport())
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    if (event->type() == QEvent::ContextMenu && watched == hits_) {
        auto* cm = static_cast<QContextMenuEvent*>(event);
        long row = -1;
        if (cm->reason() != QContextMenuEvent::Keyboard) {
            const QModelIndex at = hits_->indexAt(hits_->viewport()->mapFrom(hits_, cm->pos()));
            row = at.isValid() ? at.row() : -1;
        }
        ShowContextMenu(cm->globalPos(), row);
        return true;
    }
    return ListWindow::eventFilter(watched, event);
}

}  // namespace ruxo
