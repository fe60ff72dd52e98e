#include "lists/ui/message_list_models.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "access/cp437_unicode.h"
#include "access/message_load.h"
#include "core/settings.h"
#include "lists/code_page_case.h"
#include "lists/message_ops.h"
#include "lists/message_text_file.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
// ---- plain list ----------------------------------------------------------------

TextSet RowTextSet(const PlainListCache* cache, int row) {
    if (cache == nullptr) return AreaTextSet(static_cast<std::size_t>(-1));
    const TextSet named = row >= 0 ? cache->SetAt(static_cast<std::size_t>(row)) : TextSet::None;
    return AreaMessageTextSet(static_cast<std::size_t>(cache->Area()), named);
}

PlainListModel::PlainListModel(QObject* parent) : QAbstractListModel(parent) {}

void PlainListModel::SetCache(std::shared_ptr<PlainListCache> cache) {
    beginResetModel();
    cache_ = std::move(cache);
    emphasis_.clear();
    endResetModel();
}

QString UnreadableEntryText() {
    return LangString(kStrUnreadableEntry, "(this message cannot be read)");
}

void PlainListModel::EntryLoaded(int entry, const PlainListCache* cache) {
    if (cache != cache_.get() || entry < 0 || entry >= rowCount()) return;
    const QModelIndex i = index(entry);
    emit dataChanged(i, i);
}

void PlainListModel::Refresh() {
    if (!cache_) return;
    cache_->Invalidate();
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

const MessageHeader* PlainListModel::HeaderFor(int row) const {
    if (!cache_ || row < 0 || static_cast<std::size_t>(row) >= cache_->Count()) return nullptr;
    if (const MessageHeader* h = cache_->Header(static_cast<std::size_t>(row))) return h;
    if (cache_->NeedsLoad(static_cast<std::size_t>(row)) && requestLoad)
        requestLoad(row, cache_->Area());
    return nullptr;
}

void PlainListModel::SetEmphasis(std::vector<std::size_t> rows) {
    std::sort(rows.begin(), rows.end());
    std::vector<std::size_t> changed = emphasis_;
    changed.insert(changed.end(), rows.begin(), rows.end());
    emphasis_ = std::move(rows);
    for (const std::size_t r : changed) {
        if (r < static_cast<std::size_t>(rowCount())) {
            const QModelIndex i = index(static_cast<int>(r));
            emit dataChanged(i, i, {kEmphasisRole});
        }
    }
}

int PlainListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !cache_ ? 0 : static_cast<int>(cache_->Count());
}

QVariant PlainListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !cache_) return {};
    const int row = index.row();
    switch (role) {
        case Qt::DisplayRole: {
            const MessageHeader* h = HeaderFor(row);
            if (h == nullptr && cache_->Failed(static_cast<std::size_t>(row)))
                return UnreadableEntryText();
            return h ? ToDisplayText(FieldText(h->subject, sizeof h->subject),
                                     RowTextSet(cache_.get(), row))
                     : QString();
        }
        case kMarksRole: return static_cast<int>(cache_->Marks(static_cast<std::size_t>(row)));
        case kReadRole: return (cache_->Marks(static_cast<std::size_t>(row)) & kMarkRead) != 0;
        case kNumberRole:
            return static_cast<qulonglong>(cache_->NumberAt(static_cast<std::size_t>(row)));
        case kEmphasisRole:
            return std::binary_search(emphasis_.begin(), emphasis_.end(),
                                      static_cast<std::size_t>(row));
        default: return {};
    }
}

Qt::ItemFlags PlainListModel::flags(const QModelIndex& index) const {
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList PlainListModel::mimeTypes() const { return {QString::fromLatin1(kMessageDragType)}; }

QMimeData* PlainListModel::mimeData(const QModelIndexList& indexes) const {
    if (!cache_) return nullptr;
    std::vector<std::size_t> rows;
    for (const QModelIndex& i : indexes) rows.push_back(static_cast<std::size_t>(i.row()));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return new MessageDragData(PlainTargetRefs(*cache_, rows, nullptr));
}

Qt::DropActions PlainListModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

// ---- thread tree -----------------------------------------------------------------

ThreadTreeItemModel::ThreadTreeItemModel(QObject* parent) : QAbstractItemModel(parent) {}

void ThreadTreeItemModel::Clear() {
    beginResetModel();
    tree_.Clear();
    emphasis_ = false;
    endResetModel();
}

bool ThreadTreeItemModel::Insert(const ThreadTree& tree, const MarkRules& rules,
                                 const std::atomic<bool>* cancel) {
    beginResetModel();
    read_mask_ = rules.read_mask;
    const bool ok = tree_.Insert(tree, rules, cancel);
    endResetModel();
    return ok;
}

void ThreadTreeItemModel::MarkRead(std::uint32_t number, bool unread, std::uint32_t read_mask) {
    TreeRecord* r = tree_.MarkRead(number, unread, read_mask);
    if (r == nullptr) return;
    const QModelIndex i = IndexOf(r);
    emit dataChanged(i, i);
    const TreeRecord* group = r;
    while (group->parent != nullptr) group = group->parent;
    const QModelIndex g = IndexOf(group);
    emit dataChanged(g, g);
}

bool ThreadTreeItemModel::Remove(std::uint32_t uid) {
    if (tree_.FindByUid(uid) == nullptr) return false;
    beginResetModel();
    const bool ok = tree_.Remove(uid);
    endResetModel();
    return ok;
}

void ThreadTreeItemModel::SetTargetEmphasis(bool on) {
    if (emphasis_ == on) {
        if (!on) ClearTreeTargets(tree_);
        return;
    }
    emphasis_ = on;
    std::vector<const TreeRecord*> stack;
    for (const auto& g : tree_.Groups()) stack.push_back(g.get());
    while (!stack.empty()) {
        const TreeRecord* r = stack.back();
        stack.pop_back();
        if (r->target) {
            const QModelIndex i = IndexOf(r);
            emit dataChanged(i, i, {kEmphasisRole});
        }
        for (const auto& c : r->children) stack.push_back(c.get());
    }
    if (!on) ClearTreeTargets(tree_);
}

TreeRecord* ThreadTreeItemModel::Record(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TreeRecord*>(index.internalPointer()) : nullptr;
}

QModelIndex ThreadTreeItemModel::IndexOf(const TreeRecord* record) const {
    return record ? createIndex(record->row, 0, const_cast<TreeRecord*>(record)) : QModelIndex();
}

QModelIndex ThreadTreeItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        const auto& groups = tree_.Groups();
        return row < static_cast<int>(groups.size()) ? createIndex(row, 0, groups[row].get())
                                                     : QModelIndex();
    }
    const TreeRecord* p = Record(parent);
    return row < static_cast<int>(p->children.size()) ? createIndex(row, 0, p->children[row].get())
                                                      : QModelIndex();
}

QModelIndex ThreadTreeItemModel::parent(const QModelIndex& index) const {
    const TreeRecord* r = Record(index);
    return r && r->parent ? IndexOf(r->parent) : QModelIndex();
}

int ThreadTreeItemModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(tree_.Groups().size());
    return static_cast<int>(Record(parent)->children.size());
}

int ThreadTreeItemModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ThreadTreeItemModel::data(const QModelIndex& index, int role) const {
    const TreeRecord* r = Record(index);
    if (r == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole:
            return ToDisplayText(r->text,
                                 AreaMessageTextSet(static_cast<std::size_t>(area_), r->set));
        case kMarksRole: return static_cast<int>(r->marks);
        case kReadRole: return RecordIsRead(*r, read_mask_);
        case kNumberRole: return static_cast<qulonglong>(r->number);
        case kUidRole: return static_cast<qulonglong>(r->uid);
        case kBitmapRole: return StatusBitmapId(r->marks, RecordIsRead(*r, read_mask_));
        case kEmphasisRole: return emphasis_ && r->target;
        default: return {};
    }
}

Qt::ItemFlags ThreadTreeItemModel::flags(const QModelIndex& index) const {
    return QAbstractItemModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList ThreadTreeItemModel::mimeTypes() const {
    return {QString::fromLatin1(kMessageDragType)};
}

QMimeData* ThreadTreeItemModel::mimeData(const QModelIndexList& indexes) const {
    ThreadTreeModel& tree = const_cast<ThreadTreeModel&>(tree_);
    std::vector<TreeRecord*> records;
    for (const QModelIndex& i : indexes) records.push_back(Record(i));
    SetTreeTargets(tree, records, nullptr);
    MessageRefList refs = TreeTargetRefs(tree, area_);
    ClearTreeTargets(tree);
    return new MessageDragData(std::move(refs));
}

Qt::DropActions ThreadTreeItemModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

}  // namespace ruxo
