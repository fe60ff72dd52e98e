#pragma once
// The read view: a virtual owner-drawn list over the shown message's lines.
// It holds only an index of the visible lines; each item is drawn from its
// TextLine when it comes into sight, in the colour of its kind, with tab
// stops every 8 columns and the emphasis marks rendered.
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <array>
#include <vector>

#include "access/open_message.h"
#include "compose/read_view_line.h"

namespace ruxo {

// Colours of the read view (0xRRGGBB), in the order of the settings record.
struct ReadColours {
    unsigned quote = 0xFF0000, kludge = 0x0000FF, seenBy = 0x00FF00, path = 0xFF00FF, text = 0;
};

// The colour a line of `colour` is drawn in on `palette`: the set colour,
// kept readable on the view's background; normal text in the default colour
// takes the palette's text colour.
QColor LineForeground(const ReadColours& colours, LineColour colour, const QPalette& palette);

class ReadViewModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Replaces the index (the model keeps only pointers into the message).
    void SetLines(std::vector<TextLine*> lines);
    const TextLine* Line(int row) const;
    const std::vector<TextLine*>& Lines() const { return lines_; }
    // The set the lines' bytes are in.
    TextSet textSet = TextSet::Cp437;

private:
    std::vector<TextLine*> lines_;
};

class ReadViewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ReadViewDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;

    ReadColours colours;
    bool decodeView = false;
    bool plainView = false;
    TextSet textSet = TextSet::Cp437;  // the set the lines' bytes are in
    // Items drawn since the counter was last reset (tests check that drawing
    // touches only the lines in sight).
    mutable long paintedItems = 0;
};

class ReadView : public QListView {
    Q_OBJECT
public:
    explicit ReadView(QWidget* parent = nullptr);
    ReadViewModel* Model() const { return model_; }
    ReadViewDelegate* Delegate() const { return delegate_; }
    // Shows these lines: sets the item count, item 0 on top, no selection.
    void ShowLines(std::vector<TextLine*> lines);
    int ItemCount() const { return model_->rowCount(); }
    // Scrolls so that an item is the top item.
    void MakeTop(int item);
    int TopItem() const;
    // The selected items in order.
    std::vector<int> SelectedItems() const;
    // The wrap width in pixels: the inner width less the scroll bar.
    int WrapWidth() const;
    // The set the shown lines are in (the model's and the delegate's).
    void SetTextSet(TextSet set);
    TextSet ShownTextSet() const { return delegate_->textSet; }
    // Advance width of each of the 256 byte values in the view's font, in
    // the set shown. In UTF-8 a character's width is on its first byte and
    // its other bytes have none.
    std::array<int, 256> WidthTable() const;

private:
    ReadViewModel* model_;
    ReadViewDelegate* delegate_;
};

}  // namespace ruxo
