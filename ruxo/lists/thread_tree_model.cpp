#include "lists/thread_tree_model.h"

#include <algorithm>
#include <functional>

#include "lists/code_page_case.h"

namespace ruxo {
namespace {

// Depth-first visit; the visitor returns false to stop. Iterative, since a
// conversation may be deep.
template <typename Visit>
bool WalkRecords(const std::vector<std::unique_ptr<TreeRecord>>& top, Visit visit) {
    std::vector<std::pair<const std::vector<std::unique_ptr<TreeRecord>>*, std::size_t>> stack;
    stack.push_back({&top, 0});
    while (!stack.empty()) {
        auto& [list, pos] = stack.back();
        if (pos >= list->size()) {
            stack.pop_back();
            continue;
        }
        TreeRecord* r = (*list)[pos++].get();
        if (!visit(*r)) return false;
        if (!r->children.empty()) stack.push_back({&r->children, 0});
    }
    return true;
}

void WalkSubtree(TreeRecord& root, const std::function<void(TreeRecord&)>& visit) {
    std::vector<TreeRecord*> stack{&root};
    while (!stack.empty()) {
        TreeRecord* r = stack.back();
        stack.pop_back();
        visit(*r);
        for (auto it = r->children.rbegin(); it != r->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

// Copies the conversation below message `root` of a finished tree into
// records below `parent`, depth first in reply order; returns the union of
// the marks of the copied records.
std::uint8_t InsertConversation(TreeRecord& parent, const ThreadTree& tree, std::int32_t root,
                                const MarkRules& rules) {
    std::uint8_t all_marks = 0;
    struct Item {
        TreeRecord* parent;
        std::int32_t message;
    };
    std::vector<Item> stack{{&parent, root}};
    std::vector<std::int32_t> children;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const TreeMessage& m = tree.messages[item.message];
        auto rec = std::make_unique<TreeRecord>();
        rec->text = m.From();
        rec->set = m.set;
        rec->uid = m.uid;
        rec->number = m.number;
        rec->attributes = m.header.attributes;
        rec->marks = TreeRecordMarks(m.From(), m.To(), m.Subject(), rules);
        rec->parent = item.parent;
        rec->row = static_cast<int>(item.parent->children.size());
        all_marks |= rec->marks;
        TreeRecord* placed = rec.get();
        item.parent->children.push_back(std::move(rec));
        children.clear();
        for (std::int32_t c = m.first_child; c >= 0; c = tree.messages[c].next_sibling)
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({placed, *it});
    }
    return all_marks;
}

TreeRecord* TopGroup(TreeRecord* r) {
    while (r->parent != nullptr) r = r->parent;
    return r;
}

}  // namespace

TreeRecord::~TreeRecord() {
    std::vector<std::unique_ptr<TreeRecord>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<TreeRecord> r = std::move(pending.back());
        pending.pop_back();
        for (auto& c : r->children) pending.push_back(std::move(c));
        r->children.clear();
    }
}

bool ThreadTreeModel::Insert(const ThreadTree& tree, const MarkRules& rules,
                             const std::atomic<bool>* cancel) {
    for (const std::int32_t root : tree.roots) {
        if (cancel != nullptr && cancel->load()) break;
        if (root < 0 || static_cast<std::size_t>(root) >= tree.messages.size()) continue;
        const TreeMessage& m = tree.messages[root];
        TreeRecord* group = groups_.empty() ? nullptr : groups_.back().get();
        // The same bytes in another set are another subject.
        if (group == nullptr || group->set != m.set || !CpEqualNoCase(group->text, m.Subject())) {
            auto g = std::make_unique<TreeRecord>();
            g->text = m.Subject();
            g->set = m.set;
            g->attributes = m.header.attributes;
            g->row = static_cast<int>(groups_.size());
            group = g.get();
            groups_.push_back(std::move(g));
        }
        group->marks |= InsertConversation(*group, tree, root, rules);
    }
    if (cancel != nullptr && cancel->load()) {
        groups_.clear();
        return false;
    }
    return true;
}

TreeRecord* ThreadTreeModel::MarkRead(std::uint32_t number, bool unread, std::uint32_t read_mask) {
    TreeRecord* found = nullptr;
    WalkRecords(groups_, [&](TreeRecord& r) {
        if (r.IsGroup() || r.number != number) return true;
        found = &r;
        return false;
    });
    if (found == nullptr) return nullptr;
    if (unread) {
        found->attributes &= ~read_mask;
        found->marks &= static_cast<std::uint8_t>(~kMarkRead);
    } else {
        found->attributes |= read_mask;
        found->marks |= kMarkRead;
    }
    return found;
}

TreeRecord* ThreadTreeModel::FindByUid(std::uint32_t uid) const {
    if (uid == 0) return nullptr;
    TreeRecord* found = nullptr;
    WalkRecords(groups_, [&](TreeRecord& r) {
        if (r.IsGroup() || r.uid != uid) return true;
        found = &r;
        return false;
    });
    return found;
}

bool ThreadTreeModel::Remove(std::uint32_t uid) {
    TreeRecord* rec = FindByUid(uid);
    if (rec == nullptr) return false;
    TreeRecord* group = TopGroup(rec);
    // The replies become conversations of their own at the end of the group.
    for (auto& child : rec->children) {
        child->parent = group;
        group->children.push_back(std::move(child));
    }
    rec->children.clear();
    TreeRecord* parent = rec->parent;
    parent->children.erase(parent->children.begin() + rec->row);
    for (std::size_t i = 0; i < parent->children.size(); ++i)
        parent->children[i]->row = static_cast<int>(i);
    for (std::size_t i = 0; i < group->children.size(); ++i)
        group->children[i]->row = static_cast<int>(i);
    if (group->children.empty()) {
        groups_.erase(groups_.begin() + group->row);
        for (std::size_t i = 0; i < groups_.size(); ++i) groups_[i]->row = static_cast<int>(i);
    }
    return true;
}

std::size_t ThreadTreeModel::RecordCount() const {
    std::size_t n = 0;
    WalkRecords(groups_, [&](TreeRecord&) {
        ++n;
        return true;
    });
    return n;
}

bool RecordIsRead(const TreeRecord& record, std::uint32_t read_mask) {
    if (!record.IsGroup()) return (record.attributes & read_mask) != 0;
    bool all_read = true;
    bool any = false;
    WalkRecords(record.children, [&](TreeRecord& r) {
        any = true;
        if ((r.attributes & read_mask) == 0) {
            all_read = false;
            return false;
        }
        return true;
    });
    return any && all_read;
}

const TreeRecord* FirstMessage(const TreeRecord& record) {
    if (!record.IsGroup()) return &record;
    return record.children.empty() ? nullptr : record.children.front().get();
}

void ClearTreeTargets(ThreadTreeModel& model) {
    WalkRecords(model.Groups(), [](TreeRecord& r) {
        r.target = false;
        return true;
    });
}

void SetTreeTargets(ThreadTreeModel& model, const std::vector<TreeRecord*>& selected,
                    TreeRecord* context) {
    ClearTreeTargets(model);
    const bool context_unselected =
        context != nullptr &&
        std::find(selected.begin(), selected.end(), context) == selected.end();
    auto mark = [](TreeRecord& r) { r.target = true; };
    if (context_unselected) {
        WalkSubtree(*context, mark);
        return;
    }
    for (TreeRecord* r : selected) {
        if (r != nullptr) WalkSubtree(*r, mark);
    }
}

MessageRefList TreeTargetRefs(const ThreadTreeModel& model, int area) {
    MessageRefList refs;
    WalkRecords(model.Groups(), [&](TreeRecord& r) {
        if (r.target && !r.IsGroup()) refs.push_back({r.uid, r.number, area});
        return true;
    });
    return refs;
}

}  // namespace ruxo
