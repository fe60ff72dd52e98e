#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup_options.h"

namespace ruxo {
namespace {

TEST(StartupSwitches, WholeSwitchWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> args;
        bool swapXY, noXX2, os2Ini, lazy;
    } cases[] = {
        {{"-swapxy"}, true, false, false, false},
        {{"-SWAP"}, false, false, false, false},     // prefix only: ignored
        {{"-SWAPXYZ"}, false, false, false, false},  // longer: ignored
        {{"-NoXx2", "-os2ini"}, false, true, true, false},
        {{"-X", "-LAZYPOSTMSG", "junk"}, false, false, false, true},
        {{}, false, false, false, false},
    };
    for (const Case& c : cases) {
        StartupOptions o = ParseSwitches(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        EXPECT_EQ(o.swapXY, c.swapXY);
        EXPECT_EQ(o.noXX2, c.noXX2);
        EXPECT_EQ(o.os2Ini, c.os2Ini);
        EXPECT_EQ(o.lazyPostMsg, c.lazy);
    }
}

TEST(StartupSwitches, ArgvSkipsProgramNameAndSelectsReadMask) {
    const char* argv[] = {"-NOXX2", "-noxx2"};  // argv[0] is the program name
    EXPECT_FALSE(ParseSwitches(1, argv).noXX2);
    EXPECT_TRUE(ParseSwitches(2, argv).noXX2);
    EXPECT_EQ(MarkReadBits(ParseSwitches(1, argv)), 0x400u);
    EXPECT_EQ(MarkReadBits(ParseSwitches(2, argv)), 0u);
}

TEST(StartupSwitches, StartDirectoryEndsWithSlash) {
    std::string d = StartDirectory();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front(), '/');
    EXPECT_EQ(d.back(), '/');
    EXPECT_EQ(d.find("//"), std::string::npos);
}

}  // namespace
}  // namespace ruxo
