// Crash consistency: a child process does one write path and is ended just
// before its K-th file change, for every K; then the base must open, hold
// every message whose call had returned success with its content (and no
// message in a state it never had), have chains, free chain and index that
// agree, and take the next create, kill and purge. Both formats.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "fault.h"
#include "sq_test_support.h"

namespace {

using namespace sqtest;

constexpr int kCrashCode = 77;

// What a message may look like after the crash, by identity (unique id in a
// Squish base, number in a *.MSG area).
struct Allowed {
    std::set<std::string> texts;
    bool absent = false;
};
using Model = std::map<uint32_t, Allowed>;

// The child tells the parent, before and after each call, which states a
// message may be in: "A id text" also allows text, "D id" allows absence,
// "F id text" fixes it to text, "X id" fixes it absent.
class Reporter {
public:
    explicit Reporter(int fd) : fd_(fd) {}
    void Allow(uint32_t id, const std::string& text) { Send("A", id, text); }
    void AllowAbsent(uint32_t id) { Send("D", id, ""); }
    void Fix(uint32_t id, const std::string& text) { Send("F", id, text); }
    void FixAbsent(uint32_t id) { Send("X", id, ""); }

private:
    void Send(const char* what, uint32_t id, const std::string& text) {
        std::string line = std::string(what) + " " + std::to_string(id) + " " + text + "\n";
        if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
    }
    int fd_;
};

void Apply(Model& model, std::string lines) {
    // A line cut off by the kill says nothing.
    lines.erase(lines.find_last_of('\n') == std::string::npos ? 0 : lines.find_last_of('\n') + 1);
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string what, text;
        uint32_t id = 0;
        l >> what >> id;
        l.get();
        std::getline(l, text);
        Allowed& a = model[id];
        if (what == "A")
            a.texts.insert(text);
        else if (what == "D")
            a.absent = true;
        else if (what == "F")
            a = Allowed{{text}, false};
        else if (what == "X")
            a = Allowed{{}, true};
    }
}

std::string Text(int i, int len) {
    std::string t = "m" + std::to_string(i) + ":";
    while (static_cast<int>(t.size()) < len) t += static_cast<char>('a' + (t.size() * 7 + i) % 26);
    return t;
}

// The text of message n, or false.
bool TextOf(AreaHandle* a, uint32_t n, std::string* text) {
    const AreaOps& op = *a->operations;
    MessageHandle* m = op.MsgOpen(a, OPEN_READ, n);
    if (!m) return false;
    text->assign(op.MsgTextLen(m), '\0');
    int32_t got =
        op.MsgRead(m, nullptr, 0, static_cast<uint32_t>(text->size()), text->data(), 0, nullptr);
    op.MsgClose(m);
    if (got < 0) return false;
    text->resize(static_cast<size_t>(got));
    return true;
}

struct Env {
    AreaHandle* a;
    bool squish;
    Reporter* rep;
    const AreaOps& op() const { return *a->operations; }
    uint32_t IdOf(uint32_t n) const { return op().NumToUid(a, n); }
};

// Writes a new message in `parts` calls; reports it.
bool Create(Env& e, const std::string& text, int parts = 1) {
    const uint32_t id = e.squish ? e.op().NextUid(e.a) : 0;
    if (e.squish) e.rep->Allow(id, text), e.rep->AllowAbsent(id);
    MessageHandle* m = e.op().MsgOpen(e.a, OPEN_CREATE, 0);
    if (!m) return false;
    const uint32_t key = e.squish ? id : e.a->current_message;
    if (!e.squish) e.rep->Allow(key, text), e.rep->AllowAbsent(key);
    MessageHeader h = MakeHeader("Sender", "Joe", "Subject");
    const uint32_t len = static_cast<uint32_t>(text.size());
    const uint32_t piece = (len + parts - 1) / parts;
    bool ok = true;
    for (uint32_t at = 0; ok && at < len; at += piece) {
        const uint32_t n = std::min(piece, len - at);
        ok = e.op().MsgWrite(m, at ? 1 : 0, at ? nullptr : &h, text.data() + at, n, len, 0,
                             nullptr) == 0;
    }
    ok = e.op().MsgClose(m) == 0 && ok;
    if (ok) e.rep->Fix(key, text);
    return ok;
}

// Replaces message n: with OPEN_CREATE over it, or in place with OPEN_RW.
bool Rewrite(Env& e, uint32_t n, const std::string& new_text, uint16_t mode) {
    const uint32_t id = e.IdOf(n);
    std::string text = new_text;
    if (e.squish && mode != OPEN_CREATE) {
        // In place the message keeps its length: the new text, then the
        // rest of the old one.
        std::string old;
        if (!TextOf(e.a, n, &old) || old.size() < text.size()) return false;
        text += old.substr(text.size());
    }
    e.rep->Allow(id, text);
    MessageHandle* m = e.op().MsgOpen(e.a, mode, n);
    if (!m) return false;
    MessageHeader h = MakeHeader("Sender", "Joe", "Rewritten");
    bool ok = e.op().MsgWrite(m, 0, &h, new_text.data(), static_cast<uint32_t>(new_text.size()),
                              static_cast<uint32_t>(new_text.size()), 0, nullptr) == 0;
    ok = e.op().MsgClose(m) == 0 && ok;
    if (ok) e.rep->Fix(id, text);
    return ok;
}

bool Kill(Env& e, uint32_t n) {
    const uint32_t id = e.IdOf(n);
    e.rep->AllowAbsent(id);
    if (e.op().MsgKill(e.a, n) != 0) return false;
    e.rep->FixAbsent(id);
    return true;
}

// Kills the messages with these numbers in one batch.
bool KillMany(Env& e, std::vector<uint32_t> numbers) {
    std::vector<uint32_t> ids;
    for (uint32_t n : numbers) ids.push_back(e.IdOf(n));
    for (uint32_t id : ids) e.rep->AllowAbsent(id);
    if (SquishKillMsgs(e.a, numbers.data(), static_cast<uint32_t>(numbers.size())) != 0)
        return false;
    for (uint32_t id : ids) e.rep->FixAbsent(id);
    return true;
}

std::set<uint32_t> Ids(Env& e) {
    std::set<uint32_t> ids;
    for (uint32_t n = 1; n <= e.a->message_count; ++n) ids.insert(e.IdOf(n));
    return ids;
}

struct Path {
    const char* name;
    bool squish;
    std::function<bool(Env&)> run;
    // Before the path runs, a writer died in the middle of killing message
    // 3 and replacing message 4: the path's first change repairs that.
    bool after_crash = false;
};

const Path kPaths[] = {
    {"append", true, [](Env& e) { return Create(e, Text(11, 90)) && Create(e, Text(12, 700)); }},
    {"split write", true, [](Env& e) { return Create(e, Text(13, 600), 3); }},
    {"large split write", true, [](Env& e) { return Create(e, Text(14, 70000), 2); }},
    {"rewrite in place", true, [](Env& e) { return Rewrite(e, 3, Text(15, 40), OPEN_RW); }},
    {"rewrite by create", true,
     [](Env& e) {
         return Rewrite(e, 4, Text(16, 50), OPEN_CREATE) &&
                Rewrite(e, 6, Text(17, 900), OPEN_CREATE);
     }},
    {"kill", true, [](Env& e) { return Kill(e, 2) && Kill(e, e.a->message_count) && Kill(e, 1); }},
    {"batch kill", true,
     [](Env& e) {
         return KillMany(e, {1, 2, 4, 5, 8});
     }},
    {"batch kill under the area lock", true,
     [](Env& e) {
         if (e.op().AreaLock(e.a) != 0) return false;
         bool ok = KillMany(e, {6, 2, 3}) && Create(e, Text(26, 150)) && KillMany(e, {1, 4});
         return e.op().AreaUnlock(e.a) == 0 && ok;
     }},
    {"purge", true,
     [](Env& e) {
         std::set<uint32_t> before = Ids(e);
         for (uint32_t id : before)
             if (id > 1) e.rep->AllowAbsent(id);  // the skipped first message stays
         SquishSetMaxMsg(e.a, 5, 1, 0xFFFFFFFFu);
         if (_fenrixerr != 0 || !Create(e, Text(18, 100))) return false;
         std::set<uint32_t> after = Ids(e);
         for (uint32_t id : before)
             if (!after.count(id)) e.rep->FixAbsent(id);
         return true;
     }},
    {"high-water", true,
     [](Env& e) { return e.op().SetHwm(e.a, 5) == 0 && e.op().SetHwm(e.a, 2) == 0; }},
    {"repair after a crash", true, [](Env& e) { return Create(e, Text(25, 77)); }, true},
    {"area lock session", true,
     [](Env& e) {
         if (e.op().AreaLock(e.a) != 0) return false;
         bool ok = Kill(e, 1) && Create(e, Text(19, 120)) && Kill(e, 3) &&
                   Rewrite(e, 2, Text(20, 30), OPEN_CREATE);
         return e.op().AreaUnlock(e.a) == 0 && ok;
     }},
    {"*.MSG append", false,
     [](Env& e) { return Create(e, Text(21, 300)) && Create(e, Text(22, 5000), 2); }},
    {"*.MSG rewrite", false,
     [](Env& e) {
         return Rewrite(e, 3, Text(23, 80), OPEN_CREATE) && Rewrite(e, 5, Text(24, 20), OPEN_RW);
     }},
    {"*.MSG kill", false, [](Env& e) { return Kill(e, 2) && Kill(e, 4); }},
};

class CrashPoints : public SquishTest, public ::testing::WithParamInterface<Path> {
protected:
    uint16_t Type() const { return GetParam().squish ? TYPE_SQUISH : TYPE_MSG; }
    std::string Name() const { return GetParam().squish ? base_ : (dir_ / "msgs").string(); }
    AreaHandle* OpenIt() { return MsgOpenArea(Name().c_str(), AREA_OPEN, Type()); }

    // Ten messages of different lengths; Squish bases get two free frames.
    void Build(Model* model) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        AreaHandle* a = MsgOpenArea(Name().c_str(), AREA_CREATE, Type());
        ASSERT_NE(a, nullptr);
        const AreaOps& op = *a->operations;
        model->clear();
        for (int i = 1; i <= 10; ++i) {
            MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
            ASSERT_NE(m, nullptr);
            MessageHeader h = MakeHeader("Sender", "Joe", "Subject");
            const std::string t = Text(i, 40 + i * 37);
            ASSERT_EQ(op.MsgWrite(m, 0, &h, t.data(), static_cast<uint32_t>(t.size()),
                                  static_cast<uint32_t>(t.size()), 0, nullptr),
                      0);
            const uint32_t id = GetParam().squish ? fenrix::sq::Msg(m)->uid : a->current_message;
            ASSERT_EQ(op.MsgClose(m), 0);
            (*model)[id] = Allowed{{t}, false};
        }
        if (GetParam().squish) {
            for (uint32_t n : {7u, 2u}) {
                (*model)[op.NumToUid(a, n)] = Allowed{{}, true};
                ASSERT_EQ(op.MsgKill(a, n), 0);
            }
        }
        ASSERT_EQ(op.AreaClose(a), 0);
        if (GetParam().after_crash) {
            const std::string t4 = Text(40, 333);
            (*model)[4].absent = true;     // number 3 (ids 2 and 7 were killed)
            (*model)[5].texts.insert(t4);  // number 4
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                fenrix::SetWriteFault(9, kCrashCode);
                AreaHandle* w = OpenIt();
                if (!w) _exit(2);
                const AreaOps& wop = *w->operations;
                MessageHandle* r = wop.MsgOpen(w, OPEN_CREATE, 4);
                MessageHeader h = MakeHeader("Sender", "Joe", "S");
                if (!r || wop.MsgWrite(r, 0, &h, t4.data(), 333, 333, 0, nullptr) != 0) _exit(1);
                wop.MsgKill(w, 3);
                _exit(1);  // the fault comes first
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCrashCode) << status;
            std::vector<uint8_t> d = ReadFile(sqd());
            ASSERT_EQ(At<uint32_t>(d, 132), fenrix::sq::kChangeMark);  // left half done
        }
    }

    // Runs the path in a child that ends before its k-th file change.
    // Returns true when the child got through without meeting it.
    bool RunChild(long k, Model* model) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            Reporter rep(fds[1]);
            fenrix::SetWriteFault(k, kCrashCode);
            AreaHandle* a = OpenIt();
            if (!a) _exit(2);
            Env e{a, GetParam().squish, &rep};
            bool ok = GetParam().run(e);
            if (a->operations->AreaClose(a) != 0) ok = false;
            fenrix::SetWriteFault(0, 0);
            _exit(ok ? 0 : 1);
        }
        close(fds[1]);
        std::string lines;
        char buf[4096];
        for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;)
            lines.append(buf, static_cast<size_t>(r));
        close(fds[0]);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        Apply(*model, lines);
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == kCrashCode)
            << "child failed before the crash, exit " << code << " at k=" << k;
        return code == 0;
    }

    // Reads every message: each one shown must be in a state it may be in.
    // Returns the ids seen. With `complete`, every message that must be
    // there is there and no read fails.
    std::set<uint32_t> CheckMessages(AreaHandle* a, const Model& model, bool complete,
                                     const std::string& where) {
        const AreaOps& op = *a->operations;
        std::set<uint32_t> seen;
        for (uint32_t i = 1, n = 0; i <= a->message_count; ++i) {
            if (GetParam().squish) {
                n = i;
            } else {
                n = op.UidToNum(a, n + 1, UID_NEXT);
                if (n == 0) break;
            }
            ReadBack rb;
            if (!Read(a, n, &rb)) {
                EXPECT_FALSE(complete)
                    << where << ": message " << n << " unreadable, error " << _fenrixerr;
                EXPECT_TRUE(_fenrixerr >= 1 && _fenrixerr <= 12);
                continue;
            }
            const uint32_t id = GetParam().squish ? rb.uid : n;
            EXPECT_TRUE(seen.insert(id).second) << where << ": id " << id << " shown twice";
            auto it = model.find(id);
            if (it == model.end()) {
                ADD_FAILURE() << where << ": message " << n << " id " << id << " was never written";
                continue;
            }
            EXPECT_TRUE(it->second.texts.count(rb.text))
                << where << ": message " << n << " id " << id
                << " shows a text it never had: " << rb.text.substr(0, 40) << " (" << rb.text.size()
                << " bytes)";
        }
        if (complete) {
            for (const auto& [id, allowed] : model) {
                if (!allowed.absent) {
                    EXPECT_TRUE(seen.count(id)) << where << ": id " << id << " lost";
                }
            }
        }
        return seen;
    }

    void CheckAfterCrash(long k, const Model& model) {
        const std::string where = std::string(GetParam().name) + " k=" + std::to_string(k);
        AreaHandle* a = OpenIt();
        ASSERT_NE(a, nullptr) << where;
        // Readers before any writer came by: never a wrong message.
        CheckMessages(a, model, false, where + " (before repair)");
        const AreaOps& op = *a->operations;
        // The next writer puts right what the dead one left.
        MessageHandle* m = op.MsgOpen(a, OPEN_CREATE, 0);
        ASSERT_NE(m, nullptr) << where << " error " << _fenrixerr;
        MessageHeader h = MakeHeader("Next", "Joe", "After");
        ASSERT_EQ(op.MsgWrite(m, 0, &h, "next", 4, 4, 0, nullptr), 0)
            << where << " error " << _fenrixerr;
        const uint32_t probe = GetParam().squish ? fenrix::sq::Msg(m)->uid : a->current_message;
        ASSERT_EQ(op.MsgClose(m), 0) << where;
        Model with_probe = model;
        with_probe[probe] = Allowed{{"next"}, false};
        if (GetParam().squish) {
            BaseCheck c = CheckBase(base_);
            ASSERT_TRUE(c.ok) << where << ": " << c.problem;
        }
        CheckMessages(a, with_probe, true, where);
        // Kill and purge work.
        const uint32_t victim = GetParam().squish ? 1 : op.UidToNum(a, 1, UID_NEXT);
        ASSERT_EQ(op.MsgKill(a, victim), 0) << where << " error " << _fenrixerr;
        if (GetParam().squish) {
            const uint32_t before = a->message_count;
            SquishSetMaxMsg(a, 4, 0, 0xFFFFFFFFu);
            m = op.MsgOpen(a, OPEN_CREATE, 0);
            ASSERT_NE(m, nullptr) << where;
            ASSERT_EQ(op.MsgWrite(m, 0, &h, "purged", 6, 6, 0, nullptr), 0) << where;
            ASSERT_EQ(op.MsgClose(m), 0);
            EXPECT_EQ(a->message_count, before < 4 ? before + 1 : 4u) << where << " had " << before;
            BaseCheck c = CheckBase(base_);
            EXPECT_TRUE(c.ok) << where << ": " << c.problem;
        } else {
            // The dead writer's temporary files are gone.
            for (const auto& entry : fs::directory_iterator(Name()))
                EXPECT_NE(entry.path().filename().string().rfind(".fenrix-", 0), 0u)
                    << where << ": left " << entry.path();
        }
        ASSERT_EQ(op.AreaClose(a), 0);
    }
};

TEST_P(CrashPoints, EveryCrashPointLeavesASoundBase) {
    long k = 1;
    for (; k < 2000; ++k) {
        Model model;
        Build(&model);
        if (HasFatalFailure()) return;
        const bool finished = RunChild(k, &model);
        CheckAfterCrash(k, model);
        if (HasFailure()) return;
        if (finished) break;
    }
    EXPECT_GT(k, 1) << "the path made no file change";
    EXPECT_LT(k, 2000);
}

// A writer doing random work is killed (SIGKILL) at a random moment, again
// and again for a bounded time; the same checks follow every kill.
void RandomWork(Env& e, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0;; ++i) {
        const uint32_t count = e.a->message_count;
        const int what = static_cast<int>(rng() % 9);
        const std::string text = Text(100 + i, 20 + static_cast<int>(rng() % 3000));
        if (what <= 2 || count < 3) {
            Create(e, text, 1 + static_cast<int>(rng() % 3));
        }
        // A message that exists: a number in a Squish base, the first file
        // from a random number on in a *.MSG area.
        const uint32_t n =
            e.squish ? 1 + rng() % count : e.op().UidToNum(e.a, 1 + rng() % 40, UID_NEXT);
        if (what <= 2 || count < 3 || n == 0) {
        } else if (what == 3) {
            Rewrite(e, n, text, OPEN_CREATE);
        } else if (what == 4) {
            Rewrite(e, n, Text(100 + i, 10), OPEN_RW);
        } else if (what == 5 || what == 6) {
            Kill(e, n);
        } else if (what == 7 && e.squish) {
            // A purge down to 6 messages when the next one is created.
            for (uint32_t n = 2; n <= count; ++n) e.rep->AllowAbsent(e.IdOf(n));
            std::set<uint32_t> before = Ids(e);
            SquishSetMaxMsg(e.a, 6, 1, 0xFFFFFFFFu);
            Create(e, text);
            SquishSetMaxMsg(e.a, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
            std::set<uint32_t> after = Ids(e);
            for (uint32_t id : before)
                if (!after.count(id)) e.rep->FixAbsent(id);
        } else if (e.squish) {
            if (e.op().AreaLock(e.a) == 0) {
                Kill(e, n);
                Create(e, text);
                e.op().AreaUnlock(e.a);
            }
        }
    }
}

class RandomKills : public CrashPoints {};

TEST_P(RandomKills, WriterKilledAtRandomMoments) {
    const double until = [] {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
    }() + 3.0;
    std::mt19937 rng(20261217);
    int kills = 0;
    for (; kills < 200; ++kills) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        if (static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9 > until && kills >= 20) break;
        Model model;
        Build(&model);
        if (HasFatalFailure()) return;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fflush(nullptr);
        const uint32_t seed = rng();
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            Reporter rep(fds[1]);
            AreaHandle* a = OpenIt();
            if (!a) _exit(2);
            Env e{a, GetParam().squish, &rep};
            RandomWork(e, seed);
            _exit(0);
        }
        close(fds[1]);
        struct timespec pause = {0, static_cast<long>(rng() % 4000) * 1000L};
        nanosleep(&pause, nullptr);
        kill(pid, SIGKILL);
        std::string lines;
        char buf[4096];
        for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;)
            lines.append(buf, static_cast<size_t>(r));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        Apply(model, lines);
        CheckAfterCrash(kills, model);
        if (HasFailure()) return;
    }
    EXPECT_GE(kills, 20);
}

const Path kRandom[] = {
    {"Squish", true, nullptr},
    {"MSG", false, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Formats, RandomKills, ::testing::ValuesIn(kRandom),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return std::string(info.param.name);
                         });

// While another process holds a create open, a reader stepping through the
// base sees every message under its own number, once.
TEST_F(SquishTest, ReaderSteppingPastAMessageBeingCreated) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    for (int i = 1; i <= 6; ++i) ASSERT_EQ(Add(a, Text(i, 50)), static_cast<uint32_t>(i));
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);  // so that the parent's end closing ends the wait
        close(ready[0]);
        AreaHandle* w = MsgOpenArea(base_.c_str(), AREA_OPEN, TYPE_SQUISH);
        MessageHandle* m = w ? w->operations->MsgOpen(w, OPEN_CREATE, 0) : nullptr;  // number 7
        char c = m ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
        MessageHeader h = MakeHeader("Late", "Joe", "S");
        int bad = w->operations->MsgWrite(m, 0, &h, "late", 4, 4, 0, nullptr) != 0;
        bad += w->operations->MsgClose(m) != 0;
        bad += w->operations->AreaClose(w) != 0;
        _exit(bad);
    }
    close(go[0]);
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Another writer adds message 8 meanwhile.
    ASSERT_EQ(Add(a, Text(8, 50)), 8u);
    AreaHandle* r = Open(AREA_OPEN);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message_count, 8u);
    std::set<uint32_t> seen;
    for (uint32_t n = 1; n <= 8; ++n) {
        MessageHandle* m =
            Ops(r).MsgOpen(r, OPEN_READ, n == 1 || seen.size() + 1 == n ? NUM_NEXT : n);
        if (n == 7) {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(_fenrixerr, FENRIX_EINUSE);  // being created
            continue;
        }
        ASSERT_NE(m, nullptr) << n << " error " << _fenrixerr;
        EXPECT_EQ(r->current_message, n);
        std::string text(Ops(r).MsgTextLen(m), '\0');
        MessageHeader h;
        Ops(r).MsgRead(m, &h, 0, static_cast<uint32_t>(text.size()), text.data(), 0, nullptr);
        const uint32_t uid = fenrix::sq::Msg(m)->uid;
        Ops(r).MsgClose(m);
        EXPECT_EQ(uid, Ops(r).NumToUid(r, n)) << n;
        EXPECT_EQ(text, Text(n, 50)) << n;
        EXPECT_TRUE(seen.insert(uid).second) << "shown twice: " << uid;
    }
    EXPECT_EQ(Ops(r).MsgOpen(r, OPEN_READ, NUM_NEXT), nullptr);  // past the last
    EXPECT_EQ(Ops(r).MsgKill(r, 7), -1);                         // not while it is written
    EXPECT_EQ(_fenrixerr, FENRIX_EINUSE);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(go[1]);
    close(ready[0]);
    ReadBack rb;
    ASSERT_TRUE(Read(r, 7, &rb));
    EXPECT_EQ(rb.text, "late");
    Ops(r).AreaClose(r);
    Ops(a).AreaClose(a);
    BaseCheck check = CheckBase(base_);
    EXPECT_TRUE(check.ok) << check.problem;
}

// A writer dies at each of its file changes while another process is in
// the middle of replacing message 2 and of writing a new message in parts:
// the repair after the crash leaves the live writer's work alone, and the
// live writer then finishes both messages.
TEST_F(SquishTest, RepairLeavesLiveWritersAlone) {
    const std::string replaced = Text(50, 400), parted = Text(51, 900);
    for (long k = 1; k < 200; ++k) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        AreaHandle* a = Open(AREA_CREATE);
        ASSERT_NE(a, nullptr);
        for (int i = 1; i <= 6; ++i) ASSERT_NE(Add(a, Text(i, 60)), 0u);
        ASSERT_EQ(Ops(a).MsgKill(a, 5), 0);  // a free frame too
        Ops(a).AreaClose(a);

        int go[2], ready[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(ready), 0);
        fflush(nullptr);
        pid_t holder = fork();
        if (holder == 0) {
            close(go[1]);  // so that the parent's end closing ends the wait
            close(ready[0]);
            AreaHandle* w = MsgOpenArea(base_.c_str(), AREA_OPEN, TYPE_SQUISH);
            if (!w) _exit(2);
            const AreaOps& op = *w->operations;
            MessageHeader h = MakeHeader("Live", "Joe", "S");
            MessageHandle* r = op.MsgOpen(w, OPEN_CREATE, 2);
            MessageHandle* p = op.MsgOpen(w, OPEN_CREATE, 0);
            if (!r || !p || op.MsgWrite(p, 0, &h, parted.data(), 300, 900, 0, nullptr) != 0)
                _exit(3);
            char c = 'y';
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(4);
            int bad = op.MsgWrite(r, 0, &h, replaced.data(), 400, 400, 0, nullptr) != 0;
            bad += op.MsgWrite(p, 1, nullptr, parted.data() + 300, 600, 900, 0, nullptr) != 0;
            bad += op.MsgClose(r) != 0;
            bad += op.MsgClose(p) != 0;
            bad += op.AreaClose(w) != 0;
            _exit(bad ? 5 : 0);
        }
        close(go[0]);
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        pid_t dying = fork();
        if (dying == 0) {
            close(go[1]);
            close(ready[0]);
            fenrix::SetWriteFault(k, kCrashCode);
            AreaHandle* w = MsgOpenArea(base_.c_str(), AREA_OPEN, TYPE_SQUISH);
            if (!w) _exit(2);
            bool ok = w->operations->MsgKill(w, 4) == 0 && Add(w, Text(60, 200)) != 0 &&
                      w->operations->AreaClose(w) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(dying, &status, 0), dying);
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == kCrashCode) << "k=" << k << " exit " << code;

        // The next writer repairs; the live writer's messages stay its own.
        a = Open(AREA_OPEN);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(Add(a, "probe"), 0u) << "k=" << k << " error " << _fenrixerr;
        EXPECT_EQ(Ops(a).MsgOpen(a, OPEN_READ, 2), nullptr) << "k=" << k;
        EXPECT_EQ(_fenrixerr, FENRIX_EINUSE) << "k=" << k;
        ASSERT_EQ(write(go[1], "g", 1), 1);
        ASSERT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "k=" << k << " holder " << status;
        Ops(a).AreaClose(a);
        close(go[1]);
        close(ready[0]);
        BaseCheck check = CheckBase(base_);
        ASSERT_TRUE(check.ok) << "k=" << k << ": " << check.problem;
        a = Open(AREA_OPEN);
        ASSERT_NE(a, nullptr);
        std::map<std::string, int> texts;
        for (uint32_t n = 1; n <= a->message_count; ++n) {
            ReadBack rb;
            ASSERT_TRUE(Read(a, n, &rb)) << "k=" << k << " message " << n;
            ++texts[rb.text];
        }
        Ops(a).AreaClose(a);
        EXPECT_EQ(texts[replaced], 1) << "k=" << k;
        EXPECT_EQ(texts[parted], 1) << "k=" << k;
        EXPECT_EQ(texts[Text(2, 60)], 0) << "k=" << k;  // replaced
        EXPECT_EQ(texts[Text(1, 60)], 1) << "k=" << k;
        EXPECT_EQ(texts[Text(6, 60)], 1) << "k=" << k;
        EXPECT_EQ(texts["probe"], 1) << "k=" << k;
        if (HasFailure()) return;
        if (code == 0) {
            EXPECT_GT(k, 10) << "too few crash points";
            return;
        }
    }
    ADD_FAILURE() << "the dying writer never finished";
}

// A reader reading messages by number while another process creates,
// kills and replaces messages (reusing freed frames) is never shown a
// message other than the one index record n names: whenever the record
// reads the same before and after, the message shown is that record's, with
// its own text.
TEST_F(SquishTest, ReaderUnderAWriterSeesOnlyTheRecordsMessage) {
    AreaHandle* a = Open(AREA_CREATE);
    ASSERT_NE(a, nullptr);
    auto text_of = [](uint32_t uid) {
        return "text of " + std::to_string(uid) + std::string(uid % 300, '.');
    };
    for (uint32_t i = 1; i <= 30; ++i) ASSERT_EQ(Add(a, text_of(i)), i);
    Ops(a).AreaClose(a);
    fflush(nullptr);
    pid_t writer = fork();
    if (writer == 0) {
        AreaHandle* w = MsgOpenArea(base_.c_str(), AREA_OPEN, TYPE_SQUISH);
        if (!w) _exit(2);
        const AreaOps& op = *w->operations;
        std::mt19937 rng(5);
        struct timespec t0, now;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        int bad = 0;
        do {
            const uint32_t count = w->message_count;
            const int what = static_cast<int>(rng() % 3);
            MessageHeader h = MakeHeader("W", "Joe", "S");
            if (what == 0 || count < 10) {
                MessageHandle* m = op.MsgOpen(w, OPEN_CREATE, 0);
                const std::string t = m ? text_of(fenrix::sq::Msg(m)->uid) : "";
                bad += !m || op.MsgWrite(m, 0, &h, t.data(), static_cast<uint32_t>(t.size()),
                                         static_cast<uint32_t>(t.size()), 0, nullptr) != 0;
                if (m) op.MsgClose(m);
            } else if (what == 1) {
                bad += op.MsgKill(w, 1 + rng() % count) != 0;
            } else {
                MessageHandle* m = op.MsgOpen(w, OPEN_CREATE, 1 + rng() % count);
                const std::string t = m ? text_of(fenrix::sq::Msg(m)->uid) : "";
                bad += !m || op.MsgWrite(m, 0, &h, t.data(), static_cast<uint32_t>(t.size()),
                                         static_cast<uint32_t>(t.size()), 0, nullptr) != 0;
                if (m) op.MsgClose(m);
            }
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (now.tv_sec - t0.tv_sec < 2);
        bad += op.AreaClose(w) != 0;
        _exit(bad ? 1 : 0);
    }
    int checked = 0, wrong = 0, status = 0;
    std::mt19937 rng(7);
    while (waitpid(writer, &status, WNOHANG) == 0) {
        AreaHandle* r = Open(AREA_OPEN);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 50 && r->message_count > 0; ++i) {
            const uint32_t n = 1 + rng() % r->message_count;
            const uint32_t before = Ops(r).NumToUid(r, n);
            ReadBack rb;
            const bool read = Read(r, n, &rb);
            const uint32_t after = Ops(r).NumToUid(r, n);
            if (!read || before == 0 || before != after) continue;
            ++checked;
            if (rb.uid != before || rb.text != text_of(rb.uid)) ++wrong;
        }
        Ops(r).AreaClose(r);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(checked, 100);
    EXPECT_EQ(wrong, 0) << "of " << checked;
    BaseCheck c = CheckBase(base_);
    EXPECT_TRUE(c.ok) << c.problem;
}

INSTANTIATE_TEST_SUITE_P(Paths, CrashPoints, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
