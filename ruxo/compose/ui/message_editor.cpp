/*
 * Provides a plain-text editor for message bodies that steers typing while a message is being
 * written. Each printable key without Ctrl or Alt goes through TypeCharacter, which applies a
 * completed typed phrase, then key remapping, then ROT13, and otherwise inserts the text
 * unchanged. Enter without modifiers first tries QuoteSplit, which splits a quote line at the
 * cursor and reflows the rest with ReformatFrom. The owner sets the std::function hooks. An unset
 * editing, remapTable or rot13 hook means off, an unset quoteWidth means 79, and unset fileDropped
 * or focused hooks are simply not called. Drops are accepted only while writing and only for a
 * single existing local file, whose path goes to fileDropped.
 */
#include "compose/ui/message_editor.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTextBlock>
#include <QUrl>
#include <cstring>

#include "access/quote_line.h"
#include "compose/reply.h"
#include "widgets/widget_text.h"

namespace ruxo {

MessageEditor::MessageEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("2272"));
    // Tab moves focus through the form instead of inserting a tab character.
    setTabChangesFocus(true);
    setAcceptDrops(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void MessageEditor::TypeCharacter(const QString& text) {
    if (text.isEmpty()) return;
    // The answer is false when no editing hook is set, so the text is then inserted as given.
    const bool writing = editing && editing();
    // Phrases, remapping and ROT13 work on the program's own set: only a
    // character it holds takes part.
    std::string cp = FromWidgetText(text);
    // Special handling applies only to a single byte that converts back to the same text, meaning
    // the character exists in the program's set. While remapping_ is set, text is inserted
    // unchanged.
    if (writing && !remapping_ && cp.size() == 1 && ToWidgetText(cp) == text) {
        // A completed phrase takes priority over remapping and ROT13.
        if (auto phrase = FeedTypedPhrase(phrases, cp[0])) {
            // The phrase's last character first, then its text.
            insertPlainText(text);
            insertPlainText(ToWidgetText(*phrase));
            return;
        }
        const KeyRemapTable* table = remapTable ? remapTable() : nullptr;
        if (table != nullptr) {
            if (const char* r = RemapCharacter(*table, cp[0])) {
                remapping_ = true;
                // The replacement field may lack a terminator, so strnlen stops at the field size.
                // The stored bytes are converted to UTF-8 before insertion.
                insertPlainText(QString::fromStdString(StoredTextToUtf8(
                    std::string(r, strnlen(r, sizeof(KeyRemapEntry::replacement))))));
                remapping_ = false;
                return;
            }
        }
        // ROT13 applies only when neither a phrase nor a remap entry matched. It rotates the
        // single program-set byte.
        if (rot13 && rot13()) {
            insertPlainText(ToWidgetText(std::string(1, Rot13(cp[0]))));
            return;
        }
    }
    // This fallback also covers multi-character text and characters outside the program's set.
    insertPlainText(text);
}

bool MessageEditor::QuoteSplit() {
    QTextCursor c = textCursor();
    // With a selection, Enter keeps its ordinary effect.
    if (c.hasSelection()) return false;
    const QString line = c.block().text();
    // positionInBlock counts UTF-16 units, but SplitQuoteAt needs a byte offset. With "ä" before
    // the cursor, the column is 1 but the offset is 2.
    const int column = c.positionInBlock();
    // The line as UTF-8 and the cursor as a byte offset in it.
    auto split = SplitQuoteAt(line.toStdString(),
                              static_cast<std::size_t>(line.left(column).toUtf8().size()));
    if (!split) return false;
    const int block = c.blockNumber();
    // A single edit block lets one undo revert the whole split.
    c.beginEditBlock();
    // The removeAfter characters right of the cursor are selected and replaced by the split's
    // insert text.
    c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor,
                   static_cast<int>(split->removeAfter));
    c.insertText(QString::fromStdString(split->insert));
    c.endEditBlock();
    // The rest of the quote flows on under its prefix.
    ReformatFrom(block + static_cast<int>(split->linesDown));
    // The cursor lands at the start of the block split->cursor lines below the original line.
    QTextCursor place(document()->findBlockByNumber(block + static_cast<int>(split->cursor)));
    setTextCursor(place);
    return true;
}

int MessageEditor::ReformatFrom(int blockNumber) {
    QTextBlock first = document()->findBlockByNumber(blockNumber);
    // A missing block still returns the next number, so ReformatAll keeps moving forward.
    if (!first.isValid()) return blockNumber + 1;
    // The paragraph: this block and the following quote lines.
    std::vector<std::string> lines;
    QTextBlock b = first;
    // Only the quote lines that follow can belong to it.
    for (int i = 0; b.isValid() && i < 4096; ++i, b = b.next()) {
        // The first block is always taken. Gathering stops after the first following line that is
        // not a quote line, which is itself included, or after 4096 lines.
        lines.push_back(b.text().toStdString());
        if (i > 0 && !IsQuoteLine(lines.back(), TextUnit::Utf8)) break;
    }
    // Without the hook, quotes are reflowed to 79 columns.
    const int width = quoteWidth ? quoteWidth() : 79;
    const std::size_t before = lines.size();
    std::size_t next = ReformatParagraph(lines, 0, width);
    // When the paragraph yields at most one line and the vector kept its length, the document is
    // left untouched.
    if (next <= 1 && lines.size() == before) return blockNumber + static_cast<int>(next);
    // Replace the paragraph's blocks by the result.
    std::size_t oldCount = before - (lines.size() - next);
    // Old blocks replaced = lines gathered minus the lines left after the paragraph. With 5
    // gathered, 4 returned and next 3, that is 5 - 1 = 4 blocks.
    QTextBlock last = document()->findBlockByNumber(blockNumber + static_cast<int>(oldCount) - 1);
    QTextCursor c(first);
    // The selection stops before the last block's separator, so the block after the paragraph
    // keeps its own line.
    c.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    std::string text;
    for (std::size_t i = 0; i < next; ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    c.insertText(QString::fromStdString(text));
    // The result is the block just after the rewritten paragraph.
    return blockNumber + static_cast<int>(next);
}

void MessageEditor::ReformatAll() {
    // Each call returns the block where the next reformat starts.
    for (int block = 0; block < document()->blockCount();) block = ReformatFrom(block);
}

void MessageEditor::keyPressEvent(QKeyEvent* e) {
    const bool writing = editing && editing() && !isReadOnly();
    // Only Shift, Ctrl and Alt are considered, so keypad and other flags do not block the checks
    // below.
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (writing && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == 0) {
        if (QuoteSplit()) return;
    }
    // Shift is allowed, so capitals go through TypeCharacter too. Ctrl and Alt combinations fall
    // through to the base class.
    if (writing && !e->text().isEmpty() && e->text()[0].isPrint() &&
        (mods & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
        // Auto-repeat counts are honoured, with at least one insertion per event.
        for (int i = 0; i < std::max(1, e->count()); ++i) TypeCharacter(e->text());
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void MessageEditor::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    // The base class takes the focus first, then the owner is told.
    if (focused) focused();
}

void MessageEditor::contextMenuEvent(QContextMenuEvent* e) {
    // Accepting the event suppresses the built-in menu; the owner shows its own in reply to the
    // signal.
    e->accept();
    emit contextMenuWanted();
}

QString MessageEditor::DroppedPath(const QMimeData* data) const {
    // Only the first URL counts, and it must name an existing regular local file.
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return {};
    const QUrl url = data->urls().front();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return QFileInfo(path).isFile() ? path : QString();
}

void MessageEditor::dragEnterEvent(QDragEnterEvent* e) {
    if (editing && editing() && !DroppedPath(e->mimeData()).isEmpty()) {
        // The drop is offered as a move.
        e->setDropAction(Qt::MoveAction);
        e->accept();
        return;
    }
    e->ignore();
}

void MessageEditor::dragMoveEvent(QDragMoveEvent* e) {
    if (editing && editing() && !DroppedPath(e->mimeData()).isEmpty())
        e->accept();
    else
        e->ignore();
}

void MessageEditor::dropEvent(QDropEvent* e) {
    const QString path = DroppedPath(e->mimeData());
    // Both conditions are checked again at drop time, since either can change during a drag.
    if (!(editing && editing()) || path.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (fileDropped) fileDropped(path);
}

}  // namespace ruxo
