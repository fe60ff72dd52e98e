#include <gtest/gtest.h>

#include <cstring>

#include "core/area_record.h"
#include "core/user_names.h"

namespace ruxo {
namespace {

class UserNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = std::make_unique<Settings>();
        ResetSettings(s.get());
        ClearAreaTable();
    }
    void TearDown() override { ClearAreaTable(); }
    std::unique_ptr<Settings> s;
};

TEST_F(UserNamesTest, DeletingRenumbersTheAreas) {
    for (const char* n : {"Zero", "One", "Two"}) ASSERT_TRUE(AddUserName(*s, n));
    for (std::uint16_t idx : {0, 1, 2, 1}) {
        AreaRecord a{};
        a.name_index = idx;
        AppendArea(a);
    }
    ASSERT_TRUE(DeleteUserName(*s, 1));
    EXPECT_EQ(s->userNameCount, 2);
    EXPECT_STREQ(s->userNames[0].name, "Zero");
    EXPECT_STREQ(s->userNames[1].name, "Two");
    EXPECT_TRUE(s->userNamesChanged);
    const std::uint16_t want[] = {0, 0, 1, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint16_t got = AreaAt(i)->name_index;  // packed field: copy first
        EXPECT_EQ(got, want[i]) << i;
    }
}

TEST_F(UserNamesTest, LimitsAndBadIndexes) {
    EXPECT_FALSE(AddUserName(*s, ""));
    EXPECT_FALSE(DeleteUserName(*s, 0));
    EXPECT_FALSE(RenameUserName(*s, 0, "X"));
    ASSERT_TRUE(AddUserName(*s, std::string(50, 'a')));
    EXPECT_EQ(std::strlen(s->userNames[0].name), 35u);  // cut to the field
    EXPECT_FALSE(DeleteUserName(*s, 1));
    EXPECT_FALSE(DeleteUserName(*s, -1));
    ASSERT_TRUE(RenameUserName(*s, 0, "Point User"));
    EXPECT_STREQ(s->userNames[0].name, "Point User");
    for (int i = 1; i < kMaxUserNames; ++i) ASSERT_TRUE(AddUserName(*s, "n" + std::to_string(i)));
    EXPECT_FALSE(AddUserName(*s, "one too many"));
    EXPECT_EQ(s->userNameCount, kMaxUserNames);
}

}  // namespace
}  // namespace ruxo
