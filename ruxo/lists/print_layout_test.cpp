#include "lists/print_layout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ruxo {
namespace {

TEST(PrintLayoutTest, LinesGoDownAndANewPageStartsAtTheBottomMargin) {
    // An 11-inch page with lines of 0.2 inch: (1100 - 50) / 20 = 52 lines a page.
    PrintLayout layout(1100, 20);
    for (int i = 0; i < 52; ++i) {
        const PrintLayout::Place p = layout.Next();
        ASSERT_EQ(p.page, 1) << i;
        EXPECT_EQ(p.x, 25);
        EXPECT_EQ(p.y, 25 + 20 * i);
        EXPECT_FALSE(p.new_page);
    }
    const PrintLayout::Place p = layout.Next();
    EXPECT_EQ(p.page, 2);
    EXPECT_EQ(p.y, 25);
    EXPECT_TRUE(p.new_page);
    EXPECT_EQ(layout.Page(), 2);
}

TEST(PrintLayoutTest, APageSmallerThanALineStillTakesOneLineEach) {
    PrintLayout layout(60, 20);
    EXPECT_EQ(layout.Next().page, 1);
    EXPECT_EQ(layout.Next().page, 2);
    EXPECT_EQ(layout.Next().page, 3);
}

TEST(PrintLayoutTest, LineHeightAndWidth) {
    struct Case {
        int font, height;
    } heights[] = {{10, 12}, {14, 17}, {0, 1}, {1, 1}};
    for (const Case& c : heights) EXPECT_EQ(PrintLineHeight(c.font), c.height) << c.font;
    EXPECT_EQ(PrintLineWidth(850, 10), 80);  // letter width, 0.1 inch characters
    EXPECT_EQ(PrintLineWidth(850, 0), 1);
    EXPECT_EQ(PrintLineWidth(40, 10), 1);
}

TEST(PrintLinesTest, HeaderThenTextWithoutControlLinesThenThreeEmptyLines) {
    OpenMessage m;
    std::strcpy(m.from_name, "Ann");
    std::strcpy(m.to_name, "Bob");
    std::strcpy(m.subject, "Hi");
    m.from_address = {2, 240, 5, 0};
    m.to_address = {2, 240, 1, 0};
    m.written = {static_cast<uint16_t>((46 << 9) | (12 << 5) | 17),
                 static_cast<uint16_t>((11 << 11) | (20 << 5))};
    AppendLine(m, "\x01MSGID: x\n")->kludge = 1;
    AppendLine(m, "a\tb\r\n");
    AppendLine(m, "SEEN-BY: 1/1\n")->seen_by = 1;
    AppendLine(m, "\x01PATH: 1/1\n")->path = 1;
    ExportOptions o;
    o.date_order = 1;
    o.date_separator = '.';
    EXPECT_EQ(PrintLines(m, o), (std::vector<std::string>{
                                    "From   : Ann, 2:240/5", "To     : Bob, 2:240/1", "Subject: Hi",
                                    "Date   : 17.12.26 11:20", "", "a b  ", "", "", ""}));
}

TEST(PrintLinesTest, NamesSubjectAndTextInTheMessagesSet) {
    // A CP866 message as output loading leaves it: bytes and their set.
    OpenMessage m;
    std::strcpy(m.from_name, "\x88\xA2\xA0\xAD");
    std::strcpy(m.to_name, "All");
    std::strcpy(m.subject, "\x8D\xAE\xA2\xAE\xE1\xE2\xA8");
    m.text_set = TextSet::Cp866;
    AppendLine(m, "\x91\xEA\xA5\xE8\xEC \xA6\xA5\n");
    ExportOptions o;
    const std::vector<std::string> lines = PrintLines(m, o);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("From   : Иван, "), 0u) << lines[0];
    EXPECT_EQ(lines[2], "Subject: Новости");
    EXPECT_EQ(lines[5], "Съешь же ");
}

}  // namespace
}  // namespace ruxo
