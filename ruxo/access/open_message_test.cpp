#include "access/open_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruxo {
namespace {

// Walks the list both ways and checks that the links agree.
std::vector<std::string> Texts(const OpenMessage& m) {
    std::vector<std::string> forward;
    const TextLine* prev = nullptr;
    for (const TextLine* l = m.first_line; l != nullptr; l = l->next) {
        EXPECT_EQ(l->previous, prev);
        forward.push_back(l->text);
        prev = l;
    }
    EXPECT_EQ(m.last_line, prev);
    return forward;
}

TEST(OpenMessageLines, AppendInsertRemoveKeepLinksConsistent) {
    OpenMessage m;
    TextLine* b = AppendLine(m, "b\n");
    AppendLine(m, "d\n");
    InsertLineAfter(m, nullptr, "a\n");
    TextLine* c = InsertLineAfter(m, b, "c\n");
    TextLine* e = InsertLineAfter(m, m.last_line, "e");
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"a\n", "b\n", "c\n", "d\n", "e"}));
    EXPECT_EQ(LineCount(m), 5u);

    EXPECT_EQ(RemoveLine(m, c)->text, "d\n");
    EXPECT_EQ(RemoveLine(m, e), nullptr);
    RemoveLine(m, m.first_line);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"b\n", "d\n"}));
    m.ClearLines();
    EXPECT_EQ(m.first_line, nullptr);
    EXPECT_EQ(m.last_line, nullptr);
    EXPECT_EQ(LineCount(m), 0u);
}

// Lines appended in a row lie one after another in memory, a removed line is
// reused clean (no text, no flags) by the next one made, and a message of
// many lines takes few blocks.
TEST(OpenMessageLines, LinesComeFromTheMessagesBlocks) {
    OpenMessage m;
    std::vector<TextLine*> made;
    for (int i = 0; i < 20; ++i) made.push_back(AppendLine(m, "line " + std::to_string(i)));
    for (std::size_t i = 1; i < made.size(); ++i) EXPECT_EQ(made[i], made[i - 1] + 1);

    made[5]->quote = 1;
    made[5]->kludge = 1;
    RemoveLine(m, made[5]);
    TextLine* again = InsertLineAfter(m, made[9], "new");
    EXPECT_EQ(again, made[5]);
    EXPECT_EQ(again->quote, 0);
    EXPECT_EQ(again->kludge, 0);
    EXPECT_EQ(again->text, "new");
    EXPECT_EQ(again->previous, made[9]);
    EXPECT_EQ(again->next, made[10]);
    EXPECT_EQ(LineCount(m), 20u);

    m.ClearLines();
    EXPECT_EQ(m.line_pool.Capacity(), 0u);
    for (int i = 0; i < 20000; ++i) AppendLine(m, "x");
    EXPECT_EQ(LineCount(m), 20000u);
    // Room for all of them, at most twice what is needed.
    EXPECT_GE(m.line_pool.Capacity(), 20000u);
    EXPECT_LE(m.line_pool.Capacity(), 40000u);
    EXPECT_EQ(Texts(m).back(), "x");
}

TEST(OpenMessageLines, NewRecordIsEmptyAndZeroed) {
    OpenMessage m;
    EXPECT_EQ(m.first_line, nullptr);
    EXPECT_EQ(m.charset, 0);
    EXPECT_EQ(m.msgid_value[0], '\0');
    EXPECT_EQ(m.header.attributes, 0u);
    EXPECT_EQ(sizeof(m.to_name), 36u);
    EXPECT_EQ(sizeof(m.subject), 72u);
    EXPECT_EQ(sizeof(m.reply_value), 256u);
}

}  // namespace
}  // namespace ruxo
