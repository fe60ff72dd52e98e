#include "compose/ui/stored_size.h"

#include <QTextBlock>
#include <QTextDocument>

#include "compose/editing.h"

namespace ruxo {
namespace {

// A line's share of the total, taken off again when Qt drops the line.
class LineBytes : public QTextBlockUserData {
public:
    explicit LineBytes(std::shared_ptr<long> total) : total_(std::move(total)) {}
    ~LineBytes() override { *total_ -= bytes_; }
    void Set(long bytes) {
        *total_ += bytes - bytes_;
        bytes_ = bytes;
    }

private:
    std::shared_ptr<long> total_;
    long bytes_ = 0;
};

}  // namespace

StoredSizeCounter::StoredSizeCounter(QTextDocument* document, QObject* parent)
    : QObject(parent), document_(document) {
    connect(document_, &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { Recount(position, position + added); });
    Recount(0, document_->characterCount());
}

long StoredSizeCounter::Bytes() const { return *total_ + document_->blockCount() - 1; }

void StoredSizeCounter::SetSet(TextSet set) {
    const bool recount = IsSingleByteSet(set) != IsSingleByteSet(set_);
    set_ = set;
    if (recount) Recount(0, document_->characterCount());
}

void StoredSizeCounter::Recount(int from, int to) {
    QTextBlock block = document_->findBlock(from);
    const QTextBlock last = document_->findBlock(to);
    for (; block.isValid(); block = block.next()) {
        auto* line = static_cast<LineBytes*>(block.userData());
        if (line == nullptr) {
            line = new LineBytes(total_);
            block.setUserData(line);
        }
        const QString text = block.text();
        line->Set(static_cast<long>(StoredByteCount(
            set_, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                      static_cast<std::size_t>(text.size())))));
        if (block == last) break;
    }
}

}  // namespace ruxo
