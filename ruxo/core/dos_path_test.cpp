#include "core/dos_path.h"
#include "testing/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace ruxo {
namespace {

class DosPathTest : public ::testing::Test {
protected:
    void SetUp() override { ClearDriveDirectories(); }
    void TearDown() override { ClearDriveDirectories(); }
    void Touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    ScratchDir scratch_{"ruxo-dospath"};
    const fs::path root_ = scratch_.Path();
};

TEST_F(DosPathTest, DetectsDosPaths) {
    struct Case {
        const char* path;
        bool dos;
    } cases[] = {
        {"C:\\SQUISH\\NETMAIL", true},
        {"c:foo", true},
        {"SQUISH\\NETMAIL", true},
        {"/home/u/mail/netmail", false},
        {"Echotoss.Log", false},
        {"1:2/3", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDosPath(c.path), c.dos) << c.path;
}

TEST_F(DosPathTest, TextualConversion) {
    SetDriveDirectory('c', "/srv/fido");
    SetDriveDirectory('D', "/data/");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\SQUISH\\NETMAIL", "/srv/fido/SQUISH/NETMAIL"},
        {"c:\\squish", "/srv/fido/squish"},
        {"D:\\MAIL\\NET", "/data/MAIL/NET"},
        {"C:FOO", "/srv/fido/FOO"},
        {"E:\\X\\Y", "/X/Y"},  // unmapped drive -> root
        {"SQUISH\\NETMAIL", "SQUISH/NETMAIL"},
        {"\\SQUISH\\NETMAIL", "/SQUISH/NETMAIL"},
        {"/home/u/Mail/NetMail", "/home/u/Mail/NetMail"},  // POSIX unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(DosToPosix(c.in), c.out) << c.in;
}

TEST_F(DosPathTest, FindsFilesInAnyLetterCase) {
    Touch(root_ / "squish" / "netmail.sqd");
    Touch(root_ / "Squish" / "Fido" / "FidoTest.SQI");
    SetDriveDirectory('C', root_.string());
    struct Case {
        const char* in;
        fs::path expect;
    } cases[] = {
        {"C:\\SQUISH\\NETMAIL.SQD", root_ / "squish" / "netmail.sqd"},
        {"c:\\Squish\\NetMail.sqd", root_ / "squish" / "netmail.sqd"},
        {"C:\\squish\\netmail.sqd", root_ / "squish" / "netmail.sqd"},
        {"C:\\SQUISH\\FIDO\\FIDOTEST.SQI", root_ / "Squish" / "Fido" / "FidoTest.SQI"},
    };
    for (const auto& c : cases) {
        std::string got = ResolvePath(c.in);
        EXPECT_EQ(got, c.expect.string()) << c.in;
        EXPECT_TRUE(fs::exists(got)) << c.in;
    }
}

TEST_F(DosPathTest, BasePathPlusExtensionResolves) {
    // A Squish base path names the pair of files by its stem.
    Touch(root_ / "squish" / "netmail.sqd");
    SetDriveDirectory('C', root_.string());
    std::string base = "C:\\SQUISH\\NETMAIL";
    EXPECT_EQ(ResolvePath(base + ".SQD"), (root_ / "squish" / "netmail.sqd").string());
}

TEST_F(DosPathTest, MissingComponentsKeptAsWritten) {
    fs::create_directories(root_ / "squish");
    SetDriveDirectory('C', root_.string());
    // The directory is found, the missing file keeps the case it was given
    // so that it can be created there.
    EXPECT_EQ(ResolvePath("C:\\SQUISH\\NEW.SQD"), (root_ / "squish" / "NEW.SQD").string());
    EXPECT_EQ(ResolvePath("C:\\NOPE\\Sub\\X"), (root_ / "NOPE" / "Sub" / "X").string());
}

TEST_F(DosPathTest, PosixPathUsedAsWritten) {
    Touch(root_ / "mail" / "netmail.sqd");
    std::string upper = (root_ / "MAIL" / "NETMAIL.SQD").string();
    EXPECT_EQ(ResolvePath(upper), upper);  // no case folding for POSIX paths
    std::string exact = (root_ / "mail" / "netmail.sqd").string();
    EXPECT_EQ(ResolvePath(exact), exact);
}

TEST_F(DosPathTest, ExactMatchPreferredOverOtherCase) {
    Touch(root_ / "a" / "File");
    Touch(root_ / "a" / "FILE");
    SetDriveDirectory('C', root_.string());
    EXPECT_EQ(ResolvePath("C:\\a\\FILE"), (root_ / "a" / "FILE").string());
    EXPECT_EQ(ResolvePath("C:\\a\\File"), (root_ / "a" / "File").string());
    // Neither spelling exists exactly: the smallest name in byte order wins.
    EXPECT_EQ(ResolvePath("C:\\a\\file"), (root_ / "a" / "FILE").string());
}

TEST_F(DosPathTest, DriveMappingTable) {
    EXPECT_EQ(DriveDirectory('c'), "");
    SetDriveDirectory('c', "/x");
    EXPECT_EQ(DriveDirectory('C'), "/x");
    SetDriveDirectory('C', "");
    EXPECT_EQ(DriveDirectory('c'), "");
    SetDriveDirectory('1', "/y");  // not a drive letter: ignored
    EXPECT_EQ(DriveDirectory('1'), "");
}

}  // namespace
}  // namespace ruxo
