#include "core/profile.h"
#include "testing/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace ruxo {
namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

// Little-endian helpers for building files by hand.
std::string U32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string U16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// Two applications: "A" with "k" = "xy" and "kk" = (empty), "B" with
// "z" = 01 02 03. Offsets worked out by hand.
std::string HandMadeProfile() {
    std::string f;
    f += U32(0xFFFFFFFF) + U32(20) + U32(148) + U32(0) + U32(0);                     //   0 header
    f += U32(97) + U32(42) + U32(0) + U16(2) + U16(2) + U32(40);                     //  20 app A
    f += std::string("A\0", 2);                                                      //  40
    f += U32(70) + U32(0) + U16(2) + U16(2) + U32(66) + U16(2) + U16(2) + U32(68);   // 42 key k
    f += std::string("k\0", 2) + "xy";                                               //  66, 68
    f += U32(0) + U32(0) + U16(3) + U16(3) + U32(94) + U16(0) + U16(0) + U32(97);    // 70 key kk
    f += std::string("kk\0", 3);                                                     //  94
    f += U32(0) + U32(119) + U32(0) + U16(2) + U16(2) + U32(117);                    //  97 app B
    f += std::string("B\0", 2);                                                      // 117
    f += U32(0) + U32(0) + U16(2) + U16(2) + U32(143) + U16(3) + U16(3) + U32(145);  // 119 key z
    f += std::string("z\0", 2) + "\x01\x02\x03";                                     // 143, 145
    return f;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = (dir_ / "RUXO.INI").string(); }
    void TearDown() override { PrfFailNextWriteAfter(-1); }
    ScratchDir scratch_{"ruxo-prf"};
    const fs::path dir_ = scratch_.Path();
    std::string path_;
};

TEST_F(ProfileTest, HandMadeFileHasExpectedSize) { EXPECT_EQ(HandMadeProfile().size(), 148u); }

TEST_F(ProfileTest, WriterProducesTheExactLayout) {
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PrfWriteProfileData(h, "A", "k", "xy", 2));
    ASSERT_TRUE(PrfWriteProfileData(h, "A", "kk", "", 0));
    ASSERT_TRUE(PrfWriteProfileData(h, "B", "z", "\x01\x02\x03", 3));
    EXPECT_EQ(ReadFile(path_), HandMadeProfile());
    ASSERT_TRUE(PrfCloseProfile(h));
    EXPECT_EQ(ReadFile(path_), HandMadeProfile());
}

TEST_F(ProfileTest, HandMadeFileReadsBackEveryValue) {
    WriteFile(path_, HandMadeProfile());
    std::string error;
    HINI h = PrfOpenProfile(path_, &error);
    ASSERT_NE(h, nullptr) << error;
    EXPECT_EQ(PrfApplications(h), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(PrfKeys(h, "A"), (std::vector<std::string>{"k", "kk"}));
    EXPECT_EQ(PrfKeys(h, "B"), (std::vector<std::string>{"z"}));
    std::string v;
    ASSERT_TRUE(PrfGet(h, "A", "k", &v));
    EXPECT_EQ(v, "xy");
    ASSERT_TRUE(PrfGet(h, "A", "kk", &v));
    EXPECT_EQ(v, "");
    ASSERT_TRUE(PrfGet(h, "B", "z", &v));
    EXPECT_EQ(v, "\x01\x02\x03");
    EXPECT_FALSE(PrfGet(h, "B", "k", &v));
    EXPECT_FALSE(PrfGet(h, "C", "k", &v));
    PrfCloseProfile(h);
    // Opening and closing without a change leaves the file alone.
    EXPECT_EQ(ReadFile(path_), HandMadeProfile());
}

TEST_F(ProfileTest, QuerySemantics) {
    WriteFile(path_, HandMadeProfile());
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    uint32_t size = 0;
    ASSERT_TRUE(PrfQueryProfileSize(h, "B", "z", &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(PrfQueryProfileSize(h, "B", "nope", &size));

    // Buffer larger than the value: size out is the value's size.
    char buf[8] = {};
    size = sizeof buf;
    ASSERT_TRUE(PrfQueryProfileData(h, "B", "z", buf, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::string(buf, 3), "\x01\x02\x03");
    // Short buffer: only what fits, the rest untouched.
    char small[2] = {'q', 'q'};
    size = 1;
    ASSERT_TRUE(PrfQueryProfileData(h, "A", "k", small, &size));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(small[1], 'q');
    size = sizeof buf;
    EXPECT_FALSE(PrfQueryProfileData(h, "A", "missing", buf, &size));

    // Name lists with a null application or key.
    ASSERT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
    EXPECT_EQ(size, 5u);  // "A\0B\0\0"
    char list[16];
    size = sizeof list;
    ASSERT_TRUE(PrfQueryProfileData(h, nullptr, nullptr, list, &size));
    EXPECT_EQ(std::string(list, size), std::string("A\0B\0\0", 5));
    size = sizeof list;
    ASSERT_TRUE(PrfQueryProfileData(h, "A", nullptr, list, &size));
    EXPECT_EQ(std::string(list, size), std::string("k\0kk\0\0", 6));

    // Strings: the value up to its NUL, the default when missing, always cut
    // to fit with a NUL.
    ASSERT_TRUE(PrfWriteProfileString(h, "S", "v", "1.01"));
    char s[8];
    EXPECT_EQ(PrfQueryProfileString(h, "S", "v", "d", s, sizeof s), 5u);
    EXPECT_STREQ(s, "1.01");
    EXPECT_EQ(PrfQueryProfileString(h, "S", "none", "dflt", s, sizeof s), 5u);
    EXPECT_STREQ(s, "dflt");
    EXPECT_EQ(PrfQueryProfileString(h, "S", "none", nullptr, s, sizeof s), 1u);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(PrfQueryProfileString(h, "S", "v", "", s, 3), 3u);
    EXPECT_STREQ(s, "1.");
    PrfCloseProfile(h);
}

TEST_F(ProfileTest, DeletingKeysAndApplications) {
    WriteFile(path_, HandMadeProfile());
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PrfWriteProfileData(h, "A", "k", nullptr, 0));  // null value: key
    EXPECT_EQ(PrfKeys(h, "A"), (std::vector<std::string>{"kk"}));
    ASSERT_TRUE(PrfWriteProfileData(h, "B", nullptr, nullptr, 0));  // null key: app
    EXPECT_EQ(PrfApplications(h), (std::vector<std::string>{"A"}));
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "kk", nullptr));  // last key: app goes
    EXPECT_TRUE(PrfApplications(h).empty());
    // Deleting what is not there succeeds and changes nothing.
    EXPECT_TRUE(PrfWriteProfileData(h, "X", "y", nullptr, 0));
    EXPECT_TRUE(PrfWriteProfileData(h, "X", nullptr, nullptr, 0));
    ASSERT_TRUE(PrfCloseProfile(h));
    std::vector<PrfAppData> apps;
    std::string reason;
    ASSERT_TRUE(PrfParse(ReadFile(path_), &apps, &reason)) << reason;
    EXPECT_TRUE(apps.empty());
    EXPECT_EQ(ReadFile(path_).size(), 20u);
}

TEST_F(ProfileTest, ValueLimitsAndBadArguments) {
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    std::string big(65536, 'x');
    EXPECT_FALSE(PrfWriteProfileData(h, "A", "big", big.data(), uint32_t(big.size())));
    EXPECT_TRUE(PrfWriteProfileData(h, "A", "max", big.data(), 65535));
    EXPECT_FALSE(PrfWriteProfileData(h, nullptr, "k", "x", 1));
    EXPECT_FALSE(PrfWriteProfileData(h, "", "k", "x", 1));
    EXPECT_FALSE(PrfWriteProfileData(h, "A", "", "x", 1));
    ASSERT_TRUE(PrfCloseProfile(h));
    h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    uint32_t size = 0;
    ASSERT_TRUE(PrfQueryProfileSize(h, "A", "max", &size));
    EXPECT_EQ(size, 65535u);
    EXPECT_FALSE(PrfQueryProfileSize(h, "A", "big", &size));
    PrfCloseProfile(h);
}

TEST_F(ProfileTest, ReplacingKeepsOrderAndRoundTrips) {
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 30; ++i) {
        std::string app = "App" + std::to_string(i % 3), key = "#" + std::to_string(i);
        std::string value(size_t(i * 7), char('a' + i % 26));
        ASSERT_TRUE(
            PrfWriteProfileData(h, app.c_str(), key.c_str(), value.data(), uint32_t(value.size())));
    }
    ASSERT_TRUE(PrfWriteProfileString(h, "App1", "#1", "replaced"));
    ASSERT_TRUE(PrfCloseProfile(h));
    h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PrfApplications(h), (std::vector<std::string>{"App0", "App1", "App2"}));
    EXPECT_EQ(PrfKeys(h, "App1").front(), "#1");
    std::string v;
    ASSERT_TRUE(PrfGet(h, "App1", "#1", &v));
    EXPECT_EQ(v, std::string("replaced\0", 9));
    ASSERT_TRUE(PrfGet(h, "App2", "#29", &v));
    EXPECT_EQ(v, std::string(203, char('a' + 29 % 26)));
    PrfCloseProfile(h);
}

// Damage: each case patches the good file; the open must fail, name the file
// and say what is wrong.
TEST_F(ProfileTest, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"bad signature", 0, U32(0x12345678), "signature"},
        {"length beyond file", 8, U32(149), "truncated"},
        {"length below header", 8, U32(4), "too small"},
        {"first app past end", 4, U32(1000), "outside"},
        {"first app inside header", 4, U32(4), "outside"},
        {"app record crosses end", 4, U32(140), "outside"},
        {"app name past end", 36, U32(147), "outside"},
        {"app name lengths disagree", 32, U16(3), "disagree"},
        {"app name without NUL", 32, U16(1) + U16(1), "NUL"},
        {"first key past end", 24, U32(500), "outside"},
        {"key name past end", 54, U32(0xFFFFFFF0), "outside"},
        {"value past end", 58, U16(0xFFFF) + U16(0xFFFF), "outside"},
        {"value lengths disagree", 58, U16(2) + U16(3), "disagree"},
        {"value offset wraps", 62, U32(0xFFFFFFFF), "outside"},
        {"loop in application chain", 97, U32(20), "loop"},
        {"application points to itself", 20, U32(20), "loop"},
        {"loop in key chain", 70, U32(42), "loop"},
        {"key points to itself", 42, U32(42), "loop"},
        {"key chain enters an app", 70, U32(97), ""},
    };
    for (const auto& c : cases) {
        std::string img = HandMadeProfile();
        img.replace(c.offset, c.bytes.size(), c.bytes);
        WriteFile(path_, img);
        std::string error;
        HINI h = PrfOpenProfile(path_, &error);
        EXPECT_EQ(h, nullptr) << c.what;
        if (h) PrfCloseProfile(h);
        EXPECT_NE(error.find(path_), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(ReadFile(path_), img) << c.what;  // a refused file is not touched
    }
}

TEST_F(ProfileTest, EveryTruncationIsRefused) {
    const std::string good = HandMadeProfile();
    for (size_t len = 1; len < good.size(); ++len) {
        WriteFile(path_, good.substr(0, len));
        std::string error;
        HINI h = PrfOpenProfile(path_, &error);
        EXPECT_EQ(h, nullptr) << len;
        if (h) PrfCloseProfile(h);
        EXPECT_FALSE(error.empty()) << len;
    }
    // An empty file is an empty profile.
    WriteFile(path_, "");
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(PrfApplications(h).empty());
    PrfCloseProfile(h);
}

TEST_F(ProfileTest, RandomDamageNeverCrashes) {
    // Flipped bytes either parse or are refused; the sanitizers watch reads.
    const std::string good = HandMadeProfile();
    std::mt19937 rng(4711);
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string img = good;
        int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) img[rng() % img.size()] = char(rng());
        std::vector<PrfAppData> apps;
        std::string reason;
        if (!PrfParse(img, &apps, &reason)) {
            ++refused;
            EXPECT_FALSE(reason.empty());
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(ProfileTest, FailedWriteLeavesPreviousFileIntact) {
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(h, "Ruxo/32", "Version", "1.01"));
    const std::string before = ReadFile(path_);
    for (long failAt : {0L, 10L, 30L}) {
        PrfFailNextWriteAfter(failAt);
        const Status written = PrfWriteProfileString(h, "Paths", "Temp", "TempFile");
        EXPECT_FALSE(written) << failAt;
        EXPECT_NE(written.message().find(path_), std::string::npos) << written.message();
        EXPECT_EQ(ReadFile(path_), before) << failAt;
        // No temporary file is left behind.
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 1) << failAt;
    }
    // Memory kept the change; the next write stores both.
    ASSERT_TRUE(PrfWriteProfileString(h, "Paths", "TempImp", "TempImp"));
    ASSERT_TRUE(PrfCloseProfile(h));
    h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    std::string v;
    EXPECT_TRUE(PrfGet(h, "Paths", "Temp", &v));
    EXPECT_TRUE(PrfGet(h, "Paths", "TempImp", &v));
    EXPECT_TRUE(PrfGet(h, "Ruxo/32", "Version", &v));
    PrfCloseProfile(h);
}

TEST_F(ProfileTest, HeldWritesReachTheFileOnce) {
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    PrfHoldWrites(h, true);
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "k", "v"));
    EXPECT_FALSE(fs::exists(path_));  // nothing written yet
    PrfHoldWrites(h, false);
    ASSERT_TRUE(fs::exists(path_));
    std::vector<PrfAppData> apps;
    std::string reason;
    ASSERT_TRUE(PrfParse(ReadFile(path_), &apps, &reason));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].keys[0].value, std::string("v\0", 2));
    PrfCloseProfile(h);
}

TEST_F(ProfileTest, ChangesByOtherProgramsAreKept) {
    HINI mine = PrfOpenProfile(path_);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(mine, "A", "mine", "1"));
    // Another program (here a second handle) changes the file meanwhile.
    HINI other = PrfOpenProfile(path_);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(other, "A", "theirs", "2"));
    ASSERT_TRUE(PrfWriteProfileString(other, "B", "k", "3"));
    ASSERT_TRUE(PrfCloseProfile(other));
    std::string v;
    EXPECT_TRUE(PrfGet(mine, "A", "theirs", &v));  // reads see it
    // Held writes are replayed onto the other program's file.
    PrfHoldWrites(mine, true);
    ASSERT_TRUE(PrfWriteProfileString(mine, "C", "held", "4"));
    other = PrfOpenProfile(path_);
    ASSERT_TRUE(PrfWriteProfileData(other, "B", nullptr, nullptr, 0));
    ASSERT_TRUE(PrfWriteProfileString(other, "D", "late", "5"));
    ASSERT_TRUE(PrfCloseProfile(other));
    PrfHoldWrites(mine, false);
    ASSERT_TRUE(PrfCloseProfile(mine));

    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PrfApplications(h), (std::vector<std::string>{"A", "D", "C"}));
    EXPECT_EQ(PrfKeys(h, "A"), (std::vector<std::string>{"mine", "theirs"}));
    EXPECT_TRUE(PrfGet(h, "C", "held", &v));
    EXPECT_TRUE(PrfGet(h, "D", "late", &v));
    PrfCloseProfile(h);
}

// A file from another program with "A"/"k" stored twice: the key is one
// key (its first value), and once deleted nothing of it is left.
TEST_F(ProfileTest, KeyStoredTwiceIsOneKeyAndGoesAtOneDelete) {
    WriteFile(path_, PrfSerialize({{"A", {{"k", "first"}, {"j", "other"}, {"k", "second"}}}}));
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PrfKeys(h, "A"), (std::vector<std::string>{"k", "j"}));
    std::string v;
    ASSERT_TRUE(PrfGet(h, "A", "k", &v));
    EXPECT_EQ(v, "first");
    ASSERT_TRUE(PrfWriteProfileData(h, "A", "k", nullptr, 0));
    EXPECT_FALSE(PrfGet(h, "A", "k", &v));
    EXPECT_EQ(PrfKeys(h, "A"), (std::vector<std::string>{"j"}));
    ASSERT_TRUE(PrfCloseProfile(h));
    h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(PrfGet(h, "A", "k", &v));
    EXPECT_EQ(PrfKeys(h, "A"), (std::vector<std::string>{"j"}));
    PrfCloseProfile(h);
}

// A write already saved is not replayed over what another program wrote to
// the same key afterwards, when a later save takes the other program's file.
TEST_F(ProfileTest, SavedWriteIsNotReplayedOverANewerValue) {
    HINI mine = PrfOpenProfile(path_);
    ASSERT_NE(mine, nullptr);
    PrfHoldWrites(mine, true);
    ASSERT_TRUE(PrfWriteProfileString(mine, "A", "k", "mine"));
    PrfHoldWrites(mine, false);  // saved
    HINI other = PrfOpenProfile(path_);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(other, "A", "k", "theirs"));
    ASSERT_TRUE(PrfCloseProfile(other));
    PrfHoldWrites(mine, true);
    ASSERT_TRUE(PrfWriteProfileString(mine, "B", "x", "later"));
    PrfHoldWrites(mine, false);  // saved again
    std::string v;
    ASSERT_TRUE(PrfGet(mine, "A", "k", &v));
    EXPECT_EQ(v, std::string("theirs\0", 7));
    ASSERT_TRUE(PrfCloseProfile(mine));
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PrfGet(h, "A", "k", &v));
    EXPECT_EQ(v, std::string("theirs\0", 7));
    ASSERT_TRUE(PrfGet(h, "B", "x", &v));
    EXPECT_EQ(v, std::string("later\0", 6));
    PrfCloseProfile(h);
}

TEST_F(ProfileTest, VanishedFileIsWrittenWhole) {
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "k", "1"));
    fs::remove(path_);
    ASSERT_TRUE(PrfWriteProfileString(h, "B", "k", "2"));
    ASSERT_TRUE(PrfCloseProfile(h));
    h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PrfApplications(h), (std::vector<std::string>{"A", "B"}));
    PrfCloseProfile(h);
}

TEST_F(ProfileTest, NewFileFollowsUmask) {
    mode_t old = ::umask(027);
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "k", "1"));
    PrfCloseProfile(h);
    ::umask(old);
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ProfileTest, KeepsFileModeAndSymlink) {
    WriteFile(dir_ / "real.ini", HandMadeProfile());
    fs::permissions(dir_ / "real.ini", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir_ / "real.ini", path_);
    HINI h = PrfOpenProfile(path_);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PrfWriteProfileString(h, "C", "c", "c"));
    PrfCloseProfile(h);
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(fs::status(dir_ / "real.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(ReadFile(dir_ / "real.ini"), HandMadeProfile());
}

TEST_F(ProfileTest, UnreadablePathIsRefused) {
    fs::create_directory(path_);  // a directory where the file should be
    std::string error;
    EXPECT_EQ(PrfOpenProfile(path_, &error), nullptr);
    EXPECT_NE(error.find(path_), std::string::npos);
}

}  // namespace
}  // namespace ruxo
