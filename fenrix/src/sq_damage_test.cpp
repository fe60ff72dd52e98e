// Damaged Squish bases: every kind of damage gives an error (mostly 2),
// never a crash, a hang or a write into what the operation does not own.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "sq_exercise.h"
#include "sq_test_support.h"

namespace {

using namespace sqtest;

// A base of messages m1, m3, m4 (numbers 1..3) whose old message 2 sits on
// the free chain; frames F1, F2 (free), F3, F4 in file order.
class SquishDamage : public SquishTest {
protected:
    // Four messages with control text are added and number 2 is killed. CheckBase lists the three
    // live frames in file order, and the killed frame is found through the first-free field at
    // 112.
    void SetUp() override {
        SquishTest::SetUp();
        AreaHandle* a = Open(AREA_CREATE);
        ASSERT_NE(a, nullptr);
        for (int i = 1; i <= 4; ++i)
            ASSERT_NE(Add(a, "text of m" + std::to_string(i), "\x01K: v"), 0u);
        ASSERT_EQ(Ops(a).MsgKill(a, 2), 0);
        Ops(a).AreaClose(a);
        d0_ = ReadFile(sqd());
        x0_ = ReadFile(sqi());
        BaseCheck c = CheckBase(base_);
        ASSERT_TRUE(c.ok) << c.problem;
        ASSERT_EQ(c.frames.size(), 3u);
        f1_ = c.frames[0];
        f3_ = c.frames[1];
        f4_ = c.frames[2];
        // A zero here would mean the kill did not put the frame on the free chain, and the tests
        // below would damage the wrong place.
        f2_ = At<uint32_t>(d0_, 112);
        ASSERT_NE(f2_, 0u);
    }
    // The unchanged data file and index every case starts from, and the offsets of the four
    // frames.
    std::vector<uint8_t> d0_, x0_;
    uint32_t f1_ = 0, f2_ = 0, f3_ = 0, f4_ = 0;
};

// The operation that must meet the damage. Open expects the area open itself to fail.
enum class Op { Open, Read, Add, Kill, Lock };

// `mutate` damages copies of the data file (`d`) and index (`x`), given the four frame offsets.
// The chosen operation must then fail with `error`.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>& d, std::vector<uint8_t>& x, uint32_t f1, uint32_t f2,
                       uint32_t f3, uint32_t f4)>
        mutate;
    Op op;
    uint32_t number;  // message for Read / Kill
    int error;
};

// Each case damages one known field and checks the exact error code. Open, read and lock are
// checked for failure alone. Kill and add must also change nothing on disk except the next unique
// id.
TEST_F(SquishDamage, EachDamageGivesItsError) {
    using B = std::vector<uint8_t>;
    const Damage cases[] = {
        {"data file shorter than its header",
         [](B& d, B&, auto, auto, auto, auto) { d.resize(100); }, Op::Open, 0, 2},
        {"frame id wrong",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint32_t>(d, f3, 0x12345678); },
         Op::Read, 2, 2},
        {"frame type unknown",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint16_t>(d, f3 + 24, 7); }, Op::Read, 2,
         2},
        {"frame marked free",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint16_t>(d, f3 + 24, 1); }, Op::Read, 2,
         11},
        {"frame being rewritten",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint16_t>(d, f3 + 24, 3); }, Op::Read, 2,
         9},
        {"frame length past the end",
         [](B& d, B&, auto, auto, auto, uint32_t f4) { Put<uint32_t>(d, f4 + 12, 1000000); },
         Op::Read, 3, 2},
        {"message longer than its frame",
         [](B& d, B&, auto, auto, uint32_t f3, auto) {
             // A message length one past the frame length fails ReadFrameHead's check that the
             // message fits its frame.
             Put<uint32_t>(d, f3 + 16, At<uint32_t>(d, f3 + 12) + 1);
         },
         Op::Read, 2, 2},
        {"control length beyond the message",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint32_t>(d, f3 + 20, 0xFFFFFFF0); },
         Op::Read, 2, 2},
        {"message length below a header",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint32_t>(d, f3 + 16, 100); }, Op::Read,
         2, 2},
        {"index frame past end of data",
         [](B&, B& x, auto, auto, auto, auto) { Put<uint32_t>(x, 12, 0x7FFFFFF0); }, Op::Read, 2,
         2},
        {"index frame inside the base header",
         [](B&, B& x, auto, auto, auto, auto) { Put<uint32_t>(x, 12, 100); }, Op::Read, 2, 6},
        {"index frame in the middle of a frame",
         [](B&, B& x, auto, auto, uint32_t f3, auto) { Put<uint32_t>(x, 12, f3 + 4); }, Op::Read, 2,
         2},
        {"link past end of data",
         [](B& d, B&, uint32_t f1, auto, auto, auto) { Put<uint32_t>(d, f1 + 4, 0x7FFFFFF0); },
         Op::Read, 1, 2},
        {"data file cut inside the last frame",
         [](B& d, B&, auto, auto, auto, uint32_t f4) { d.resize(f4 + 40); }, Op::Read, 3, 2},
        {"index shorter than the count", [](B&, B& x, auto, auto, auto, auto) { x.resize(12); },
         Op::Read, 3, 2},
        {"index shorter than the count, locked",
         [](B&, B& x, auto, auto, auto, auto) { x.resize(12); }, Op::Lock, 0, 2},
        {"free chain loops on itself",
         [](B& d, B&, auto, uint32_t f2, auto, auto) { Put<uint32_t>(d, f2 + 4, f2); }, Op::Add, 0,
         2},
        {"free chain back link broken",
         [](B& d, B&, uint32_t f1, uint32_t f2, auto, auto) { Put<uint32_t>(d, f2 + 8, f1); },
         Op::Add, 0, 2},
        {"free chain holds a message frame",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint32_t>(d, 112, f3); }, Op::Add, 0, 2},
        {"last free frame wrong",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint32_t>(d, 116, f3); }, Op::Add, 0, 2},
        {"last free frame wrong, kill",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint32_t>(d, 116, f3); }, Op::Kill, 1,
         2},
        {"neighbour of a killed message is free",
         [](B& d, B&, auto, uint32_t f2, uint32_t f3, auto) { Put<uint32_t>(d, f3 + 8, f2); },
         Op::Kill, 2, 2},
        {"neighbour link past end",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint32_t>(d, f3 + 4, 0x7FFFFFF0); },
         Op::Kill, 2, 2},
        {"message to kill is free",
         [](B& d, B&, auto, auto, uint32_t f3, auto) { Put<uint16_t>(d, f3 + 24, 1); }, Op::Kill, 2,
         11},
    };
    // Each case starts from the untouched base in both files.
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> d = d0_, x = x0_;
        c.mutate(d, x, f1_, f2_, f3_, f4_);
        WriteFile(sqd(), d);
        WriteFile(sqi(), x);
        _fenrixerr = 0;
        AreaHandle* a = Open(AREA_OPEN);
        if (c.op == Op::Open) {
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(_fenrixerr, c.error);
            continue;
        }
        ASSERT_NE(a, nullptr);
        const AreaOps& op = Ops(a);
        switch (c.op) {
            case Op::Read: {
                ReadBack r;
                EXPECT_FALSE(Read(a, c.number, &r));
                EXPECT_EQ(_fenrixerr, c.error);
                break;
            }
            case Op::Lock:
                EXPECT_EQ(op.AreaLock(a), -1);
                EXPECT_EQ(_fenrixerr, c.error);
                EXPECT_EQ(op.AreaUnlock(a), -1);  // the failed lock is not held
                break;
            case Op::Kill:
                EXPECT_EQ(op.MsgKill(a, c.number), -1);
                EXPECT_EQ(_fenrixerr, c.error);
                // The failed kill must leave the count at three messages.
                EXPECT_EQ(a->message_count, 3u);
                break;
            case Op::Add: {
                MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
                ASSERT_NE(m, nullptr);
                MessageHeader h = MakeHeader("A", "B", "S");
                const std::string text(400, 'n');  // too big for the free frame
                EXPECT_EQ(op.MsgWrite(m, 0, &h, text.data(), 400, 400, 0, nullptr), -1);
                EXPECT_EQ(_fenrixerr, c.error);
                EXPECT_EQ(op.MsgClose(m), 0);
                EXPECT_EQ(a->message_count, 3u);
                break;
            }
            case Op::Open: break;
        }
        op.AreaClose(a);
        if (c.op == Op::Kill || c.op == Op::Add) {
            // Nothing changed but the next unique id a create used up.
            std::vector<uint8_t> after = ReadFile(sqd());
            // A create takes a unique id even when its write fails. The stored next id is copied
            // back before comparing, so that difference alone is allowed.
            Put<uint32_t>(after, 20, At<uint32_t>(d, 20));
            EXPECT_EQ(after, d);
            std::vector<uint8_t> xa = ReadFile(sqi());
            // The index is compared only over the shorter of the two lengths.
            xa.resize(x.size() < xa.size() ? x.size() : xa.size());
            EXPECT_EQ(xa,
                      std::vector<uint8_t>(x.begin(), x.begin() + static_cast<long>(xa.size())));
        }
    }
}

// Every operation over every single damaged word of the base: only error
// codes, never a crash or a hang (the sanitizer build checks the memory).
TEST_F(SquishDamage, EveryWordOfHeaderFramesAndIndexSurvivesGarbage) {
    // The offsets cover every 32-bit word from 0 to 128 of the header, and every 2-byte step of
    // each 28-byte frame header. Because a 4-byte value is written at 2-byte steps, every pair of
    // neighbouring fields gets damaged together as well.
    std::vector<size_t> offsets;
    for (size_t off = 0; off < 132; off += 4) offsets.push_back(off);
    for (uint32_t f : {f1_, f2_, f3_, f4_})
        for (size_t off = 0; off < 28; off += 2) offsets.push_back(f + off);
    // Besides edge values, the frame offsets themselves are written, so links and counts point at
    // real frames of the wrong kind.
    const uint32_t values[] = {0, 1, 255, 256, 0x7FFFFFFF, 0xFFFFFFFF, f1_, f2_, f3_, f4_};
    int bad = 0;
    for (size_t off : offsets) {
        for (uint32_t v : values) {
            std::vector<uint8_t> d = d0_;
            Put<uint32_t>(d, off, v);
            WriteFile(sqd(), d);
            WriteFile(sqi(), x0_);
            // ExerciseBase counts operations that fail with a code outside 1 to 12. A sound run
            // adds 0.
            bad += sqexercise::ExerciseBase(base_.c_str());
        }
    }
    // Each index word is damaged in turn, with the data file left intact.
    for (size_t off = 0; off < x0_.size(); off += 4) {
        for (uint32_t v : values) {
            std::vector<uint8_t> x = x0_;
            Put<uint32_t>(x, off, v);
            WriteFile(sqd(), d0_);
            WriteFile(sqi(), x);
            bad += sqexercise::ExerciseBase(base_.c_str());
        }
    }
    EXPECT_EQ(bad, 0);
}

// The same damage in a base a writer left half changed, or with slots of
// writers that died: the repair meets the damage first. Only error codes,
// never a crash or a hang.
TEST_F(SquishDamage, DamageMetByTheRepairGivesErrorsOnly) {
    std::vector<size_t> offsets;
    for (size_t off = 0; off < 132; off += 4) offsets.push_back(off);
    for (uint32_t f : {f1_, f2_, f3_, f4_})
        for (size_t off = 0; off < 28; off += 2) offsets.push_back(f + off);
    // This also damages the reserved words from 136, where writer slots are kept.
    for (size_t off = 136; off < 256; off += 4) offsets.push_back(off);  // the slots
    const uint32_t values[] = {0, 1, 0xFFFFFFFF, f2_, f3_};
    int bad = 0;
    // With either marker at 132, LoadHeader keeps the slots, so open first meets a half-made
    // change or a dead writer's slot. The damaged field is then met inside the repair.
    for (uint32_t marker : {fenrix::sq::kChangeMark, fenrix::sq::kSlotsInUse}) {
        for (size_t off : offsets) {
            for (uint32_t v : values) {
                std::vector<uint8_t> d = d0_;
                Put<uint32_t>(d, 132, marker);
                // A slot naming unique id 3 makes the repair act on a frame that exists in this
                // base.
                Put<uint32_t>(d, 136, 3);  // a dead writer's slot for id 3
                Put<uint32_t>(d, off, v);
                WriteFile(sqd(), d);
                WriteFile(sqi(), x0_);
                bad += sqexercise::ExerciseBase(base_.c_str());
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(SquishDamage, TruncatedFilesSurvive) {
    int bad = 0;
    // The data file is cut at every seventh length from empty to full size, which covers cuts
    // inside the header, frame headers and bodies.
    for (size_t len = 0; len <= d0_.size(); len += 7) {
        WriteFile(sqd(), std::vector<uint8_t>(d0_.begin(), d0_.begin() + static_cast<long>(len)));
        WriteFile(sqi(), x0_);
        bad += sqexercise::ExerciseBase(base_.c_str());
    }
    // The index is cut at every single length, including inside a 12-byte record.
    for (size_t len = 0; len <= x0_.size(); ++len) {
        WriteFile(sqd(), d0_);
        WriteFile(sqi(), std::vector<uint8_t>(x0_.begin(), x0_.begin() + static_cast<long>(len)));
        bad += sqexercise::ExerciseBase(base_.c_str());
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
