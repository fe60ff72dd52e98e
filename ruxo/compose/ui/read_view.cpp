#include "compose/ui/read_view.h"

#include <QPainter>
#include <QScrollBar>

#include "compose/read_view_line.h"
#include "widgets/readable_colour.h"
#include "widgets/widget_text.h"

namespace ruxo {

int ReadViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ReadViewModel::data(const QModelIndex& index, int role) const {
    // The view draws items itself; the text is offered for accessibility.
    if (role != Qt::DisplayRole) return {};
    const TextLine* l = Line(index.row());
    if (l == nullptr) return {};
    std::string_view text = l->text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return ToDisplayText(text, textSet);
}

void ReadViewModel::SetLines(std::vector<TextLine*> lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

const TextLine* ReadViewModel::Line(int row) const {
    if (row < 0 || row >= static_cast<int>(lines_.size())) return nullptr;
    return lines_[static_cast<size_t>(row)];
}

namespace {
QColor Rgb(unsigned v) { return QColor::fromRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
}  // namespace

QColor LineForeground(const ReadColours& colours, LineColour colour, const QPalette& palette) {
    unsigned rgb = colours.text;
    switch (colour) {
        case LineColour::Quote: rgb = colours.quote; break;
        case LineColour::Kludge: rgb = colours.kludge; break;
        case LineColour::SeenBy: rgb = colours.seenBy; break;
        case LineColour::Path: rgb = colours.path; break;
        case LineColour::Normal:
            // The default text colour (black) is the desktop's text colour.
            if (rgb == 0) return palette.text().color();
            break;
    }
    return ReadableOn(Rgb(rgb), palette.base().color());
}

void ReadViewDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt,
                             const QModelIndex& index) const {
    ++paintedItems;
    const auto* model = static_cast<const ReadViewModel*>(index.model());
    const TextLine* line = model->Line(index.row());
    p->save();
    p->fillRect(opt.rect, opt.palette.base());
    if (line == nullptr) {
        p->restore();
        return;
    }
    const ReadViewLine laid = LayOutReadViewLine(*line, decodeView, plainView);
    const std::string& shown = laid.text;
    const QFont base = opt.font;
    const QFontMetrics baseMetrics(base);
    const int baseline = opt.rect.top() + baseMetrics.ascent();
    int x = opt.rect.left();
    const bool selected = opt.state & QStyle::State_Selected;
    // Measure first so the selection can be drawn behind the text.
    std::vector<std::pair<QString, QFont>> runs;
    int textEnd = x;
    for (const TextPiece& piece : laid.pieces) {
        QFont f = base;
        f.setBold(IsBold(piece.emphasis));
        f.setItalic(IsItalic(piece.emphasis));
        f.setUnderline(IsUnderscored(piece.emphasis));
        QString s =
            ToDisplayText(std::string_view(shown).substr(piece.offset, piece.length), textSet);
        textEnd += QFontMetrics(f).horizontalAdvance(s);
        runs.emplace_back(std::move(s), f);
    }
    QColor fg = LineForeground(colours, laid.colour, opt.palette);
    if (selected) {
        QRect sel(opt.rect.left(), opt.rect.top(), textEnd - opt.rect.left(), opt.rect.height());
        p->fillRect(sel, opt.palette.highlight());
        fg = opt.palette.highlightedText().color();
    }
    p->setPen(fg);
    for (auto& [s, f] : runs) {
        p->setFont(f);
        p->drawText(x, baseline, s);
        x += QFontMetrics(f).horizontalAdvance(s);
    }
    p->restore();
}

QSize ReadViewDelegate::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const {
    QFontMetrics fm(opt.font);
    return QSize(opt.rect.width() > 0 ? opt.rect.width() : 100, fm.height());
}

ReadView::ReadView(QWidget* parent) : QListView(parent) {
    model_ = new ReadViewModel(this);
    delegate_ = new ReadViewDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setObjectName(QStringLiteral("2540"));
}

void ReadView::ShowLines(std::vector<TextLine*> lines) {
    setUpdatesEnabled(false);
    model_->SetLines(std::move(lines));
    clearSelection();
    if (model_->rowCount() > 0) {
        scrollToTop();
        selectionModel()->setCurrentIndex(model_->index(0), QItemSelectionModel::NoUpdate);
    }
    setUpdatesEnabled(true);
}

void ReadView::MakeTop(int item) {
    if (item < 0 || item >= model_->rowCount()) return;
    scrollTo(model_->index(item), QAbstractItemView::PositionAtTop);
}

int ReadView::TopItem() const {
    QModelIndex i = indexAt(QPoint(1, 1));
    return i.isValid() ? i.row() : (model_->rowCount() > 0 ? verticalScrollBar()->value() : -1);
}

std::vector<int> ReadView::SelectedItems() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ReadView::WrapWidth() const {
    int w = viewport()->width();
    if (w <= 0) w = width() - verticalScrollBar()->sizeHint().width() - 2 * frameWidth();
    return std::max(w, 1);
}

void ReadView::SetTextSet(TextSet set) {
    model_->textSet = set;
    delegate_->textSet = set;
}

std::array<int, 256> ReadView::WidthTable() const {
    std::array<int, 256> t{};
    QFontMetrics fm(font());
    const TextSet set = delegate_->textSet;
    const bool utf8 = !IsSingleByteSet(set);
    // UTF-8 lead bytes: two-byte and most three-byte characters up to U+2FFF
    // are as wide as a Cyrillic letter; from U+3000 (lead byte 0xE3) on
    // they are mostly ideographs and kana.
    const int narrow = fm.horizontalAdvance(QChar(0x0416));
    const int wide = fm.horizontalAdvance(QChar(0x65E5));
    for (int c = 0; c < 256; ++c) {
        if (utf8 && c >= 0x80) {
            t[static_cast<size_t>(c)] = c < 0xC0 ? 0 : c < 0xE3 ? narrow : wide;
            continue;
        }
        char ch = static_cast<char>(c);
        // As drawn: a control byte is as wide as its picture.
        QString s = ToDisplayText(std::string_view(&ch, 1), set);
        t[static_cast<size_t>(c)] = s.isEmpty() ? 0 : fm.horizontalAdvance(s);
    }
    return t;
}

}  // namespace ruxo
