#include "core/fixed_field.h"

#include <gtest/gtest.h>

#include <string>

namespace ruxo {
namespace {

TEST(FixedField, CutsToFitTerminatesAndClearsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::string field;  // all 6 bytes after the copy
    } cases[] = {
        {"fits", "abc", std::string("abc\0\0\0", 6)},
        {"one short of the size", "abcde", std::string("abcde\0", 6)},
        {"cut to fit", "abcdefgh", std::string("abcde\0", 6)},
        {"empty", "", std::string(6, '\0')},
        {"cut at a NUL", std::string("ab\0cd", 5), std::string("ab\0\0\0\0", 6)},
    };
    for (const Case& c : cases) {
        char field[6];
        std::memset(field, '#', sizeof field);  // stale bytes must not survive
        CopyField(field, c.text);
        EXPECT_EQ(std::string(field, sizeof field), c.field) << c.name;
    }
}

TEST(FixedField, TinyFields) {
    char one[1] = {'#'};
    CopyField(one, "abc");
    EXPECT_EQ(one[0], '\0');
    char untouched = '#';
    CopyField(&untouched, 0, "abc");
    EXPECT_EQ(untouched, '#');
}

}  // namespace
}  // namespace ruxo
