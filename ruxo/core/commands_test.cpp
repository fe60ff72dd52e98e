#include "core/commands.h"

#include <gtest/gtest.h>

namespace ruxo {
namespace {

TEST(Commands, NumbersAndNames) {
    // The numbers are what profiles and scripts carry.
    EXPECT_EQ(CommandId(Cmd::AreaList), 2021);
    EXPECT_EQ(CommandOf(2021), Cmd::AreaList);
    EXPECT_EQ(CommandId(CommandOf(4711)), 4711);  // unknown to this build, kept as it is
    for (int outside : {-1, 0x10000, 0x10000 + 2021}) EXPECT_EQ(CommandOf(outside), Cmd::None);

    int n = 0;
    for (int k = 1; k <= 9; ++k) {
        ASSERT_TRUE(IsGoToNumber(GoToNumber(k), &n)) << k;
        EXPECT_EQ(n, k);
    }
    EXPECT_EQ(GoToNumber(1), Cmd::GoToNumber1);
    EXPECT_EQ(GoToNumber(9), Cmd::GoToNumber9);
    EXPECT_FALSE(IsGoToNumber(CommandOf(CommandId(Cmd::GoToNumber1) - 1)));
    EXPECT_FALSE(IsGoToNumber(CommandOf(CommandId(Cmd::GoToNumber9) + 1)));
    EXPECT_EQ(CtrlDigit(1), Cmd::CtrlDigit1);
    EXPECT_EQ(CommandId(CtrlDigit(9)), 2068);
    EXPECT_EQ(CtrlDigit(0), Cmd::CtrlDigit0);  // the tenth
}

}  // namespace
}  // namespace ruxo
