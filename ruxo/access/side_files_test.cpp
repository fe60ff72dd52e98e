#include "access/side_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/access_fixture.h"

namespace ruxo {
namespace {

using test::AccessTest;
using test::MakeArea;
using test::ReadFileBytes;
using test::WriteFileBytes;

class SideFiles : public AccessTest {};

TEST_F(SideFiles, NamesFollowTheFormat) {
    const AreaRecord sq = MakeArea("SQ", Path("echo/fido"), TYPE_SQUISH | TYPE_ECHO);
    const AreaRecord msg = MakeArea("MSG", Path("net"), TYPE_MSG);
    const AreaRecord none = MakeArea("NONE", Path("x"), 0);
    struct Case {
        const AreaRecord* area;
        SideFile kind;
        std::uint16_t user;
        std::string name;
    } cases[] = {
        {&sq, SideFile::LastRead, 0, Path("echo/fido.SQL")},
        {&sq, SideFile::Bookmark, 7, Path("echo/fido.007")},
        {&sq, SideFile::Bookmark, 1234, Path("echo/fido.1234")},
        {&sq, SideFile::Origin, 0, Path("echo/fido.SQO")},
        {&msg, SideFile::LastRead, 3, Path("net/LASTREAD")},
        {&msg, SideFile::Bookmark, 3, Path("net/BOOKMARK")},
        {&msg, SideFile::Origin, 3, Path("net/origin")},
        {&none, SideFile::LastRead, 0, ""},
        {&none, SideFile::Origin, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SideFileName(*c.area, c.kind, c.user), c.name);
}

TEST_F(SideFiles, DosPathsFindFilesInAnotherLetterCase) {
    std::filesystem::create_directories(Path("squish"));
    WriteFileBytes(Path("squish/fido.sql"), std::string(4, '\0'));
    SetDriveDirectory('D', dir_);
    const AreaRecord sq = MakeArea("SQ", "D:\\SQUISH\\FIDO", TYPE_SQUISH);
    EXPECT_EQ(SideFileName(sq, SideFile::LastRead, 0), Path("squish/fido.sql"));
    // A file that does not exist yet keeps the name as written.
    EXPECT_EQ(SideFileName(sq, SideFile::Origin, 0), Path("squish/FIDO.SQO"));
}

TEST_F(SideFiles, SideFileNameOfAnAreaIndexUsesTheUserNumber) {
    g_settings.config1.userNumber = 12;
    std::size_t i = AddArea(MakeArea("SQ", Path("fido"), TYPE_SQUISH));
    EXPECT_EQ(SideFileName(i, SideFile::Bookmark), Path("fido.012"));
    EXPECT_EQ(SideFileName(i + 5, SideFile::Bookmark), "");
}

TEST_F(SideFiles, SquishLastReadIsOneEntryPerUser) {
    const AreaRecord sq = MakeArea("SQ", Path("fido"), TYPE_SQUISH);
    EXPECT_EQ(ReadLastReadValue(sq, 0), 1u);  // no file
    ASSERT_TRUE(WriteLastReadValue(sq, 2, 0x01020304));
    // Users 0 and 1 were never written: zero-filled, not a short read.
    EXPECT_EQ(ReadFileBytes(Path("fido.SQL")), std::string("\0\0\0\0\0\0\0\0\x04\x03\x02\x01", 12));
    ASSERT_TRUE(WriteLastReadValue(sq, 0, 77));
    EXPECT_EQ(ReadLastReadValue(sq, 0), 77u);
    EXPECT_EQ(ReadLastReadValue(sq, 1), 0u);
    EXPECT_EQ(ReadLastReadValue(sq, 2), 0x01020304u);
    EXPECT_EQ(ReadLastReadValue(sq, 3), 0u);  // beyond the file: short read
    EXPECT_EQ(ReadFileBytes(Path("fido.SQL")).size(), 12u);
}

TEST_F(SideFiles, MsgLastReadIsTwoWords) {
    std::filesystem::create_directories(Path("net"));
    const AreaRecord msg = MakeArea("NET", Path("net"), TYPE_MSG);
    EXPECT_EQ(ReadLastReadValue(msg, 0), 1u);
    ASSERT_TRUE(WriteLastReadValue(msg, 5, 0x1234));
    EXPECT_EQ(ReadFileBytes(Path("net/LASTREAD")), "\x34\x12\x34\x12");
    EXPECT_EQ(ReadLastReadValue(msg, 0), 0x1234u);
    WriteFileBytes(Path("net/LASTREAD"), "\x09");
    EXPECT_EQ(ReadLastReadValue(msg, 0), 0u);  // short read
}

TEST_F(SideFiles, WritesToAMissingDirectoryFail) {
    const AreaRecord msg = MakeArea("NET", Path("missing"), TYPE_MSG);
    EXPECT_FALSE(WriteLastReadValue(msg, 0, 3));
    EXPECT_FALSE(WriteBookmark(msg, 0, 3));
    EXPECT_FALSE(WriteOriginText(msg, "x"));
    const AreaRecord none = MakeArea("NONE", Path("x"), 0);
    EXPECT_FALSE(WriteLastReadValue(none, 0, 3));
}

TEST_F(SideFiles, BookmarkHoldsExactlyFourBytes) {
    const AreaRecord sq = MakeArea("SQ", Path("fido"), TYPE_SQUISH);
    EXPECT_FALSE(ReadBookmark(sq, 1).has_value());
    ASSERT_TRUE(WriteBookmark(sq, 1, 0xA1B2C3D4));
    EXPECT_EQ(ReadFileBytes(Path("fido.001")), "\xD4\xC3\xB2\xA1");
    EXPECT_EQ(ReadBookmark(sq, 1), 0xA1B2C3D4u);
    ASSERT_TRUE(WriteBookmark(sq, 1, 5));
    EXPECT_EQ(ReadBookmark(sq, 1), 5u);
    WriteFileBytes(Path("fido.001"), "\x01\x02");
    EXPECT_FALSE(ReadBookmark(sq, 1).has_value());
    // No temporary files are left behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(SideFiles, OriginTextEndsAtEofCtrlZOrNul) {
    const AreaRecord sq = MakeArea("SQ", Path("fido"), TYPE_SQUISH);
    EXPECT_FALSE(ReadOriginText(sq).has_value());
    struct Case {
        std::string file, text;
    } cases[] = {
        {"My node\r\n", "My node"},
        {"My node\n", "My node"},
        {"My node", "My node"},
        {"Line one\r\nLine two\r\n\x1AJunk", "Line one\r\nLine two"},
        {std::string("Nul\0after", 9), "Nul"},
        {"", ""},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Path("fido.SQO"), c.file);
        EXPECT_EQ(ReadOriginText(sq), c.text) << c.file;
    }
    WriteFileBytes(Path("fido.SQO"), std::string(20000, 'o'));
    EXPECT_EQ(ReadOriginFile(sq)->size(), kMaxOriginBytes);
}

TEST_F(SideFiles, OriginWriteReplacesTheFileAndIsCut) {
    std::filesystem::create_directories(Path("net"));
    const AreaRecord msg = MakeArea("NET", Path("net"), TYPE_MSG);
    ASSERT_TRUE(WriteOriginText(msg, "First origin"));
    ASSERT_TRUE(WriteOriginText(msg, "Second"));
    EXPECT_EQ(ReadFileBytes(Path("net/origin")), "Second");
    ASSERT_TRUE(WriteOriginText(msg, std::string(9000, 'z')));
    EXPECT_EQ(ReadFileBytes(Path("net/origin")).size(), kMaxOriginBytes);
}

}  // namespace
}  // namespace ruxo
