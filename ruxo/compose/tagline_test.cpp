#include "compose/tagline.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compose/reply.h"
#include "core/utf8_text.h"

namespace ruxo {
namespace {

TEST(Tagline, FileLinesInEitherSetAndAnyLineEnd) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty file", "", {}},
        {"blank lines only", "\r\n  \n\t\r\n", {}},
        {"CR LF, LF and CR ends, no last end",
         "One\r\nTwo\nThree\rFour",
         {"One", "Two", "Three", "Four"}},
        {"blank lines between are skipped", "A\r\n\r\n\r\nB\r\n", {"A", "B"}},
        {"UTF-8 stays", "Grüße – ☺\n", {"Grüße – ☺"}},
        // Not UTF-8: code page 437 (0x81 u-umlaut, 0xE1 sharp s).
        {"code page 437",
         "Gr\x81\xE1"
         "e\r\n",
         {"Grüße"}},
        // A control byte cannot start a kludge line in the message.
        {"control bytes go, blanks trimmed", "  \x01MSGID: x\t y \x1A\n", {"MSGID: x  y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadTaglines(c.bytes), c.expected) << c.what;
}

TEST(Tagline, LineIsCutAtSeventyNineCharactersOnCharacterBoundaries) {
    EXPECT_EQ(TaglineLine("Short"), "... Short");
    const std::string ascii(100, 'x');
    EXPECT_EQ(TaglineLine(ascii), "... " + std::string(75, 'x'));
    // Two-byte and three-byte characters: 79 characters, all whole.
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "ж€";
    const std::string line = TaglineLine(wide);
    EXPECT_EQ(Utf8Length(line), 79u);
    EXPECT_TRUE(IsValidUtf8(line));
    EXPECT_EQ(line.substr(line.size() - 2), "ж");
}

TEST(Tagline, ChosenByRandomNumberAmongTheLines) {
    const std::vector<std::string> lines = {"a", "b", "c"};
    EXPECT_EQ(ChooseTagline(lines, 0), "a");
    EXPECT_EQ(ChooseTagline(lines, 4), "b");
    EXPECT_EQ(ChooseTagline(lines, 0xFFFFFFFFu), "a");  // 2^32-1 is divisible by 3
    EXPECT_EQ(ChooseTagline({}, 7), "");
}

// The tagline's place in each shape of the body: after the closing
// template, right above the tear line, origin line after it.
TEST(Tagline, PlacedAfterClosingAndBeforeTearAndOrigin) {
    OpenMessage original;
    AppendLine(original, "Hello world\n");
    std::strcpy(original.from_name, "Max Mustermann");
    BodyRequest r;
    r.original = &original;
    r.templates = {"Hi,[CR]", "", "[O_VON_V] wrote:[CR]", "Fwd[CR]", "End[CR]", "Bye"};
    PlaceholderInput in;
    in.originalFromName = "Max Mustermann";
    r.placeholders = ComputePlaceholders(in);
    r.originLine = OriginLine("Somewhere", "2:240/5.1");
    r.tagline = "Tagline here";
    const std::string tail =
        "Bye\n... Tagline here\n--- Ruxo/32 1.13c3\n * Origin: Somewhere (2:240/5.1)\n";
    struct Case {
        ComposeMode mode;
        bool quote, echo, tearAlways, originAlways;
        std::string expected;
    } cases[] = {
        {ComposeMode::NewMessage, false, true, false, false, "Hi,\n" + tail},
        {ComposeMode::Reply, false, true, false, false, "Hi,\n" + tail},
        {ComposeMode::QuoteReply, true, true, false, false,
         "Max wrote:\n MM> Hello world\n" + tail},
        {ComposeMode::Forward, false, true, false, false, "Fwd\nHello world\nEnd\n" + tail},
        {ComposeMode::QuoteForward, true, true, false, false,
         "Fwd\n MM> Hello world\nEnd\n" + tail},
        // Netmail: tear line only, origin only, neither.
        {ComposeMode::NewMessage, false, false, true, false,
         "Hi,\nBye\n... Tagline here\n--- Ruxo/32 1.13c3"},
        {ComposeMode::NewMessage, false, false, false, true,
         "Hi,\nBye\n... Tagline here\n * Origin: Somewhere (2:240/5.1)\n"},
        {ComposeMode::NewMessage, false, false, false, false, "Hi,\nBye\n... Tagline here\n"},
        // A changed message gets no closing and no tagline.
        {ComposeMode::ChangeMessage, false, true, false, false,
         "\n--- Ruxo/32 1.13c3\n * Origin: Somewhere (2:240/5.1)\n"},
    };
    for (const Case& c : cases) {
        r.mode = c.mode;
        r.quote = c.quote;
        r.destinationEcho = c.echo;
        r.tearAlways = c.tearAlways;
        r.originAlways = c.originAlways;
        EXPECT_EQ(GenerateBody(r).text, c.expected) << static_cast<int>(c.mode);
    }
    // A closing template that ends its line keeps the tagline on the next.
    r.mode = ComposeMode::NewMessage;
    r.destinationEcho = true;
    r.templates[kClosingTemplate] = "Bye[CR]";
    EXPECT_EQ(GenerateBody(r).text, "Hi,\n" + tail);
    // Without greeting and closing the text starts on an empty line above
    // the tagline, where the cursor waits.
    r.templates = {};
    BodyResult bare = GenerateBody(r);
    EXPECT_EQ(bare.text,
              "\n... Tagline here\n--- Ruxo/32 1.13c3\n * Origin: Somewhere (2:240/5.1)\n");
    EXPECT_EQ(bare.cursor, 0u);
    r.templates = {"Hi,[CR]", "", "[O_VON_V] wrote:[CR]", "Fwd[CR]", "End[CR]", "Bye[CR]"};
    // No tagline: the body is as before.
    r.tagline.clear();
    EXPECT_EQ(GenerateBody(r).text,
              "Hi,\nBye\n\n--- Ruxo/32 1.13c3\n * Origin: Somewhere (2:240/5.1)\n");
}

}  // namespace
}  // namespace ruxo
