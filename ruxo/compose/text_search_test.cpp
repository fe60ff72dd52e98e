#include "compose/text_search.h"

#include <gtest/gtest.h>

#include <deque>

namespace ruxo {
namespace {

TEST(TextSearch, FindsInOrderFromAPosition) {
    std::deque<TextLine> store(5);
    const char* texts[] = {"Hello there\n", "THE PASSWORDS ARE\n", "nothing\n", "a password\n",
                           "last"};
    std::vector<TextLine*> lines;
    for (std::size_t i = 0; i < store.size(); ++i) {
        store[i].text = texts[i];
        lines.push_back(&store[i]);
    }
    struct Case {
        const char* text;
        std::size_t from;
        std::optional<std::size_t> found;
    } cases[] = {
        {"word", 0, 1},  // lower case finds upper case inside a longer word
        {"word", 2, 3},  // find next: after the last found line
        {"word", 4, std::nullopt},
        {"word", 99, std::nullopt},
        {"HELLO", 0, 0},
        {"last", 0, 4},  // the last line has no line end
        {"missing", 0, std::nullopt},
        {"", 0, std::nullopt},  // an empty text does nothing
        {"pass*are", 0, 1},     // the searched text is itself a pattern
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindLine(lines, c.text, c.from), c.found) << c.text << " from " << c.from;
    }
}

}  // namespace
}  // namespace ruxo
