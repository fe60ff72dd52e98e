// What a new message, reply or forward starts with: the reply subject, the
// quote prefix from the quoted author's initials, the quoted or forwarded
// text, the six templates with their placeholders, the carbon-copy block,
// the random origin line and the tear line, all put together into the body
// that the editor receives when it first gets the focus. Inserting a text
// file into the editor is here as well.
//
// Everything works on UTF-8 text with "\n" line ends, as the editor holds
// it; the save writes it in the message's set. Widths and positions count
// characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/open_message.h"
#include "compose/text_layout.h"
#include "core/settings.h"

namespace ruxo {

// ---- subjects ---------------------------------------------------------------

// The subject of a reply: kept when it starts with "RE:" (any case) or when
// adding is off, else "Re: " in front, cut to 71 characters.
std::string ReplySubject(std::string_view subject, bool add_re);

// Position after a reply prefix: 4 for "RE: ", 3 for "RE:", the prefix
// length for "RE^n: " with n from 0 to 8 (any case); 0 otherwise.
std::size_t ReplyPrefixLength(std::string_view subject);

// ---- names and templates ------------------------------------------------------

// The first word of a name (up to the first space; empty when the name
// starts with a space) and the rest after that space.
std::string FirstNameWord(std::string_view name);
std::string RestOfName(std::string_view name);

// The 19 placeholders in the order they are tried.
inline constexpr std::size_t kPlaceholderCount = 19;
extern const std::array<const char*, kPlaceholderCount> kPlaceholderNames;

// Template slots.
enum TemplateSlot {
    kGreetingTemplate = 0,
    kQuoteOtherAreaTemplate = 1,
    kQuoteTemplate = 2,
    kForwardTemplate = 3,
    kForwardEndTemplate = 4,
    kClosingTemplate = 5,
};

// What the placeholders are computed from.
struct PlaceholderInput {
    std::string originalFromAddress, originalFromName;
    std::string originalToAddress, originalToName;
    std::string newFromAddress, newFromName;
    std::string newToAddress, newToName;
    std::string originalArea, newArea;
    std::string originalDate;  // short date form
    std::string originalSubject, newSubject;
};

using PlaceholderValues = std::array<std::string, kPlaceholderCount>;
PlaceholderValues ComputePlaceholders(const PlaceholderInput& input);

// Substitutes the placeholders (exact case; unknown bracketed words stay).
// With `remap` given (areas with the ASCII set), every character that one of
// the remapping entries 128 to 255 names is replaced by that entry's text.
// "\r\n" and a lone "\r" become "\n".
std::string ExpandTemplate(std::string_view text, const PlaceholderValues& values,
                           const KeyRemapTable* remap = nullptr);

// The remapping of one character through the entries 128 to 255: the
// replacement text of the first entry naming it, or nullptr when none does.
const char* RemapCharacter(const KeyRemapTable& table, char c);

// ---- quoting --------------------------------------------------------------------

// Up to eight initials of the quoted author ("Max Mustermann" -> "MM"); empty
// when the name starts with something other than a letter.
std::string QuoteInitials(std::string_view fromName);
// The quote prefix: the initials and "> " (no initials: "> ").
std::string QuotePrefix(std::string_view fromName, bool withInitials);

// Makes a control line harmless in a body: 0x01 -> "@", " * Ori" -> " ! Ori",
// "---" (not "----") -> "-!-", "SEEN-BY:" -> "SEEN!BY:".
void DisarmControlLine(std::string& text);

struct QuoteOptions {
    std::string prefix;  // QuotePrefix
    int width = 79;      // quote width
    bool reflow = false;
    bool dropFromLine = false;  // the original has REPLYTO/REPLYADDR
    LineVisibility visibility;
};

// Quotes the lines of `message` in place: invisible lines go, already quoted
// lines get one more ">", text lines get " " + prefix, lines are split at
// the width (and reflowed), runs of empty lines collapse.
void QuoteLines(OpenMessage& message, const QuoteOptions& options);

// Keeps only the visible lines whose item is selected (selected[k] for read
// view item k); an empty line goes between separate runs. Invisible lines
// are dropped too.
void KeepSelectedLines(OpenMessage& message, const LineVisibility& visibility,
                       const std::vector<bool>& selected);

// The lines of a message as one text (every line, as stored).
std::string JoinLines(const OpenMessage& message);

// Copies the lines of a message (text only; flags are set again).
void CopyLines(const OpenMessage& from, OpenMessage& to);

// ---- origin and tear line -----------------------------------------------------------

// The origin text chosen from the origins file's bytes: CR LF and CR become
// line breaks, c counts them, line `random % (c + 1)` is taken.
std::string ChooseOriginText(std::string_view fileBytes, unsigned random);
// "\n * Origin: <text> (<address>)\n".
std::string OriginLine(std::string_view originText, std::string_view fromAddress);
// "\n---" with the PID kludge on, else "\n--- Ruxo/32 1.13c3".
std::string TearLine(bool pid);

inline constexpr const char* kProgramVersionName = "Ruxo/32 1.13c3";

// ---- carbon copies ------------------------------------------------------------------

// "CC: a, b" lines, each kept below the quote width, then an empty line;
// empty when there are no names.
std::string CarbonCopyBlock(const std::vector<std::string>& names, int width);

// ---- the generated body -------------------------------------------------------------

struct BodyRequest {
    ComposeMode mode = ComposeMode::NewMessage;
    bool quote = false;
    const OpenMessage* original = nullptr;  // for replies and forwards
    LineVisibility visibility;              // of the read view
    std::vector<bool> selected;             // selected read view items (may be empty)
    bool quoteSelectedOnly = false;
    int quoteWidth = 79;
    bool reflow = false;
    bool initials = true;
    std::array<std::string, 6> templates;
    PlaceholderValues placeholders;
    const KeyRemapTable* remap = nullptr;  // destination area uses ASCII
    bool intoOriginalArea = true;
    bool destinationNet = false;
    bool destinationEcho = false;  // the area's type has TYPE_ECHO
    bool tearAlways = false;
    bool originAlways = false;
    bool pid = false;
    std::string originLine;  // OriginLine(...)
    // Goes after the closing template as "... <tagline>" (empty: none).
    std::string tagline;
    std::vector<std::string> carbonCopies;  // member names; empty: none
    // The original's sender in UTF-8 (initials, REPLYTO fallback); empty:
    // the stored from name.
    std::string quotedAuthor;
    // The reply goes through the gateway the original names (REPLYTO,
    // REPLYADDR): the body starts with its "To:" line and the REPLYTO
    // address becomes the recipient. Off when the user chose another
    // address.
    bool gatewayLine = true;
};

struct BodyResult {
    std::string text;
    std::size_t cursor = 0;  // byte offset where the cursor goes
    // From the original's REPLYTO in a net area: the recipient to put into
    // the header fields.
    bool replyToRecipient = false;
    std::string replyToName;
    NetAddress replyToAddress{};
};

BodyResult GenerateBody(const BodyRequest& request);

// ---- inserting a file ------------------------------------------------------------------

// Whether a file's bytes look binary (a control character other than tab,
// line feed, form feed, carriage return and 0x1A among the codes 1 to
// min(n, 32) - 1, before the first NUL) or the file is empty: the user is
// asked before it is inserted.
bool InsertNeedsConfirmation(std::string_view bytes);
// The text inserted: marker line, the bytes without the CR of each CR LF,
// marker line again.
std::string InsertFileText(std::string_view bytes, std::string_view path);

}  // namespace ruxo
