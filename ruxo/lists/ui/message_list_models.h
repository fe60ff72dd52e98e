#pragma once
// Qt models of the message list: the plain list, which holds only a count
// and asks for a header the first time its line is drawn, and the thread
// tree over the tree records.
#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QMimeData>
#include <functional>
#include <memory>

#include "lists/message_list_logic.h"
#include "lists/thread_tree_model.h"
#include "widgets/message_drag.h"

namespace ruxo {

// Roles the delegates read.
inline constexpr int kMarksRole = Qt::UserRole + 1;
inline constexpr int kReadRole = Qt::UserRole + 2;
inline constexpr int kNumberRole = Qt::UserRole + 3;
inline constexpr int kUidRole = Qt::UserRole + 4;
inline constexpr int kBitmapRole = Qt::UserRole + 5;
// True for a line or record that shows source emphasis (a target while the
// context menu or an operation's dialog is open).
inline constexpr int kEmphasisRole = Qt::UserRole + 6;

// The set a plain-list row's names and subject are shown in: the one its
// message's kludges name, else the area's (AreaTextSet).
TextSet RowTextSet(const PlainListCache* cache, int row);

// The text of a plain-list line whose header could not be read.
inline constexpr int kStrUnreadableEntry = 1171;
QString UnreadableEntryText();

class PlainListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PlainListModel(QObject* parent = nullptr);

    // Asked when a line is drawn whose header is not loaded (entry, area).
    std::function<void(int entry, int area)> requestLoad;

    void SetCache(std::shared_ptr<PlainListCache> cache);
    std::shared_ptr<PlainListCache> Cache() const { return cache_; }
    // A header was loaded into `cache` (ignored when the list has moved on).
    void EntryLoaded(int entry, const PlainListCache* cache);
    // Forgets every loaded header and redraws (names or watch words changed).
    void Refresh();
    // The header of a line, asking for it when it is not loaded yet.
    const MessageHeader* HeaderFor(int row) const;
    // Lines under source emphasis (sorted); an empty list removes it.
    void SetEmphasis(std::vector<std::size_t> rows);
    const std::vector<std::size_t>& Emphasis() const { return emphasis_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    std::shared_ptr<PlainListCache> cache_;
    std::vector<std::size_t> emphasis_;
};

class ThreadTreeItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ThreadTreeItemModel(QObject* parent = nullptr);

    ThreadTreeModel& Tree() { return tree_; }
    int Area() const { return area_; }
    void SetArea(int area) { area_ = area; }
    void Clear();
    // Inserts finished roots; false when cancelled.
    bool Insert(const ThreadTree& tree, const MarkRules& rules, const std::atomic<bool>* cancel);
    void MarkRead(std::uint32_t number, bool unread, std::uint32_t read_mask);
    bool Remove(std::uint32_t uid);
    TreeRecord* Record(const QModelIndex& index) const;
    QModelIndex IndexOf(const TreeRecord* record) const;
    // Shows source emphasis on the records whose target flag is set; turning
    // it off also clears every target flag.
    void SetTargetEmphasis(bool on);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    ThreadTreeModel tree_;
    int area_ = -1;
    std::uint32_t read_mask_ = kDefaultReadMask;
    bool emphasis_ = false;
};

// The drag data of messages: the MessageRef list under the message drag
// type, and a text file (rendered when a drop target asks for it) for file
// managers.

}  // namespace ruxo
