// Squish area engine: opening and creating, the base header on disk, area
// locks, purge limits, unique ids and the high-water mark, closing.
#include <fcntl.h>
#include <sys/wait.h>

#include "sq_test_support.h"

namespace {

using namespace sqtest;

class SquishArea : public SquishTest {};

// Creating a new base writes a 256-byte data file whose header holds only the fields checked here,
// and an empty index. The fresh handle reports no messages and hands out unique id 1 first.
TEST_F(SquishArea, OpenOrCreateMakesEmptyBase) {
    AreaHandle* a = Open(AREA_OPEN_OR_CREATE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, FENRIX_AREA_ID);
    EXPECT_EQ(a->type, TYPE_SQUISH);
    EXPECT_EQ(a->echo, 0);
    EXPECT_EQ(a->message_count, 0u);
    // The value is checked as it stands; nothing in the test ties it to the 256 bytes on disk.
    EXPECT_EQ(a->header_size, 238);
    EXPECT_EQ(fs::file_size(sqd()), 256u);
    EXPECT_EQ(fs::file_size(sqi()), 0u);
    std::vector<uint8_t> d = ReadFile(sqd());
    EXPECT_EQ(At<uint16_t>(d, 0), 256);                                    // header length
    EXPECT_EQ(At<uint32_t>(d, 20), 1u);                                    // next unique id
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[24])), base_);  // base name
    EXPECT_EQ(At<uint32_t>(d, 120), 256u);                                 // end of data
    EXPECT_EQ(At<uint16_t>(d, 130), 28);                                   // frame header size
    // Everything from byte 132 to the end of the header must be zero. This covers the change
    // marker at 132 and the writer slots from 136 that the damage tests write, so a new base
    // carries neither.
    for (size_t i = 132; i < 256; ++i) ASSERT_EQ(d[i], 0) << i;
    EXPECT_EQ(Ops(a).NextUid(a), 1u);
    EXPECT_EQ(Ops(a).AreaClose(a), 0);
    EXPECT_EQ(InvalidMh(a), 1);  // closed handle is refused
}

TEST_F(SquishArea, OpenModesAndErrors) {
    // The error code is cleared first, so the next check sees the code set by this open and not
    // one left from earlier.
    _fenrixerr = 0;
    EXPECT_EQ(Open(AREA_OPEN), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    // A failed plain open must not leave a data file behind.
    EXPECT_FALSE(fs::exists(sqd()));

    EXPECT_EQ(MsgOpenArea(nullptr, AREA_OPEN, TYPE_SQUISH), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADARG);
    // An unknown open mode gets the same not-found code as a plain open of a missing base.
    EXPECT_EQ(MsgOpenArea(base_.c_str(), 7, TYPE_SQUISH), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);

    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "one"), 1u);
    ASSERT_EQ(Add(a, "two"), 2u);
    Ops(a).AreaClose(a);

    // The echo flag is ORed into the type argument. It ends up in `echo`, and `type` keeps only
    // the Squish part.
    a = MsgOpenArea(base_.c_str(), AREA_OPEN, TYPE_SQUISH | TYPE_ECHO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(a->echo, 1);
    EXPECT_EQ(a->type, TYPE_SQUISH);
    Ops(a).AreaClose(a);

    // AREA_CREATE empties an existing base.
    a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->message_count, 0u);
    EXPECT_EQ(fs::file_size(sqd()), 256u);
    EXPECT_EQ(fs::file_size(sqi()), 0u);
    Ops(a).AreaClose(a);
}

// When the data file exists but the index is gone, open-or-create fails with not-found and leaves
// the data file byte for byte as it was. It does not create the area afresh over the old messages.
TEST_F(SquishArea, DataFileWithoutIndexIsNotWiped) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "keep me"), 1u);
    Ops(a).AreaClose(a);
    std::vector<uint8_t> before = ReadFile(sqd());
    fs::remove(sqi());
    EXPECT_EQ(Open(AREA_OPEN_OR_CREATE), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(ReadFile(sqd()), before);
}

TEST_F(SquishArea, HeaderChecks) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "x"), 1u);
    Ops(a).AreaClose(a);
    const std::vector<uint8_t> good = ReadFile(sqd());
    // Each case writes one little-endian field of `width` bytes at `offset` in an otherwise good
    // header. Every case must make the header fail HeaderValid.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"highest differs from count", 8, 2, 4},
        {"count above a million", 4, 1000001, 4},
        {"count above next uid + 1", 20, 0, 4},  // see below: count 3, next uid 1
        {"header length below 256", 0, 255, 2},
        {"header length 1024", 0, 1024, 2},
        {"end of data zero", 120, 0, 4},
        {"end of data below first frame", 104, 0x7FFFFFFF, 4},
        {"end of data below last free", 116, 0x7FFFFFFF, 4},
    };
    // Each case starts again from the unchanged good header, so only one field is wrong at a time.
    for (const Case& c : cases) {
        std::vector<uint8_t> d = good;
        if (c.width == 2)
            Put<uint16_t>(d, c.offset, static_cast<uint16_t>(c.value));
        else
            Put<uint32_t>(d, c.offset, c.value);
        // The next-uid rule needs three fields set together. With count 3 and next uid 1,
        // HeaderValid sees 1 + 1 = 2 < 3 and rejects it. Writing only offset 20 would leave count
        // 1, and 0 + 1 < 1 is false.
        if (c.offset == 20) {
            Put<uint32_t>(d, 4, 3);  // count 3 with next uid 1
            Put<uint32_t>(d, 8, 3);
            Put<uint32_t>(d, 20, 1);
        }
        WriteFile(sqd(), d);
        _fenrixerr = 0;
        // Each damaged header must give the bad-file code, never a crash.
        EXPECT_EQ(Open(AREA_OPEN), nullptr) << c.what;
        EXPECT_EQ(_fenrixerr, FENRIX_EBADFILE) << c.what;
        // Open-or-create must not replace a damaged base either.
        EXPECT_EQ(Open(AREA_OPEN_OR_CREATE), nullptr) << c.what;
        // The damaged bytes must still be on disk after both failed opens.
        EXPECT_EQ(ReadFile(sqd()), d) << c.what;
    }
    // An empty base whose end of data lies inside the header: a new frame
    // would be written over the header.
    a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    Ops(a).AreaClose(a);
    std::vector<uint8_t> d = ReadFile(sqd());
    // Offset 120 is the end of data. Setting it to 100 puts it inside the header, which
    // HeaderValid refuses whatever the counts say.
    Put<uint32_t>(d, 120, 100);
    WriteFile(sqd(), d);
    EXPECT_EQ(Open(AREA_OPEN), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADFILE);

    d = good;
    WriteFile(sqd(), d);
    // HeaderValid accepts lengths from 256 to 1023 inclusive.
    Put<uint16_t>(d, 0, 1023);  // the largest header length accepted
    WriteFile(sqd(), d);
    a = Open(AREA_OPEN);
    ASSERT_NE(a, nullptr);
    Ops(a).AreaClose(a);
}

// A rewrite keeps the header length read from disk. It stores the skip count cut to 16 bits by
// LoadHeader, and builds the rest from zero, so reserved bytes and the base name are cleared.
TEST_F(SquishArea, HeaderRewriteKeepsLengthAndCutsSkipToSixteenBits) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    Ops(a).AreaClose(a);
    std::vector<uint8_t> d = ReadFile(sqd());
    Put<uint16_t>(d, 0, 300);
    Put<uint32_t>(d, 12, 70000);  // skip count above 65535
    d[200] = 0x55;                // reserved byte
    WriteFile(sqd(), d);
    a = Open(AREA_OPEN);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Ops(a).SetHwm(a, 0), 0);  // any change rewrites the header
    Ops(a).AreaClose(a);
    d = ReadFile(sqd());
    EXPECT_EQ(At<uint16_t>(d, 0), 300);
    // 70000 is 0x11170, and its low 16 bits give 70000 - 65536 = 4464.
    EXPECT_EQ(At<uint32_t>(d, 12), 70000u % 65536u);
    // StoreHeader starts from a zeroed record and copies only the known fields, so the byte set at
    // 200 is dropped.
    EXPECT_EQ(d[200], 0);
    EXPECT_EQ(d[24], 0);  // base name is not written back
}

// An argument of 0xFFFFFFFF leaves that limit as it is, and a call that changes nothing writes
// nothing. The first byte of the stored base name shows whether the header was rewritten.
TEST_F(SquishArea, SetMaxMsgStoresAndSkipsUnchanged) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    // All values equal to the stored ones: nothing is written, so the base
    // name written at creation is still there.
    SquishSetMaxMsg(a, 0, 0, 0);
    SquishSetMaxMsg(a, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(ReadFile(sqd())[24], base_[0]);

    // 0x10003 is 65539, and the 16-bit skip field keeps 65539 - 65536 = 3. The zero at 24 shows
    // the header was rewritten without the name.
    SquishSetMaxMsg(a, 50, 0x10003, 0xFFFFFFFF);
    std::vector<uint8_t> d = ReadFile(sqd());
    EXPECT_EQ(d[24], 0);
    EXPECT_EQ(At<uint32_t>(d, 124), 50u);
    EXPECT_EQ(At<uint32_t>(d, 12), 3u);
    EXPECT_EQ(At<uint16_t>(d, 128), 0);
    // This call changes only the 16-bit field at 128, and the two limits set before keep their
    // values.
    SquishSetMaxMsg(a, 0xFFFFFFFF, 0xFFFFFFFF, 14);
    d = ReadFile(sqd());
    EXPECT_EQ(At<uint32_t>(d, 124), 50u);
    EXPECT_EQ(At<uint32_t>(d, 12), 3u);
    EXPECT_EQ(At<uint16_t>(d, 128), 14);
    Ops(a).AreaClose(a);

    _fenrixerr = 0;
    // A null area handle is refused with the bad-handle code, not dereferenced.
    SquishSetMaxMsg(nullptr, 1, 1, 1);
    EXPECT_EQ(_fenrixerr, FENRIX_EBADHANDLE);
}

// Locks nest. Two locks need two unlocks, and an unlock with none held fails with the no-lock
// code.
TEST_F(SquishArea, AreaLockNests) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Ops(a).AreaLock(a), 0);
    EXPECT_EQ(Ops(a).AreaLock(a), 0);
    EXPECT_EQ(Ops(a).AreaUnlock(a), 0);
    EXPECT_EQ(Ops(a).AreaUnlock(a), 0);
    EXPECT_EQ(Ops(a).AreaUnlock(a), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOLOCK);
    Ops(a).AreaClose(a);
}

// While the area is locked, new messages and the kill of number 5 are kept in the index cache. The
// look-ups must still see them. Unlocking writes the index back, and the close that follows must
// leave a sound base.
TEST_F(SquishArea, WritesUnderAreaLockGoThroughTheIndexCache) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "before"), 1u);
    ASSERT_EQ(Ops(a).AreaLock(a), 0);
    // The message added at each step i gets unique id i.
    for (uint32_t i = 2; i <= 300; ++i) ASSERT_EQ(Add(a, "m" + std::to_string(i)), i);
    ASSERT_EQ(Ops(a).MsgKill(a, 5), 0);
    // The kill removed number 5, which held id 5. Id 6 moves down to number 5, and number 299 now
    // holds id 300.
    EXPECT_EQ(Ops(a).UidToNum(a, 6, UID_EXACT), 5u);
    EXPECT_EQ(Ops(a).NumToUid(a, 299), 300u);
    ASSERT_EQ(Ops(a).AreaUnlock(a), 0);
    Ops(a).AreaClose(a);

    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.count, 299u);
    // Records past the count are fillers.
    std::vector<uint8_t> x = ReadFile(sqi());
    // Index records are 12 bytes each: a frame offset, then two 32-bit words.
    for (size_t off = 299 * 12; off + 12 <= x.size(); off += 12) {
        EXPECT_EQ(At<uint32_t>(x, off), 0u);
        EXPECT_EQ(At<uint32_t>(x, off + 4), 0xFFFFFFFFu);
        EXPECT_EQ(At<uint32_t>(x, off + 8), 0xFFFFFFFFu);
    }
    // The reopen goes to disk, so message 299 must come from the written-back index and frames,
    // not from the cache.
    a = Open(AREA_OPEN);
    ReadBack r;
    ASSERT_TRUE(Read(a, 299, &r));
    EXPECT_EQ(r.text, "m300");
    Ops(a).AreaClose(a);
}

TEST_F(SquishArea, UidToNumModes) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    for (int i = 1; i <= 5; ++i) ASSERT_NE(Add(a, "x"), 0u);
    // Killing number 3 removes id 3. The remaining ids are 1, 2, 4 and 5.
    ASSERT_EQ(Ops(a).MsgKill(a, 3), 0);  // ids now 1 2 4 5 at numbers 1..4
    struct Case {
        uint32_t uid;
        uint16_t mode;
        uint32_t number;
    };
    // UID_EXACT gives 0 for a missing id. UID_PREV takes the nearest id below, and UID_NEXT the
    // nearest above. For example, 3 with UID_PREV gives number 2 (id 2), 3 with UID_NEXT gives
    // number 3 (id 4), 9 with UID_PREV gives number 4, and 6 with UID_NEXT gives 0.
    const Case cases[] = {
        {4, UID_EXACT, 3}, {3, UID_EXACT, 0}, {1, UID_EXACT, 1}, {5, UID_EXACT, 4},
        {3, UID_PREV, 2},  {3, UID_NEXT, 3},  {0, UID_PREV, 0},  {0, UID_NEXT, 1},
        {9, UID_PREV, 4},  {6, UID_NEXT, 0},  {5, UID_NEXT, 4},  {5, UID_PREV, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ops(a).UidToNum(a, c.uid, c.mode), c.number) << c.uid << " mode " << c.mode;
    EXPECT_EQ(Ops(a).UidToNum(a, 3, UID_EXACT), 0u);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);

    // Message numbers run from 1 to the count. Number 0 and number 5 (past the four messages) give
    // 0 and set not-found.
    EXPECT_EQ(Ops(a).NumToUid(a, 3), 4u);
    EXPECT_EQ(Ops(a).NumToUid(a, 0), 0u);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    EXPECT_EQ(Ops(a).NumToUid(a, 5), 0u);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    // The next id stays 6 because killing id 3 does not give its id back.
    EXPECT_EQ(Ops(a).NextUid(a), 6u);
    Ops(a).AreaClose(a);
}

TEST_F(SquishArea, UidNextWithNoLaterMessageGivesZero) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    for (int i = 1; i <= 3; ++i) ASSERT_NE(Add(a, "x"), 0u);
    ASSERT_EQ(Ops(a).MsgKill(a, 3), 0);  // ids 1 2, next id 4
    // Id 3 was the highest. Nothing follows it, so UID_NEXT gives 0, while UID_PREV falls back to
    // number 2.
    EXPECT_EQ(Ops(a).UidToNum(a, 3, UID_NEXT), 0u);
    EXPECT_EQ(Ops(a).UidToNum(a, 3, UID_PREV), 2u);
    Ops(a).AreaClose(a);
}

// The high-water mark is set and read back as a message number, but it is stored as a unique id at
// offset 16. After kills it follows that id to its new number.
TEST_F(SquishArea, HighWaterFollowsItsMessage) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    for (int i = 1; i <= 5; ++i) ASSERT_NE(Add(a, "x"), 0u);
    EXPECT_EQ(Ops(a).GetHwm(a), 0u);
    ASSERT_EQ(Ops(a).SetHwm(a, 3), 0);
    EXPECT_EQ(a->high_water, 3u);  // the unique id of message 3
    EXPECT_EQ(At<uint32_t>(ReadFile(sqd()), 16), 3u);
    EXPECT_EQ(Ops(a).GetHwm(a), 3u);
    ASSERT_EQ(Ops(a).MsgKill(a, 1), 0);
    // Killing number 1 (id 1) leaves ids 2 to 5. Id 3 is now number 2.
    EXPECT_EQ(Ops(a).GetHwm(a), 2u);  // same message, now number 2
    ASSERT_EQ(Ops(a).MsgKill(a, 2), 0);
    // Killing number 2 removes id 3 itself. The mark then reads as number 1 (id 2), the message
    // before it.
    EXPECT_EQ(Ops(a).GetHwm(a), 1u);  // its message is gone: the one before
    // Only three messages are left, so number 4 does not exist.
    EXPECT_EQ(Ops(a).SetHwm(a, 4), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_ENOENT);
    ASSERT_EQ(Ops(a).SetHwm(a, 0), 0);
    EXPECT_EQ(a->high_water, 0u);
    Ops(a).AreaClose(a);
}

// An open for create counts toward `message_count` at once, before anything is written. Closing
// the area closes both message handles. The unwritten one adds nothing to the base, which ends
// with one message.
TEST_F(SquishArea, CloseClosesOpenMessages) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "x"), 1u);
    MessageHandle* r = Ops(a).MsgOpen(a, OPEN_READ, 1);
    MessageHandle* c = Ops(a).MsgOpen(a, OPEN_CREATE, 0);  // never written
    ASSERT_NE(r, nullptr);
    ASSERT_NE(c, nullptr);
    // The count is 2 because the open for create has already added its message.
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(Ops(a).AreaClose(a), 0);
    EXPECT_EQ(InvalidMsgh(r), 1);
    EXPECT_EQ(InvalidMsgh(c), 1);
    BaseCheck chk = CheckBase(base_);
    ASSERT_TRUE(chk.ok) << chk.problem;
    EXPECT_EQ(chk.count, 1u);
}

// MsgCloseApi closes every Squish area still open, one stderr line each plus a closing line. The
// message held only in the locked area's index cache must reach disk.
TEST_F(SquishArea, CloseApiClosesEverySquishArea) {
    AreaHandle* a = Open(AREA_CREATE);
    AreaHandle* b = MsgOpenArea((dir_ / "other").string().c_str(), AREA_CREATE, TYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Ops(a).AreaLock(a), 0);
    ASSERT_EQ(Add(a, "cached"), 1u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MsgCloseApi(), 0);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "Fenrix is closing an open area...\r\n"
              "Fenrix is closing an open area...\r\n"
              "Fenrix is done closing areas.\r\n");
    EXPECT_EQ(InvalidMh(a), 1);
    EXPECT_EQ(InvalidMh(b), 1);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.count, 1u);
    ::testing::internal::CaptureStderr();
    // With no areas left open, nothing is printed.
    MsgCloseApi();  // nothing open: silent
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A process that exits with an area still locked and messages only in the
// index cache: the exit hook writes header and index back.
TEST_F(SquishArea, ProcessExitWritesBack) {
    // The base is created and closed in the parent, so the child only opens it.
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    Ops(a).AreaClose(a);
    // Stdio buffers are flushed before forking so that the child's exit does not write the
    // parent's buffered output a second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        // The close messages the exit hook prints go to /dev/null, not into the test output.
        dup2(devnull, STDERR_FILENO);
        AreaHandle* c = MsgOpenArea(base_.c_str(), AREA_OPEN, TYPE_SQUISH);
        // `_exit` skips the exit hooks. Codes 3 and 4 tell the parent which step failed without
        // the hook touching the base.
        if (!c || c->operations->AreaLock(c) != 0) _exit(3);
        for (int i = 0; i < 20; ++i)
            if (Add(c, "from child " + std::to_string(i)) == 0) _exit(4);
        exit(0);  // normal exit runs the hook; the area is never closed
    }
    int status = 0;
    // Only a normal exit with status 0 means all 20 messages were added and the hook ran.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.count, 20u);
    a = Open(AREA_OPEN);
    ReadBack r;
    ASSERT_TRUE(Read(a, 20, &r));
    EXPECT_EQ(r.text, "from child 19");
    Ops(a).AreaClose(a);
}

// Allocation failing at every possible point: the failing operation reports
// error 3, nothing leaks (the sanitizer build checks), and the base stays
// sound.
int g_alloc_budget = 0;
// Counts calls to the large-allocation function, which shows that the library routes some
// allocations through it.
int g_large_allocs = 0;
// Post-decrement lets exactly `g_alloc_budget` calls succeed. For example, with a budget of 2 the
// first two calls get memory and the third gets null.
void* FailingAlloc(size_t n) { return g_alloc_budget-- > 0 ? std::malloc(n) : nullptr; }
void* FailingLargeAlloc(size_t n) {
    ++g_large_allocs;
    return FailingAlloc(n);
}

// Each pass allows a larger number of allocations, from 0 to 39. Whatever point fails, the error
// must be the out-of-memory code, and the base must stay sound after close. Some budget must be
// large enough for every step to finish.
TEST_F(SquishArea, AllocationFailuresAreReportedAndHarmless) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(Add(a, "seed " + std::to_string(i)), 0u);
    Ops(a).AreaClose(a);

    // The library is given the failing allocators through MsgOpenApi before any of the opens
    // below.
    FenrixInit init{};
    init.version = 1;
    init.default_zone = 2;
    init.allocate = FailingAlloc;
    init.large_allocate = FailingLargeAlloc;
    MsgOpenApi(&init);
    int completed = 0;
    for (int budget = 0; budget < 40; ++budget) {
        SCOPED_TRACE(budget);
        g_alloc_budget = budget;
        _fenrixerr = 0;
        a = Open(AREA_OPEN);
        if (!a) {
            EXPECT_EQ(_fenrixerr, FENRIX_ENOMEM);
            continue;
        }
        const AreaOps& op = Ops(a);
        int first_error = 0;
        // Records the first failing step. If the library set no error code, -1 is stored, so the
        // check below fails. Later steps count as not done once any step has failed.
        auto step = [&](bool done) {
            if (!done && first_error == 0) first_error = _fenrixerr ? _fenrixerr : -1;
            return done && first_error == 0;
        };
        // A create, write and close. Close is always called, even after a failed write, so the
        // handle is released.
        auto add = [&](const char* text) {
            MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
            if (!step(m != nullptr)) return false;
            MessageHeader h = MakeHeader("A", "B", "S");
            bool done = step(op.MsgWrite(m, 0, &h, text, 4, 4, 0, nullptr) == 0);
            return step(op.MsgClose(m) == 0) && done;
        };
        if (step(op.AreaLock(a) == 0)) {
            add("lock");
            op.AreaUnlock(a);
        }
        if (first_error == 0) add("free");
        if (first_error == 0) {
            MessageHandle* m = op.MsgOpen(a, OPEN_READ, 1);
            if (step(m != nullptr)) {
                char buf[16];
                step(op.MsgRead(m, nullptr, 0, sizeof buf, buf, 0, nullptr) >= 0);
                op.MsgClose(m);
            }
        }
        if (first_error == 0) step(op.MsgKill(a, 1) == 0);
        if (first_error)
            EXPECT_EQ(first_error, FENRIX_ENOMEM);
        else
            ++completed;
        // Close gets an ample budget, so it can write back and free what it holds whatever failed
        // before.
        g_alloc_budget = 1000;
        EXPECT_EQ(Ops(a).AreaClose(a), 0);
        BaseCheck c = CheckBase(base_);
        ASSERT_TRUE(c.ok) << c.problem;
    }
    EXPECT_GT(completed, 0);
    EXPECT_GT(g_large_allocs, 0);  // the index cache uses the large functions
}

// A forked child that exits normally leaves the parent's open areas alone:
// it shares their locks, and unlocking would drop the parent's lock.
TEST_F(SquishArea, ChildExitLeavesParentAreasAlone) {
    // The parent holds the area lock, and the new message exists only in its index cache.
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Ops(a).AreaLock(a), 0);
    ASSERT_EQ(Add(a, "cached only"), 1u);
    const std::vector<uint8_t> x_before = ReadFile(sqi());
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child runs the exit hook with the parent's areas still registered. Its exit must neither
    // flush them nor release the inherited lock.
    if (pid == 0) exit(0);  // runs the exit hook in the child
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(sqi()), x_before);  // the child flushed nothing
    // The parent still holds its lock.
    int fd = open(sqd().c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &fl), 0);
    // The lock is still reported as held after the child's exit.
    EXPECT_NE(fl.l_type, F_UNLCK);
    close(fd);
    ASSERT_EQ(Ops(a).AreaUnlock(a), 0);
    Ops(a).AreaClose(a);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
}

}  // namespace
