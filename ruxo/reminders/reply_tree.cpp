/*
 * Builds the reply tree of one followed message by opening its area read-only and walking the
 * reply links in the headers breadth first. Each reached message becomes a ReplyNode carrying its
 * names, subject without reply prefix, marks and read state. A set of seen ids keeps every message
 * to a single node, and a list of headers parallel to the nodes keeps each message's links until
 * its turn comes. A final pass from the last node to the first carries the unread state up to the
 * root.
 */
#include "reminders/reply_tree.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "lists/header_reader.h"
#include "lists/subject_prefix.h"

namespace ruxo {
namespace {

// Takes the text up to the first NUL and never reads past size bytes, so a header field that fills
// its whole width without a terminator still comes out whole.
std::string Field(const char* f, std::size_t size) { return std::string(f, strnlen(f, size)); }

// The lookup's all-bits-set result, treated like 0 as "no such message" by the reader below.
constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

}  // namespace

// This works only because parents come before their children: level[parent] is already set when a
// child is reached, and the root counts as 1. For Root(a,b(b1,b2),c) the levels are 1,2,2,2,3,3,
// so the depth is 3. With no nodes the result is 0.
int ReplyTree::Depth() const {
    int depth = 0;
    std::vector<int> level(nodes.size(), 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        level[i] = nodes[i].parent < 0 ? 1 : level[static_cast<std::size_t>(nodes[i].parent)] + 1;
        depth = std::max(depth, level[i]);
    }
    return depth;
}

ReplyTree BuildReplyTree(int area_index, std::uint32_t uid, const MarkRules& rules) {
    ReplyTree tree;
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area_index));
    // An unknown area returns the default outcome AreaFailed with no nodes.
    if (rec == nullptr || area_index < 0) return tree;
    AreaHandle* area =
        OpenArea(AreaOpenPath(static_cast<std::size_t>(area_index)).c_str(), AREA_OPEN, rec->type);
    if (area == nullptr) return tree;

    AreaHandleReader reader(area);
    // Reads a message into a node; false when it is gone.
    auto read = [&](std::uint32_t id, ReplyNode& node, MessageHeader& header) {
        // A uid of 0 is never looked up.
        const std::uint32_t number = id != 0 ? UidToNum(area, id, UID_EXACT) : 0;
        if (number == 0 || number == kNone) return false;
        // The header is reset first so that fields of the previously read message cannot show
        // through.
        header = MessageHeader{};
        if (!reader.ReadHeaderAndSet(number, header, node.set)) return false;
        node.uid = id;
        node.number = number;
        node.from = Field(header.from, sizeof header.from);
        node.to = Field(header.to, sizeof header.to);
        node.subject = std::string(StripReplyPrefix(Field(header.subject, sizeof header.subject)));
        node.attributes = header.attributes;
        node.marks = TreeRecordMarks(node.from, node.to, node.subject, rules);
        // With a zero read mask every node counts as unread.
        node.read = rules.read_mask != 0 && (header.attributes & rules.read_mask) != 0;
        return true;
    };

    // Breadth first with an explicit queue: no recursion, so a long chain of
    // replies cannot exhaust the thread's stack.
    std::set<std::uint32_t> seen;
    // headers[i] belongs to nodes[i]; the loop below takes a message's reply links from here, so
    // its header is not read a second time.
    std::vector<MessageHeader> headers;
    ReplyNode root;
    MessageHeader header{};
    if (!read(uid, root, header)) {
        AreaClose(area);
        tree.outcome = ReplyTreeOutcome::MessageGone;
        return tree;
    }
    // The root is seen from the start, so a reply that links back to it is dropped rather than
    // looping.
    seen.insert(uid);
    tree.nodes.push_back(std::move(root));
    headers.push_back(header);
    for (std::size_t at = 0; at < tree.nodes.size(); ++at) {
        // This is a copy, not a reference: the push_back on headers below can reallocate the
        // vector while this parent's links are still being walked.
        const MessageHeader parent = headers[at];
        // Only the first kReplyTreeLinks slots are consulted, in slot order, which becomes the
        // children's order.
        for (std::size_t k = 0; k < kReplyTreeLinks; ++k) {
            const std::uint32_t link = parent.replies[k];
            // A link that cannot be read is not added to seen, so a second link to the same
            // missing message is tried again and skipped again.
            if (link == 0 || seen.count(link)) continue;
            ReplyNode child;
            if (!read(link, child, header)) continue;
            seen.insert(link);
            child.parent = static_cast<int>(at);
            // The new child's index is the node count before it is pushed.
            tree.nodes[at].children.push_back(static_cast<int>(tree.nodes.size()));
            tree.nodes.push_back(std::move(child));
            headers.push_back(header);
        }
    }
    AreaClose(area);
    // Children come after their parents: one pass from the end carries the
    // unread state up.
    for (std::size_t i = tree.nodes.size(); i-- > 0;) {
        ReplyNode& n = tree.nodes[i];
        if (!n.read) n.subtree_unread = true;
        if (n.subtree_unread && n.parent >= 0)
            tree.nodes[static_cast<std::size_t>(n.parent)].subtree_unread = true;
    }
    tree.outcome = ReplyTreeOutcome::Built;
    return tree;
}

}  // namespace ruxo
