// The behaviours that do not depend on the format, run through the same
// calls against a Squish base, a *.MSG area and a JAM base: create, read back, rewrite,
// kill, number/unique-id mapping, previous/next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault.h"
#include "fenrix32.h"

namespace fs = std::filesystem;

namespace {

struct Format {
    const char* name;
    uint16_t type;
    const char* sub;  // base path below the test directory
};

const Format kFormats[] = {
    {"Squish", TYPE_SQUISH, "base"},
    {"Msg", TYPE_MSG, "area"},
    {"MsgEcho", TYPE_MSG | TYPE_ECHO, "echo"},
    {"Jam", TYPE_JAM, "jam"},
    {"JamEcho", TYPE_JAM | TYPE_ECHO, "jamecho"},
};

DosStamp Stamp(int y, int mo, int d, int h, int mi, int s) {
    DosStamp st;
    st.date = static_cast<uint16_t>(d | (mo << 5) | ((y - 1980) << 9));
    st.time = static_cast<uint16_t>((s / 2) | (mi << 5) | (h << 11));
    return st;
}

bool SameAddress(const NetAddress& a, const NetAddress& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

class BothFormats : public ::testing::TestWithParam<Format> {
protected:
    std::string dir, path;
    AreaHandle* area = nullptr;
    const AreaOps* op = nullptr;

    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenrix-both-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        path = dir + "/" + GetParam().sub;
        FenrixInit init{};
        init.default_zone = 2;
        MsgOpenApi(&init);
        area = MsgOpenArea(path.c_str(), AREA_CREATE, GetParam().type);
        ASSERT_NE(area, nullptr) << _fenrixerr;
        op = area->operations;
    }
    void TearDown() override {
        if (area && InvalidMh(area) == 0) {
            EXPECT_EQ(op->AreaClose(area), 0);
        }
        FenrixInit init{};
        init.default_zone = 1;
        MsgOpenApi(&init);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static MessageHeader Header(int i) {
        MessageHeader h{};
        std::snprintf(h.from, sizeof h.from, "Sender %d", i);
        std::snprintf(h.to, sizeof h.to, "Recipient %d", i);
        std::snprintf(h.subject, sizeof h.subject, "Subject %d", i);
        h.origin = {2, 240, static_cast<uint16_t>(i), static_cast<uint16_t>(i % 3)};
        h.destination = {static_cast<uint16_t>(1 + i % 2), 100, 200, 0};
        h.written = Stamp(2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0);
        h.arrived = Stamp(2026, 12, 17, 10, 0, 0);
        h.attributes = 0x0100u | static_cast<uint32_t>(i % 2);
        h.reply_to = 0;
        return h;
    }
    static std::string Text(int i) {
        return "Text of message " + std::to_string(i) + "\r" + std::string(i * 7, 'x') + "\r";
    }
    static std::string Ctrl(int i) {
        return "\x01MSGID: 2:240/" + std::to_string(i) + " " + std::to_string(1000 + i) +
               "\x01PID: Test 1";
    }

    uint32_t Create(int i) {
        MessageHandle* m = op->MsgOpen(area, OPEN_CREATE, 0);
        if (!m) return 0;
        MessageHeader h = Header(i);
        std::string text = Text(i) + '\0';
        std::string ctrl = Ctrl(i);
        int32_t rc = op->MsgWrite(m, 0, &h, text.data(), static_cast<uint32_t>(text.size()),
                                  static_cast<uint32_t>(text.size()),
                                  static_cast<int32_t>(ctrl.size() + 1), ctrl.c_str());
        EXPECT_EQ(op->MsgClose(m), 0) << "error " << _fenrixerr;
        // A new message takes the highest number in both formats.
        return rc == 0 ? area->highest_message : 0;
    }

    struct Got {
        bool ok = false;
        MessageHeader h{};
        std::string text, ctrl;
    };
    Got Read(uint32_t n) {
        Got g;
        MessageHandle* m = op->MsgOpen(area, OPEN_READ, n);
        if (!m) return g;
        uint32_t tl = op->MsgTextLen(m), cl = op->MsgCtrlLen(m);
        std::string text(tl + 1, '\0'), ctrl(cl + 1, '\0');
        int32_t got = op->MsgRead(m, &g.h, 0, tl, text.data(), cl + 1, ctrl.data());
        op->MsgClose(m);
        if (got < 0) return g;
        g.ok = true;
        g.text = std::string(text.c_str());  // up to the closing NUL
        g.ctrl = ctrl.c_str();
        return g;
    }
    // Index of the message (as created by Create(i)) that number n holds.
    int Which(uint32_t n) {
        Got g = Read(n);
        if (!g.ok) return -1;
        int i = -1;
        std::sscanf(g.h.from, "Sender %d", &i);
        return i;
    }
    std::vector<uint32_t> Forward() {
        std::vector<uint32_t> out;
        area->current_message = 0;
        while (MessageHandle* m = op->MsgOpen(area, OPEN_READ, NUM_NEXT)) {
            out.push_back(area->current_message);
            op->MsgClose(m);
            if (out.size() > 100) break;
        }
        return out;
    }
};

TEST_P(BothFormats, CreatedMessagesReadBack) {
    for (int i = 1; i <= 5; ++i) ASSERT_NE(Create(i), 0u) << i;
    EXPECT_EQ(area->message_count, 5u);
    std::vector<uint32_t> nums = Forward();
    ASSERT_EQ(nums.size(), 5u);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        Got g = Read(nums[i - 1]);
        ASSERT_TRUE(g.ok);
        MessageHeader want = Header(i);
        EXPECT_STREQ(g.h.from, want.from);
        EXPECT_STREQ(g.h.to, want.to);
        EXPECT_STREQ(g.h.subject, want.subject);
        EXPECT_TRUE(SameAddress(g.h.origin, want.origin));
        EXPECT_TRUE(SameAddress(g.h.destination, want.destination));
        EXPECT_EQ(g.h.written.date, want.written.date);
        EXPECT_EQ(g.h.written.time, want.written.time);
        EXPECT_EQ(g.h.arrived.date, want.arrived.date);
        EXPECT_EQ(g.h.attributes & 0xFFFF, want.attributes);
        EXPECT_EQ(g.text, Text(i));
        EXPECT_EQ(g.ctrl, Ctrl(i));
    }
}

TEST_P(BothFormats, HeaderRewriteKeepsTextAndControlInformation) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Create(i), 0u);
    std::vector<uint32_t> nums = Forward();
    ASSERT_EQ(nums.size(), 3u);
    MessageHandle* m = op->MsgOpen(area, OPEN_RW, nums[1]);
    ASSERT_NE(m, nullptr);
    MessageHeader h;
    ASSERT_GE(op->MsgRead(m, &h, 0, 0, nullptr, 0, nullptr), 0);
    h.attributes |= 0x0004;
    h.reply_to = nums[0];
    ASSERT_EQ(op->MsgWrite(m, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(op->MsgClose(m), 0);
    Got g = Read(nums[1]);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.h.attributes & 0xFFFF, Header(2).attributes | 0x0004);
    EXPECT_EQ(g.h.reply_to, nums[0]);
    EXPECT_EQ(g.text, Text(2));
    EXPECT_EQ(g.ctrl, Ctrl(2));
    EXPECT_TRUE(SameAddress(g.h.destination, Header(2).destination));
}

TEST_P(BothFormats, RewriteThroughCreateReplacesTheMessage) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Create(i), 0u);
    std::vector<uint32_t> nums = Forward();
    ASSERT_EQ(nums.size(), 3u);
    MessageHandle* m = op->MsgOpen(area, OPEN_CREATE, nums[1]);
    ASSERT_NE(m, nullptr);
    MessageHeader h = Header(2);
    std::strcpy(h.subject, "Changed");
    const std::string text = std::string("New text\r") + '\0';
    const std::string ctrl = "\x01MSGID: 2:240/2 ffff";
    ASSERT_EQ(op->MsgWrite(m, 0, &h, text.data(), static_cast<uint32_t>(text.size()),
                           static_cast<uint32_t>(text.size()),
                           static_cast<int32_t>(ctrl.size() + 1), ctrl.c_str()),
              0);
    ASSERT_EQ(op->MsgClose(m), 0);
    EXPECT_EQ(area->message_count, 3u);
    Got g = Read(nums[1]);
    ASSERT_TRUE(g.ok);
    EXPECT_STREQ(g.h.subject, "Changed");
    EXPECT_EQ(g.text, "New text\r");
    EXPECT_EQ(g.ctrl, ctrl);
    EXPECT_EQ(Which(nums[0]), 1);
    EXPECT_EQ(Which(nums[2]), 3);
}

TEST_P(BothFormats, KillAndNumberMapping) {
    for (int i = 1; i <= 4; ++i) ASSERT_NE(Create(i), 0u);
    std::vector<uint32_t> nums = Forward();
    ASSERT_EQ(nums.size(), 4u);
    std::vector<uint32_t> uids;
    for (uint32_t n : nums) {
        uint32_t uid = op->NumToUid(area, n);
        EXPECT_NE(uid, 0u);
        EXPECT_EQ(op->UidToNum(area, uid, UID_EXACT), n);
        uids.push_back(uid);
    }
    for (size_t k = 1; k < uids.size(); ++k) EXPECT_GT(uids[k], uids[k - 1]);

    ASSERT_EQ(op->MsgKill(area, nums[1]), 0);
    EXPECT_EQ(area->message_count, 3u);
    EXPECT_EQ(op->MsgKill(area, 999), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);

    // The killed id is gone; its neighbours are found around it.
    EXPECT_EQ(op->UidToNum(area, uids[1], UID_EXACT), 0u);
    uint32_t next = op->UidToNum(area, uids[1], UID_NEXT);
    uint32_t prev = op->UidToNum(area, uids[1], UID_PREV);
    EXPECT_EQ(Which(next), 3);
    EXPECT_EQ(Which(prev), 1);
    EXPECT_EQ(op->UidToNum(area, uids[3] + 1, UID_NEXT), 0u);
    EXPECT_EQ(Which(op->UidToNum(area, uids[3] + 1, UID_PREV)), 4);

    std::vector<uint32_t> after = Forward();
    ASSERT_EQ(after.size(), 3u);
    std::vector<int> order;
    for (uint32_t n : after) order.push_back(Which(n));
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
}

TEST_P(BothFormats, PreviousAndNextWalkTheArea) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Create(i), 0u);
    std::vector<uint32_t> nums = Forward();
    ASSERT_EQ(nums.size(), 3u);
    EXPECT_EQ(op->MsgOpen(area, OPEN_READ, NUM_NEXT), nullptr);  // past the last
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);

    std::vector<int> back;
    area->current_message = nums.back();
    back.push_back(Which(nums.back()));
    while (MessageHandle* m = op->MsgOpen(area, OPEN_READ, NUM_PREV)) {
        op->MsgClose(m);
        back.push_back(Which(area->current_message));
        if (back.size() > 10) break;
    }
    EXPECT_EQ(back, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);

    area->current_message = nums[1];
    MessageHandle* m = op->MsgOpen(area, OPEN_READ, NUM_CUR);
    ASSERT_NE(m, nullptr);
    op->MsgClose(m);
    EXPECT_EQ(Which(area->current_message), 2);
}

TEST_P(BothFormats, ReopenedAreaSeesTheSameMessages) {
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Create(i), 0u);
    ASSERT_EQ(op->AreaClose(area), 0);
    area = MsgOpenArea(path.c_str(), AREA_OPEN, GetParam().type);
    ASSERT_NE(area, nullptr);
    op = area->operations;
    EXPECT_EQ(area->message_count, 3u);
    std::vector<int> order;
    for (uint32_t n : Forward()) order.push_back(Which(n));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(MsgValidate(GetParam().type, path.c_str()) != 0);
}

TEST_P(BothFormats, StaleAndForeignHandlesAreRefused) {
    ASSERT_NE(Create(1), 0u);
    MessageHandle* m = op->MsgOpen(area, OPEN_READ, Forward().at(0));
    ASSERT_NE(m, nullptr);
    auto msg_close = op->MsgClose;
    auto msg_read = op->MsgRead;
    ASSERT_EQ(msg_close(m), 0);
    EXPECT_EQ(msg_read(m, nullptr, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);
    EXPECT_EQ(op->MsgKill(nullptr, 1), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);
}

// On a full disk every change that needs more room fails with an error and
// leaves the area as it was: the same messages read back, nothing half
// written shows, the area closes, and once there is room again the same
// change works.
TEST_P(BothFormats, FullDiskLeavesTheAreaAsItWasAndTheNextWriteWorks) {
    struct Case {
        const char* name;
        std::function<bool()> change;
        int added;  // messages the change adds when it works
    };
    const std::string big(100000, 'B');
    const Case cases[] = {
        {"create", [this] { return Create(2000) != 0; }, 1},  // 14 KB, one write
        {"create in parts",
         [this, &big] {
             MessageHandle* m = op->MsgOpen(area, OPEN_CREATE, 0);
             if (!m) return false;
             MessageHeader h = Header(8);
             const uint32_t total = static_cast<uint32_t>(big.size());
             bool ok = op->MsgWrite(m, 0, &h, big.data(), 1000, total, 0, nullptr) == 0 &&
                       op->MsgWrite(m, 1, nullptr, big.data() + 1000, total - 1000, total, 0,
                                    nullptr) == 0;
             return op->MsgClose(m) == 0 && ok;
         },
         1},
        {"replace",
         [this, &big] {
             MessageHandle* m = op->MsgOpen(area, OPEN_CREATE, 2);
             if (!m) return false;
             MessageHeader h = Header(9);
             const uint32_t len = 20000;
             bool ok = op->MsgWrite(m, 0, &h, big.data(), len, len, 0, nullptr) == 0;
             return op->MsgClose(m) == 0 && ok;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (int i = 1; i <= 3; ++i) ASSERT_NE(Create(i), 0u);
        const std::vector<uint32_t> numbers = Forward();
        ASSERT_EQ(numbers.size(), 3u);
        fenrix::SetDiskFull(true);
        EXPECT_FALSE(c.change());
        fenrix::SetDiskFull(false);
        ASSERT_EQ(op->AreaClose(area), 0) << _fenrixerr;
        area = MsgOpenArea(path.c_str(), AREA_OPEN, GetParam().type);
        ASSERT_NE(area, nullptr);
        op = area->operations;
        EXPECT_EQ(area->message_count, 3u);
        EXPECT_EQ(Forward(), numbers);
        for (int i = 1; i <= 3; ++i) {
            Got g = Read(numbers[static_cast<std::size_t>(i - 1)]);
            ASSERT_TRUE(g.ok) << i;
            EXPECT_EQ(g.text, Text(i));
            EXPECT_EQ(g.ctrl, Ctrl(i));
        }
        EXPECT_TRUE(c.change());
        EXPECT_EQ(area->message_count, 3u + static_cast<uint32_t>(c.added));
        for (uint32_t n : Forward()) EXPECT_TRUE(Read(n).ok) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BothFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
