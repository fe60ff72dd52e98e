#pragma once
// Drawing of the message list: the status bitmaps (drawn by the program and
// kept until discarded), the drag pointers, and the delegate that draws one
// line of the plain list by column weights.
#include <QPixmap>
#include <QStyledItemDelegate>

namespace ruxo {

// The status bitmap of a resource id (1632-1635 unread, 1638-1641 read) at
// a height; made on first use and kept.
QPixmap StatusPixmap(int bitmap_id, int height);
// Forgets the kept bitmaps (the message window's command to discard them).
void DiscardStatusPixmaps();

class PlainLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TreeRecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace ruxo
