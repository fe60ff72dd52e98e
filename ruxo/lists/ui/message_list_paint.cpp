#include "lists/ui/message_list_paint.h"

#include <QApplication>
#include <QMap>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <cstring>

#include "access/cp437_unicode.h"
#include "access/message_load.h"
#include "core/settings.h"
#include "lists/code_page_case.h"
#include "lists/message_marks.h"
#include "lists/ui/area_list_model.h"
#include "lists/ui/message_list_models.h"
#include "widgets/readable_colour.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

QMutex g_pixmap_mutex;
QMap<qint64, QPixmap>& Pixmaps() {
    static QMap<qint64, QPixmap> pixmaps;
    return pixmaps;
}

// Header texts show as every widget shows message bytes, in the area's set.
QString FromArea(std::string_view text, TextSet set) { return ToDisplayText(text, set); }

// The marks keep their colours, made readable on the list's background.
QColor ColourOf(TextColour c, const QColor& normal, const QColor& background) {
    switch (c) {
        case TextColour::Red: return ReadableOn(QColor(255, 0, 0), background);
        case TextColour::Blue: return ReadableOn(QColor(0, 0, 255), background);
        default: return normal;
    }
}

// An envelope: filled while unread, outlined once read; its colour tells
// to me (red), from me (green), watched (blue) or other (grey).
QPixmap DrawStatus(int id, int height) {
    const bool read = id >= 1638;
    const int kind = (read ? id - 1638 : id - 1632);  // 0 from me, 1 to me, 2 other, 3 watched
    static const QColor kColours[4] = {QColor(0, 128, 0), QColor(200, 0, 0), QColor(110, 110, 110),
                                       QColor(0, 0, 200)};
    const QColor colour = kColours[kind & 3];
    const int h = std::max(8, height - 4);
    const int w = h * 3 / 2;
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(1, h * 0.2, w - 2, h * 0.7);
    p.setPen(QPen(colour, 1.2));
    p.setBrush(read ? QBrush(Qt::white) : QBrush(colour.lighter(150)));
    p.drawRect(body);
    QPainterPath flap;
    flap.moveTo(body.topLeft());
    flap.lineTo(body.center().x(), body.top() + body.height() * 0.55);
    flap.lineTo(body.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    return pm;
}

// Source emphasis: a dashed frame around the line.
void DrawEmphasisFrame(QPainter* painter, const QRect& line, const QPalette& pal) {
    painter->setPen(QPen(pal.text().color(), 1, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(line.adjusted(0, 0, -1, -1));
}

}  // namespace

QPixmap StatusPixmap(int bitmap_id, int height) {
    QMutexLocker lock(&g_pixmap_mutex);
    const qint64 key = (static_cast<qint64>(bitmap_id) << 16) | (height & 0xFFFF);
    auto it = Pixmaps().find(key);
    if (it == Pixmaps().end()) it = Pixmaps().insert(key, DrawStatus(bitmap_id, height));
    return *it;
}

void DiscardStatusPixmaps() {
    QMutexLocker lock(&g_pixmap_mutex);
    Pixmaps().clear();
}

void PlainLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const PlainListModel*>(index.model());
    if (model == nullptr) return;
    const QRect line = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    painter->save();
    const bool emphasised = index.data(kEmphasisRole).toBool();
    painter->fillRect(line, selected     ? pal.highlight()
                            : emphasised ? QBrush(SourceEmphasisColour())
                                         : pal.base());
    if (emphasised) DrawEmphasisFrame(painter, line, pal);
    const MessageHeader* h = model->HeaderFor(index.row());
    if (h != nullptr) {
        // Names and subject in the set the message names, else the area's.
        const TextSet set = RowTextSet(model->Cache().get(), index.row());
        const std::uint8_t marks = static_cast<std::uint8_t>(index.data(kMarksRole).toInt());
        const int cell = line.height() * 3 / 2;
        const QPixmap icon =
            StatusPixmap(StatusBitmapId(marks, (marks & kMarkRead) != 0), line.height());
        painter->drawPixmap(line.left() + 1, line.bottom() - 1 - icon.height() + 1, icon);
        // The light emphasis colour keeps dark text, whatever the palette.
        const QColor normal = selected     ? pal.highlightedText().color()
                              : emphasised ? QColor(Qt::black)
                                           : pal.text().color();
        const QColor background = selected     ? pal.highlight().color()
                                  : emphasised ? SourceEmphasisColour()
                                               : pal.base().color();
        // Copied out of the packed settings record, where they are not
        // aligned for reading in place.
        std::int32_t switches[6];
        static_assert(sizeof switches == sizeof g_settings.msgL.column);
        std::memcpy(switches, g_settings.msgL.column, sizeof switches);
        // The number column holds the widest number of the list whole.
        const QString widest = QString::asprintf("%5ld", static_cast<long>(model->rowCount()));
        const auto places = LayoutMessageColumns(
            line.width(), cell, switches, painter->fontMetrics().horizontalAdvance(widest) + 2);
        const DateFormat df = NationalDateFormat();
        for (const ColumnPlace& place : places) {
            if (place.width <= 0) continue;
            const QRect r(line.left() + place.x, line.top(), place.width, line.height());
            QString text;
            QColor colour = normal;
            int align = Qt::AlignLeft;
            switch (place.column) {
                case MsgColumn::Number:
                    text = QString::asprintf("%5ld", static_cast<long>(index.row()) + 1);
                    align = Qt::AlignRight;
                    break;
                case MsgColumn::From:
                    text = FromArea(FieldText(h->from, sizeof h->from), set);
                    colour = ColourOf(FromColour(marks), normal, background);
                    break;
                case MsgColumn::To:
                    text = FromArea(FieldText(h->to, sizeof h->to), set);
                    colour = ColourOf(ToColour(marks), normal, background);
                    break;
                case MsgColumn::Subject:
                    text = FromArea(FieldText(h->subject, sizeof h->subject), set);
                    colour = ColourOf(SubjectColour(marks), normal, background);
                    break;
                case MsgColumn::Date:
                    text =
                        QString::fromStdString(ShortDateOnly(h->written, df.order, df.separator));
                    break;
            }
            painter->setClipRect(r.intersected(line));
            painter->setPen(colour);
            painter->drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        painter->setClipping(false);
    } else if (model->Cache() && model->Cache()->Failed(static_cast<std::size_t>(index.row()))) {
        // The line says that this message cannot be read.
        const int cell = line.height() * 3 / 2;
        painter->setPen(selected ? pal.highlightedText().color() : QColor(255, 0, 0));
        painter->drawText(line.adjusted(cell + 7, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QString::asprintf("%5ld  ", static_cast<long>(index.row()) + 1) +
                              UnreadableEntryText());
    }
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(selected ? pal.highlightedText().color() : pal.text().color(), 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(line.adjusted(2, 2, -3, -3), 5, 5);
    }
    painter->restore();
}

QSize PlainLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), MessageLineHeight(option.fontMetrics.height()));
}

void TreeRecordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int id = index.data(kBitmapRole).toInt();
    if (id != 0) {
        // The tree makes a record's bitmap each time it draws it.
        opt.features |= QStyleOptionViewItem::HasDecoration;
        opt.icon = QIcon(DrawStatus(id, opt.rect.height()));
        opt.decorationSize = QSize(opt.rect.height() * 3 / 2, opt.rect.height());
    }
    const bool emphasised = index.data(kEmphasisRole).toBool();
    if (emphasised) opt.backgroundBrush = QBrush(SourceEmphasisColour());
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    if (emphasised) {
        painter->save();
        DrawEmphasisFrame(painter, opt.rect, opt.palette);
        painter->restore();
    }
}

}  // namespace ruxo
