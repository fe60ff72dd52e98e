#pragma once
// The size an editor's text takes when it is stored in a character set,
// kept up to date block by block as the text changes: a keystroke recounts
// only the lines it touched, so it costs the same in a long message as in a
// short one.
#include <QObject>
#include <memory>

#include "access/text_sets.h"

class QTextDocument;

namespace ruxo {

class StoredSizeCounter : public QObject {
public:
    StoredSizeCounter(QTextDocument* document, QObject* parent);
    // Bytes of the whole text in the set (StoredByteCount; a line end is
    // one byte).
    long Bytes() const;
    TextSet Set() const { return set_; }
    // Counts in another set; recounts every line only when the bytes per
    // character change (single-byte sets against UTF-8).
    void SetSet(TextSet set);

private:
    void Recount(int from, int to);
    QTextDocument* document_;
    TextSet set_ = TextSet::Cp437;
    // Bytes of every line's text; a line's share leaves it with the line.
    std::shared_ptr<long> total_ = std::make_shared<long>(0);
};

}  // namespace ruxo
