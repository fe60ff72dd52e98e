#include "query/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ruxo {
namespace {

QueryCriterion C(CriterionKind kind, const char* text) {
    QueryCriterion c{};
    c.kind = static_cast<std::uint8_t>(kind);
    std::snprintf(c.text, sizeof c.text, "%s", text);
    return c;
}

struct Case {
    const char* name;
    CriterionKind kind;
    const char* pattern;     // IBM PC bytes
    std::string_view field;  // bytes in `set`
    TextSet set;
    bool hit;
};

class MatchCase : public ::testing::TestWithParam<Case> {};

TEST_P(MatchCase, MatchesTheFieldOfItsKind) {
    const Case& c = GetParam();
    QueryMatcher m({C(c.kind, c.pattern)});
    MessageFields f;
    f.set = c.set;
    switch (c.kind) {
        case CriterionKind::Sender: f.from = c.field; break;
        case CriterionKind::Recipient: f.to = c.field; break;
        case CriterionKind::Subject: f.subject = c.field; break;
        case CriterionKind::Text: f.text = c.field; break;
    }
    EXPECT_EQ(m.Match(f), c.hit ? 0 : -1);
}

const Case kCases[] = {
    {"inside", CriterionKind::Subject, "meet", "Let's MEET tomorrow", TextSet::Cp437, true},
    {"whole_field", CriterionKind::Sender, "Joe User", "joe user", TextSet::Cp437, true},
    {"absent", CriterionKind::Subject, "meeting", "Let's meet", TextSet::Cp437, false},
    {"question_any_char", CriterionKind::Subject, "m??t", "a mAXt here", TextSet::Cp437, true},
    {"question_needs_a_char", CriterionKind::Subject, "meet?", "meet", TextSet::Cp437, false},
    {"star_inside", CriterionKind::Text, "hello*world", "hello\rcruel\rworld\r", TextSet::Cp437,
     true},
    {"star_order", CriterionKind::Text, "world*hello", "hello world", TextSet::Cp437, false},
    {"empty_field", CriterionKind::Subject, "*", "", TextSet::Cp437, false},
    {"only_star_nonempty", CriterionKind::Subject, "*", "x", TextSet::Cp437, true},
    // Field stops at its NUL: bytes behind it are not part of it.
    {"stops_at_nul", CriterionKind::Subject, "tail", std::string_view("head\0tail", 9),
     TextSet::Cp437, false},
    // IBM PC u-umlaut (0x81) against LATIN-1 upper-case U-umlaut (0xDC).
    {"latin1_umlaut_folded", CriterionKind::Sender, "M\x81ller", "M\xDCLLER", TextSet::Iso8859_1,
     true},
    // The same byte in the IBM PC set is another letter.
    {"same_byte_other_set", CriterionKind::Sender, "M\x81ller", "M\xDCLLER", TextSet::Cp437, false},
    {"utf8_field", CriterionKind::Subject,
     "\x81"
     "ber",
     "\xC3\x9C"
     "BER alles",
     TextSet::Utf8, true},
    {"backtrack", CriterionKind::Text, "aab", "aaaab", TextSet::Cp437, true},
};

INSTANTIATE_TEST_SUITE_P(Fields, MatchCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QueryMatcher, FirstMatchingCriterionIsReported) {
    // Sender and subject with the same text: the message counts once, for
    // the first criterion that matched.
    QueryMatcher m({C(CriterionKind::Recipient, "nobody"), C(CriterionKind::Sender, "joe"),
                    C(CriterionKind::Subject, "joe")});
    MessageFields f;
    f.from = "Joe";
    f.to = "Ann";
    f.subject = "Joe's file";
    EXPECT_EQ(m.Match(f), 1);
    f.from = "Bob";
    EXPECT_EQ(m.Match(f), 2);
}

TEST(QueryMatcher, CyrillicLettersFoldInTheirOwnSet) {
    // "привет" against CP866 "ПРИВЕТ" (upper case bytes 0x8F 0x90 0x88 0x82 0x85 0x92).
    QueryMatcher m =
        QueryMatcher::FromUnicode({{CriterionKind::Text, u"\u043F\u0440\u0438\u0432\u0435\u0442"}});
    MessageFields f;
    f.text = "\x8F\x90\x88\x82\x85\x92, \x8C\x88\x90";
    f.set = TextSet::Cp866;
    EXPECT_EQ(m.Match(f), 0);
    f.set = TextSet::Cp437;  // read as IBM PC the bytes are other letters
    EXPECT_EQ(m.Match(f), -1);
}

TEST(QueryMatcher, NeedsTextOnlyWithABodyCriterion) {
    EXPECT_FALSE(QueryMatcher({C(CriterionKind::Recipient, "a")}).NeedsText());
    EXPECT_TRUE(
        QueryMatcher({C(CriterionKind::Recipient, "a"), C(CriterionKind::Text, "b")}).NeedsText());
    EXPECT_EQ(QueryMatcher().Match(MessageFields{"a", "b", "c", "d"}), -1);
}

TEST(MessageTextSet, KludgeWinsOverAreaThenDefault) {
    EXPECT_EQ(MessageTextSet("\x01MSGID: 2:1/1 1\x01"
                             "CHRS: CP866 2",
                             0),
              TextSet::Cp866);
    EXPECT_EQ(MessageTextSet("\x01"
                             "CHRS: LATIN-1 2\x01"
                             "CHRS: CP866 2",
                             0),
              TextSet::Cp866);
    EXPECT_EQ(MessageTextSet("\x01MSGID: 2:1/1 1", 512), TextSet::Iso8859_1);
    EXPECT_EQ(MessageTextSet("", 0), DefaultTextSet());
}

}  // namespace
}  // namespace ruxo
