// Several writers on one Squish base: four processes writing at once, the
// base lock held by another process for longer than the wait budget, and the
// lock belonging to one open of the base rather than to the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <map>

#include "sq_test_support.h"

namespace {

using namespace sqtest;

class SquishLock : public SquishTest {};

double Seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs `work(p, area)` in `processes` child processes that open the base and
// start together; each child exits 0 only when every call of its work
// succeeded and its area closed. Returns once all have ended, checking each.
template <typename Work>
void RunWritersTogether(const std::string& base, int processes, Work work) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    fflush(nullptr);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char c;
            if (read(gate[0], &c, 1) < 0) _exit(9);  // all start together
            AreaHandle* area = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
            if (!area) _exit(2);
            int failures = work(p, area);
            if (area->operations->AreaClose(area) != 0) ++failures;
            _exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

TEST_F(SquishLock, FourProcessesWriteOneThousandMessages) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    Ops(a).AreaClose(a);

    RunWritersTogether(base_, 4, [](int p, AreaHandle* area) {
        int failures = 0;
        for (int i = 0; i < 250; ++i)
            if (Add(area, "p" + std::to_string(p) + " " + std::to_string(i), "\x01PID: T") == 0)
                ++failures;
        return failures;
    });

    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    ASSERT_EQ(c.count, 1000u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(c.uids[i], i + 1);  // increasing, so each once
    EXPECT_EQ(fs::file_size(sqi()), 1000u * 12);

    // Each process's messages are all there, in the order it wrote them.
    a = Open(AREA_OPEN);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Ops(a).NextUid(a), 1001u);
    std::map<int, int> next_of;
    for (uint32_t n = 1; n <= 1000; ++n) {
        ReadBack r;
        ASSERT_TRUE(Read(a, n, &r)) << n;
        ASSERT_EQ(r.ctrl, "\x01PID: T");
        int p = 0, i = 0;
        ASSERT_EQ(sscanf(r.text.c_str(), "p%d %d", &p, &i), 2) << r.text;
        EXPECT_EQ(i, next_of[p]) << "process " << p;
        next_of[p] = i + 1;
    }
    for (int p = 0; p < 4; ++p) EXPECT_EQ(next_of[p], 250);
    Ops(a).AreaClose(a);
}

// Holds a classic process lock on byte 0 of `path` until told to stop.
pid_t HoldLock(const std::string& path, int* stop_fd) {
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(stop[1]);
        int fd = open(path.c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
        if (write(ready[1], "r", 1) != 1) _exit(1);
        char c;
        ssize_t got = read(stop[0], &c, 1);  // until the parent closes its end
        (void)got;
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    char c;
    if (read(ready[0], &c, 1) != 1) pid = -1;
    close(ready[0]);
    *stop_fd = stop[1];
    return pid;
}

void Release(pid_t pid, int stop_fd) {
    close(stop_fd);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST_F(SquishLock, LockHeldLongerThanTheBudgetFailsWithoutChange) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "one"), 1u);
    const std::vector<uint8_t> d0 = ReadFile(sqd()), x0 = ReadFile(sqi());
    int stop = -1;
    pid_t holder = HoldLock(sqd(), &stop);
    ASSERT_GT(holder, 0);

    const double start = Seconds();
    _fenrixerr = 0;
    EXPECT_EQ(Ops(a).MsgOpen(a, OPEN_CREATE, 0), nullptr);
    const double waited = Seconds() - start;
    EXPECT_EQ(_fenrixerr, FENRIX_EINUSE);
    EXPECT_GE(waited, 4.9);
    EXPECT_LT(waited, 8.0);
    EXPECT_EQ(Ops(a).MsgKill(a, 1), -1);
    EXPECT_EQ(_fenrixerr, FENRIX_EINUSE);
    EXPECT_EQ(ReadFile(sqd()), d0);
    EXPECT_EQ(ReadFile(sqi()), x0);
    // Reading needs no lock.
    ReadBack r;
    EXPECT_TRUE(Read(a, 1, &r));
    EXPECT_EQ(r.text, "one");
    Release(holder, stop);

    EXPECT_EQ(Add(a, "two"), 2u);
    Ops(a).AreaClose(a);
}

TEST_F(SquishLock, ShortHoldIsWaitedFor) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    int stop = -1;
    pid_t holder = HoldLock(sqd(), &stop);
    ASSERT_GT(holder, 0);
    fflush(nullptr);
    pid_t releaser = fork();
    if (releaser == 0) {
        struct timespec t = {0, 300 * 1000 * 1000};
        nanosleep(&t, nullptr);
        close(stop);  // the holder lets go after 0.3 s
        _exit(0);
    }
    close(stop);
    const double start = Seconds();
    EXPECT_EQ(Add(a, "waited"), 1u);
    EXPECT_LT(Seconds() - start, 2.0);
    Release(holder, -1);
    waitpid(releaser, nullptr, 0);
    Ops(a).AreaClose(a);
}

bool LockedByAnother(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    bool locked = fd >= 0 && fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    if (fd >= 0) close(fd);
    return locked;
}

TEST_F(SquishLock, LockBelongsToItsOpenOfTheBase) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Ops(a).AreaLock(a), 0);
    EXPECT_TRUE(LockedByAnother(sqd()));
    // A second open of the same base in this process, closed again: with
    // process-wide locks this would drop the first open's lock.
    AreaHandle* b = Open(AREA_OPEN);
    ASSERT_NE(b, nullptr);
    Ops(b).AreaClose(b);
    EXPECT_TRUE(LockedByAnother(sqd()));
    ASSERT_EQ(Ops(a).AreaUnlock(a), 0);
    EXPECT_FALSE(LockedByAnother(sqd()));
    Ops(a).AreaClose(a);
}

TEST_F(SquishLock, TwoOpensInOneProcessTakeTurns) {
    AreaHandle* a = Open(AREA_CREATE);
    AreaHandle* b = Open(AREA_OPEN);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(Add(i % 2 ? a : b, "m" + std::to_string(i)), 0u);
    }
    Ops(a).AreaClose(a);
    Ops(b).AreaClose(b);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.count, 10u);
}

// An area lock taken after another open of the base added a message: the
// lock reads the header again, so the count is the one on disk and a create
// under the lock gets the next number.
TEST_F(SquishLock, AreaLockSeesWhatAnotherOpenAdded) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "one"), 1u);
    AreaHandle* b = Open(AREA_OPEN);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Add(b, "two"), 2u);
    ASSERT_EQ(a->message_count, 1u);  // a has not looked since its own add
    ASSERT_EQ(Ops(a).AreaLock(a), 0);
    EXPECT_EQ(a->message_count, 2u);
    EXPECT_EQ(Add(a, "three"), 3u);
    ASSERT_EQ(Ops(a).AreaUnlock(a), 0);
    Ops(a).AreaClose(a);
    Ops(b).AreaClose(b);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.uids, (std::vector<uint32_t>{1, 2, 3}));
}

// a wrote the last frame itself, then reserved a create. Meanwhile b kills
// message 1 and adds a message of the same size, which takes over that very
// frame and becomes the end of the chain. a's write must not append after
// it: a's message has the lower number and goes first.
TEST_F(SquishLock, CreateWrittenAfterAnotherOpenReusedTheLastFrameKeepsNumberOrder) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "first text"), 1u);
    AreaHandle* b = Open(AREA_OPEN);
    ASSERT_NE(b, nullptr);
    MessageHandle* m = Ops(a).MsgOpen(a, OPEN_CREATE, 0);  // number 2, id 2
    ASSERT_NE(m, nullptr);
    const auto size = fs::file_size(sqd());
    ASSERT_EQ(Ops(b).MsgKill(b, 1), 0);
    ASSERT_EQ(Add(b, "other text"), 2u);  // id 3, in the frame message 1 had
    ASSERT_EQ(fs::file_size(sqd()), size);
    MessageHeader h = MakeHeader("A", "B", "S");
    ASSERT_EQ(Ops(a).MsgWrite(m, 0, &h, "reserved", 8, 8, 0, nullptr), 0);
    ASSERT_EQ(Ops(a).MsgClose(m), 0);
    Ops(a).AreaClose(a);
    Ops(b).AreaClose(b);
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.uids, (std::vector<uint32_t>{2, 3}));
    a = Open(AREA_OPEN);
    ASSERT_NE(a, nullptr);
    ReadBack r;
    ASSERT_TRUE(Read(a, 1, &r));
    EXPECT_EQ(r.text, "reserved");
    ASSERT_TRUE(Read(a, 2, &r));
    EXPECT_EQ(r.text, "other text");
    Ops(a).AreaClose(a);
}

// Writers and a killer at once: numbers move under the writers' feet while
// they create; every message still ends up whole, in number order.
TEST_F(SquishLock, WritersAndAKillerAtOnce) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_NE(Add(a, "old " + std::to_string(i)), 0u);
    Ops(a).AreaClose(a);

    RunWritersTogether(base_, 4, [](int p, AreaHandle* area) {
        int failures = 0;
        for (int i = 0; i < 100; ++i) {
            if (p == 3) {
                if (area->operations->MsgKill(area, 1) != 0) ++failures;
            } else if (Add(area, "p" + std::to_string(p) + " " + std::to_string(i)) == 0) {
                ++failures;
            }
        }
        return failures;
    });
    BaseCheck c = CheckBase(base_);
    ASSERT_TRUE(c.ok) << c.problem;
    ASSERT_EQ(c.count, 400u);
    EXPECT_EQ(c.uids.front(), 101u);  // the oldest hundred were killed
    a = Open(AREA_OPEN);
    ASSERT_NE(a, nullptr);
    std::map<int, int> next_of;
    for (uint32_t n = 1; n <= 400; ++n) {
        ReadBack r;
        ASSERT_TRUE(Read(a, n, &r)) << n;
        if (n <= 100) {
            EXPECT_EQ(r.text, "old " + std::to_string(n + 99));
            continue;
        }
        int p = 0, i = 0;
        ASSERT_EQ(sscanf(r.text.c_str(), "p%d %d", &p, &i), 2) << r.text;
        EXPECT_EQ(i, next_of[p]) << "process " << p;
        next_of[p] = i + 1;
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(next_of[p], 100);
    Ops(a).AreaClose(a);
}

// Creating over a base whose lock another process holds: error 9 after the
// wait, and the base is left whole (not emptied, not deleted).
TEST_F(SquishLock, CreateOverALockedBaseLeavesItAlone) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Add(a, "keep"), 1u);
    Ops(a).AreaClose(a);
    const std::vector<uint8_t> d0 = ReadFile(sqd()), x0 = ReadFile(sqi());
    int stop = -1;
    pid_t holder = HoldLock(sqd(), &stop);
    ASSERT_GT(holder, 0);
    _fenrixerr = 0;
    EXPECT_EQ(Open(AREA_CREATE), nullptr);
    EXPECT_EQ(_fenrixerr, FENRIX_EINUSE);
    Release(holder, stop);
    EXPECT_EQ(ReadFile(sqd()), d0);
    EXPECT_EQ(ReadFile(sqi()), x0);
}

}  // namespace
