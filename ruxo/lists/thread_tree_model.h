#pragma once
// The records of the thread tree view: subject groups on the first level,
// conversations below them. Built from the builder's finished roots and kept
// consistent afterwards when a message changes its read state or leaves the
// area. Plain data; the window shows it through a Qt model.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lists/message_marks.h"
#include "lists/message_ref.h"
#include "lists/thread_tree.h"

namespace ruxo {

struct TreeRecord {
    std::string text;             // subject for a group, sender for a message
    TextSet set = TextSet::None;  // the set `text` is in (None: the area's)
    std::uint32_t uid = 0;        // 0 for a group
    std::uint32_t number = 0;     // 0 for a group
    std::uint32_t attributes = 0;
    std::uint8_t marks = 0;
    bool target = false;
    int row = 0;  // position among its parent's children (or among the groups)
    TreeRecord* parent = nullptr;
    std::vector<std::unique_ptr<TreeRecord>> children;

    bool IsGroup() const { return parent == nullptr; }

    TreeRecord() = default;
    TreeRecord(const TreeRecord&) = delete;
    TreeRecord& operator=(const TreeRecord&) = delete;
    // Frees the subtree without recursion.
    ~TreeRecord();
};

class ThreadTreeModel {
public:
    const std::vector<std::unique_ptr<TreeRecord>>& Groups() const { return groups_; }
    bool Empty() const { return groups_.empty(); }
    void Clear() { groups_.clear(); }

    // Inserts finished roots in order: a root joins the last group when that
    // group's text equals its subject (ignoring case), else it opens a new
    // group. When `cancel` becomes set the insertion stops and every record is
    // removed; returns false then.
    bool Insert(const ThreadTree& tree, const MarkRules& rules,
                const std::atomic<bool>* cancel = nullptr);

    // Sets (unread false) or clears (unread true) the read-marker bits and the
    // read mark of the first message record with this number, depth first.
    // Returns the record, or null when none has that number.
    TreeRecord* MarkRead(std::uint32_t number, bool unread, std::uint32_t read_mask);

    // Removes the message with this unique id; its replies become
    // conversations of their own at the end of its group, and a group left
    // empty is removed. False when no record has the id.
    bool Remove(std::uint32_t uid);

    // First message record with this unique id, depth first; null when none.
    TreeRecord* FindByUid(std::uint32_t uid) const;

    // Counts records (groups and messages).
    std::size_t RecordCount() const;

private:
    std::vector<std::unique_ptr<TreeRecord>> groups_;
};

// Whether a record counts as read: a message when its attributes meet the
// mask, a group only when every message below it is read.
bool RecordIsRead(const TreeRecord& record, std::uint32_t read_mask);

// First message of a group (depth first), or the record itself for a message.
const TreeRecord* FirstMessage(const TreeRecord& record);

// Targets of a tree operation: every target flag is cleared, then the
// selected records and all their descendants become targets; when the
// request was made on a record (`context`) that is not selected, only that
// record and its descendants.
void SetTreeTargets(ThreadTreeModel& model, const std::vector<TreeRecord*>& selected,
                    TreeRecord* context);
// The target messages in tree order (groups carry no message), for area `area`.
MessageRefList TreeTargetRefs(const ThreadTreeModel& model, int area);
// Clears every target flag (the operation or menu has ended).
void ClearTreeTargets(ThreadTreeModel& model);

}  // namespace ruxo
