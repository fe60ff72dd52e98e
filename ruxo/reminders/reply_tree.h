#pragma once
// The reply tree of a followed message: the message and every reply to it,
// recursively, from the reply links of the headers. Built on the entry
// window's own thread over a handle of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "access/text_sets.h"
#include "lists/message_marks.h"

namespace ruxo {

// Replies a node takes from a header's reply links.
inline constexpr std::size_t kReplyTreeLinks = 9;

struct ReplyNode {
    std::uint32_t uid = 0;
    std::uint32_t number = 0;
    std::string from, to;
    std::string subject;          // without its reply prefix
    TextSet set = TextSet::None;  // named by its kludges; names and subject are in it
    std::uint32_t attributes = 0;
    std::uint8_t marks = 0;       // from me, to me, watched (as in the message list's tree)
    bool read = false;            // the message itself
    bool subtree_unread = false;  // it or a reply below it is unread
    int parent = -1;              // index into the tree's nodes, -1 for the root
    std::vector<int> children;    // in the order of the reply links
};

enum class ReplyTreeOutcome { Built, AreaFailed, MessageGone };

struct ReplyTree {
    ReplyTreeOutcome outcome = ReplyTreeOutcome::AreaFailed;
    // The root first, then parents before their children (breadth first).
    std::vector<ReplyNode> nodes;
    int Depth() const;
};

// Builds the tree of message `uid` of area `area` (opened with AREA_OPEN).
// A reply link whose message is gone is left out; a message reached twice
// (links that loop in a damaged base) appears only once.
ReplyTree BuildReplyTree(int area, std::uint32_t uid, const MarkRules& rules);

}  // namespace ruxo
