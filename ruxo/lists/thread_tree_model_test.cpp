/*
 * Tests ThreadTreeModel, which takes a tree from BuildThreadTree and files each root under a group
 * for its subject. The tests then check the grouping, names, marks, read state, removal, target
 * lists and first-message lookup against one shared six-message area. The Picture helpers turn the
 * model into a short string for whole-shape comparisons. While walking, they also check that every
 * record's row equals its index among its siblings, so a stale row after an insert or removal
 * fails any test that draws a picture.
 */
#include "lists/thread_tree_model.h"

#include <gtest/gtest.h>

#include "testing/fake_header_reader.h"

namespace ruxo {
namespace {

using testing::FakeArea;
using testing::MakeHeader;

// The abort flag is never set and no status function is given, so the build always runs to the
// end; only the tree is kept from the outcome.
ThreadTree BuildFrom(FakeArea& area, TreeMode mode = TreeMode::AllMessages) {
    std::atomic<bool> abort{false};
    return BuildThreadTree(area, mode, kDefaultReadMask, abort, {}).tree;
}

// "group[msg(msg,msg)] group[...]" with message numbers.
std::string Picture(const TreeRecord& r) {
    // Every record knows its position among its siblings.
    for (std::size_t i = 0; i < r.children.size(); ++i)
        EXPECT_EQ(r.children[i]->row, static_cast<int>(i));
    // A group prints its text and brackets its children, while a message prints its number and
    // adds parentheses only when it has replies, giving for example "Topic[1(2(4),3),6]".
    std::string s = r.IsGroup() ? r.text + "[" : std::to_string(r.number);
    if (!r.IsGroup() && !r.children.empty()) s += "(";
    for (std::size_t i = 0; i < r.children.size(); ++i) {
        if (i) s += ",";
        s += Picture(*r.children[i]);
    }
    if (r.IsGroup())
        s += "]";
    else if (!r.children.empty())
        s += ")";
    return s;
}
// Groups are joined by single spaces, and each group's row is checked against its place in
// Groups().
std::string Picture(const ThreadTreeModel& m) {
    for (std::size_t i = 0; i < m.Groups().size(); ++i)
        EXPECT_EQ(m.Groups()[i]->row, static_cast<int>(i));
    std::string s;
    for (const auto& g : m.Groups()) s += (s.empty() ? "" : " ") + Picture(*g);
    return s;
}

// "me myself", the sender of message 2 in the sample, differs in case from this name, yet the test
// expects it to get the from-me mark, so names match whatever their case.
MarkRules Rules() {
    MarkRules r;
    r.names = {"Me Myself"};
    r.watch_words = {"Watched Guy"};
    return r;
}

// Area: "Topic" 1 with replies 2 (reply 4) and 3; "other" 5; "TOPIC" 6 alone.
FakeArea SampleArea() {
    FakeArea a;
    a.Add(1, MakeHeader("Alice", "All", "Topic"));
    a.Add(2, MakeHeader("me myself", "Alice", "Re: Topic"));
    // Message 3 carries the 0x400 attribute, the same bit that MarkRead sets in a record's
    // attributes, so it starts out read.
    a.Add(3, MakeHeader("Bob", "Me Myself", "Re: Topic", 0x400));
    a.Add(4, MakeHeader("Watched Guy", "x", "Re: Topic"));
    a.Add(5, MakeHeader("Carol", "All", "other"));
    // "TOPIC" has no links, so it becomes a second root, and the test expects it in the same group
    // as "Topic".
    a.Add(6, MakeHeader("Dave", "All", "TOPIC"));
    a.Link(1, 2);
    a.Link(1, 3);
    a.Link(2, 4);
    return a;
}

TEST(ThreadTreeModel, InsertGroupsRootsBySubjectAndSetsTextsAndMarks) {
    FakeArea area = SampleArea();
    ThreadTreeModel model;
    ASSERT_TRUE(model.Insert(BuildFrom(area), Rules()));
    // "other" sorts before "Topic" whatever their case; within Topic, the linked conversation 1
    // comes before the lone message 6.
    EXPECT_EQ(Picture(model), "other[5] Topic[1(2(4),3),6]");
    const TreeRecord& topic = *model.Groups()[1];
    // A group record has uid 0 and number 0, which is why Remove(0) can never reach one.
    EXPECT_EQ(topic.uid, 0u);
    EXPECT_EQ(topic.number, 0u);
    const TreeRecord& m1 = *topic.children[0];
    EXPECT_EQ(m1.text, "Alice");
    EXPECT_EQ(m1.uid, area.UidOf(1));
    EXPECT_EQ(m1.parent, &topic);
    EXPECT_EQ(m1.children[0]->marks, kMarkFromMe);
    EXPECT_EQ(m1.children[1]->marks, kMarkToMe);
    EXPECT_EQ(m1.children[0]->children[0]->marks, kMarkWatched);
    // The group's marks are the union of everything below it.
    EXPECT_EQ(topic.marks, kMarkFromMe | kMarkToMe | kMarkWatched);
    EXPECT_EQ(model.Groups()[0]->marks, 0);
    // Two groups plus six messages make eight records.
    EXPECT_EQ(model.RecordCount(), 8u);
}

TEST(ThreadTreeModel, CancelledInsertLeavesNothing) {
    FakeArea area = SampleArea();
    ThreadTreeModel model;
    std::atomic<bool> cancel{true};
    // The flag is already set before the call, so Insert returns false and must leave no partial
    // groups behind.
    EXPECT_FALSE(model.Insert(BuildFrom(area), Rules(), &cancel));
    EXPECT_TRUE(model.Empty());
}

TEST(ThreadTreeModel, MarkReadChangesTheMessageAndTheGroupReadState) {
    FakeArea area = SampleArea();
    ThreadTreeModel model;
    model.Insert(BuildFrom(area), Rules());
    const TreeRecord& other = *model.Groups()[0];
    EXPECT_FALSE(RecordIsRead(other, kDefaultReadMask));
    // A second argument of false marks the message read, and true marks it unread again. The call
    // returns the changed record, or nullptr for a number the model doesn't hold.
    TreeRecord* r = model.MarkRead(5, false, kDefaultReadMask);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->number, 5u);
    EXPECT_TRUE(r->attributes & 0x400);
    EXPECT_TRUE(r->marks & kMarkRead);
    // "other" holds only message 5, so reading it makes the whole group read.
    EXPECT_TRUE(RecordIsRead(other, kDefaultReadMask));
    // Topic has read message 3 but unread others: not read until all are.
    const TreeRecord& topic = *model.Groups()[1];
    EXPECT_FALSE(RecordIsRead(topic, kDefaultReadMask));
    // The one remaining read message is 3, so marking 1, 2, 4 and 6 completes the group; unmarking
    // 4 afterwards breaks it again.
    for (std::uint32_t n : {1u, 2u, 4u, 6u}) model.MarkRead(n, false, kDefaultReadMask);
    EXPECT_TRUE(RecordIsRead(topic, kDefaultReadMask));
    ASSERT_NE(model.MarkRead(4, true, kDefaultReadMask), nullptr);
    EXPECT_FALSE(RecordIsRead(topic, kDefaultReadMask));
    EXPECT_EQ(model.MarkRead(99, false, kDefaultReadMask), nullptr);
}

TEST(ThreadTreeModel, RemovingAMessageWithTwoRepliesLeavesThemUnderTheGroup) {
    FakeArea area = SampleArea();
    ThreadTreeModel model;
    model.Insert(BuildFrom(area), Rules());
    ASSERT_TRUE(model.Remove(area.UidOf(1)));
    // Removing 1 moves its replies 2 and 3 up to the group, after the group's existing child 6.
    // Reply 4 stays under 2.
    EXPECT_EQ(Picture(model), "other[5] Topic[6,2(4),3]");
    // The moved replies hang under the group now.
    const TreeRecord& topic = *model.Groups()[1];
    for (const auto& c : topic.children) EXPECT_EQ(c->parent, &topic);
    EXPECT_EQ(topic.children[1]->children[0]->parent, topic.children[1].get());
    // Removing a deep message keeps the rest; removing the last one of a group drops it.
    ASSERT_TRUE(model.Remove(area.UidOf(4)));
    EXPECT_EQ(Picture(model), "other[5] Topic[6,2,3]");
    ASSERT_TRUE(model.Remove(area.UidOf(5)));
    EXPECT_EQ(Picture(model), "Topic[6,2,3]");
    EXPECT_FALSE(model.Remove(area.UidOf(5)));
    EXPECT_FALSE(model.Remove(0));  // groups carry id 0 and are never removed this way
}

TEST(ThreadTreeModel, TargetsAreSelectedRecordsWithDescendantsOrTheContextRecord) {
    FakeArea area = SampleArea();
    ThreadTreeModel model;
    model.Insert(BuildFrom(area), Rules());
    TreeRecord* other = model.Groups()[0].get();
    TreeRecord* topic = model.Groups()[1].get();
    TreeRecord* m1 = topic->children[0].get();
    TreeRecord* m2 = m1->children[0].get();
    auto numbers = [](const MessageRefList& refs) {
        std::vector<std::uint32_t> n;
        for (const auto& r : refs) n.push_back(r.number);
        return n;
    };
    // Selected: message 2 and the group "other" -> 5, 2 and its reply 4.
    SetTreeTargets(model, {m2, other}, nullptr);
    EXPECT_EQ(numbers(TreeTargetRefs(model, 3)), (std::vector<std::uint32_t>{5, 2, 4}));
    // The area number passed to TreeTargetRefs is stamped on every reference, together with the
    // message's uid.
    EXPECT_EQ(TreeTargetRefs(model, 3)[0].area, 3);
    EXPECT_EQ(TreeTargetRefs(model, 3)[0].uid, area.UidOf(5));
    // Context on a selected record: the selection counts.
    SetTreeTargets(model, {m2, other}, m2);
    EXPECT_EQ(numbers(TreeTargetRefs(model, 3)), (std::vector<std::uint32_t>{5, 2, 4}));
    // Context on an unselected record: only that subtree.
    SetTreeTargets(model, {m2, other}, m1);
    // Message 1 is not selected, so only its subtree counts, listed depth first: 1, then 2 with
    // its reply 4, then 3.
    EXPECT_EQ(numbers(TreeTargetRefs(model, 3)), (std::vector<std::uint32_t>{1, 2, 4, 3}));
    ClearTreeTargets(model);
    EXPECT_TRUE(TreeTargetRefs(model, 3).empty());
}

TEST(ThreadTreeModel, FirstMessageOfAGroupOpensOnEnter) {
    FakeArea area = SampleArea();
    ThreadTreeModel model;
    model.Insert(BuildFrom(area), Rules());
    // For a group, FirstMessage gives its first child message; for a message, it gives the message
    // itself.
    const TreeRecord* first = FirstMessage(*model.Groups()[1]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->number, 1u);
    EXPECT_EQ(FirstMessage(*first), first);
}

TEST(ThreadTreeModel, EmptyAreaGivesAnEmptyTree) {
    FakeArea area;
    ThreadTreeModel model;
    // An empty tree is still a successful insert.
    EXPECT_TRUE(model.Insert(BuildFrom(area), Rules()));
    EXPECT_TRUE(model.Empty());
}

}  // namespace
}  // namespace ruxo
