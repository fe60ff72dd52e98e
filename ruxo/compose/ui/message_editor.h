#pragma once
// The editor of the message window (control 2272): a plain text editor with
// the quote split on Enter, typed phrases, key remapping and ROT13 of typed
// characters, file drops, and the Tab cycle through the form.
#include <QPlainTextEdit>
#include <functional>
#include <string>

#include "compose/editing.h"
#include "core/settings.h"

namespace ruxo {

class MessageEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MessageEditor(QWidget* parent = nullptr);

    // Whether a message is being written (drops and key handling need it).
    std::function<bool()> editing;
    // The remapping table when the destination area remaps keys, else null.
    std::function<const KeyRemapTable*()> remapTable;
    // Decode view: typed letters are rotated by 13.
    std::function<bool()> rot13;
    // Quote width for the reformat after a quote split.
    std::function<int()> quoteWidth;
    // A file was dropped: its path.
    std::function<void(const QString& path)> fileDropped;
    // The editor got the focus.
    std::function<void()> focused;
    TypedPhrases phrases;

    // Types one character as the keyboard would (phrases, remapping, ROT13).
    void TypeCharacter(const QString& text);
    // Enter: splits a quote line at the cursor; false when Enter keeps its
    // ordinary effect.
    bool QuoteSplit();
    // Reformats the quoted paragraph starting at a block; returns the block
    // after it.
    int ReformatFrom(int block);
    void ReformatAll();

signals:
    void contextMenuWanted();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QString DroppedPath(const QMimeData* data) const;
    bool remapping_ = false;
};

}  // namespace ruxo
