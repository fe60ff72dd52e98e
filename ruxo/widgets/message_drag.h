#pragma once
// Dragging messages out of a list: the drag data ("Ruxo/32 Message" with
// the MessageRef list, and the messages as an exported text file for file
// managers), the drag pointer, and a view that starts such drags from its
// model's mime data.
#include <QAbstractItemModel>
#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QString>

#include "lists/message_ref.h"

namespace ruxo {

class MessageDragData : public QMimeData {
    Q_OBJECT
public:
    explicit MessageDragData(MessageRefList refs);
    const MessageRefList& Refs() const { return refs_; }
    QStringList formats() const override;
    bool hasFormat(const QString& mime) const override;

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override;

private:
    MessageRefList refs_;
    mutable QString file_;
};

// The pointer of a message drag (2203, 2204, 2205).
QPixmap DragPointerPixmap(int pointer_id);

// Starts a drag of the view's selection with the message-drag pointer; the
// model's mimeData gives a MessageDragData.
template <typename Base>
class MessageDragView : public Base {
public:
    using Base::Base;

protected:
    void startDrag(Qt::DropActions) override {
        const QModelIndexList indexes = this->selectedIndexes();
        if (indexes.isEmpty() || this->model() == nullptr) return;
        QMimeData* mime = this->model()->mimeData(indexes);
        auto* data = qobject_cast<MessageDragData*>(mime);
        if (data == nullptr || data->Refs().empty()) {
            delete mime;
            return;
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(DragPointerPixmap(MessageDragPointerId(data->Refs().size())));
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    }
};

}  // namespace ruxo
