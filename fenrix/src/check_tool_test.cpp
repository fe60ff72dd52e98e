// fenrix-check on damaged bases: it reports each kind of damage (exit 1),
// repairs it (exit 0), and afterwards the base is sound and every message
// whose frame survived reads with its text. A sound base is left byte for
// byte as it was.
#include <sys/wait.h>

#include <functional>

#include "sq_test_support.h"

namespace {

using namespace sqtest;

class CheckTool : public SquishTest {
protected:
    // Six messages m1..m6 (numbers 1..5 after message 3 was killed, so
    // that its frame is on the free chain).
    void SetUp() override {
        SquishTest::SetUp();
        AreaHandle* a = Open(AREA_CREATE);
        ASSERT_NE(a, nullptr);
        for (int i = 1; i <= 6; ++i)
            ASSERT_NE(Add(a, "text of m" + std::to_string(i) + std::string(i * 30, 'x')), 0u);
        ASSERT_EQ(Ops(a).MsgKill(a, 3), 0);
        Ops(a).AreaClose(a);
        BaseCheck c = CheckBase(base_);
        ASSERT_TRUE(c.ok) << c.problem;
        frames_ = c.frames;
    }
    int Tool(bool repair) {
        std::string cmd =
            std::string(FENRIX_CHECK_TOOL) + (repair ? " --repair " : " ") + base_ + " >/dev/null";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        AreaHandle* a = Open(AREA_OPEN);
        if (!a) return out;
        for (uint32_t n = 1; n <= a->message_count; ++n) {
            ReadBack rb;
            out.push_back(Read(a, n, &rb) ? rb.text.substr(0, 10)
                                          : "error " + std::to_string(_fenrixerr));
        }
        Ops(a).AreaClose(a);
        return out;
    }
    std::vector<uint32_t> frames_;  // of m1, m2, m4, m5, m6
};

using Bytes = std::vector<uint8_t>;
struct Damage {
    const char* what;
    std::function<void(Bytes& d, Bytes& x, const std::vector<uint32_t>& f)> apply;
    std::vector<std::string> after;  // first ten bytes of each text after the repair
};

const std::vector<std::string> kAll = {"text of m1", "text of m2", "text of m4", "text of m5",
                                       "text of m6"};

TEST_F(CheckTool, ReportsAndRepairsEachDamage) {
    const Bytes d0 = ReadFile(sqd()), x0 = ReadFile(sqi());
    const Damage cases[] = {
        {"next link skips a message",
         [](Bytes& d, Bytes&, const std::vector<uint32_t>& f) { Put<uint32_t>(d, f[1] + 4, f[3]); },
         kAll},
        {"back link wrong",
         [](Bytes& d, Bytes&, const std::vector<uint32_t>& f) { Put<uint32_t>(d, f[2] + 8, f[0]); },
         kAll},
        {"two index records swapped",
         [](Bytes&, Bytes& x, const std::vector<uint32_t>& f) {
             Put<uint32_t>(x, 12, f[2]);
             Put<uint32_t>(x, 24, f[1]);
         },
         kAll},
        {"index record lost (file cut)", [](Bytes&, Bytes& x, auto) { x.resize(36); }, kAll},
        {"free chain cut",
         [](Bytes& d, Bytes&, auto) {
             Put<uint32_t>(d, 112, 0);
             Put<uint32_t>(d, 116, 0);
         },
         kAll},
        {"highest message differs", [](Bytes& d, Bytes&, auto) { Put<uint32_t>(d, 8, 9); }, kAll},
        {"frame header of a free frame overwritten",
         [](Bytes& d, Bytes&, auto) {
             uint32_t free = At<uint32_t>(d, 112);
             for (int i = 0; i < 28; ++i) d[free + i] = 0xEE;
         },
         kAll},
        {"frame header of a message overwritten",
         [](Bytes& d, Bytes&, const std::vector<uint32_t>& f) {
             for (int i = 0; i < 28; ++i) d[f[3] + i] = 0x11;
         },
         {"text of m1", "text of m2", "text of m4", "text of m6"}},
        {"a dead writer's change mark",
         [](Bytes& d, Bytes&, auto) { Put<uint32_t>(d, 132, fenrix::sq::kChangeMark); }, kAll},
        {"garbage after the last frame",
         [](Bytes& d, Bytes&, auto) { d.resize(d.size() + 100, 0x33); }, kAll},
    };
    for (const Damage& c : cases) {
        Bytes d = d0, x = x0;
        c.apply(d, x, frames_);
        WriteFile(sqd(), d);
        WriteFile(sqi(), x);
        EXPECT_EQ(Tool(false), 1) << c.what;
        EXPECT_EQ(ReadFile(sqd()), d) << c.what << ": checking changed the base";
        EXPECT_EQ(Tool(true), 0) << c.what;
        BaseCheck check = CheckBase(base_);
        EXPECT_TRUE(check.ok) << c.what << ": " << check.problem;
        EXPECT_EQ(Texts(), c.after) << c.what;
        EXPECT_EQ(Tool(false), 0) << c.what << ": not sound after the repair";
        // And it takes new messages again.
        AreaHandle* a = Open(AREA_OPEN);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(Add(a, "new"), 0u) << c.what;
        Ops(a).AreaClose(a);
        check = CheckBase(base_);
        EXPECT_TRUE(check.ok) << c.what << ": " << check.problem;
    }
}

TEST_F(CheckTool, SoundBaseIsLeftAlone) {
    const Bytes d0 = ReadFile(sqd()), x0 = ReadFile(sqi());
    EXPECT_EQ(Tool(false), 0);
    EXPECT_EQ(Tool(true), 0);
    EXPECT_EQ(ReadFile(sqd()), d0);
    EXPECT_EQ(ReadFile(sqi()), x0);
}

}  // namespace
