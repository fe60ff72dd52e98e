// The command run after the program wrote mail.
#include "external/after_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "external/tools.h"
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

}  // namespace
}  // namespace ruxo
