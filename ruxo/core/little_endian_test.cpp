#include "core/little_endian.h"

#include <gtest/gtest.h>

#include <string>

namespace ruxo {
namespace {

TEST(LittleEndian, ReadsAndWritesFieldsAtAnyOffset) {
    struct Case {
        std::string bytes;
        std::uint32_t value;
    } cases[] = {
        {std::string("\x01\x02\x03\x04", 4), 0x04030201u},
        {std::string("\xFF\xFF\xFF\xFF", 4), 0xFFFFFFFFu},
        {std::string("\x00\x00\x00\x80", 4), 0x80000000u},  // top bit: no sign spread
        {std::string("\x80\x00\x00\x00", 4), 0x00000080u},
        {std::string("\x00\x00\x00\x00", 4), 0u},
    };
    for (const Case& c : cases) {
        // One byte in front, so the field is not aligned.
        const std::string buf = "x" + c.bytes;
        EXPECT_EQ(GetLe32(buf, 1), c.value);
        EXPECT_EQ(GetLe16(buf, 1), static_cast<std::uint16_t>(c.value));
        EXPECT_EQ(GetLe16(buf, 3), static_cast<std::uint16_t>(c.value >> 16));

        std::string out = "x";
        AppendLe32(out, c.value);
        EXPECT_EQ(out, buf);
        out = "x";
        AppendLe16(out, static_cast<std::uint16_t>(c.value));
        AppendLe16(out, static_cast<std::uint16_t>(c.value >> 16));
        EXPECT_EQ(out, buf);

        unsigned char raw[5] = {'y', 0, 0, 0, 0};
        PutLe32(raw + 1, c.value);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 1), 4), c.bytes);
        EXPECT_EQ(raw[0], 'y');
        EXPECT_EQ(GetLe32(raw + 1), c.value);
        PutLe16(raw + 1, 0xBEEF);
        EXPECT_EQ(raw[1], 0xEF);
        EXPECT_EQ(raw[2], 0xBE);
        EXPECT_EQ(GetLe32(raw + 1) >> 16, c.value >> 16);  // the other half untouched
    }
}

}  // namespace
}  // namespace ruxo
