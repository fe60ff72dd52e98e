#include "lists/message_list_logic.h"

#include <gtest/gtest.h>

#include "compose/short_date.h"
#include "testing/fake_header_reader.h"

namespace ruxo {
namespace {

using testing::FakeArea;
using testing::MakeHeader;

MarkRules Rules() {
    MarkRules r;
    r.names = {"Joe Point", "Joseph"};
    r.watch_words = {"ruxo", "Ann"};
    return r;
}

TEST(MessageMarks, PlainListMarksFromNamesWatchWordsAndReadMask) {
    struct Case {
        const char* from;
        const char* to;
        const char* subject;
        std::uint32_t attr;
        std::uint8_t marks;
    } cases[] = {
        {"joe point", "All", "x", 0, kMarkFromMe},
        {"Joe", "All", "x", 0, 0},  // names compare whole
        {"Bob", "JOSEPH", "x", 0, kMarkToMe},
        {"Joe Point", "Joe Point", "x", 0, kMarkFromMe | kMarkToMe},
        {"Bob", "All", "x", 0x400, kMarkRead},
        {"Bob", "All", "x", 0x004, 0},
        {"Hanna", "All", "x", 0, kMarkSenderWatched},  // watch words are substrings
        {"Bob", "Joanne", "x", 0, kMarkRecipientWatched},
        {"Bob", "All", "New RUXO release", 0, kMarkSubjectWatched},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainListMarks(MakeHeader(c.from, c.to, c.subject, c.attr), Rules()), c.marks)
            << c.from << "/" << c.to << "/" << c.subject;
    }
    MarkRules no_mask = Rules();
    no_mask.read_mask = 0;
    EXPECT_EQ(PlainListMarks(MakeHeader("Bob", "All", "x", 0x400), no_mask), 0);
}

TEST(MessageMarks, TreeMarksCompareWatchWordsWhole) {
    EXPECT_EQ(TreeRecordMarks("Bob", "Ann", "x", Rules()), kMarkWatched);
    EXPECT_EQ(TreeRecordMarks("Bob", "Joanne", "x", Rules()), 0);
    EXPECT_EQ(TreeRecordMarks("Bob", "x", "RUXO", Rules()), kMarkWatched);
    // A message from me to me is "to me" in the tree.
    EXPECT_EQ(TreeRecordMarks("Joe Point", "joe point", "x", Rules()), kMarkToMe);
    // Two names: from under one, to under the other.
    EXPECT_EQ(TreeRecordMarks("Joseph", "Joe Point", "x", Rules()), kMarkToMe | kMarkFromMe);
}

TEST(MessageMarks, StatusBitmapsAndColours) {
    struct Case {
        std::uint8_t marks;
        int unread_id, read_id;
    } cases[] = {
        {kMarkToMe, 1633, 1639},
        {kMarkToMe | kMarkFromMe, 1633, 1639},  // a message to myself shows to-me
        {kMarkFromMe, 1632, 1638},
        {kMarkFromMe | kMarkSenderWatched, 1632, 1638},
        {kMarkSubjectWatched, 1635, 1641},
        {kMarkRecipientWatched, 1635, 1641},
        {0, 1634, 1640},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusBitmapId(c.marks, false), c.unread_id) << int(c.marks);
        EXPECT_EQ(StatusBitmapId(c.marks, true), c.read_id) << int(c.marks);
    }
    EXPECT_EQ(FromColour(kMarkFromMe | kMarkSenderWatched), TextColour::Red);
    EXPECT_EQ(FromColour(kMarkSenderWatched), TextColour::Blue);
    EXPECT_EQ(FromColour(kMarkToMe), TextColour::Normal);
    EXPECT_EQ(ToColour(kMarkToMe | kMarkFromMe), TextColour::Red);
    EXPECT_EQ(ToColour(kMarkRecipientWatched), TextColour::Blue);
    EXPECT_EQ(SubjectColour(kMarkSubjectWatched), TextColour::Blue);
    EXPECT_EQ(SubjectColour(kMarkSenderWatched), TextColour::Normal);
}

TEST(MessageListDate, DateColumnInNationalOrder) {
    const DosStamp d = MakeDosStamp(1999, 12, 24, 18, 30);
    EXPECT_EQ(ShortDateOnly(d, 0, '/'), "12/24/99");
    EXPECT_EQ(ShortDateOnly(d, 1, '.'), "24.12.99");
    EXPECT_EQ(ShortDateOnly(d, 2, '-'), "99-12-24");
    // Year field 21 is 2001: shown as "01".
    EXPECT_EQ(ShortDateOnly(MakeDosStamp(2001, 3, 4, 0, 0), 1, '.'), "04.03.01");
    // Year field 97 with month 0: read as 1997, month 1.
    DosStamp odd{};
    odd.date = static_cast<std::uint16_t>(97 << 9 | 0 << 5 | 15);
    EXPECT_EQ(ShortDateOnly(odd, 2, '/'), "97/01/15");
}

TEST(MessageListLayout, ColumnsByWeight) {
    const std::int32_t defaults[5] = {1, 1, 1, 1, 0};
    // Weights 1+5+5+7 = 18; 360 px gives a unit of 20.
    auto p = LayoutMessageColumns(360, 30, defaults);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].column, MsgColumn::Number);
    EXPECT_EQ(p[0].x, 37);
    EXPECT_EQ(p[0].width, 20);
    EXPECT_EQ(p[1].x, 37 + 20 + 7);
    EXPECT_EQ(p[1].width, 80);
    EXPECT_EQ(p[2].x, 64 + 80 + 7);
    EXPECT_EQ(p[3].column, MsgColumn::Subject);
    EXPECT_EQ(p[3].x, 151 + 80 + 7);
    EXPECT_EQ(p[3].width, 360 - 238);  // 9 units would pass the right edge: clipped
    // Only the subject: unit = width / 7, drawn 9 units wide, clipped.
    const std::int32_t subject_only[5] = {0, 0, 0, 1, 0};
    p = LayoutMessageColumns(700, 20, subject_only);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x, 27);
    EXPECT_EQ(p[0].width, 700 - 27);
    const std::int32_t none[5] = {0, 0, 0, 0, 0};
    EXPECT_TRUE(LayoutMessageColumns(700, 20, none).empty());
    // Five-digit numbers need more than a unit: the number column takes the
    // width of the widest number and the others move along.
    p = LayoutMessageColumns(360, 30, defaults, 34);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].width, 34);
    EXPECT_EQ(p[1].x, 37 + 34 + 7);
    // A number narrower than a unit changes nothing.
    p = LayoutMessageColumns(360, 30, defaults, 12);
    EXPECT_EQ(p[0].width, 20);
    EXPECT_EQ(p[1].x, 37 + 20 + 7);
    EXPECT_EQ(MessageLineHeight(14), 21);
    EXPECT_EQ(MessageLineHeight(21), 21);
    EXPECT_EQ(MessageLineHeight(22), 22);
    EXPECT_EQ(MessageLineHeight(30), 30);
}

TEST(MessageListView, ViewBitsAndCommands) {
    EXPECT_EQ(ViewCommandOfFlags(0), kViewPlain);
    EXPECT_EQ(ViewCommandOfFlags(kViewBitTreeAll | 0x10000000u), kViewTreeAll);
    EXPECT_EQ(ViewCommandOfFlags(kViewBitTreeUnread), kViewTreeUnread);
    std::uint32_t flags = 0x10000000 | kViewBitPlain;
    EXPECT_FALSE(SetViewInFlags(flags, kViewPlain));
    EXPECT_TRUE(SetViewInFlags(flags, kViewTreeUnread));
    EXPECT_EQ(flags, 0x10000000u | kViewBitTreeUnread);
    EXPECT_TRUE(SetViewInFlags(flags, kViewTreeAll));
    EXPECT_EQ(flags, 0x10000000u | kViewBitTreeAll);
}

TEST(PlainListCache, LoadsLazilyAndMarksFailedLines) {
    FakeArea area;
    area.Add(1, MakeHeader("Joe Point", "All", "one"));
    area.Add(2, MakeHeader("Bob", "All", "two", 0x400));
    area.Add(5, MakeHeader("Bob", "Joseph", "five"));
    area.FailOn(2);
    PlainListCache cache(7, {1, 2, 5});
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_EQ(area.reads, 0);  // nothing is read until a line is drawn
    EXPECT_FALSE(cache.Loaded(0));
    EXPECT_EQ(cache.Header(0), nullptr);
    // Drawing line 0 asks once; drawing it again before the load asks no more.
    EXPECT_TRUE(cache.NeedsLoad(0));
    EXPECT_FALSE(cache.NeedsLoad(0));
    ASSERT_TRUE(cache.Load(0, area, Rules()));
    EXPECT_TRUE(cache.Loaded(0));
    EXPECT_STREQ(cache.Header(0)->subject, "one");
    EXPECT_EQ(cache.Marks(0), kMarkFromMe);
    EXPECT_FALSE(cache.NeedsLoad(0));
    // An unreadable header marks the line as failed (it says so when drawn)
    // and is not asked for on every draw.
    EXPECT_TRUE(cache.NeedsLoad(1));
    EXPECT_FALSE(cache.Load(1, area, Rules()));
    EXPECT_FALSE(cache.Loaded(1));
    EXPECT_TRUE(cache.Failed(1));
    EXPECT_FALSE(cache.NeedsLoad(1));
    EXPECT_FALSE(cache.Failed(0));
    // Beyond the count: ignored.
    EXPECT_FALSE(cache.NeedsLoad(3));
    EXPECT_FALSE(cache.Load(3, area, Rules()));
    // Entry 2 holds message 5.
    ASSERT_TRUE(cache.Load(2, area, Rules()));
    EXPECT_EQ(cache.Marks(2), kMarkToMe);
    EXPECT_EQ(cache.IndexOfNumber(5), 2);
    EXPECT_EQ(cache.IndexOfNumber(3), -1);
    // Invalidate: headers are read again.
    const int reads = area.reads;
    cache.Invalidate();
    EXPECT_FALSE(cache.Loaded(0));
    EXPECT_TRUE(cache.NeedsLoad(0));
    // ... the failed one too (a later try may succeed).
    EXPECT_FALSE(cache.Failed(1));
    EXPECT_TRUE(cache.NeedsLoad(1));
    ASSERT_TRUE(cache.Load(0, area, Rules()));
    EXPECT_EQ(area.reads, reads + 1);
}

TEST(PlainListCache, EmptyAreaHasNoLines) {
    PlainListCache cache(0, {});
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_FALSE(cache.NeedsLoad(0));
    EXPECT_EQ(cache.IndexOfNumber(1), -1);
}

// A large area costs what is shown: pages of entries are made for the lines
// drawn or loaded only, and numbers 1..n are not stored.
TEST(PlainListCache, LargeAreaMakesPagesForShownLinesOnly) {
    constexpr std::uint32_t kCount = 1000000;
    std::vector<std::uint32_t> numbers(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) numbers[i] = i + 1;
    PlainListCache cache(3, std::move(numbers));
    EXPECT_EQ(cache.Count(), kCount);
    EXPECT_EQ(cache.PagesMade(), 0u);
    EXPECT_EQ(cache.NumberAt(0), 1u);
    EXPECT_EQ(cache.NumberAt(kCount - 1), kCount);
    EXPECT_EQ(cache.NumberAt(kCount), 0u);
    EXPECT_EQ(cache.IndexOfNumber(kCount), static_cast<long>(kCount - 1));
    EXPECT_EQ(cache.IndexOfNumber(0), -1);
    EXPECT_EQ(cache.IndexOfNumber(kCount + 1), -1);
    // Nothing drawn: no entry is loaded, failed or has a header.
    EXPECT_FALSE(cache.Loaded(500000));
    EXPECT_FALSE(cache.Failed(500000));
    EXPECT_EQ(cache.Header(500000), nullptr);

    FakeArea area;
    area.Add(1, MakeHeader("Joe Point", "All", "first"));
    area.Add(kCount, MakeHeader("Bob", "All", "last"));
    for (std::size_t i = 0; i < 40; ++i) cache.NeedsLoad(i);  // the first screen
    EXPECT_EQ(cache.PagesMade(), 1u);
    ASSERT_TRUE(cache.Load(kCount - 1, area, Rules()));  // the worker comes first
    EXPECT_EQ(cache.PagesMade(), 2u);
    EXPECT_STREQ(cache.Header(kCount - 1)->subject, "last");
    EXPECT_FALSE(cache.NeedsLoad(kCount - 1));
    // A unique id asked for a line never drawn is read, not kept.
    EXPECT_EQ(cache.UidAt(600000, &area), 0u);  // the fake has no such message
    EXPECT_EQ(cache.UidAt(kCount - 1, &area), 100u + kCount);
    EXPECT_EQ(cache.PagesMade(), 2u);
    cache.Invalidate();
    EXPECT_FALSE(cache.Loaded(kCount - 1));
    EXPECT_TRUE(cache.NeedsLoad(kCount - 1));
}

// Lists that are not 1..n keep their numbers, whatever their first and last.
TEST(PlainListCache, OtherNumberingsAreKept) {
    const std::vector<std::vector<std::uint32_t>> lists = {{2, 3, 4}, {1, 3, 3}, {1, 2, 4}, {5}};
    for (const auto& list : lists) {
        PlainListCache cache(1, list);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(cache.NumberAt(i), list[i]);
            EXPECT_EQ(cache.NumberAt(static_cast<std::size_t>(cache.IndexOfNumber(list[i]))),
                      list[i]);
        }
        EXPECT_EQ(cache.IndexOfNumber(6), -1);
    }
}

TEST(PlainListTargets, ContextItemOrSelection) {
    const std::vector<std::size_t> sel{1, 4};
    EXPECT_EQ(PlainTargets(sel, -1), sel);
    EXPECT_EQ(PlainTargets(sel, 4), sel);
    EXPECT_EQ(PlainTargets(sel, 2), (std::vector<std::size_t>{2}));
    FakeArea area;
    for (std::uint32_t n = 1; n <= 5; ++n) area.Add(n, MakeHeader("a", "b", "c"), 1000 + n);
    PlainListCache cache(4, {1, 2, 3, 4, 5});
    // Unique ids are asked for now when the entries do not hold them yet.
    const MessageRefList refs = PlainTargetRefs(cache, {1, 4, 9}, &area);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0], (MessageRef{1002, 2, 4}));
    EXPECT_EQ(refs[1], (MessageRef{1005, 5, 4}));
}

}  // namespace
}  // namespace ruxo

namespace ruxo {
namespace {

TEST(MessageRefCodec, RoundTripAndDamagedBytes) {
    const MessageRefList refs{{1, 2, 3}, {0xFFFFFFFF, 7, 0}, {42, 42, 1000}};
    const std::string bytes = EncodeMessageRefs(refs);
    EXPECT_EQ(bytes.size(), 4u + 3 * 12);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x03\x00\x00\x00\x01\x00\x00\x00", 8));
    EXPECT_EQ(DecodeMessageRefs(bytes), refs);
    EXPECT_EQ(DecodeMessageRefs(EncodeMessageRefs({})), MessageRefList{});
    // Damaged: short, count not matching the length, trailing bytes, negative area.
    EXPECT_FALSE(DecodeMessageRefs(""));
    EXPECT_FALSE(DecodeMessageRefs(bytes.substr(0, bytes.size() - 1)));
    std::string wrong_count = bytes;
    wrong_count[0] = 9;
    EXPECT_FALSE(DecodeMessageRefs(wrong_count));
    EXPECT_FALSE(DecodeMessageRefs(bytes + "x"));
    std::string negative = EncodeMessageRefs({{1, 1, 0}});
    negative[15] = '\x80';
    EXPECT_FALSE(DecodeMessageRefs(negative));
}

TEST(MessageRefCodec, DragPointerByCount) {
    EXPECT_EQ(MessageDragPointerId(1), 2203);
    EXPECT_EQ(MessageDragPointerId(2), 2204);
    EXPECT_EQ(MessageDragPointerId(3), 2205);
    EXPECT_EQ(MessageDragPointerId(500), 2205);
}

}  // namespace
}  // namespace ruxo
