// Writing onto a full file system and into a read-only one: every writer of
// the program (profile, area cache, side files, echotoss log, messages in
// both base formats) fails, says so, and leaves the files it would have
// changed as they were; once there is room again the next write works.
//
// The file system is a small tmpfs mounted in a mount namespace of a child
// process, so nothing outside the test is touched. Where the system allows
// no such mount the test is skipped and says why.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/side_files.h"
#include "core/area_cache.h"
#include "core/echotoss.h"
#include "core/profile.h"
#include "core/settings.h"
#include "testing/access_fixture.h"
#include "testing/library_fixture.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;
using test::LibraryTest;

// Expectations checked inside the child; what failed is sent to the parent.
struct Report {
    std::string failures;
    void Expect(bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    }
};

bool WriteText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Enters a mount namespace of its own (as root, or as root of a new user
// namespace) and mounts a tmpfs of `kilobytes` on `dir`. False when the
// system does not allow it.
bool MountSmallFileSystem(const std::string& dir, int kilobytes) {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        WriteText("/proc/self/setgroups", "deny");
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
        if (!WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Runs `body` in a child process on a small tmpfs at `dir`. The report is
// empty when every expectation held; nullopt when no file system could be
// mounted.
std::optional<std::string> RunOnSmallFileSystem(const std::string& dir,
                                                const std::function<void(Report&)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return std::string("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) return std::string("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        if (!MountSmallFileSystem(dir, 512)) ::_exit(77);
        Report report;
        body(report);
        const std::string& out = report.failures;
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "the child ended abnormally (status " + std::to_string(status) + ")\n";
    return out;
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file())
            files[e.path().string()] = test::ReadFileBytes(e.path().string());
        else
            files[e.path().string()] = "<dir>";
    }
    return files;
}

// Fills the file system until the next byte does not fit.
void Fill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string chunk(4096, 'F');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, "F", 1) > 0) {
    }
    ::close(fd);
}

// The texts of every message of a base, in number order.
std::vector<std::string> Texts(const std::string& base, std::uint16_t type) {
    std::vector<std::string> texts;
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN, type);
    if (area == nullptr) return {"<cannot open>"};
    for (std::uint32_t n = 1; n <= area->highest_message; ++n) {
        MessageHandle* msg = MsgOpen(area, OPEN_READ, n);
        if (msg == nullptr) {
            texts.push_back("<cannot read>");
            continue;
        }
        std::string text(MsgTextLen(msg), '\0');
        MsgRead(msg, nullptr, 0, static_cast<std::uint32_t>(text.size()), text.data(), 0, nullptr);
        MsgClose(msg);
        texts.push_back(text.c_str());
    }
    AreaClose(area);
    return texts;
}

// Creates one message; false when the library refused.
bool Create(const std::string& base, std::uint16_t type, const std::string& text) {
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN_OR_CREATE, type);
    if (area == nullptr) return false;
    const MessageHeader h = test::MakeHeader("Sender", "Recipient", "Subject");
    MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
    bool ok = msg != nullptr;
    if (ok) {
        ok = MsgWrite(msg, 0, &h, text.data(), static_cast<std::uint32_t>(text.size()),
                      static_cast<std::uint32_t>(text.size()), 0, nullptr) == 0;
        ok = MsgClose(msg) == 0 && ok;
    }
    return AreaClose(area) == 0 && ok;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += "[" + s.substr(0, 20) + "]";
    return out;
}

std::string Diff(const std::map<std::string, std::string>& a,
                 const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end())
            out += " gone " + k;
        else if (it->second != v) {
            std::size_t at = 0;
            while (at < v.size() && at < it->second.size() && v[at] == it->second[at]) ++at;
            out += " changed " + k + " " + std::to_string(v.size()) + "->" +
                   std::to_string(it->second.size()) + " from byte " + std::to_string(at);
        }
    }
    for (const auto& [k, v] : b)
        if (!a.count(k)) out += " new " + k;
    return out;
}

class FullDiskTest : public LibraryTest {};

// What each writer does, once with the old content and once with the new.
struct Writers {
    std::string dir;
    HINI profile = nullptr;
    AreaRecord squish{};

    std::string Sq() const { return dir + "/sq"; }
    std::string Msg() const { return dir + "/msg"; }
    std::string Log() const { return dir + "/Echotoss.Log"; }
    static std::string OldLog() {
        std::string log;
        while (log.size() < 4096) log += "OLD.TAG\n";
        return log;
    }

    void Old(Report& r) {
        profile = PrfOpenProfile(dir + "/RUXO.INI");
        r.Expect(profile != nullptr, "open RUXO.INI");
        r.Expect(PrfWriteProfileString(profile, "App", "Key", "old").ok(), "old profile write");
        g_hiniRuxo = profile;
        SetAreaCacheDirectory(dir + "/");
        squish = test::MakeArea("SQ.AREA", Sq(), TYPE_SQUISH);
        AppendArea(squish);
        AppendArea(test::MakeArea("MSG.AREA", Msg(), TYPE_MSG));
        SetAreaCacheDirty(true);
        r.Expect(WriteAreaCache(), "old area cache");
        r.Expect(WriteOriginText(squish, "Old origin"), "old origin");
        r.Expect(WriteBookmark(squish, 0, 11), "old bookmark");
        r.Expect(WriteLastReadValue(squish, 0, 3), "old last-read");
        // The log fills its page, so that any line more needs room.
        r.Expect(WriteText(Log(), OldLog()), "old log");
        fs::create_directories(Msg());
        for (const char* t : {"one", "two", "three"}) {
            r.Expect(Create(Sq(), TYPE_SQUISH, t), std::string("old squish message ") + t);
            r.Expect(Create(Msg(), TYPE_MSG, t), std::string("old *.MSG message ") + t);
        }
    }

    // Tries every write with new content; `expect_ok` says whether each
    // must succeed (room again) or fail (full or read-only).
    void New(Report& r, bool expect_ok, const std::string& when) {
        const std::string big(20000, 'N');  // more than one page of every file
        const Status p = PrfWriteProfileString(profile, "App", "Key", big.c_str());
        r.Expect(p.ok() == expect_ok, when + ": profile write " + p.message());
        if (!expect_ok)
            r.Expect(p.message().find("RUXO.INI") != std::string::npos,
                     when + ": the profile error names the file: " + p.message());
        SetAreaCacheDirty(true);
        r.Expect(WriteAreaCache() == expect_ok, when + ": area cache");
        r.Expect(WriteOriginText(squish, big) == expect_ok, when + ": origin");
        r.Expect(WriteBookmark(squish, 0, 22) == expect_ok, when + ": bookmark");
        r.Expect(WriteLastReadValue(squish, 4000, 5) == expect_ok, when + ": last-read");
        ResetEchotossExitBits();
        MarkAreaWritten(0);
        FlushEchotossLogTo(Log());
        r.Expect(LastEchotossFlush().ok() == expect_ok, when + ": echotoss log");
        r.Expect(((AreaAt(0)->flags & AREA_WRITTEN) == 0) == expect_ok,
                 when + ": the written mark is kept while the log cannot be written");
        r.Expect(Create(Sq(), TYPE_SQUISH, big) == expect_ok,
                 when + ": squish message, error " + std::to_string(FenrixError()));
        r.Expect(Create(Msg(), TYPE_MSG, big) == expect_ok, when + ": *.MSG message");
    }
};

TEST_F(FullDiskTest, WritersFailCleanlyOnAFullOrReadOnlyFileSystemAndWorkWhenThereIsRoom) {
    const std::string dir = Path("small");
    fs::create_directories(dir);
    const auto report = RunOnSmallFileSystem(dir, [&](Report& r) {
        Writers w;
        w.dir = dir;
        w.Old(r);
        const std::vector<std::string> three = {"one", "two", "three"};

        const std::string filler = dir + "/filler";
        Fill(filler);
        auto before = Snapshot(dir);
        w.New(r, false, "full");
        auto after = Snapshot(dir);
        // The Squish base is compared by what it reads: a failed create may
        // use up a unique id and leave a filler record past the index's count.
        for (auto* files : {&before, &after}) {
            files->erase(filler);
            files->erase(w.Sq() + ".sqd");
            files->erase(w.Sq() + ".sqi");
        }
        r.Expect(after == before,
                 "full: every file as it was, nothing left behind" + Diff(before, after));
        r.Expect(Texts(w.Sq(), TYPE_SQUISH) == three,
                 "full: the squish base reads as before: " + Joined(Texts(w.Sq(), TYPE_SQUISH)));
        r.Expect(Texts(w.Msg(), TYPE_MSG) == three, "full: the *.MSG area reads as before");

        r.Expect(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
                 std::string("remount read-only: ") + std::strerror(errno));
        before = Snapshot(dir);
        w.New(r, false, "read-only");
        r.Expect(Snapshot(dir) == before, "read-only: every file as it was");
        r.Expect(Texts(w.Sq(), TYPE_SQUISH) == three, "read-only: the squish base reads");
        r.Expect(Texts(w.Msg(), TYPE_MSG) == three, "read-only: the *.MSG area reads");

        r.Expect(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, nullptr) == 0,
                 "remount writable");
        fs::remove(filler);
        w.New(r, true, "room again");
        r.Expect(test::ReadFileBytes(w.Log()) == Writers::OldLog() + "SQ.AREA\n",
                 "room again: the log holds whole lines, the tag once: " +
                     test::ReadFileBytes(w.Log()).substr(4096));
        r.Expect(Texts(w.Sq(), TYPE_SQUISH).size() == 4, "room again: the squish message is there");
        r.Expect(Texts(w.Msg(), TYPE_MSG).size() == 4, "room again: the *.MSG message is there");
        PrfCloseProfile(w.profile);
        g_hiniRuxo = nullptr;
    });
    if (!report) GTEST_SKIP() << "this system allows no private tmpfs mount";
    EXPECT_EQ(*report, "");
}

}  // namespace
}  // namespace ruxo
