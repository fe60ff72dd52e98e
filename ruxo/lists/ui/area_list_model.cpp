/*
 * AreaListModel exposes the message areas as a flat Qt table. rows_ holds the displayed rows,
 * where an area below 0 marks a group heading. columns_ holds the visible column kinds, and
 * row_of_area_ maps each area index back to its row. Every change to rows_ goes through
 * ApplyGrouping, which rebuilds headings when grouping is on and always reindexes row_of_area_, so
 * RowOfArea stays in step; Sort also moves persistent indexes with their areas. data answers each
 * role, styling headings and painting drop-target and emphasised rows. setData edits only the
 * description, storing it as code page 437 bytes, and the model accepts message drags as copy or
 * move drops.
 */
#include "lists/ui/area_list_model.h"

#include <QBrush>
#include <QFont>

#include "access/cp437_unicode.h"
#include "core/area_record.h"
#include "core/settings.h"
#include "lists/code_page_case.h"
#include "lists/message_ref.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

// FieldText takes the field's text within its fixed size, and the converted UTF-16 is handed to
// QString with its exact length.
QString FromCp437(const char* field, std::size_t size) {
    const std::u16string u = Cp437ToUnicode(FieldText(field, size));
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

// The text is looked up fresh on each update, so a changed language string takes effect on the
// next refresh.
std::string NoMessagesText() { return LangString(1016, "none").toStdString(); }

}  // namespace

// This light colour marks emphasised target rows; data pairs it with black text.
QColor SourceEmphasisColour() { return QColor(255, 228, 150); }

AreaListModel::AreaListModel(QObject* parent) : QAbstractTableModel(parent) {
    // These switches pass through VisibleAreaColumns until SetColumns replaces them.
    const std::int32_t defaults[4] = {0, 1, 1, 1};
    columns_ = VisibleAreaColumns(defaults);
}

// Areas are collected in index order, so element i of the view is area i, including any null
// record AreaAt returns.
AreaView AreaListModel::View() const {
    AreaView v;
    for (std::size_t i = 0; i < AreaCount(); ++i) v.push_back(AreaAt(i));
    return v;
}

// Old row numbers mean nothing after a refill, so any drop highlight is cleared before regrouping.
void AreaListModel::Fill() {
    beginResetModel();
    rows_ = MakeAreaRows(AreaCount());
    drop_row_ = -1;
    ApplyGrouping();
    endResetModel();
}

// Headings and areas outside the current count are skipped, leaving -1. For example, rows
// [heading, area 2, area 0] give row 2 for area 0, row 1 for area 2, and -1 for area 1.
void AreaListModel::IndexRows() {
    row_of_area_.assign(AreaCount(), -1);
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].area >= 0 && static_cast<std::size_t>(rows_[r].area) < row_of_area_.size())
            row_of_area_[rows_[r].area] = static_cast<int>(r);
}

// Both branches start from the current rows, so headings from an earlier grouping are replaced,
// not added to. Reindexing follows either way, because rows move.
void AreaListModel::ApplyGrouping() {
    if (grouped_) {
        AreaGroupTitles titles;
        titles.netmail = LangString(4360, "Netmail").toStdString();
        titles.local = LangString(4361, "Local").toStdString();
        titles.echo = LangString(4362, "Echomail").toStdString();
        titles.other = LangString(4363, "Bad and dupe").toStdString();
        rows_ = GroupAreaRows(rows_, View(), groups_, titles);
    } else {
        rows_ = UngroupedAreaRows(rows_);
    }
    IndexRows();
}

// Staying ungrouped is a no-op. Turning grouping on, or passing new groups while on, always resets
// the model, even if nothing differs.
void AreaListModel::SetGrouping(bool on, const std::map<std::string, std::string>& groups) {
    if (!on && !grouped_) return;
    beginResetModel();
    grouped_ = on;
    groups_ = groups;
    drop_row_ = -1;
    ApplyGrouping();
    endResetModel();
}

// A heading is any in-range row whose area is negative.
bool AreaListModel::IsHeading(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() && rows_[row].area < 0;
}

void AreaListModel::SetColumns(const std::int32_t switches[4]) {
    beginResetModel();
    columns_ = VisibleAreaColumns(switches);
    endResetModel();
}

// An area without a row, or without a record, is ignored. Otherwise only that one row's cells are
// reported changed.
void AreaListModel::UpdateArea(int area) {
    const int row = RowOfArea(area);
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area));
    if (row < 0 || rec == nullptr) return;
    UpdateAreaRow(rows_[row], *rec, NoMessagesText());
    if (columnCount() > 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// The no-messages text is fetched once for all rows, headings are skipped, and a single signal
// covers the whole table.
void AreaListModel::UpdateAll() {
    const std::string none = NoMessagesText();
    for (AreaRow& r : rows_) {
        if (r.area < 0) continue;
        if (const AreaRecord* rec = AreaAt(static_cast<std::size_t>(r.area)))
            UpdateAreaRow(r, *rec, none);
    }
    if (!rows_.empty() && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

// Each persistent index's area is saved before the rows move, so afterwards the index can follow
// its area to its new row. Headings save -1 and map to an invalid index. Sorting works on
// ungrouped rows, and grouping is reapplied afterwards, so headings never take part in the order.
void AreaListModel::Sort(int order) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> areas_before;
    for (const QModelIndex& i : before) areas_before.push_back(AreaOfRow(i.row()));
    rows_ = UngroupedAreaRows(rows_);
    SortAreaRows(rows_, order, View());
    ApplyGrouping();
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k)
        after.push_back(areas_before[k] < 0
                            ? QModelIndex()
                            : index(RowOfArea(areas_before[k]), before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// Only rows flagged as targets change look, so only they are signalled, and only for background
// and emphasis.
void AreaListModel::SetTargetEmphasis(bool on) {
    if (emphasis_ == on) return;
    emphasis_ = on;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (!rows_[r].target || columnCount() == 0) continue;
        const int row = static_cast<int>(r);
        emit dataChanged(index(row, 0), index(row, columnCount() - 1),
                         {Qt::BackgroundRole, kAreaEmphasisRole});
    }
}

// Out-of-range rows clear the highlight. Both the old and new rows are repainted: moving from row
// 3 to row 5 signals 3 and 5, while SetDropRow(-7) becomes -1 and signals only row 3.
void AreaListModel::SetDropRow(int row) {
    if (row < 0 || row >= rowCount()) row = -1;
    if (row == drop_row_) return;
    const int old = drop_row_;
    drop_row_ = row;
    for (const int r : {old, row}) {
        if (r >= 0 && columnCount() > 0) {
            emit dataChanged(index(r, 0), index(r, columnCount() - 1),
                             {Qt::BackgroundRole, kAreaDropTargetRole});
        }
    }
}

// The order lists areas as shown, with headings left out.
std::vector<int> AreaListModel::AreaOrder() const {
    std::vector<int> order;
    order.reserve(rows_.size());
    for (const AreaRow& r : rows_)
        if (r.area >= 0) order.push_back(r.area);
    return order;
}

int AreaListModel::RowOfArea(int area) const {
    return area >= 0 && static_cast<std::size_t>(area) < row_of_area_.size() ? row_of_area_[area]
                                                                             : -1;
}

int AreaListModel::AreaOfRow(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[row].area : -1;
}

// The result is -1 when that column kind is hidden.
int AreaListModel::ColumnOf(AreaColumn kind) const {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c] == kind) return static_cast<int>(c);
    }
    return -1;
}

// The model is flat: a valid parent has no rows and no columns.
int AreaListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AreaListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant AreaListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const AreaRow& row = rows_[index.row()];
    // Headings answer only these roles; everything else, including edit text, is empty for them.
    if (row.area < 0) {
        // A group heading: its title in the first column, bold on the
        // window's own shade.
        if (role == Qt::DisplayRole && index.column() == 0)
            return QString::fromStdString(row.heading);
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        if (role == Qt::BackgroundRole) return QBrush(QColor(225, 225, 225));
        if (role == Qt::ForegroundRole) return QBrush(Qt::black);
        if (role == Qt::UserRole) return -1;
        return {};
    }
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(row.area));
    if (rec == nullptr) return {};
    const AreaColumn kind = columns_[index.column()];
    // Display of the description goes through ToDisplayText, so the switch's Description case
    // below is reached only for EditRole, which gives the code page text converted to Unicode.
    if (role == Qt::DisplayRole && kind == AreaColumn::Description)
        return ToDisplayText(FieldText(rec->description, sizeof rec->description));
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (kind) {
            case AreaColumn::Tag: return ToDisplayText(FieldText(rec->tag, sizeof rec->tag));
            case AreaColumn::Description:
                return FromCp437(rec->description, sizeof rec->description);
            case AreaColumn::Unread: return QString::fromStdString(row.unread);
            case AreaColumn::Total: return QString::fromStdString(row.total);
        }
    }
    if (role == Qt::TextAlignmentRole) {
        const bool right = kind == AreaColumn::Unread || kind == AreaColumn::Total;
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    // Area rows give their area index here, while headings give -1.
    if (role == Qt::UserRole) return row.area;
    const bool emphasised = emphasis_ && row.target;
    if (role == kAreaEmphasisRole) return emphasised;
    const bool drop_target = index.row() == drop_row_;
    if (role == kAreaDropTargetRole) return drop_target;
    // The drop highlight is checked first, so it wins over target emphasis on the same row.
    if (role == Qt::BackgroundRole && drop_target) return QBrush(QColor(170, 205, 255));
    if (role == Qt::BackgroundRole && emphasised) return QBrush(SourceEmphasisColour());
    // The light emphasis colours keep dark text, whatever the palette.
    if (role == Qt::ForegroundRole && (drop_target || emphasised)) return QBrush(Qt::black);
    return {};
}

QVariant AreaListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount()) {
        return {};
    }
    // The column kind's integer value selects both the language string id and the fallback, so the
    // fallbacks follow the kinds in order: Tag, Description, Unread, Total.
    static const char* const kFallback[4] = {"Tag", "Description", "Unread", "Total"};
    const int k = static_cast<int>(columns_[section]);
    return LangString(kAreaColumnTitleIds[k], kFallback[k]);
}

Qt::ItemFlags AreaListModel::flags(const QModelIndex& index) const {
    // Headings are neither chosen nor opened nor dropped on.
    if (IsHeading(index.row())) return Qt::ItemIsEnabled;
    // Area rows accept drops in every column, and only the description cell can be edited.
    Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid() && columns_[index.column()] == AreaColumn::Description)
        f |= Qt::ItemIsEditable;
    return f;
}

// Only EditRole on the description column is accepted. A row that gives no record returns false
// without changing anything.
bool AreaListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() ||
        columns_[index.column()] != AreaColumn::Description) {
        return false;
    }
    AreaRecord* rec = AreaAt(static_cast<std::size_t>(AreaOfRow(index.row())));
    if (rec == nullptr) return false;
    const QString text = value.toString();
    // QString's UTF-16 code units are viewed as char16_t with the string's length, then converted
    // to code page 437 bytes.
    const std::string bytes = UnicodeToCp437(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    // The description keeps the first 79 characters.
    CopyField(rec->description, sizeof rec->description, bytes.substr(0, 79));
    // The area cache is flagged as changed, so the edited description counts as unsaved.
    SetAreaCacheDirty(true);
    // The whole list is redrawn.
    emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
    return true;
}

// Only the message drag format is offered, so only message drags can be dropped on area rows.
QStringList AreaListModel::mimeTypes() const { return {QString::fromLatin1(kMessageDragType)}; }

Qt::DropActions AreaListModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

}  // namespace ruxo
