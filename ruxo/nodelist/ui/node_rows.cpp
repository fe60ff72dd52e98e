#include "nodelist/ui/node_rows.h"

#include <QApplication>
#include <QPainter>

#include "core/net_address.h"
#include "nodelist/node_text.h"
#include "widgets/widget_text.h"

namespace ruxo {

namespace {

void PaintColumns(QPainter* p, const QStyleOptionViewItem& o, const QStringList& cols,
                  const double* units, int count, int rightAligned) {
    p->save();
    const bool selected = o.state & QStyle::State_Selected;
    if (selected) p->fillRect(o.rect, o.palette.highlight());
    p->setPen(selected ? o.palette.highlightedText().color() : o.palette.text().color());
    const double unit = o.rect.width() / 10.0;
    double x = o.rect.left();
    for (int c = 0; c < count && c < cols.size(); ++c) {
        const int w = int(units[c] * unit);
        QRect r(int(x), o.rect.top(), std::max(0, w - 7), o.rect.height());
        int align = Qt::AlignVCenter | (c == rightAligned ? Qt::AlignRight : Qt::AlignLeft);
        p->drawText(r, align, o.fontMetrics.elidedText(cols[c], Qt::ElideRight, r.width()));
        x += w;
    }
    p->restore();
}

}  // namespace

QStringList NodeRowColumns(const NodeEntry& e) {
    return {ToWidgetText(std::string(e.sysopName) + " (" + e.boardName + ")"),
            QString::fromStdString(FormatNetAddress(e.Address())),
            ToWidgetText(NodeFlagsText(e, g_settings.nodeFlags)),
            ToWidgetText(e.phone),
            ToWidgetText(e.city),
            QString::number(e.callCost),
            QString::number(e.baudRate)};
}

void NodeRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& o,
                            const QModelIndex& i) const {
    static const double kUnits[] = {1.75, 1, 1, 1, 1, 0.25, 0.25};
    PaintColumns(p, o, i.data(Qt::DisplayRole).toString().split(QLatin1Char('\t')), kUnits, 7, -1);
}

void CcRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
    static const double kUnits[] = {4, 3};
    PaintColumns(p, o, i.data(Qt::DisplayRole).toString().split(QLatin1Char('\t')), kUnits, 2, -1);
}

void AddNodeRow(QListWidget& list, int slot) {
    const NodeEntry* e = SharedNodeResults().At(slot);
    auto* item = new QListWidgetItem(e ? NodeRowColumns(*e).join(QLatin1Char('\t')) : QString());
    item->setData(kSlotRole, slot);
    // A row is 255 average characters wide; the list scrolls sideways.
    const QFontMetrics fm = list.fontMetrics();
    item->setSizeHint(QSize(255 * fm.averageCharWidth(), fm.height() + 4));
    list.addItem(item);
}

void SetUpNodeList(QListWidget& list, bool multiple) {
    QFont f = list.font();
    f.setPointSize(8);
    list.setFont(f);
    list.setItemDelegate(new NodeRowDelegate(&list));
    list.setUniformItemSizes(true);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list.setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
}

}  // namespace ruxo
