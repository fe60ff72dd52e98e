// Whole-file replacement: content and mode, links kept, failures leaving the
// old file, and temporaries of dead writers cleaned up by the next writer.
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/profile.h"
#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

int CountEntries(const fs::path& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// A temporary file as a writer with process id `pid` leaves it when it dies
// between creating and renaming it.
fs::path LeftBehind(const fs::path& target, long pid) {
    const fs::path p = target.string() + ".tmp-" + std::to_string(pid) + "-Ab12Cd";
    std::ofstream(p) << "half";
    return p;
}

// The id of a process that has ended.
long DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(AtomicFile, ReplacesContentKeepsModeAndFollowsLinks) {
    ScratchDir dir;
    const fs::path file = dir / "RUXO.INI";
    ASSERT_TRUE(ReplaceFileAtomically(file.string(), "first"));
    EXPECT_EQ(Read(file), "first");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat written;
    ASSERT_TRUE(ReplaceFileAtomically(file.string(), std::string("sec\0nd", 6), &written));
    EXPECT_EQ(Read(file), std::string("sec\0nd", 6));
    EXPECT_EQ(written.st_size, 6);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::path link = dir / "link.ini";
    fs::create_symlink(file, link);
    ASSERT_TRUE(ReplaceFileAtomically(link.string(), "through the link"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(file), "through the link");
    EXPECT_EQ(CountEntries(dir.Path()), 2);  // no temporary left
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
    ScratchDir dir;
    const fs::path file = dir / "SQUISH.INI";
    ASSERT_TRUE(ReplaceFileAtomically(file.string(), "old"));
    FailNextReplacementAfter(0);
    const Status failed = ReplaceFileAtomically(file.string(), "new");
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.message().find(file.string()), std::string::npos) << failed.message();
    EXPECT_EQ(Read(file), "old");
    // The fault is used up: the next write goes through.
    EXPECT_TRUE(ReplaceFileAtomically(file.string(), "new"));

    const Status no_dir = ReplaceFileAtomically((dir / "missing" / "x.ini").string(), "x");
    EXPECT_FALSE(no_dir);
    EXPECT_NE(no_dir.message().find("missing/x.ini"), std::string::npos) << no_dir.message();
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(CountEntries(dir.Path()), 1);
}

// In two steps: the pieces are in the temporary file (and only there)
// until the commit; an abandoned or failed replacement leaves the old file.
TEST(AtomicFile, PiecesWrittenFirstAndPutInPlaceOnCommit) {
    ScratchDir dir;
    const fs::path file = dir / "cache.idx";
    ASSERT_TRUE(ReplaceFileAtomically(file.string(), "old"));
    const std::string_view pieces[] = {"head,", "", "body,", "tail"};

    PendingReplacement p;
    ASSERT_TRUE(BeginReplacement(file.string(), pieces, &p));
    EXPECT_EQ(Read(p.temporary), "head,body,tail");
    EXPECT_EQ(Read(file), "old");
    struct stat written;
    ASSERT_TRUE(CommitReplacement(p, &written));
    EXPECT_EQ(Read(file), "head,body,tail");
    EXPECT_EQ(written.st_size, 14);
    EXPECT_EQ(CountEntries(dir.Path()), 1);
    EXPECT_FALSE(CommitReplacement(p));  // nothing left to commit

    ASSERT_TRUE(BeginReplacement(file.string(), pieces, &p));
    AbandonReplacement(p);
    EXPECT_EQ(Read(file), "head,body,tail");
    EXPECT_EQ(CountEntries(dir.Path()), 1);

    // A full disk in the middle of the third piece.
    FailNextReplacementAfter(7);
    const Status failed = BeginReplacement(file.string(), pieces, &p);
    EXPECT_FALSE(failed);
    EXPECT_EQ(p.fd, -1);
    EXPECT_EQ(Read(file), "head,body,tail");
    EXPECT_EQ(CountEntries(dir.Path()), 1);

    // The temporary file vanished before the commit: an error, the old file stays.
    ASSERT_TRUE(BeginReplacement(file.string(), pieces, &p));
    fs::remove(p.temporary);
    EXPECT_FALSE(CommitReplacement(p));
    EXPECT_EQ(Read(file), "head,body,tail");
}

TEST(AtomicFile, NextWriterRemovesWhatDeadWritersLeft) {
    ScratchDir dir;
    const fs::path file = dir / "RUXO.INI";
    const fs::path dead = LeftBehind(file, DeadPid());
    const fs::path live = LeftBehind(file, static_cast<long>(::getppid()));  // still running
    const fs::path other = LeftBehind(dir / "OTHER.INI", DeadPid());         // another file's
    const fs::path odd = dir / "RUXO.INI.tmp-notapid-x";                     // not ours
    std::ofstream(odd) << "keep";

    ASSERT_TRUE(ReplaceFileAtomically(file.string(), "content"));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(Read(file), "content");
}

TEST(AtomicFile, ProfileWriteCleansUpAfterAWriterKilledMidWrite) {
    ScratchDir dir;
    const fs::path file = dir / "RUXO.INI";
    // A writer killed between writing its temporary file and renaming it.
    const pid_t child = ::fork();
    if (child == 0) {
        LeftBehind(file, static_cast<long>(::getpid()));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(CountEntries(dir.Path()), 1);

    HINI ini = PrfOpenProfile(file.string());
    ASSERT_NE(ini, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(ini, "Ruxo", "Version", "2.6"));
    PrfCloseProfile(ini);
    EXPECT_EQ(CountEntries(dir.Path()), 1);
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace ruxo
