// The command run after the program wrote mail.
#include "external/after_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/area_record.h"
#include "core/echotoss.h"
#include "external/tools.h"
#include "testing/access_fixture.h"
#include "testing/crashmail_point.h"
#include "testing/library_fixture.h"
#include "testing/scratch_dir.h"

namespace ruxo {
namespace {

TEST(AfterWrite, RunsTheCommandWithTheEchotossPathAndReportsWhatCannotRun) {
    ScratchDir scratch{"ruxo-after"};
    const std::string dir = scratch.Str();
    Settings s;
    ResetSettings(&s);
    s.echotossPath = dir + "/Echotoss.Log";
    struct Case {
        std::string command;
        int result;         // 1: started, 0: nothing set, -1: refused
        std::string made;   // file the command makes
        std::string error;  // part of the reason when refused
    };
    const Case cases[] = {
        {"touch [ECHOTOSS].ran", 1, dir + "/Echotoss.Log.ran", ""},
        {"/usr/bin/touch \"" + dir + "/with blank\"", 1, dir + "/with blank", ""},
        {"", 0, "", ""},
        {"   ", 0, "", ""},
        {"no-such-program-here [ECHOTOSS]", -1, "", "no-such-program-here: "},
        {"\"\" x", -1, "", "no program"},
    };
    for (const Case& c : cases) {
        s.afterWriteCommand = c.command;
        std::string why;
        const int pid = StartAfterWriteCommand(s, &why);
        if (c.result == 1) {
            ASSERT_GT(pid, 0) << c.command << ": " << why;
            EXPECT_EQ(WaitTool(pid), 0) << c.command;
            EXPECT_TRUE(std::filesystem::exists(c.made)) << c.command;
        } else {
            EXPECT_EQ(pid, c.result) << c.command;
            EXPECT_NE(why.find(c.error), std::string::npos) << c.command << ": " << why;
        }
    }
}

// The documented way for crashmail: "crashmail SCANLIST [ECHOTOSS]" as the
// command after writing scans the areas the echotoss log names (written by
// the program's flush) and packs what was written there, and only there.
class AfterWriteCrashmail : public test::LibraryTest {};

TEST_F(AfterWriteCrashmail, ScanlistOfTheEchotossLogPacksTheWrittenAreas) {
    if (!std::filesystem::exists(test::kCrashmail)) GTEST_SKIP() << "crashmail is not installed";
    for (const char* tag : {"FIDO.TEST", "FIDO.OTHER"}) {
        const std::size_t area = AddArea(test::MakeArea(
            tag, Path(tag), static_cast<std::uint8_t>(TYPE_MSG | TYPE_ECHO), KIND_ECHO));
        std::filesystem::create_directories(Path(tag));
        AreaHandle* h = OpenArea(Path(tag).c_str(), AREA_OPEN_OR_CREATE, TYPE_MSG | TYPE_ECHO);
        ASSERT_NE(h, nullptr);
        MessageHeader header = test::MakeHeader("Erika", "All", tag, {2, 240, 5, 1}, {});
        header.attributes = 0x0100;  // local: written here, not yet sent
        ASSERT_NE(test::WriteMessage(h, header, "\x01MSGID: 2:240/5.1 12345678",
                                     std::string("From ") + tag +
                                         "\r\r--- Ruxo/32\r * Origin: Test point (2:240/5.1)\r"),
                  0u);
        AreaClose(h);
        MarkAreaWritten(area);
    }
    // Written but not named in the log: crashmail leaves it for later.
    UpdateAreaFlags(1, AREA_WRITTEN, 0);

    Settings s;
    ResetSettings(&s);
    s.echotossPath = Path("Echotoss.Log");
    FlushEchotossLogTo(*s.echotossPath);
    ASSERT_EQ(test::ReadFileBytes(*s.echotossPath), "FIDO.TEST\n");
    const std::string prefs =
        test::WriteCrashmailPrefs(dir_, "AREA \"FIDO.TEST\" 2:240/5.1 MSG \"" + Path("FIDO.TEST") +
                                            "\"\nEXPORT 2:240/1.0\n"
                                            "AREA \"FIDO.OTHER\" 2:240/5.1 MSG \"" +
                                            Path("FIDO.OTHER") + "\"\nEXPORT 2:240/1.0\n");
    s.afterWriteCommand =
        std::string(test::kCrashmail) + " SETTINGS \"" + prefs + "\" SCANLIST [ECHOTOSS]";
    std::string why;
    const int pid = StartAfterWriteCommand(s, &why);
    ASSERT_GT(pid, 0) << why;
    EXPECT_EQ(WaitTool(pid), 0);
    std::vector<std::string> errors;
    const std::vector<test::PacketMessage> messages = test::OutboundPackets(dir_, &errors);
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(messages.size(), 1u) << test::ReadFileBytes(Path("crashmail.log"));
    EXPECT_EQ(messages[0].subject, "FIDO.TEST");
    EXPECT_EQ(messages[0].text.rfind("AREA:FIDO.TEST\r", 0), 0u) << messages[0].text;
    EXPECT_NE(messages[0].text.find("\rFrom FIDO.TEST\r"), std::string::npos) << messages[0].text;
}

}  // namespace
}  // namespace ruxo
