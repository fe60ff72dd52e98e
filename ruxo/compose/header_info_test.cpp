#include "compose/header_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fenrix32.h"

namespace ruxo {
namespace {

TEST(HeaderInfo, HeaderDumpHasFifteenLines) {
    MessageHeader h{};
    h.attributes = 0x0081;
    std::strcpy(h.from, "Max Muster");
    std::strcpy(h.text_date, "24 Dec 99  18:30:00");
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&h);
    const auto lines = FormatHexDump({raw, sizeof h});
    ASSERT_EQ(lines.size(), 15u);  // 238 = 14 * 16 + 14
    for (const auto& l : lines) EXPECT_EQ(l.size(), kHexDumpLineLength) << l;
    EXPECT_EQ(lines[0],
              "00000000  81 00 00 00 4D 61 78 20 4D 75 73 74 65 72 00 00  "
              "\x81...Max Muster..");
    // The last line holds the last 14 bytes (the end of the text date).
    EXPECT_EQ(lines[14],
              "000000E0  20 39 39 20 20 31 38 3A 33 30 3A 30 30 00        "
              " 99  18:30:00.  ");
}

TEST(HeaderInfo, DumpEdgeSizes) {
    struct Case {
        std::size_t size;
        std::size_t lines;
    } cases[] = {{0, 0}, {1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}};
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
    for (const auto& c : cases) {
        const auto lines = FormatHexDump({bytes.data(), c.size});
        EXPECT_EQ(lines.size(), c.lines) << c.size;
        if (!lines.empty()) {
            const std::size_t tail = c.size - 16 * (lines.size() - 1);
            const std::string& last = lines.back();
            // hex columns filled for the bytes present, blank after
            EXPECT_NE(last.substr(10 + 3 * (tail - 1), 2), "  ") << c.size;
            if (tail < 16) {
                EXPECT_EQ(last.substr(10 + 3 * tail, 3), "   ") << c.size;
            }
            EXPECT_EQ(last[10 + 48 + 1 + tail - 1], static_cast<char>(bytes[c.size - 1]));
        }
    }
}

TEST(HeaderInfo, HighBytesAndControlBytesShowThemselves) {
    const std::uint8_t bytes[] = {0x01, 'M', 0x8E, 0xFF, 0x00, '\n'};
    const std::string line = HexDumpLine(bytes, 0);
    EXPECT_EQ(line.substr(0, 28), "00000000  01 4D 8E FF 00 0A ");
    EXPECT_EQ(line.substr(59, 6), std::string("\x01M\x8e\xff.\n", 6));
    // A later offset prints that offset.
    std::vector<std::uint8_t> big(0x1234 + 3, 0x41);
    EXPECT_EQ(HexDumpLine(big, 0x1230).substr(0, 10), "00001230  ");
}

}  // namespace
}  // namespace ruxo
