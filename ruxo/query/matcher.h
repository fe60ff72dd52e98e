#pragma once
// Whether one message matches a query: each criterion's text, as the
// pattern "*text*" ("*" any run of characters, "?" any one character), is
// matched against the field of its kind, letters without regard to case.
// Both sides are compared as Unicode: the message's bytes are read in the
// character set the message is shown in, so a search finds "Müller" in a
// LATIN-1 message as in an IBM PC one, and folds Cyrillic letters too.
//
// The matcher knows nothing of areas or threads: the search walk and any
// other finder of candidates ask it about one message at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/text_sets.h"
#include "core/settings.h"

namespace ruxo {

enum class CriterionKind : std::uint8_t { Sender = 1, Recipient = 2, Subject = 3, Text = 4 };

// The fields of one message a query looks at; bytes as stored.
struct MessageFields {
    std::string_view from;
    std::string_view to;
    std::string_view subject;
    std::string_view text;  // the body (may be left empty when no criterion needs it)
    TextSet set = TextSet::Cp437;
};

// Upper case of one UTF-16 unit (the simple mapping of Unicode).
char16_t FoldChar(char16_t c);

// Stands for "?" in a compiled pattern: a noncharacter, never produced by
// decoding message bytes.
inline constexpr char16_t kAnyUnit = 0xFFFF;

// A field's bytes up to the first NUL, read in `set` and folded: the text the
// matcher compares a pattern with.
std::u16string FoldedField(std::string_view bytes, TextSet set);

// The set a message is shown in, from its control information ("\x01CHRS:
// LATIN-1 2\x01MSGID: ..."), its area's configured set code and the default.
TextSet MessageTextSet(std::string_view control, std::uint32_t area_charset);

class QueryMatcher {
public:
    QueryMatcher() = default;
    // Criteria with texts in the program's own set (IBM PC), as the query
    // window and saved queries hold them. Kinds other than 1-4 never match.
    explicit QueryMatcher(const std::vector<QueryCriterion>& criteria);
    // Criteria with Unicode texts.
    static QueryMatcher FromUnicode(
        const std::vector<std::pair<CriterionKind, std::u16string>>& criteria);

    // Index of the first criterion that matches, -1 when none does. An empty
    // field never matches.
    int Match(const MessageFields& message) const;
    // Whether some criterion looks at the body (otherwise it need not be read).
    bool NeedsText() const { return needs_text_; }
    std::size_t Size() const { return criteria_.size(); }
    // Criterion i's kind and its folded runs between "*" (kAnyUnit for "?"),
    // for finders of candidates that must not miss what Match finds.
    CriterionKind KindOf(std::size_t i) const { return criteria_[i].kind; }
    const std::vector<std::u16string>& SegmentsOf(std::size_t i) const {
        return criteria_[i].segments;
    }

private:
    struct Compiled {
        CriterionKind kind;
        // The pattern's runs between "*", folded; kAnyChar stands for "?".
        std::vector<std::u16string> segments;
    };
    void Add(CriterionKind kind, std::u16string_view text);

    std::vector<Compiled> criteria_;
    bool needs_text_ = false;
};

}  // namespace ruxo
