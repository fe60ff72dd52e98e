// Squish message operations: reading and writing header, control
// information and text, the bytes on disk, access modes, kill and the
// cursor, frame reuse, the maximum-count purge, and unwritten creates.
#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "sq_test_support.h"

namespace {

using namespace sqtest;

class SquishMsg : public SquishTest {
protected:
    void SetUp() override {
        SquishTest::SetUp();
        a_ = Open(AREA_CREATE);
        ASSERT_NE(a_, nullptr);
    }
    void TearDown() override {
        if (a_ && InvalidMh(a_) == 0) Ops(a_).AreaClose(a_);
        SquishTest::TearDown();
    }
    const AreaOps& op() { return *a_->operations; }
    std::string TextOf(uint32_t n) {
        ReadBack r;
        return Read(a_, n, &r) ? r.text : "<unreadable>";
    }
    AreaHandle* a_ = nullptr;
};

TEST_F(SquishMsg, WriteAndReadBack) {
    ASSERT_EQ(Add(a_, "Hello\rWorld\r", "\x01MSGID: 2:240/5 1a2b", "Joe"), 1u);
    ASSERT_EQ(Add(a_, "", "", "Ann"), 2u);
    ASSERT_EQ(Add(a_, std::string(5000, 'x')), 3u);
    EXPECT_EQ(a_->message_count, 3u);
    EXPECT_EQ(a_->highest_message, 3u);
    EXPECT_EQ(op().NextUid(a_), 4u);

    ReadBack r;
    ASSERT_TRUE(Read(a_, 1, &r));
    MessageHeader want = MakeHeader("Sender", "Joe", "Subject");
    EXPECT_EQ(std::memcmp(&r.header, &want, sizeof want), 0);  // bit and replies[9] cleared
    EXPECT_EQ(r.text, "Hello\rWorld\r");
    EXPECT_EQ(r.ctrl, "\x01MSGID: 2:240/5 1a2b");
    EXPECT_EQ(r.uid, 1u);
    ASSERT_TRUE(Read(a_, 2, &r));
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.ctrl, "");
    EXPECT_STREQ(r.header.to, "Ann");
    ASSERT_TRUE(Read(a_, 3, &r));
    EXPECT_EQ(r.text, std::string(5000, 'x'));
    EXPECT_EQ(a_->current_message, 3u);
}

TEST_F(SquishMsg, BytesOnDisk) {
    const std::string ctrl = "\x01PID: T";
    const std::string text = "Body";
    ASSERT_EQ(Add(a_, text, ctrl, "Joe Sysop", FENRIX_ATTR_RECEIVED | 0x1), 1u);
    const uint32_t clen = static_cast<uint32_t>(ctrl.size() + 1);
    const uint32_t mlen = 238 + clen + static_cast<uint32_t>(text.size());

    std::vector<uint8_t> d = ReadFile(sqd());
    ASSERT_EQ(d.size(), 256 + 28 + mlen);
    EXPECT_EQ(At<uint16_t>(d, 0), 256);
    EXPECT_EQ(At<uint32_t>(d, 4), 1u);
    EXPECT_EQ(At<uint32_t>(d, 8), 1u);
    EXPECT_EQ(At<uint32_t>(d, 20), 2u);
    EXPECT_EQ(d[24], 0);  // base name cleared on the first rewrite
    EXPECT_EQ(At<uint32_t>(d, 104), 256u);
    EXPECT_EQ(At<uint32_t>(d, 108), 256u);
    EXPECT_EQ(At<uint32_t>(d, 112), 0u);
    EXPECT_EQ(At<uint32_t>(d, 116), 0u);
    EXPECT_EQ(At<uint32_t>(d, 120), 256 + 28 + mlen);
    EXPECT_EQ(At<uint16_t>(d, 130), 28);

    // Frame header.
    EXPECT_EQ(At<uint32_t>(d, 256), 0xAFAE4453u);
    EXPECT_EQ(At<uint32_t>(d, 260), 0u);
    EXPECT_EQ(At<uint32_t>(d, 264), 0u);
    EXPECT_EQ(At<uint32_t>(d, 268), mlen);  // frame length
    EXPECT_EQ(At<uint32_t>(d, 272), mlen);  // message length
    EXPECT_EQ(At<uint32_t>(d, 276), clen);
    EXPECT_EQ(At<uint16_t>(d, 280), 0);
    EXPECT_EQ(At<uint16_t>(d, 282), 0);

    // Message header with the own-id bit and the id in replies[9].
    EXPECT_EQ(At<uint32_t>(d, 284), FENRIX_ATTR_RECEIVED | 0x1 | FENRIX_ATTR_UID_STORED);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[284 + 40])), "Joe Sysop");
    EXPECT_EQ(At<uint32_t>(d, 284 + 178 + 36), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[284 + 238]), clen), ctrl + '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[284 + 238 + clen]), text.size()), text);

    // Index record: frame, id, hash with the received bit.
    std::vector<uint8_t> x = ReadFile(sqi());
    ASSERT_EQ(x.size(), 12u);
    EXPECT_EQ(At<uint32_t>(x, 0), 256u);
    EXPECT_EQ(At<uint32_t>(x, 4), 1u);
    EXPECT_EQ(At<uint32_t>(x, 8), SquishHash("Joe Sysop") | 0x80000000u);

    ASSERT_EQ(Add(a_, "2", "", "Ann"), 2u);
    x = ReadFile(sqi());
    ASSERT_EQ(x.size(), 24u);
    EXPECT_EQ(At<uint32_t>(x, 20), SquishHash("Ann"));  // not received: bit 31 clear
    d = ReadFile(sqd());
    const uint32_t second = 256 + 28 + mlen;
    EXPECT_EQ(At<uint32_t>(d, 260), second);       // first frame's next
    EXPECT_EQ(At<uint32_t>(d, second + 8), 256u);  // second frame's previous
    EXPECT_EQ(At<uint32_t>(d, 108), second);       // last frame
}

TEST_F(SquishMsg, StoredOwnIdIsTakenAndHidden) {
    ASSERT_EQ(Add(a_, "x"), 1u);
    std::vector<uint8_t> d = ReadFile(sqd());
    Put<uint32_t>(d, 284 + 178 + 36, 77);  // another tool stored id 77
    WriteFile(sqd(), d);
    MessageHandle* m = op().MsgOpen(a_, OPEN_READ, 1);
    ASSERT_NE(m, nullptr);
    MessageHeader h;
    ASSERT_EQ(op().MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(h.attributes & FENRIX_ATTR_UID_STORED, 0u);
    EXPECT_EQ(h.replies[9], 0u);
    EXPECT_EQ(fenrix::sq::Msg(m)->uid, 77u);
    op().MsgClose(m);

    // A header written with a tenth reply: the slot carries the own id.
    m = op().MsgOpen(a_, OPEN_RW, 1);
    ASSERT_NE(m, nullptr);
    h.replies[9] = 1234;
    h.replies[0] = 9;
    ASSERT_EQ(op().MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    op().MsgClose(m);
    d = ReadFile(sqd());
    EXPECT_EQ(At<uint32_t>(d, 284 + 178), 9u);
    EXPECT_EQ(At<uint32_t>(d, 284 + 178 + 36), 1u);  // the id from the index
}

TEST_F(SquishMsg, ShortControlBufferKeepsRoomForTheNul) {
    const std::string ctrl(39, 'k');  // 40 bytes stored with the NUL
    ASSERT_EQ(Add(a_, "t", ctrl), 1u);
    MessageHandle* m = op().MsgOpen(a_, OPEN_READ, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(op().MsgCtrlLen(m), 40u);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(op().MsgRead(m, nullptr, 0, 0, nullptr, 10, buf), 0);
    EXPECT_EQ(std::string(buf), std::string(9, 'k'));
    EXPECT_EQ(buf[10], '#');  // nothing beyond the 10 bytes asked for
    op().MsgClose(m);
}

TEST_F(SquishMsg, TextOffsetsAndPosition) {
    ASSERT_EQ(Add(a_, "0123456789"), 1u);
    MessageHandle* m = op().MsgOpen(a_, OPEN_READ, 1);
    ASSERT_NE(m, nullptr);
    struct Case {
        uint32_t offset, wanted;
        std::string text;
        uint32_t pos_after;
    };
    const Case cases[] = {
        {0, 4, "0123", 4}, {5, 3, "567", 8}, {8, 100, "89", 10}, {10, 5, "", 10}, {50, 5, "", 10},
    };
    for (const Case& c : cases) {
        char buf[128] = {};
        int32_t got = op().MsgRead(m, nullptr, c.offset, c.wanted, buf, 0, nullptr);
        EXPECT_EQ(got, static_cast<int32_t>(c.text.size())) << c.offset;
        EXPECT_EQ(std::string(buf, static_cast<size_t>(got > 0 ? got : 0)), c.text) << c.offset;
        EXPECT_EQ(op().MsgGetPos(m), c.pos_after) << c.offset;
    }
    EXPECT_EQ(op().MsgSetPos(m, 3), 0);
    EXPECT_EQ(op().MsgGetPos(m), 3u);
    EXPECT_EQ(op().MsgTextLen(m), 10u);
    // A text buffer with nothing wanted is not a request: the position stays.
    char one = 'z';
    EXPECT_EQ(op().MsgRead(m, nullptr, 0, 0, &one, 0, nullptr), 0);
    EXPECT_EQ(op().MsgGetPos(m), 3u);
    op().MsgClose(m);
}

TEST_F(SquishMsg, AppendFillsTheReservedSpaceOnly) {
    MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, 0);
    ASSERT_NE(m, nullptr);
    MessageHeader h = MakeHeader("A", "B", "S");
    ASSERT_EQ(op().MsgWrite(m, 0, &h, "abc", 3, 10, 0, nullptr), 0);
    ASSERT_EQ(op().MsgWrite(m, 1, nullptr, "def", 3, 0, 0, nullptr), 0);
    ASSERT_EQ(op().MsgWrite(m, 1, nullptr, "ghijklm", 7, 0, 0, nullptr), 0);  // 4 fit
    ASSERT_EQ(op().MsgClose(m), 0);
    EXPECT_EQ(TextOf(1), "abcdefghij");
    std::vector<uint8_t> d = ReadFile(sqd());
    EXPECT_EQ(d.size(), 256u + 28 + 238 + 10);  // nothing written past the frame
}

TEST_F(SquishMsg, AccessModes) {
    ASSERT_EQ(Add(a_, "x"), 1u);
    MessageHeader h = MakeHeader("A", "B", "S");
    char buf[8];
    struct Case {
        uint16_t mode;
        bool can_read, can_write;
    };
    const Case cases[] = {
        {OPEN_READ, true, false},
        {OPEN_WRITE, false, true},
        {OPEN_RW, true, true},
        {OPEN_CREATE, false, true},
    };
    for (const Case& c : cases) {
        MessageHandle* m = op().MsgOpen(a_, c.mode, c.mode == OPEN_CREATE ? 0 : 1);
        ASSERT_NE(m, nullptr) << c.mode;
        _fenrixerr = 0;
        EXPECT_EQ(op().MsgRead(m, &h, 0, 8, buf, 0, nullptr) >= 0, c.can_read) << c.mode;
        EXPECT_EQ(op().MsgTextLen(m) != 0xFFFFFFFFu, c.can_read) << c.mode;
        if (!c.can_read) {
            EXPECT_EQ(_fenrixerr, FENRIX_EACCESS) << c.mode;
        }
        _fenrixerr = 0;
        EXPECT_EQ(op().MsgWrite(m, 0, &h, "x", 1, 1, 0, nullptr) == 0, c.can_write) << c.mode;
        if (!c.can_write) {
            EXPECT_EQ(_fenrixerr, FENRIX_EACCESS) << c.mode;
        }
        EXPECT_EQ(op().MsgClose(m), 0);
    }
    EXPECT_EQ(op().MsgOpen(a_, 9, 1), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
}

TEST_F(SquishMsg, FirstWriteNeedsAHeader) {
    MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(op().MsgWrite(m, 0, nullptr, "x", 1, 1, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    EXPECT_EQ(op().MsgClose(m), 0);
    EXPECT_EQ(a_->message_count, 0u);
}

TEST_F(SquishMsg, RewriteInPlaceMustFit) {
    ASSERT_EQ(Add(a_, "0123456789", "\x01X: y"), 1u);
    ASSERT_EQ(Add(a_, "next"), 2u);
    const std::vector<uint8_t> before = ReadFile(sqd());
    MessageHandle* m = op().MsgOpen(a_, OPEN_RW, 1);
    ASSERT_NE(m, nullptr);
    MessageHeader h = MakeHeader("New", "Joe", "Changed");
    EXPECT_EQ(op().MsgWrite(m, 0, &h, "too long text", 13, 13, 6, "\x01X: y"), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ETOOBIG);
    EXPECT_EQ(ReadFile(sqd()), before);
    ASSERT_EQ(op().MsgWrite(m, 0, &h, "ABCDE", 5, 10, 6, "\x01X: z"), 0);
    op().MsgClose(m);
    ReadBack r;
    ASSERT_TRUE(Read(a_, 1, &r));
    EXPECT_EQ(r.text, "ABCDE56789");
    EXPECT_EQ(r.ctrl, "\x01X: z");
    EXPECT_STREQ(r.header.subject, "Changed");
    EXPECT_EQ(ReadFile(sqd()).size(), before.size());
    BaseCheck c = CheckBase(base_);
    EXPECT_TRUE(c.ok) << c.problem;
}

TEST_F(SquishMsg, StepThroughWithRelativeNumbers) {
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(Add(a_, "m" + std::to_string(i)), static_cast<uint32_t>(i));
    MessageHandle* m = op().MsgOpen(a_, OPEN_READ, 0);
    EXPECT_EQ(m, nullptr);  // number 0: resets the cursor
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(a_->current_message, 0u);
    std::vector<uint32_t> seen;
    while ((m = op().MsgOpen(a_, OPEN_READ, NUM_NEXT)) != nullptr) {
        seen.push_back(a_->current_message);
        op().MsgClose(m);
    }
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4}));
    m = op().MsgOpen(a_, OPEN_READ, NUM_PREV);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a_->current_message, 3u);
    op().MsgClose(m);
    m = op().MsgOpen(a_, OPEN_READ, NUM_CUR);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a_->current_message, 3u);
    op().MsgClose(m);
    EXPECT_EQ(TextOf(NUM_PREV), "m2");
}

TEST_F(SquishMsg, KillFixesChainsCountsAndCursor) {
    for (int i = 1; i <= 5; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    struct Case {
        uint32_t current;  // message opened before the kill
        uint32_t kill;
        uint32_t current_after;
        std::string next_text;  // NUM_NEXT after the kill
    };
    // Each case on a fresh copy of the 5-message base.
    const Case cases[] = {
        {3, 3, 2, "m4"},  // killing the current message makes the previous current
        {1, 1, 0, "m2"},  // killing message 1 while current resets the cursor
        {2, 4, 2, "m3"},           {4, 2, 3, "m5"},  // current behind the kill moves down
        {2, 3, 2, "m4"},                             // the next one goes: the cursor skips it
        {4, 3, 3, "m5"},                             // the previous one goes
        {5, 5, 4, "<unreadable>"},
    };
    Ops(a_).AreaClose(a_);
    a_ = nullptr;
    const std::vector<uint8_t> d0 = ReadFile(sqd()), x0 = ReadFile(sqi());
    for (const Case& c : cases) {
        WriteFile(sqd(), d0);
        WriteFile(sqi(), x0);
        a_ = Open(AREA_OPEN);
        ASSERT_NE(a_, nullptr);
        ASSERT_EQ(TextOf(c.current), "m" + std::to_string(c.current));
        ASSERT_EQ(op().MsgKill(a_, c.kill), 0) << c.kill;
        EXPECT_EQ(a_->message_count, 4u);
        EXPECT_EQ(a_->current_message, c.current_after) << c.current << "/" << c.kill;
        EXPECT_EQ(TextOf(NUM_NEXT), c.next_text) << c.current << "/" << c.kill;
        Ops(a_).AreaClose(a_);
        a_ = nullptr;
        BaseCheck chk = CheckBase(base_);
        ASSERT_TRUE(chk.ok) << chk.problem;
        EXPECT_EQ(chk.count, 4u);
        std::vector<uint8_t> d = ReadFile(sqd());
        EXPECT_NE(At<uint32_t>(d, 112), 0u);  // the frame went to the free chain
        EXPECT_EQ(At<uint16_t>(d, At<uint32_t>(d, 112) + 24), 1);
    }
    a_ = Open(AREA_OPEN);
    ASSERT_NE(a_, nullptr);
    EXPECT_EQ(op().MsgKill(a_, 0), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(op().MsgKill(a_, 6), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
}

TEST_F(SquishMsg, KilledFrameIsReusedWhenTheNewMessageFits) {
    ASSERT_EQ(Add(a_, std::string(100, 'a')), 1u);
    ASSERT_EQ(Add(a_, std::string(10, 'b')), 2u);
    ASSERT_EQ(Add(a_, std::string(10, 'c')), 3u);
    const uint32_t frame1 = CheckBase(base_).frames[0];
    ASSERT_EQ(op().MsgKill(a_, 1), 0);
    const auto size = fs::file_size(sqd());
    ASSERT_EQ(Add(a_, std::string(200, 'd')), 3u);  // too big for the freed frame
    EXPECT_GT(fs::file_size(sqd()), size);
    ASSERT_EQ(Add(a_, std::string(50, 'e')), 4u);  // fits
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.frames[3], frame1);
    std::vector<uint8_t> d = ReadFile(sqd());
    EXPECT_EQ(At<uint32_t>(d, frame1 + 12), 238u + 100);  // frame length kept
    EXPECT_EQ(At<uint32_t>(d, frame1 + 16), 238u + 50);   // message length of the new one
    EXPECT_EQ(At<uint32_t>(d, 112), 0u);                  // free chain empty again
    EXPECT_EQ(TextOf(4), std::string(50, 'e'));
    EXPECT_EQ(TextOf(1), std::string(10, 'b'));
}

TEST_F(SquishMsg, PurgeKeepsTheSkippedMessages) {
    for (int i = 1; i <= 10; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    SquishSetMaxMsg(a_, 10, 2, 0xFFFFFFFF);
    ASSERT_EQ(TextOf(5), "m5");  // current message behind the purged one
    ASSERT_EQ(Add(a_, "m11"), 10u);
    EXPECT_EQ(a_->message_count, 10u);
    EXPECT_EQ(a_->current_message, 4u);
    EXPECT_EQ(TextOf(3), "m4");
    EXPECT_EQ(TextOf(2), "m2");
    EXPECT_EQ(TextOf(10), "m11");
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.uids, (std::vector<uint32_t>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(fs::file_size(sqi()), 10u * 12);
}

TEST_F(SquishMsg, PurgeOfHalfABase) {
    for (int i = 1; i <= 40; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    ASSERT_EQ(TextOf(10), "m10");  // current inside the purged block
    SquishSetMaxMsg(a_, 20, 0, 0xFFFFFFFF);
    ASSERT_EQ(Add(a_, "new"), 20u);
    EXPECT_EQ(a_->current_message, 0u);  // skip 0: cursor reset
    EXPECT_EQ(TextOf(1), "m22");
    EXPECT_EQ(TextOf(20), "new");
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.count, 20u);
    std::vector<uint8_t> d = ReadFile(sqd());
    int free_frames = 0;
    for (uint32_t f = At<uint32_t>(d, 112); f; f = At<uint32_t>(d, f + 4)) ++free_frames;
    EXPECT_EQ(free_frames, 20);  // 21 purged, one taken by the new message
    // The freed frames are reused.
    const auto size = fs::file_size(sqd());
    SquishSetMaxMsg(a_, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    for (int i = 0; i < 20; ++i) ASSERT_NE(Add(a_, "r"), 0u);
    EXPECT_EQ(fs::file_size(sqd()), size);
    c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.count, 40u);
}

// The index file is cut to the count the purge leaves; checked before any
// later add could grow it back over the difference.
TEST_F(SquishMsg, PurgeOfHalfABaseCutsTheIndexToTheRemainingCount) {
    for (int i = 1; i <= 40; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    ASSERT_EQ(fs::file_size(sqi()), 40u * 12);
    SquishSetMaxMsg(a_, 20, 0, 0xFFFFFFFF);
    ASSERT_EQ(Add(a_, "new"), 20u);
    EXPECT_EQ(fs::file_size(sqi()), 20u * 12);
    // Again with a block taken from the middle.
    SquishSetMaxMsg(a_, 10, 5, 0xFFFFFFFF);
    ASSERT_EQ(Add(a_, "newer"), 10u);
    EXPECT_EQ(fs::file_size(sqi()), 10u * 12);
    EXPECT_EQ(TextOf(5), "m26");
    EXPECT_EQ(TextOf(6), "m38");
    EXPECT_EQ(TextOf(10), "newer");
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.count, 10u);
}

TEST_F(SquishMsg, UnwrittenCreateIsTakenBackButKeepsTheIdUsed) {
    ASSERT_EQ(Add(a_, "one"), 1u);
    MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a_->message_count, 2u);
    // While it is being created its index record has no frame.
    std::vector<uint8_t> x = ReadFile(sqi());
    EXPECT_EQ(At<uint32_t>(x, 12), 0u);
    EXPECT_EQ(At<uint32_t>(x, 16), 2u);
    EXPECT_EQ(At<uint32_t>(x, 20), 0xFFFFFFFFu);
    ASSERT_EQ(op().MsgClose(m), 0);
    EXPECT_EQ(a_->message_count, 1u);
    EXPECT_EQ(op().NextUid(a_), 3u);
    ASSERT_EQ(Add(a_, "two"), 2u);
    EXPECT_EQ(op().NumToUid(a_, 2), 3u);
    BaseCheck c = CheckBase(base_);
    EXPECT_TRUE(c.ok) << c.problem;
}

TEST_F(SquishMsg, UnwrittenCreateBeforeAnotherWriterIsRemoved) {
    ASSERT_EQ(Add(a_, "one"), 1u);
    MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, 0);  // number 2, never written
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Add(a_, "three"), 3u);  // a later message is written meanwhile
    ASSERT_EQ(op().MsgClose(m), 0);
    EXPECT_EQ(a_->message_count, 2u);
    EXPECT_EQ(TextOf(2), "three");
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.uids, (std::vector<uint32_t>{1, 3}));
}

TEST_F(SquishMsg, CreatedMessagesWrittenOutOfOrderKeepTheChainInNumberOrder) {
    MessageHandle* m1 = op().MsgOpen(a_, OPEN_CREATE, 0);
    MessageHandle* m2 = op().MsgOpen(a_, OPEN_CREATE, 0);
    MessageHandle* m3 = op().MsgOpen(a_, OPEN_CREATE, 0);
    ASSERT_TRUE(m1 && m2 && m3);
    MessageHeader h = MakeHeader("A", "B", "S");
    ASSERT_EQ(op().MsgWrite(m3, 0, &h, "3", 1, 1, 0, nullptr), 0);
    ASSERT_EQ(op().MsgWrite(m1, 0, &h, "1", 1, 1, 0, nullptr), 0);
    ASSERT_EQ(op().MsgWrite(m2, 0, &h, "2", 1, 1, 0, nullptr), 0);
    for (MessageHandle* m : {m1, m2, m3}) op().MsgClose(m);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(TextOf(1), "1");
    EXPECT_EQ(TextOf(2), "2");
    EXPECT_EQ(TextOf(3), "3");
}

TEST_F(SquishMsg, CreateOverExistingReplacesTheMessage) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, 2);
    ASSERT_NE(m, nullptr);
    std::vector<uint8_t> x = ReadFile(sqi());
    EXPECT_EQ(At<uint32_t>(x, 12), 0u);  // marked as being rewritten
    // Another reader meets the mark.
    AreaHandle* other = Open(AREA_OPEN);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Ops(other).MsgOpen(other, OPEN_READ, 2), nullptr);
    Ops(other).AreaClose(other);

    MessageHeader h = MakeHeader("A", "B", "Replaced");
    const std::string text(300, 'R');
    ASSERT_EQ(op().MsgWrite(m, 0, &h, text.data(), 300, 300, 0, nullptr), 0);
    ASSERT_EQ(op().MsgClose(m), 0);
    EXPECT_EQ(a_->message_count, 3u);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.uids, (std::vector<uint32_t>{1, 2, 3}));  // the id stays
    EXPECT_EQ(TextOf(2), text);
    EXPECT_EQ(TextOf(3), "m3");
    std::vector<uint8_t> d = ReadFile(sqd());
    EXPECT_NE(At<uint32_t>(d, 112), 0u);  // old frame freed
}

TEST_F(SquishMsg, NewMessagesWhileTheLastIsBeingReplacedKeepTheChainInOrder) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    MessageHandle* r = op().MsgOpen(a_, OPEN_CREATE, 3);  // the last message
    ASSERT_NE(r, nullptr);
    // Another open of the base (which trusts nothing of this one) adds two.
    AreaHandle* other = Open(AREA_OPEN);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Add(other, "m4"), 4u);
    ASSERT_EQ(Add(other, "m5"), 5u);
    Ops(other).AreaClose(other);
    MessageHeader h = MakeHeader("A", "B", "S");
    ASSERT_EQ(op().MsgWrite(r, 0, &h, "new 3", 5, 5, 0, nullptr), 0);
    ASSERT_EQ(op().MsgClose(r), 0);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.uids, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(TextOf(3), "new 3");
    EXPECT_EQ(TextOf(4), "m4");
    EXPECT_EQ(TextOf(5), "m5");
}

TEST_F(SquishMsg, AHeaderWrittenByAProgramThatKnowsNoSlotsLosesNothing) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    MessageHandle* r = op().MsgOpen(a_, OPEN_CREATE, 2);  // replacing message 2
    MessageHandle* p = op().MsgOpen(a_, OPEN_CREATE, 0);  // a new one, in two parts
    ASSERT_TRUE(r && p);
    MessageHeader h = MakeHeader("A", "B", "S");
    const std::string text(500, 'p');
    ASSERT_EQ(op().MsgWrite(p, 0, &h, text.data(), 200, 500, 0, nullptr), 0);
    // Another program takes the base lock and writes the header back with
    // its reserved bytes zero, as the format says.
    {
        int fd = ::open(sqd().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_start = 0;
        fl.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
        uint8_t zeros[124] = {};
        ASSERT_EQ(pwrite(fd, zeros, sizeof zeros, 132), static_cast<ssize_t>(sizeof zeros));
        fl.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &fl);
        ::close(fd);
    }
    // A third open writes meanwhile and must not take the two for dead.
    AreaHandle* other = Open(AREA_OPEN);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Add(other, "m5"), 5u);
    Ops(other).AreaClose(other);
    ASSERT_EQ(op().MsgWrite(p, 1, nullptr, text.data() + 200, 300, 500, 0, nullptr), 0);
    ASSERT_EQ(op().MsgWrite(r, 0, &h, "new 2", 5, 5, 0, nullptr), 0);
    ASSERT_EQ(op().MsgClose(p), 0);
    ASSERT_EQ(op().MsgClose(r), 0);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(TextOf(2), "new 2");
    EXPECT_EQ(TextOf(4), text);
    EXPECT_EQ(TextOf(5), "m5");
}

TEST_F(SquishMsg, CreateOverExistingClosedUnwrittenIsRestored) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    const std::vector<uint8_t> d0 = ReadFile(sqd()), x0 = ReadFile(sqi());
    MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, 2);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(op().MsgClose(m), 0);
    EXPECT_EQ(ReadFile(sqi()), x0);
    EXPECT_EQ(ReadFile(sqd()), d0);
    EXPECT_EQ(TextOf(2), "m2");
}

TEST_F(SquishMsg, CreateOverExistingRestoredWhenNoFrameCanBeFound) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Add(a_, "m" + std::to_string(i)), 0u);
    ASSERT_EQ(op().MsgKill(a_, 1), 0);  // one frame on the free chain
    // Damage the free frame: allocation has to fail.
    std::vector<uint8_t> d = ReadFile(sqd());
    const uint32_t free_frame = At<uint32_t>(d, 112);
    Put<uint16_t>(d, free_frame + 24, 7);
    WriteFile(sqd(), d);
    const std::vector<uint8_t> x0 = ReadFile(sqi());

    MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, 1);  // message "m2"
    ASSERT_NE(m, nullptr);
    MessageHeader h = MakeHeader("A", "B", "S");
    EXPECT_EQ(op().MsgWrite(m, 0, &h, "new", 3, 3, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADFILE);
    EXPECT_EQ(ReadFile(sqd()), d);  // the base is as it was
    EXPECT_EQ(ReadFile(sqi()), x0);
    EXPECT_EQ(op().MsgClose(m), 0);
    EXPECT_EQ(TextOf(1), "m2");
}

TEST_F(SquishMsg, ReadsSeeChangesMadeThroughTheSameOpenAtOnce) {
    for (int i = 1; i <= 6; ++i) ASSERT_NE(Add(a_, "old " + std::to_string(i)), 0u);
    for (uint32_t n = 1; n <= 6; ++n)
        ASSERT_EQ(TextOf(n), "old " + std::to_string(n));  // in file order
    MessageHandle* m = op().MsgOpen(a_, OPEN_RW, 4);
    ASSERT_NE(m, nullptr);
    MessageHeader h = MakeHeader("A", "B", "S");
    ASSERT_EQ(op().MsgWrite(m, 0, &h, "new 4", 5, 5, 0, nullptr), 0);
    op().MsgClose(m);
    EXPECT_EQ(TextOf(4), "new 4");
    ASSERT_EQ(op().MsgKill(a_, 5), 0);
    EXPECT_EQ(TextOf(5), "old 6");

    // Another open of the base sees them too once its read-ahead has aged.
    AreaHandle* b = Open(AREA_OPEN);
    ASSERT_NE(b, nullptr);
    ReadBack r;
    for (uint32_t n = 1; n <= 5; ++n) ASSERT_TRUE(Read(b, n, &r));
    m = op().MsgOpen(a_, OPEN_RW, 3);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(op().MsgWrite(m, 0, &h, "new 3", 5, 5, 0, nullptr), 0);
    op().MsgClose(m);
    usleep(2 * fenrix::sq::kWindowLifeNs / 1000);
    ASSERT_TRUE(Read(b, 3, &r));
    EXPECT_EQ(r.text, "new 3");
    Ops(b).AreaClose(b);
}

// A long random mix of creates, replacements, kills, purges and area locks,
// checked against a plain list of (unique id, text) after every step.
class SquishRandom : public SquishMsg, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SquishRandom, OperationsMatchAModel) {
    struct Entry {
        uint32_t uid;
        std::string text;
    };
    std::vector<Entry> model;
    uint32_t next_uid = 1;
    uint32_t max_count = 0, skip = 0;
    unsigned seed = GetParam();
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    bool locked = false;
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const uint32_t r = rnd(100);
        if (r < 45) {  // new message, purging first when a limit is set
            std::string text = "t" + std::to_string(step) + std::string(rnd(300), 'x');
            if (max_count && model.size() >= max_count && skip < model.size()) {
                size_t k = model.size() - max_count + 1;
                if (k > model.size() - skip) k = model.size() - skip;
                model.erase(model.begin() + skip, model.begin() + static_cast<long>(skip + k));
            }
            ASSERT_EQ(Add(a_, text), model.size() + 1);
            model.push_back({next_uid++, text});
        } else if (r < 70 && !model.empty()) {
            uint32_t n = rnd(static_cast<uint32_t>(model.size())) + 1;
            ASSERT_EQ(op().MsgKill(a_, n), 0);
            model.erase(model.begin() + (n - 1));
        } else if (r < 82 && !model.empty()) {  // replace in a new frame, id kept
            uint32_t n = rnd(static_cast<uint32_t>(model.size())) + 1;
            MessageHandle* m = op().MsgOpen(a_, OPEN_CREATE, n);
            ASSERT_NE(m, nullptr);
            std::string text = "r" + std::to_string(step) + std::string(rnd(500), 'y');
            MessageHeader h = MakeHeader("A", "B", "S");
            if (rnd(4) == 0) {
                ASSERT_EQ(op().MsgClose(m), 0);  // closed unwritten: restored
            } else {
                ASSERT_EQ(op().MsgWrite(m, 0, &h, text.data(), static_cast<uint32_t>(text.size()),
                                        static_cast<uint32_t>(text.size()), 0, nullptr),
                          0);
                ASSERT_EQ(op().MsgClose(m), 0);
                model[n - 1].text = text;
            }
        } else if (r < 88) {
            if (locked) {
                ASSERT_EQ(op().AreaUnlock(a_), 0);
            } else {
                ASSERT_EQ(op().AreaLock(a_), 0);
            }
            locked = !locked;
        } else if (r < 91) {
            max_count = rnd(3) == 0 ? 0 : 20 + rnd(40);
            skip = rnd(5);
            SquishSetMaxMsg(a_, max_count, skip, 0xFFFFFFFF);
        } else if (!model.empty()) {
            uint32_t n = rnd(static_cast<uint32_t>(model.size())) + 1;
            EXPECT_EQ(op().NumToUid(a_, n), model[n - 1].uid);
            EXPECT_EQ(op().UidToNum(a_, model[n - 1].uid, UID_EXACT), n);
            EXPECT_EQ(TextOf(n), model[n - 1].text);
        }
        ASSERT_EQ(a_->message_count, model.size());
        if (step % 100 == 99 && !locked) {
            BaseCheck c = CheckBase(base_);
            ASSERT_TRUE(c.ok) << c.problem;
            ASSERT_EQ(c.uids.size(), model.size());
            for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(c.uids[i], model[i].uid) << i;
        }
    }
    if (locked) {
        ASSERT_EQ(op().AreaUnlock(a_), 0);
    }
    for (uint32_t n = 1; n <= model.size(); ++n) ASSERT_EQ(TextOf(n), model[n - 1].text) << n;
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
}

// A batch kill leaves the same bytes and the same cursor as killing the
// messages one by one from the highest number.
struct BatchCase {
    const char* name;
    std::vector<uint32_t> numbers;  // of 12 messages
    uint32_t current;               // message made current before the kill (0 none)
    bool locked;                    // under the area lock
};

class SquishBatchKill : public SquishTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(SquishBatchKill, SameBytesAndCursorAsOneByOne) {
    const BatchCase& c = GetParam();
    // Twelve messages of different lengths, one killed early so that the
    // free chain is not empty when the kills start.
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 13; ++i) ASSERT_NE(Add(a, std::string(40 + 37 * i, 'a' + i)), 0u);
    ASSERT_EQ(Ops(a).MsgKill(a, 7), 0);
    Ops(a).AreaClose(a);
    const std::vector<uint8_t> sqd0 = ReadFile(sqd()), sqi0 = ReadFile(sqi());

    struct Result {
        std::vector<uint8_t> sqd, sqi;
        uint32_t current = 0, count = 0;
        std::string next_text;  // the message after the current one
    };
    auto run = [&](bool batch) {
        WriteFile(sqd(), sqd0);
        WriteFile(sqi(), sqi0);
        AreaHandle* h = Open(AREA_OPEN);
        Result r;
        if (h == nullptr) return r;
        if (c.current) {
            MessageHandle* m = Ops(h).MsgOpen(h, OPEN_READ, c.current);
            if (m) Ops(h).MsgClose(m);
        }
        if (c.locked) Ops(h).AreaLock(h);
        if (batch) {
            EXPECT_EQ(SquishKillMsgs(h, c.numbers.data(), static_cast<uint32_t>(c.numbers.size())),
                      0);
        } else {
            std::vector<uint32_t> desc = c.numbers;
            std::sort(desc.rbegin(), desc.rend());
            for (uint32_t n : desc) EXPECT_EQ(Ops(h).MsgKill(h, n), 0) << n;
        }
        if (c.locked) Ops(h).AreaUnlock(h);
        r.current = h->current_message;
        r.count = h->message_count;
        MessageHandle* m = Ops(h).MsgOpen(h, OPEN_READ, NUM_NEXT);
        if (m) {
            r.next_text.assign(Ops(h).MsgTextLen(m), '\0');
            Ops(h).MsgRead(m, nullptr, 0, static_cast<uint32_t>(r.next_text.size()),
                           r.next_text.data(), 0, nullptr);
            Ops(h).MsgClose(m);
        }
        Ops(h).AreaClose(h);
        r.sqd = ReadFile(sqd());
        r.sqi = ReadFile(sqi());
        return r;
    };
    const Result one = run(false);
    const BaseCheck check_one = CheckBase(base_);
    const Result batch = run(true);
    const BaseCheck check = CheckBase(base_);
    EXPECT_TRUE(check_one.ok) << check_one.problem;
    EXPECT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(batch.count, 12u - c.numbers.size());
    EXPECT_EQ(batch.count, one.count);
    EXPECT_EQ(batch.current, one.current);
    EXPECT_EQ(batch.next_text, one.next_text);
    EXPECT_TRUE(batch.sqd == one.sqd) << "data files differ";
    EXPECT_TRUE(batch.sqi == one.sqi) << "index files differ";
}

const BatchCase kBatchCases[] = {
    {"every_second", {2, 4, 6, 8, 10, 12}, 0, false},
    {"a_stretch_in_the_middle", {5, 4, 6, 7}, 0, false},
    {"first_and_last", {12, 1}, 0, true},
    {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, true},
    {"one", {9}, 0, false},
    {"current_killed_with_the_ones_below", {5, 6, 3}, 6, false},
    {"current_after_the_killed", {2, 3, 9}, 5, true},
    {"current_before_the_killed", {6, 7}, 5, false},
    {"current_first_and_killed", {1, 2}, 1, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, SquishBatchKill, ::testing::ValuesIn(kBatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch that cannot be done as a whole changes nothing.
TEST_F(SquishMsg, BatchKillRefusesBadNumbersAndChangesNothing) {
    for (int i = 0; i < 5; ++i) ASSERT_NE(Add(a_, "text " + std::to_string(i)), 0u);
    Ops(a_).AreaClose(a_);
    a_ = nullptr;
    const std::vector<uint8_t> sqd0 = ReadFile(sqd()), sqi0 = ReadFile(sqi());
    struct Bad {
        std::vector<uint32_t> numbers;
        int16_t error;
    };
    const Bad bad[] = {{{2, 6}, FENRIX_ENOENT}, {{0, 1}, FENRIX_ENOENT}, {{3, 3}, FENRIX_EBADARG}};
    for (const Bad& b : bad) {
        AreaHandle* h = Open(AREA_OPEN);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(SquishKillMsgs(h, b.numbers.data(), static_cast<uint32_t>(b.numbers.size())), -1);
        EXPECT_EQ(MsgLastError(), b.error);
        EXPECT_EQ(h->message_count, 5u);
        Ops(h).AreaClose(h);
        EXPECT_TRUE(ReadFile(sqi()) == sqi0);
        // The data file differs at most in the header's change mark, which
        // the close put back.
        EXPECT_TRUE(ReadFile(sqd()) == sqd0);
    }
    AreaHandle* h = Open(AREA_OPEN);
    EXPECT_EQ(SquishKillMsgs(h, nullptr, 0), 0);
    const uint32_t one = 1;
    EXPECT_EQ(SquishKillMsgs(h, nullptr, 1), -1);
    EXPECT_EQ(SquishKillMsgs(h, &one, 1), 0);
    EXPECT_EQ(h->message_count, 4u);
    Ops(h).AreaClose(h);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SquishRandom, ::testing::Values(12345u, 777u, 4242u, 99u));

}  // namespace
