#pragma once
// Rows of node results (the browser and the carbon-copy dialog) and of
// carbon-copy entries: a list whose items carry a result slot and a
// delegate that draws the columns.
#include <QListWidget>
#include <QStyledItemDelegate>

#include "core/settings.h"
#include "nodelist/node_entry.h"

namespace ruxo {

inline constexpr int kSlotRole = Qt::UserRole + 1;

// The columns of one result row, as drawn: "sysop (board)", address, flags,
// phone, city, cost, baud rate.
QStringList NodeRowColumns(const NodeEntry& e);

// Draws a result row: unit = width / 10; widths 1.75, 1, 1, 1, 1, 1/4, 1/4
// units with 7-pixel gaps. Selected rows use the highlight colours.
class NodeRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
};

// Draws a carbon-copy row: name (4 units), address (3 units).
class CcRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
};

// Adds a row for a result slot of the shared table (its text: the columns
// joined by tabs).
void AddNodeRow(QListWidget& list, int slot);
// A list set up for result rows ("8.Helv"-like small font).
void SetUpNodeList(QListWidget& list, bool multiple);

}  // namespace ruxo
