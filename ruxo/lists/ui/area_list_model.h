#pragma once
// The area list's rows as a Qt table model: one row per area, the columns
// that the area-list switches turn on, the description editable in place.
#include <QAbstractTableModel>
#include <QColor>
#include <map>
#include <string>
#include <vector>

#include "lists/area_list_logic.h"

namespace ruxo {

// True for a row that shows source emphasis (a target while the context
// menu is open).
inline constexpr int kAreaEmphasisRole = Qt::UserRole + 1;
// True for the row under target emphasis (the row a message drag is over).
inline constexpr int kAreaDropTargetRole = Qt::UserRole + 2;

// Background of a row or line under source emphasis.
QColor SourceEmphasisColour();

class AreaListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AreaListModel(QObject* parent = nullptr);

    // One fresh row per area of the table, in configuration order.
    void Fill();
    // Columns from the four switches.
    void SetColumns(const std::int32_t switches[4]);
    // Rebuilds a row's counter texts from its area record.
    void UpdateArea(int area);
    void UpdateAll();
    void Sort(int order);
    // Shows the areas under group headings (kinds and the user's groups of
    // `groups`, area tag -> name), or as one list; kept through sorting.
    void SetGrouping(bool on, const std::map<std::string, std::string>& groups);
    bool Grouped() const { return grouped_; }
    bool IsHeading(int row) const;
    // Shows or removes the source emphasis of the target rows.
    void SetTargetEmphasis(bool on);
    bool TargetEmphasis() const { return emphasis_; }
    // The row under target emphasis while messages are dragged over the
    // list; -1 for none.
    void SetDropRow(int row);
    int DropRow() const { return drop_row_; }

    // The areas in the order the rows show them.
    std::vector<int> AreaOrder() const;
    int RowOfArea(int area) const;
    int AreaOfRow(int row) const;
    std::vector<AreaRow>& Rows() { return rows_; }
    AreaColumn ColumnKind(int column) const { return columns_[column]; }
    int ColumnOf(AreaColumn kind) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    AreaView View() const;
    // Puts the headings in (grouped) or takes them out, keeping the order.
    void ApplyGrouping();
    void IndexRows();
    std::vector<AreaRow> rows_;
    bool grouped_ = false;
    std::map<std::string, std::string> groups_;
    std::vector<int> row_of_area_;
    std::vector<AreaColumn> columns_;
    bool emphasis_ = false;
    int drop_row_ = -1;
};

}  // namespace ruxo
