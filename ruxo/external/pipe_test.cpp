// The control socket: the command language, the choice of areas, the
// runner that carries commands out, the server with real clients (the
// library call and the ruxo-pipe program), other users, floods and the
// bounded stop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/area_record.h"
#include "core/fixed_field.h"
#include "external/pipe_client.h"
#include "external/pipe_command.h"
#include "external/pipe_runner.h"
#include "external/pipe_server.h"

namespace ruxo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- the command language ----------------------------------------------------

struct ParseCase {
    // One raw read as a client could send it, with the action, argument and log entry
    // ParsePipeCommand and PipeLogEntry must give for it; an empty log means no entry is written.
    std::string read;
    PipeAction action;
    std::string argument;
    std::string log;
};

// The table pins down these rules. The family letter may be either case, and a tag is upper-cased
// with trailing blanks, CR and LF stripped. Anything after "R *" still means all areas. "W" with
// an unknown variant does nothing and logs nothing. An unknown family is logged upper-cased, cut
// at the first line or NUL, with control bytes shown as '?'. An unknown "R" variant is logged in a
// second format.
TEST(PipeCommand, ParsesEveryFamilyAndVariant) {
    const ParseCase cases[] = {
        {"r fido.test", PipeAction::RescanTag, "FIDO.TEST", ""},
        {"R FIDO.TEST\r\n", PipeAction::RescanTag, "FIDO.TEST", ""},
        {"R FIDO.TEST  \n", PipeAction::RescanTag, "FIDO.TEST", ""},
        {"R \n", PipeAction::RescanTag, "", ""},
        {"R *\n", PipeAction::RescanAll, "", ""},
        {"r *whatever", PipeAction::RescanAll, "", ""},
        // The file name keeps its case, with or without the blank.
        {"R@ /Tmp/Tags.Lst\n", PipeAction::RescanFile, "/Tmp/Tags.Lst", ""},
        {"r@/Tmp/Tags.Lst", PipeAction::RescanFile, "/Tmp/Tags.Lst", ""},
        {"RE", PipeAction::RescanEcho, "", ""},
        {"re\r\n", PipeAction::RescanEcho, "", ""},
        {"RL", PipeAction::RescanLocal, "", ""},
        {"rn", PipeAction::RescanNet, "", ""},
        {"WE", PipeAction::FlushEchotoss, "", ""},
        {"we\n", PipeAction::FlushEchotoss, "", ""},
        {"WX", PipeAction::None, "", ""},
        {"W", PipeAction::None, "", ""},
        {"XYZ", PipeAction::InvalidFamily, "", "Invalid Pipe Command: 'XYZ'\n"},
        {"xyz\nsecond line", PipeAction::InvalidFamily, "", "Invalid Pipe Command: 'XYZ'\n"},
        {"X\x01Y", PipeAction::InvalidFamily, "", "Invalid Pipe Command: 'X?Y'\n"},
        {"RX", PipeAction::InvalidVariant, "", "invalid pipe command |RX|\n"},
        {"R", PipeAction::InvalidVariant, "", "invalid pipe command |R|\n"},
        {std::string("RE\0garbage", 10), PipeAction::RescanEcho, "", ""},
        {std::string("\0RE", 3), PipeAction::InvalidFamily, "", "Invalid Pipe Command: ''\n"},
    };
    for (const ParseCase& c : cases) {
        // Names the read under test in any failure message, since every case shares the same three
        // checks.
        SCOPED_TRACE(c.read);
        const PipeCommand cmd = ParsePipeCommand(c.read);
        EXPECT_EQ(cmd.action, c.action);
        EXPECT_EQ(cmd.argument, c.argument);
        EXPECT_EQ(PipeLogEntry(cmd), c.log);
    }
}

// 600 bytes come out as 259 + 259 + 82, the last read holding the remainder; an empty stream gives
// no reads at all rather than one empty read.
TEST(PipeCommand, LongWritesAreCutIntoReadsOf259Bytes) {
    const std::string stream(600, 'x');
    const auto reads = SplitPipeReads(stream);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].size(), 259u);
    EXPECT_EQ(reads[1].size(), 259u);
    EXPECT_EQ(reads[2].size(), 82u);
    EXPECT_TRUE(SplitPipeReads("").empty());
}

// A read and the indices into the test's area list it must select, in ascending order.
struct SelectCase {
    std::string read;
    std::vector<int> areas;
};

TEST(PipeCommand, SelectsAreasByTagKindAndFile) {
    // Index 0 FIDO.TEST, 1 NETMAIL, 2 LOCAL, 3 fido.test, 4 BAD; tags match without regard to
    // case, so 0 and 3 are one tag.
    const std::vector<PipeArea> areas = {
        {"FIDO.TEST", KIND_ECHO}, {"NETMAIL", KIND_NET},
        {"LOCAL", KIND_LOCAL},    {"fido.test", KIND_ECHO},  // written so in Areas.Bbs; same tag
        {"BAD", KIND_BAD},
    };
    // A fake file system for R@. In /lists/Tags a CRLF line ending, a lower-case tag and an
    // unknown tag are all handled, giving {1, 2}. In /lists/long a 300-byte line matches nothing
    // but does not stop the BAD line after it.
    std::map<std::string, std::string> files = {
        {"/lists/Tags", "netmail\r\nLOCAL\nunknown\n"},
        {"/lists/long", std::string(300, 'A') + "\nBAD"},
    };
    // Returns nullopt for a path not in the map, as a failed read would, and selection then yields
    // nothing.
    PipeFileReader reader = [&](const std::string& path) -> std::optional<std::string> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // "R *" takes every kind including BAD. The file path is compared with its case kept. "WE" and
    // invalid commands select no areas.
    const SelectCase cases[] = {
        {"r fido.test", {0, 3}},
        {"R NOSUCH", {}},
        {"R \n", {}},
        {"R *\n", {0, 1, 2, 3, 4}},
        {"RE", {0, 3}},
        {"RL", {2}},
        {"RN", {1}},
        {"R@ /lists/Tags", {1, 2}},
        {"R@ /LISTS/TAGS", {}},  // another file on this system
        {"R@ /lists/missing", {}},
        {"R@ /lists/long", {4}},
        {"WE", {}},
        {"XYZ", {}},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(SelectPipeAreas(ParsePipeCommand(c.read), areas, reader), c.areas);
    }
}

// ---- temporary directory and area table ---------------------------------------

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the XXXXXX in place, so the template must live in a writable buffer;
        // std::string::data() is writable since C++17.
        std::string tmpl = (fs::temp_directory_path() / "ruxo-pipe-XXXXXX").string();
        // The constructor has no way to report failure, so the test process aborts instead of
        // running without a directory.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing; a directory that cannot be
        // removed is left behind silently.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Only builds the path string; nothing is created or checked.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Appends one record to the global area table, so its index is the number of AddArea calls since
// the last ClearAreaTable. The kind bit goes into flags and the type is always Squish.
void AddArea(const char* tag, std::uint32_t kind) {
    AreaRecord rec{};
    CopyField(rec.tag, sizeof rec.tag, tag);
    CopyField(rec.base_path, sizeof rec.base_path, std::string("/nowhere/") + tag);
    rec.type = TYPE_SQUISH;
    rec.flags = kind;
    AppendArea(rec);
}

// What the runner did, for the tests to look at.
struct Record {
    // Guards all three fields, because the hooks run on the runner's thread while the test reads
    // them.
    std::mutex mutex;
    std::vector<std::vector<int>> rescans;
    std::vector<std::string> log;
    int flushes = 0;

    // The hooks capture this, so the Record must outlive every runner given these hooks.
    PipeRunnerHooks Hooks() {
        PipeRunnerHooks h;
        h.rescan = [this](const std::vector<int>& a) {
            std::lock_guard<std::mutex> lock(mutex);
            rescans.push_back(a);
        };
        h.flush_echotoss = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++flushes;
        };
        h.log = [this](const std::string& e) {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(e);
        };
        return h;
    }
};

class PipeRunnerTest : public ::testing::Test {
protected:
    // Fixed indices for the runner tests: 0 FIDO.TEST echo, 1 NETMAIL net, 2 LOCAL.ONE local, 3
    // ECHO.TWO echo.
    void SetUp() override {
        ClearAreaTable();
        AddArea("FIDO.TEST", KIND_ECHO);
        AddArea("NETMAIL", KIND_NET);
        AddArea("LOCAL.ONE", KIND_LOCAL);
        AddArea("ECHO.TWO", KIND_ECHO);
    }
    void TearDown() override { ClearAreaTable(); }
};

// Trace: "r fido.test" rescans {0}, XYZ and RX are only logged, WE flushes once, and the list file
// names NETMAIL and LOCAL.ONE, giving {1, 2}. "R \n" selects nothing and causes no rescan call,
// yet all six still count as run.
TEST_F(PipeRunnerTest, CarriesOutCommandsFromTheAreaTable) {
    TempDir dir;
    { std::ofstream(dir / "Tags.Lst") << "netmail\nlocal.one\n"; }
    Record rec;
    PipeRunner runner(rec.Hooks());
    ASSERT_TRUE(runner.Start());
    for (const std::string& cmd :
         {std::string("r fido.test"), std::string("XYZ"), std::string("RX"), std::string("WE"),
          "R@ " + (dir / "Tags.Lst"), std::string("R \n")}) {
        runner.Submit(cmd);
        // Waiting after every command keeps each one in its own rescan, which the exact list of
        // rescans below depends on.
        ASSERT_TRUE(runner.WaitIdle(5s));
    }
    EXPECT_TRUE(runner.Stop());
    std::lock_guard<std::mutex> lock(rec.mutex);
    EXPECT_EQ(rec.rescans, (std::vector<std::vector<int>>{{0}, {1, 2}}));
    EXPECT_EQ(rec.flushes, 1);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"Invalid Pipe Command: 'XYZ'\n",
                                                 "invalid pipe command |RX|\n"}));
    EXPECT_EQ(runner.CommandsRun(), 6u);
}

// Commands that arrive while a rescan runs are gathered into the next one;
// every area asked for is counted by a rescan that began after the request.
TEST_F(PipeRunnerTest, GathersCommandsThatArriveDuringARescan) {
    // The test thread holds the gate, so the first rescan hook blocks on it until the test
    // releases it.
    std::mutex gate;
    gate.lock();
    std::atomic<int> entered{0};
    Record rec;
    PipeRunnerHooks hooks = rec.Hooks();
    auto record = hooks.rescan;
    hooks.rescan = [&](const std::vector<int>& a) {
        record(a);
        // Only the first call waits; the post-increment makes later calls go straight through.
        if (entered++ == 0) {
            gate.lock();  // the first rescan waits until released
            gate.unlock();
        }
    };
    PipeRunner runner(std::move(hooks));
    ASSERT_TRUE(runner.Start());
    runner.Submit("RN");
    while (entered.load() == 0) std::this_thread::sleep_for(1ms);
    // Even i submits RL and odd i submits RE; together with the rn after them these reach areas 2,
    // 0, 3 and 1 while the first rescan is blocked.
    for (int i = 0; i < 50; ++i) runner.Submit(i % 2 ? "RE" : "RL");
    runner.Submit("rn");
    gate.unlock();
    ASSERT_TRUE(runner.WaitIdle(5s));
    EXPECT_TRUE(runner.Stop());
    std::lock_guard<std::mutex> lock(rec.mutex);
    // The 51 commands that arrived during the first rescan become a single rescan of their union,
    // sorted and without duplicates.
    EXPECT_EQ(rec.rescans, (std::vector<std::vector<int>>{{1}, {0, 1, 2, 3}}));
    // 52 = RN + 50 + rn: each command counts once even when gathered into a shared rescan.
    EXPECT_EQ(runner.CommandsRun(), 52u);
}

TEST_F(PipeRunnerTest, StopIsBoundedWhileARescanHangs) {
    std::atomic<bool> release{false}, entered{false};
    // Only the rescan hook is set, which is all that "R *" needs here.
    PipeRunnerHooks hooks;
    hooks.rescan = [&](const std::vector<int>&) {
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(1ms);
    };
    PipeRunner runner(std::move(hooks));
    ASSERT_TRUE(runner.Start());
    runner.Submit("R *");
    while (!entered.load()) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(runner.Stop(50ms));  // gives up waiting
    release = true;
    // A second Stop after one that timed out still succeeds once the hung hook returns.
    EXPECT_TRUE(runner.Stop(5s));
}

// Each call appends its text unchanged, creating the file if needed. A path whose directory does
// not exist is dropped without an error.
TEST(PipeErrorLog, AppendsOneEntryPerCall) {
    TempDir dir;
    const std::string log = dir / "ruxo.err";
    AppendErrorLog(log, "Invalid Pipe Command: 'XYZ'\n");
    AppendErrorLog(log, "invalid pipe command |RX|\n");
    AppendErrorLog(dir / "no/such/dir/ruxo.err", "dropped\n");  // no crash, no file
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Invalid Pipe Command: 'XYZ'\ninvalid pipe command |RX|\n");
}

// ---- the server with real clients ---------------------------------------------

// A private directory as the runtime directory of the tests.
class PipeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A mode of 0700 makes the temporary directory as private as a runtime directory must be;
        // the socket path lives inside it.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
        path_ = dir_ / "ruxo";
    }
    PipeServerOptions Options() {
        PipeServerOptions o;
        o.path = path_;
        // Log entries arrive from the server's threads, hence the lock.
        o.log = [this](const std::string& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(e);
        };
        return o;
    }
    PipeServer::Handler Collect() {
        // emplace_back builds an owned string from the view, since the view does not own its
        // bytes.
        return [this](std::string_view read) {
            std::lock_guard<std::mutex> lock(mutex_);
            reads_.emplace_back(read);
        };
    }
    std::vector<std::string> Reads() {
        // Returns a copy under the lock so the caller never reads while a server thread appends.
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

    TempDir dir_;
    std::string path_;
    std::mutex mutex_;
    std::vector<std::string> reads_;
    std::vector<std::string> log_;
};

// The socket must be a real socket with mode 0600, owned by the effective user, and must be
// removed by Stop. After Stop the client must tell "no editor" apart from other failures.
TEST_F(PipeServerTest, SocketIsTheOwnersAloneAndGoesAwayOnStop) {
    PipeServer server;
    std::string error;
    ASSERT_TRUE(server.Start(Options(), Collect(), &error)) << error;
    EXPECT_TRUE(server.Running());
    struct stat st {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(server.Stop());
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(SendPipeCommand(path_, "RE", &error), PipeSendResult::NoEditor);
}

TEST_F(PipeServerTest, DeliversWhatEachClientWroteInReadsOf259Bytes) {
    PipeServer server;
    ASSERT_TRUE(server.Start(Options(), Collect()));
    std::string error;
    EXPECT_EQ(SendPipeCommand(path_, "r fido.test", &error), PipeSendResult::Delivered) << error;
    EXPECT_EQ(SendPipeCommand(path_, "WE\n", &error), PipeSendResult::Delivered) << error;
    // 402 bytes, which reach the handler as a read of 259 bytes and one of 143.
    const std::string long_one = "R " + std::string(400, 'T');
    EXPECT_EQ(SendPipeCommand(path_, long_one, &error), PipeSendResult::Delivered) << error;
    // A client that connects and closes without writing sends nothing.
    EXPECT_EQ(SendPipeCommand(path_, "", &error), PipeSendResult::Delivered) << error;
    EXPECT_EQ(Reads(), (std::vector<std::string>{"r fido.test", "WE\n", long_one.substr(0, 259),
                                                 long_one.substr(259)}));
    EXPECT_TRUE(server.Stop());
}

TEST_F(PipeServerTest, ReadsAtMostTheLimitOfOneClientAndLogsTheRest) {
    PipeServerOptions o = Options();
    // With a 300-byte limit the 100000-byte write yields reads of 259 and 41 (= 300) plus a single
    // log line, and the client still sees Delivered.
    o.max_bytes = 300;
    PipeServer server;
    ASSERT_TRUE(server.Start(o, Collect()));
    std::string error;
    EXPECT_EQ(SendPipeCommand(path_, std::string(100000, 'R'), &error), PipeSendResult::Delivered)
        << error;
    EXPECT_EQ(Reads(), (std::vector<std::string>{std::string(259, 'R'), std::string(41, 'R')}));
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Pipe client wrote more than 300 bytes; the rest was dropped\n"}));
}

// Three cases. A stale socket, bound but never removed and with no listener, is replaced. A live
// one is left alone, with an error naming the running editor. A regular file at the path makes
// Start fail and keeps its contents.
TEST_F(PipeServerTest, LeftOverSocketIsReplacedLiveOneAndOtherFilesAreNot) {
    {
        // A socket of a crashed editor: bound, never removed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path_.c_str());
        // bind creates the socket file; closing the descriptor without unlinking leaves it on disk
        // with nobody listening.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    PipeServer first;
    std::string error;
    ASSERT_TRUE(first.Start(Options(), Collect(), &error)) << error;
    PipeServer second;
    EXPECT_FALSE(second.Start(Options(), Collect(), &error));
    EXPECT_NE(error.find("another Ruxo/32"), std::string::npos) << error;
    EXPECT_EQ(SendPipeCommand(path_, "RE", &error), PipeSendResult::Delivered);
    EXPECT_TRUE(first.Stop());

    // first.Stop removed the socket, so this writes a plain file at the same path.
    std::ofstream(path_) << "not a socket";
    PipeServer third;
    EXPECT_FALSE(third.Start(Options(), Collect(), &error));
    std::ifstream in(path_);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "not a socket");
}

TEST_F(PipeServerTest, ConnectionOfAnotherUserIsRefused) {
    // The server is told that its owner is someone else: this process's
    // connection then is another user's.
    PipeServerOptions o = Options();
    // Any uid other than the effective one serves; the connection is then refused, counted once
    // and logged once, and its read is never handled.
    o.owner = ::geteuid() + 1;
    PipeServer server;
    ASSERT_TRUE(server.Start(o, Collect()));
    std::string error;
    // The timeout bounds how long the client waits for a server that refuses it.
    EXPECT_NE(SendPipeCommand(path_, "RE", &error, 2s), PipeSendResult::Delivered);
    EXPECT_TRUE(server.Stop());
    EXPECT_TRUE(Reads().empty());
    EXPECT_EQ(server.GetStats().refused, 1u);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Pipe connection from another user refused\n"}));
}

// PeerIsOwner compares the peer credentials of a socket with a uid. Both ends of a socketpair
// belong to this process, and a pipe has no credentials, so it never matches.
TEST(PipePeer, CredentialsNameTheConnectedProcessesUser) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_TRUE(PeerIsOwner(sv[0], ::geteuid()));
    EXPECT_FALSE(PeerIsOwner(sv[0], ::geteuid() + 1));
    ::close(sv[0]);
    ::close(sv[1]);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_FALSE(PeerIsOwner(p[0], ::geteuid()));  // no socket: no credentials
    ::close(p[0]);
    ::close(p[1]);
}

// Connects as user `uid` from a child process and tries to send; the
// child's exit code: 0 delivered, 1 connect refused by the system, 2 refused
// or dropped by the server.
int SendAsUser(const std::string& path, uid_t uid) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is set first, because after setuid drops root it could no longer be changed;
        // the uid doubles as the gid, and failure exits with 9, which no test expects.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(9);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(1);
        const char cmd[] = "RE";
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // kill the child.
        if (::send(fd, cmd, 2, MSG_NOSIGNAL) != 2) ::_exit(2);
        ::shutdown(fd, SHUT_WR);
        // After shutting its write side, the child waits for the server to close: a clean end of
        // stream counts as delivered, and an error or any byte sent back counts as refused.
        char b;
        ::_exit(::recv(fd, &b, 1, 0) == 0 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the child was killed by a signal rather than exiting.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PipeServerTest, SecondRealUserCanNeitherReachNorUseTheSocket) {
    // setuid and setgid to another user only work as root, so the test is skipped for anyone else.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    const uid_t nobody = 65534;
    PipeServer server;
    ASSERT_TRUE(server.Start(Options(), Collect()));
    // The directory and the socket keep the other user out.
    EXPECT_EQ(SendAsUser(path_, nobody), 1);
    // Even with both opened up, the server refuses the other user.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    // With both opened up the connect succeeds, but the server checks the peer's user and closes,
    // giving code 2. The owner's command still gets through, and only one refusal is counted.
    EXPECT_EQ(SendAsUser(path_, nobody), 2);
    std::string error;
    EXPECT_EQ(SendPipeCommand(path_, "RL", &error), PipeSendResult::Delivered) << error;
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(Reads(), (std::vector<std::string>{"RL"}));
    EXPECT_EQ(server.GetStats().refused, 1u);
}

TEST(PipeSocketPath, UsesAPrivateRuntimeDirectoryOnly) {
    // setenv may invalidate the pointer getenv returned, so its value is copied before the
    // variable is changed.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string old = saved ? saved : "";
    TempDir priv;
    ASSERT_EQ(::chmod(priv.path().c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", priv.path().c_str(), 1);
    // A runtime directory with mode 0700 is used as is, with the socket named "ruxo" inside it.
    EXPECT_EQ(PipeSocketPath(false), priv / "ruxo");
    // A runtime directory others may enter is not used.
    ASSERT_EQ(::chmod(priv.path().c_str(), 0755), 0);
    std::string error;
    const std::string fallback = PipeSocketPath(true, &error);
    // When the runtime directory may be entered by others, the fallback is a per-user directory
    // under /tmp, and the test checks it was made with mode 0700.
    EXPECT_EQ(fallback, "/tmp/ruxo-" + std::to_string(::geteuid()) + "/ruxo") << error;
    struct stat st {};
    ASSERT_EQ(::lstat(fs::path(fallback).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// Many clients at once, thousands of short ones and hundreds that connect
// and then neither write nor close: every command arrives exactly once and
// the server answers a new client afterwards.
TEST_F(PipeServerTest, FloodOfShortAndHalfOpenClientsLosesNoCommand) {
    PipeServer server;
    ASSERT_TRUE(server.Start(Options(), Collect()));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path_.c_str());
    std::vector<int> half_open;
    // 200 connections stay open through the flood; the odd ones, 100 in all, have also written "R
    // HALF".
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (i % 2) ::send(fd, "R HALF", 6, MSG_NOSIGNAL);  // wrote, never closed
        half_open.push_back(fd);
    }
    // 3200 commands in all, each with a distinct number from 0 to 3199 given by t * kEach + i.
    constexpr int kThreads = 8, kEach = 400;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (SendPipeCommand(path_, "R T" + std::to_string(t * kEach + i)) !=
                    PipeSendResult::Delivered)
                    ++failed;
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failed.load(), 0);
    std::string error;
    // A new client is still served after the flood.
    EXPECT_EQ(SendPipeCommand(path_, "WE", &error), PipeSendResult::Delivered) << error;
    // The half-open clients are closed only now, so they held their connections during the whole
    // flood.
    for (int fd : half_open) ::close(fd);
    EXPECT_TRUE(server.Stop());

    // R HALF reads are counted apart; every other read goes into a set, where a repeat would
    // collapse.
    std::vector<std::string> reads = Reads();
    std::set<std::string> got;
    int half = 0;
    for (const std::string& r : reads) {
        if (r == "R HALF")
            ++half;  // served when its writer closed at last
        else
            got.insert(r);
    }
    // 3200 numbered commands plus WE. The next check requires the number of reads to equal
    // distinct commands plus R HALF reads, so no command arrived twice.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEach + 1));
    EXPECT_EQ(reads.size(), got.size() + static_cast<std::size_t>(half));
    for (int n = 0; n < kThreads * kEach; ++n) EXPECT_TRUE(got.count("R T" + std::to_string(n)));
    EXPECT_TRUE(got.count("WE"));
}

// With few slots and a short idle limit, clients that never finish are
// dropped and those behind them wait in the queue, not lost.
TEST_F(PipeServerTest, HalfOpenClientsBeyondTheSlotsDelayButDoNotBlock) {
    PipeServerOptions o = Options();
    // Eight slots and a 200 ms idle limit. The 30 silent clients below connect first and keep the
    // slots busy until they are dropped, so the 20 commands behind them are delayed but all
    // delivered.
    o.max_connections = 8;
    o.idle_limit = 200ms;
    PipeServer server;
    ASSERT_TRUE(server.Start(o, Collect()));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path_.c_str());
    std::vector<int> half_open;
    for (int i = 0; i < 30; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        half_open.push_back(fd);
    }
    std::string error;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(SendPipeCommand(path_, "R C" + std::to_string(i), &error),
                  PipeSendResult::Delivered)
            << error;
    for (int fd : half_open) ::close(fd);
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(Reads().size(), 20u);
    // The half-open ones that held the slots ahead of the commands were dropped.
    EXPECT_GE(server.GetStats().dropped, 22u);
}

// ---- the ruxo-pipe program ---------------------------------------------------

struct ClientRun {
    // The program's exit code, or -1 if it did not exit normally, and everything it wrote to
    // standard error.
    int code;
    std::string err;
};

// Runs the program through the shell with args pasted in unquoted, so callers quote anything with
// blanks, as in "'R *'". Standard error goes to a file in a temporary directory and is read back.
ClientRun RunClient(const std::string& args) {
    TempDir d;
    const std::string err = d / "err";
    const std::string cmd = std::string(RUXO_BIN_DIR) + "/ruxo-pipe " + args + " 2>" + err;
    const int status = std::system(cmd.c_str());
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST_F(PipeServerTest, ClientProgramReportsDeliveryAndAMissingEditor) {
    // The runtime directory of the client is the test's.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string old = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);

    // With nothing listening, the program exits 1 and says so; with no command at all, it exits 2.
    ClientRun none = RunClient("RE");
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("no Ruxo/32 is running"), std::string::npos) << none.err;
    EXPECT_EQ(RunClient("").code, 2);

    ClearAreaTable();
    AddArea("FIDO.TEST", KIND_ECHO);
    AddArea("NETMAIL", KIND_NET);
    Record rec;
    PipeRunner runner(rec.Hooks());
    ASSERT_TRUE(runner.Start());
    PipeServer server;
    // Each read the server receives goes straight to the runner, so the commands the program sends
    // become rescans and log entries.
    ASSERT_TRUE(server.Start(Options(), [&](std::string_view r) { runner.Submit(r); }));
    EXPECT_EQ(RunClient("r fido.test").code, 0);
    EXPECT_EQ(RunClient("'R *'").code, 0);
    EXPECT_EQ(RunClient("XYZ").code, 0);  // delivered; the editor logs it
    // -s names the socket path explicitly; a path where nothing listens gives exit code 1.
    EXPECT_EQ(RunClient("-s " + path_ + " RN").code, 0);
    EXPECT_EQ(RunClient("-s " + (dir_ / "elsewhere") + " RN").code, 1);
    ASSERT_TRUE(runner.WaitIdle(5s));
    EXPECT_TRUE(server.Stop());
    EXPECT_TRUE(runner.Stop());
    {
        std::lock_guard<std::mutex> lock(rec.mutex);
        // Commands may be gathered; what counts is each area asked for.
        std::vector<int> all;
        // Rescans are flattened so only how often each area was asked for matters: area 0 by "r
        // fido.test" and "R *", area 1 by "R *" and RN.
        for (auto& r : rec.rescans) all.insert(all.end(), r.begin(), r.end());
        EXPECT_EQ(std::count(all.begin(), all.end(), 0) >= 2, true);
        EXPECT_EQ(std::count(all.begin(), all.end(), 1) >= 2, true);
        EXPECT_EQ(rec.log, (std::vector<std::string>{"Invalid Pipe Command: 'XYZ'\n"}));
    }
    ClearAreaTable();
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace ruxo
