/*
 * Checks the reply builders one at a time: subjects and their prefixes, quote initials, template
 * expansion with and without remapping, quoting and selecting lines, the origin choice, tear and
 * origin lines, carbon copies, the whole generated body and inserting a file. Most tests are
 * tables whose failure message names the row's input. BodyTest shares one original and one
 * request; within a test the rows change fields of that request in turn, so a row sees what
 * earlier rows set unless it sets it again.
 */
#include "compose/reply.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compose/text_layout.h"
#include "core/utf8_text.h"

namespace ruxo {
namespace {

// Appends every text as a line, then classifies the lines once, so each test starts from
// classified lines; the message is returned so it can be filled in place.
OpenMessage& Lines(OpenMessage& m, std::initializer_list<const char*> lines) {
    for (const char* text : lines) AppendLine(m, text);
    ClassifyLines(m, false);
    return m;
}

// "RE:Hello" and "rE: x" stay because they start with "RE:" in any case; "Reply" has no colon and
// gets the prefix, and an empty subject still gets "Re: ".
TEST(ReplySubjectTest, Table) {
    struct Case {
        std::string subject;
        bool addRe;
        std::string expected;
    } cases[] = {
        {"Hello", true, "Re: Hello"},   {"Re: Hello", true, "Re: Hello"},
        {"RE:Hello", true, "RE:Hello"}, {"rE: x", true, "rE: x"},
        {"Hello", false, "Hello"},      {"", true, "Re: "},
        {"Reply", true, "Re: Reply"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplySubject(c.subject, c.addRe), c.expected) << c.subject;
    // A subject of 72 characters gives one of 71.
    std::string longSubject(72, 'x');
    std::string r = ReplySubject(longSubject, true);
    EXPECT_EQ(r.size(), 71u);
    EXPECT_EQ(r.substr(0, 4), "Re: ");
    // Counted in characters: 72 Cyrillic letters give "Re: " and 67 of them.
    std::string cyrillic;
    // Each "Ж" is two bytes, so 67 letters are 134 bytes; the cut falls between characters, giving
    // 71 characters in 138 bytes.
    for (int i = 0; i < 72; ++i) cyrillic += "Ж";
    r = ReplySubject(cyrillic, true);
    EXPECT_EQ(r, "Re: " + cyrillic.substr(0, 67 * 2));
}

// "re^2: " and "Re^8: " give 6, the prefix's length; "Re^9:" lies outside 0 to 8 and "Re^2:a"
// lacks the space the ^n form needs, so both give 0, while "RE:a" gives 3 without a space.
TEST(ReplySubjectTest, StripPrefixTable) {
    struct Case {
        const char* subject;
        std::size_t expected;
    } cases[] = {{"Re: a", 4},  {"RE:a", 3},  {"re^2: a", 6}, {"Re^8: a", 6}, {"Re^9: a", 0},
                 {"Re^2:a", 0}, {"Hello", 0}, {"", 0},        {"R", 0}};
    for (const Case& c : cases) EXPECT_EQ(ReplyPrefixLength(c.subject), c.expected) << c.subject;
}

// A leading space doesn't stop the initials (" Leading Space" gives "LS"), but a word starting
// with a non-letter ends them: "Anna 3rd" gives "A" and "2Fast Guy" none.
TEST(QuotePrefixTest, InitialsTable) {
    struct Case {
        const char* name;
        const char* prefix;
    } cases[] = {
        {"Max Mustermann", "MM> "},
        {"Max", "M> "},
        {"2Fast Guy", "> "},                    // starts with a digit: no initials
        {"Anna 3rd", "A> "},                    // stops at the first non-letter
        {" Leading Space", "LS> "},             // empty first word
        {"A B C D E F G H I J", "ABCDEFGH> "},  // at most eight
        {"\x84rger Mann", "> "},                // not UTF-8: no letter
        {"", "> "},
        // Names are UTF-8: Latin, Greek and Cyrillic letters are initials.
        {"Иван Петров", "ИП> "},
        {"Νίκος Παπαδόπουλος", "ΝΠ> "},
        {"Łukasz Żuk", "ŁŻ> "},
        {"Ä Б Γ D E F G H I", "ÄБΓDEFGH> "},  // eight characters, not bytes
        {"山田 太郎", "> "},                  // ideographs give no initials
    };
    for (const Case& c : cases) EXPECT_EQ(QuotePrefix(c.name, true), c.prefix) << c.name;
    // Without initials the prefix is the bare "> " even when the name has them.
    EXPECT_EQ(QuotePrefix("Max Mustermann", false), "> ");
}

// Names split at the first space: the "_V" placeholders take the first word and the "_N" ones the
// rest, so "All" gives "All" and an empty [O_AN_N]. [CR] becomes "\n" and [ ] a space; an unclosed
// bracket is copied as it stands.
TEST(TemplateTest, ExpandsPlaceholders) {
    PlaceholderInput in;
    in.originalFromName = "Max Mustermann";
    in.originalFromAddress = "2:240/5";
    in.originalToName = "All";
    in.newToName = "Erika Maria Muster";
    in.originalArea = "FIDO.GER";
    in.newArea = "NETMAIL";
    in.originalDate = "17.12.26 11:20";
    in.originalSubject = "Old";
    in.newSubject = "Re: Old";
    PlaceholderValues v = ComputePlaceholders(in);
    struct Case {
        const char* tmpl;
        const char* expected;
    } cases[] = {
        {"Hello [O_VON_V] there[CR]", "Hello Max there\n"},
        {"[O_VON_N]/[O_AN_V]/[O_AN_N]", "Mustermann/All/"},
        {"[N_AN_V]|[N_AN_N]", "Erika|Maria Muster"},
        {"[O_AREA]->[N_AREA][ ]on[ ][DATE]", "FIDO.GER->NETMAIL on 17.12.26 11:20"},
        {"[OSUBJ]:[NSUBJ]:[O_VON_A]", "Old:Re: Old:2:240/5"},
        {"[UNKNOWN] [o_von_v]", "[UNKNOWN] [o_von_v]"},  // unknown or wrong case stays
        {"a\r\nb\rc", "a\nb\nc"},
        {"[O_VON_V", "[O_VON_V"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandTemplate(c.tmpl, v), c.expected) << c.tmpl;
}

// Each entry holds the byte to match in ch: the ä of the UTF-8 name matches the entry with 0x84
// and becomes "ae", the ü matches the entry with 0x81 and, its replacement being empty, vanishes,
// leaving "Jaeger !".
TEST(TemplateTest, AsciiAreasRemapCharacters) {
    KeyRemapTable table{};
    table[132].ch = '\x84';
    std::strcpy(table[132].replacement, "ae");
    table[150].ch = '\x81';  // empty replacement drops it
    PlaceholderInput in;
    // The text is UTF-8; the table names code-page-437 bytes.
    in.originalFromName = "Jäger";
    PlaceholderValues v = ComputePlaceholders(in);
    EXPECT_EQ(ExpandTemplate("[O_VON_V] ü!", v, &table), "Jaeger !");
    EXPECT_EQ(ExpandTemplate("[O_VON_V]", v, nullptr), "Jäger");
    // Characters no entry names, here Cyrillic letters, pass through unchanged.
    EXPECT_EQ(ExpandTemplate("Жук ä", v, &table), "Жук ae");  // what no entry names stays
}

// A plain line becomes " " + prefix + text, the "AB>" line gets a second ">" and no new prefix,
// and the empty line stays empty. Control lines are disarmed before quoting: the origin turns into
// " ! Origin" (hence two spaces after "MM>"), the tear into "-!-", and the PID kludge, visible
// because kludges are shown, into "@PID".
TEST(QuoteLinesTest, QuotesPlainAndAlreadyQuotedLines) {
    OpenMessage m;
    Lines(m, {"Hello there\n", "\n", "AB> earlier words\n", " * Origin: x (1:2/3)\n", "--- tear\n",
              "\x01PID: x\n"});
    QuoteOptions o;
    o.prefix = "MM> ";
    o.width = 79;
    o.visibility.kludges = true;
    QuoteLines(m, o);
    EXPECT_EQ(JoinLines(m),
              " MM> Hello there\n\nAB>> earlier words\n MM>  ! Origin: x (1:2/3)\n MM> -!- tear\n"
              " MM> @PID: x\n");
}

// dropFromLine removes the gateway's "From:" line; SEEN-BY and the PATH kludge go because the
// default visibility hides them.
TEST(QuoteLinesTest, InvisibleLinesAndFromLineGo) {
    OpenMessage m;
    Lines(m, {"From: gate@example.org\n", "text\n", "SEEN-BY: 1/2\n", "\x01PATH: 1/2\n"});
    QuoteOptions o;
    o.prefix = "> ";
    o.dropFromLine = true;
    QuoteLines(m, o);
    EXPECT_EQ(JoinLines(m), " > text\n");
}

// The long line is 150 characters; at width 40 each quoted line, with its newline, stays within 41
// bytes, the same as characters for ASCII. Without reflow "next line" keeps its own prefix; with
// reflow the long line's remainder is joined in front of it.
TEST(QuoteLinesTest, SplitsAtWidthAndReflows) {
    std::string longLine;
    for (int i = 0; i < 30; ++i) longLine += "word ";
    longLine += "\n";
    for (bool reflow : {false, true}) {
        OpenMessage m;
        Lines(m, {longLine.c_str(), "next line\n"});
        QuoteOptions o;
        o.prefix = "MM> ";
        o.width = 40;
        o.reflow = reflow;
        QuoteLines(m, o);
        for (TextLine* l = m.first_line; l != nullptr; l = l->next) {
            EXPECT_LE(l->text.size(), 41u) << l->text;
            EXPECT_EQ(l->text.substr(0, 5), " MM> ") << l->text;
            EXPECT_EQ(l->text.back(), '\n');
        }
        std::string all = JoinLines(m);
        EXPECT_NE(all.find("next line"), std::string::npos);
        if (reflow) {
            // The remainder joins the following line of the same prefix.
            EXPECT_EQ(all.find(" MM> next line"), std::string::npos) << all;
        } else {
            EXPECT_NE(all.find(" MM> next line"), std::string::npos) << all;
        }
    }
}

// A Cyrillic word here is 5 characters but 10 bytes, and the 60-letter word has no space to split
// at.
TEST(QuoteLinesTest, Utf8LinesSplitByCharacterNeverInsideOne) {
    // 30 Cyrillic words of five letters: 10 bytes each, 5 characters.
    std::string words;
    for (int i = 0; i < 30; ++i) words += "слово ";
    // A word longer than the width is cut exactly at the width, between
    // two characters.
    std::string oneWord;
    for (int i = 0; i < 60; ++i) oneWord += "Ж";
    for (bool reflow : {false, true}) {
        OpenMessage m;
        Lines(m, {(words + "\n").c_str(), (oneWord + "\n").c_str(), "конец\n"});
        QuoteOptions o;
        o.prefix = "ИП> ";
        o.width = 40;
        o.reflow = reflow;
        QuoteLines(m, o);
        std::size_t lines = 0;
        for (TextLine* l = m.first_line; l != nullptr; l = l->next, ++lines) {
            EXPECT_TRUE(IsValidUtf8(l->text)) << l->text;
            std::string shown = l->text;
            // The newline and trailing spaces are stripped first, so a space left at a split
            // doesn't count toward the 40 characters.
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' '))
                shown.pop_back();
            EXPECT_LE(Utf8Length(shown), 40u) << l->text;
            EXPECT_EQ(l->text.rfind(" ИП> ", 0), 0u) << l->text;
        }
        // 180 characters of words at 40 a line take five lines at least,
        // the long word two: split by bytes they would take twice as many.
        EXPECT_GE(lines, 7u);
        EXPECT_LE(lines, 10u) << JoinLines(m);
        std::string all = JoinLines(m);
        std::string letters;
        // Only bytes of 0x80 and up are kept, the Cyrillic letters: 300 from the words, 120 from
        // the long word, 10 from "конец" and 4 for the "ИП" prefix on each line, so the sum counts
        // the text once and one prefix for each line.
        for (char c : all)
            if (static_cast<unsigned char>(c) >= 0x80) letters += c;
        EXPECT_EQ(letters.size(), 30 * 10 + 60 * 2 + 10 + 2 * 2 * lines) << all;
    }
}

// " ИП>" is recognised as a quote, so those lines get ">>" and keep their author's initials rather
// than "АБ> "; only the plain line gets the new prefix, and with reflow on the short quoted lines
// stay apart.
TEST(QuoteLinesTest, QuotesWithCyrillicInitialsAreRecognised) {
    OpenMessage m;
    Lines(m, {" ИП> первая часть\n", " ИП> вторая часть\n", "ответ\n"});
    QuoteOptions o;
    o.prefix = "АБ> ";
    o.width = 79;
    o.reflow = true;
    QuoteLines(m, o);
    // The other writer's quote gets one more ">" and no new prefix; the
    // plain line gets the new prefix.
    EXPECT_EQ(JoinLines(m), " ИП>> первая часть\n ИП>> вторая часть\n АБ> ответ\n");
}

// Three empty lines in a row collapse to one.
TEST(QuoteLinesTest, EmptyRunsCollapse) {
    OpenMessage m;
    Lines(m, {"a\n", "\n", "\n", "\n", "b\n"});
    QuoteOptions o;
    o.prefix = "> ";
    QuoteLines(m, o);
    EXPECT_EQ(JoinLines(m), " > a\n\n > b\n");
}

// The default visibility hides the kludge, so the four flags belong to one, two, three and four;
// leaving out "two" puts an empty line between the runs.
TEST(QuoteLinesTest, SelectedLinesOnlyWithGapLines) {
    OpenMessage m;
    Lines(m, {"one\n", "two\n", "\x01HIDDEN\n", "three\n", "four\n"});
    LineVisibility vis;  // kludge invisible: items are one, two, three, four
    KeepSelectedLines(m, vis, {true, false, true, true});
    EXPECT_EQ(JoinLines(m), "one\n\nthree\nfour\n");
}

TEST(OriginTest, ChoiceTable) {
    struct Case {
        std::string bytes;
        unsigned random;
        std::string expected;
    } cases[] = {
        {"First\r\nSecond\r\n", 0, "First"},
        {"First\r\nSecond\r\n", 1, "Second"},
        {"First\r\nSecond\r\n", 2, ""},  // the break at the end adds an empty line
        {"First\r\nSecond\r\n", 3, "First"},
        {"First\nSecond\n", 7, "First"},  // LF alone: always the first line
        {"Only", 5, "Only"},
        {"A\rB", 1, "B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseOriginText(c.bytes, c.random), c.expected) << c.bytes << c.random;
    // The origin line starts and ends with a newline; the tear line has none at its end, and with
    // the PID kludge it names no program.
    EXPECT_EQ(OriginLine("My BBS", "2:240/5"), "\n * Origin: My BBS (2:240/5)\n");
    EXPECT_EQ(TearLine(true), "\n---");
    EXPECT_EQ(TearLine(false), "\n--- Ruxo/32 1.13c3");
}

// No names give no block. "CC: Anna Long Name, Bert Long Name" is 34 characters; ", Carl Long
// Name" would make 50, past the width of 40, so Carl starts a new "CC: " line, and an empty line
// closes the block.
TEST(CarbonCopyTest, BlockWrapsBelowWidth) {
    EXPECT_EQ(CarbonCopyBlock({}, 40), "");
    EXPECT_EQ(CarbonCopyBlock({"Ann", "Bob"}, 40), "CC: Ann, Bob\n\n");
    std::string block = CarbonCopyBlock({"Anna Long Name", "Bert Long Name", "Carl Long Name"}, 40);
    EXPECT_EQ(block, "CC: Anna Long Name, Bert Long Name\nCC: Carl Long Name\n\n");
}

// Shared setup: an original with a text line and a tear line, the six templates in slot order
// (greeting, quote from another area, quote, forward, forward end, closing), and placeholders
// where [N_AN_V] and [O_VON_V] give "Max" and [N_VON_V] gives "Erika".
class BodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lines(original_, {"Hello world\n", "--- old tear\n"});
        // quotedAuthor stays empty, so this stored name supplies the initials "MM" and the REPLYTO
        // name fallback.
        std::strcpy(original_.from_name, "Max Mustermann");
        request_.original = &original_;
        request_.templates = {"Hi [N_AN_V],[CR]",     "In [O_AREA] [O_VON_V] wrote:[CR]",
                              "[O_VON_V] wrote:[CR]", "Forwarded by [N_VON_V][CR]",
                              "End of forward[CR]",   "[CR]Bye[CR]"};
        PlaceholderInput in;
        in.originalFromName = "Max Mustermann";
        in.newToName = "Max Mustermann";
        in.newFromName = "Erika Muster";
        in.originalArea = "FIDO";
        request_.placeholders = ComputePlaceholders(in);
        request_.originLine = OriginLine("Somewhere", "2:240/5.1");
    }
    OpenMessage original_;
    BodyRequest request_;
};

// New messages and plain replies get greeting and closing; quoting replies replace the greeting
// with the quote template, or the other-area one when the reply goes elsewhere; forwards put the
// copied lines between the forward and forward-end templates, disarming the old tear even
// unquoted. "[CR]Bye[CR]" adds the empty line before "Bye"; no tear or origin comes, as the area
// isn't echo and neither "always" setting is on.
TEST_F(BodyTest, ModesTable) {
    struct Case {
        ComposeMode mode;
        bool quote;
        bool intoOriginal;
        std::string expected;
        std::string cursorAfter;
    } cases[] = {
        {ComposeMode::NewMessage, false, true, "Hi Max,\n\nBye\n", "Hi Max,\n"},
        {ComposeMode::Reply, false, true, "Hi Max,\n\nBye\n", "Hi Max,\n"},
        {ComposeMode::QuoteReply, true, true,
         "Max wrote:\n MM> Hello world\n MM> -!- old tear\n\nBye\n", "Max wrote:\n"},
        {ComposeMode::QuoteReply, true, false,
         "In FIDO Max wrote:\n MM> Hello world\n MM> -!- old tear\n\nBye\n",
         "In FIDO Max wrote:\n"},
        {ComposeMode::Forward, false, true,
         "Forwarded by Erika\nHello world\n-!- old tear\nEnd of forward\n\nBye\n",
         "Forwarded by Erika\n"},
        {ComposeMode::QuoteForward, true, true,
         "Forwarded by Erika\n MM> Hello world\n MM> -!- old tear\nEnd of forward\n\nBye\n",
         "Forwarded by Erika\n"},
    };
    for (const Case& c : cases) {
        request_.mode = c.mode;
        request_.quote = c.quote;
        request_.intoOriginalArea = c.intoOriginal;
        BodyResult r = GenerateBody(request_);
        EXPECT_EQ(r.text, c.expected) << static_cast<int>(c.mode);
        // The cursor is a byte offset: the text before it is exactly the first template, so it
        // lands on the line after that.
        EXPECT_EQ(r.text.substr(0, r.cursor), c.cursorAfter) << static_cast<int>(c.mode);
    }
}

TEST_F(BodyTest, TearAndOriginByAreaAndSettings) {
    request_.mode = ComposeMode::NewMessage;
    // With every template empty the body holds only what area and settings add.
    request_.templates = {};
    struct Case {
        bool echo, tearAlways, originAlways, pid;
        std::string expected;
    } cases[] = {
        {true, false, false, false, "\n--- Ruxo/32 1.13c3\n * Origin: Somewhere (2:240/5.1)\n"},
        {true, false, false, true, "\n---\n * Origin: Somewhere (2:240/5.1)\n"},
        {false, false, false, false, ""},
        {false, true, false, false, "\n--- Ruxo/32 1.13c3"},
        {false, false, true, false, "\n * Origin: Somewhere (2:240/5.1)\n"},
    };
    // An echo area gets tear and origin, the PID setting shortening the tear to a bare "---".
    // Elsewhere nothing is added unless tearAlways or originAlways asks for its own part; the
    // tear, ending without a newline, runs into the origin's leading "\n".
    for (const Case& c : cases) {
        request_.destinationEcho = c.echo;
        request_.tearAlways = c.tearAlways;
        request_.originAlways = c.originAlways;
        request_.pid = c.pid;
        EXPECT_EQ(GenerateBody(request_).text, c.expected);
    }
}

// The original names a REPLYTO gateway without a reply-to name and carries the gateway's "From:"
// line. In a net area the body opens with the "To:" line for the REPLYADDR address and an empty
// line, then the CC block, then the quote without the "From:" line; the gateway becomes the
// recipient under the stored from name.
TEST_F(BodyTest, ReplyToAndCarbonCopies) {
    original_.reply_to_present = 1;
    original_.reply_address = "user@example.org";
    original_.reply_to_address = {2, 240, 99, 0};
    AppendLine(original_, "From: user@example.org\n");
    request_.mode = ComposeMode::QuoteReply;
    request_.quote = true;
    request_.carbonCopies = {"Ann"};
    request_.destinationNet = true;
    BodyResult r = GenerateBody(request_);
    EXPECT_EQ(r.text.rfind("To: user@example.org\n\nCC: Ann\n\nMax wrote:\n", 0), 0u) << r.text;
    EXPECT_EQ(r.text.find("From: user"), std::string::npos);
    EXPECT_TRUE(r.replyToRecipient);
    EXPECT_EQ(r.replyToName, "Max Mustermann");  // REPLYTO without a name
    EXPECT_EQ(r.replyToAddress.node, 99);
    // Not a net area: the header stays.
    request_.destinationNet = false;
    // Outside a net area the header's recipient isn't replaced.
    EXPECT_FALSE(GenerateBody(request_).replyToRecipient);
    // Another address than the gateway chosen: no "To:" line, the header
    // stays; the gateway's "From:" line is still not quoted.
    request_.destinationNet = true;
    request_.gatewayLine = false;
    // With another address chosen, neither the "To:" line nor the recipient comes, yet the "From:"
    // line is still left out of the quote.
    r = GenerateBody(request_);
    EXPECT_EQ(r.text.rfind("CC: Ann\n\nMax wrote:\n", 0), 0u) << r.text;
    EXPECT_EQ(r.text.find("From: user"), std::string::npos);
    EXPECT_FALSE(r.replyToRecipient);
}

// Only control codes from 1 to min(n, 32) - 1 are looked for: "ab\x03" has n 3 and checks codes 1
// and 2, so 0x03 passes while 0x02 asks. The scan ends at the first NUL, so the 0x01 after it
// isn't seen; the explicit length 16 keeps the NUL and what follows in the string. An empty file
// always asks.
TEST(InsertFileTest, ConfirmationAndMarkers) {
    struct Case {
        std::string bytes;
        bool ask;
    } cases[] = {
        {"plain text\r\nwith form feed \f and tab\t\r\n", false},
        {std::string("has byte one \x01 here, long enough to check all"), true},
        {"", true},
        {std::string("ab\x03"), false},  // 3 bytes: only codes 1 and 2 are looked for
        {std::string("ab\x02"), true},
        {std::string("text\0\x01 after nul", 16), false},
    };
    for (const Case& c : cases) EXPECT_EQ(InsertNeedsConfirmation(c.bytes), c.ask) << c.bytes;
    // Only the CR of a CR LF pair goes; the lone CR in "b\rc" stays. Each "[ *path* ]" marker has
    // two line breaks before and two after it.
    EXPECT_EQ(InsertFileText("a\r\nb\rc", "/tmp/x.txt"),
              "\n\n[ */tmp/x.txt* ]\n\na\nb\rc\n\n[ */tmp/x.txt* ]\n\n");
}

}  // namespace
}  // namespace ruxo
