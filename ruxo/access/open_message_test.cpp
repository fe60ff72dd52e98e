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
