/*
 * Builds the body of a new, reply or forwarded message: the "Re:" subject, template text with
 * placeholders filled from the old and new headers, the quoted original, and the carbon-copy,
 * tagline, tear and origin lines. GenerateBody drives the work. It copies the original's lines
 * into a scratch OpenMessage, trims them to the selected lines, lets QuoteLines prefix, split and
 * tidy them, then joins them back into text between the expanded heading and closing templates. It
 * also reports the cursor offset and, for gateway replies, whom to answer. The helpers at the end
 * check and wrap a file's bytes for insertion.
 */
#include "compose/reply.h"
#include "compose/tagline.h"

#include <cstring>

#include "access/quote_line.h"
#include "access/text_sets.h"
#include "core/utf8_text.h"

namespace ruxo {

namespace {

// Only ASCII letters change; any other byte, including the bytes of UTF-8 sequences, passes
// through unchanged.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool StartsWith(std::string_view text, std::string_view head) {
    // substr clamps, so text shorter than head simply fails to match.
    return text.substr(0, head.size()) == head;
}

// Spaces, tabs, CR and LF only.
bool IsBlankText(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

// Empty after its quote prefix (the whole line for other lines).
bool EmptyAfterPrefix(const TextLine& line) {
    std::string_view text = line.text;
    // The length is clamped so that a prefix longer than the text cannot overrun it.
    if (line.quote) text.remove_prefix(std::min(QuotePrefixLength(text), text.size()));
    return IsBlankText(text);
}

void EnsureLineEnd(TextLine& line) {
    if (line.text.empty() || line.text.back() != '\n') line.text += '\n';
}

}  // namespace

// ---- subjects -------------------------------------------------------------------

std::string ReplySubject(std::string_view subject, bool add_re) {
    // The letters R and E are compared in either case, but the colon must follow directly. "RE:x"
    // counts as a prefix; "Re x" does not. A subject that already has the prefix, or a call with
    // add_re false, is returned unchanged.
    std::string_view head = subject.substr(0, 3);
    bool has_re = head.size() == 3 && UpperAscii(head[0]) == 'R' && UpperAscii(head[1]) == 'E' &&
                  head[2] == ':';
    if (has_re || !add_re) return std::string(subject);
    std::string result = "Re: " + std::string(subject);
    // Cut by characters: the subject is UTF-8 while it is written.
    result.resize(Utf8Offset(result, kSubjectSize - 1));
    return result;
}

std::size_t ReplyPrefixLength(std::string_view subject) {
    // Only the first seven bytes are looked at, upper-cased. "re: x" gives 4, "Re:x" gives 3,
    // "Re^2: x" gives 6, and "Re^9: x" gives 0, because only the digits 0 to 8 are accepted.
    std::string upper(subject.substr(0, 7));
    for (char& c : upper) c = UpperAscii(c);
    if (StartsWith(upper, "RE: ")) return 4;
    if (StartsWith(upper, "RE:")) return 3;
    if (upper.size() >= 6 && StartsWith(upper, "RE^") && upper[3] >= '0' && upper[3] <= '8' &&
        upper[4] == ':' && upper[5] == ' ')
        return 6;
    return 0;
}

// ---- names and templates --------------------------------------------------------------

std::string FirstNameWord(std::string_view name) {
    // With no space, npos takes the whole name. "Ann Lee Moss" gives "Ann".
    std::size_t space = name.find(' ');
    return std::string(name.substr(0, space));
}

std::string RestOfName(std::string_view name) {
    // Everything after the first space, further spaces included: "Ann Lee Moss" gives "Lee Moss".
    // A one-word name gives an empty string.
    std::size_t space = name.find(' ');
    return space == std::string_view::npos ? std::string() : std::string(name.substr(space + 1));
}

// ExpandTemplate uses the same index k for these names and for the values, so this order must
// match the order ComputePlaceholders fills them in.
const std::array<const char*, kPlaceholderCount> kPlaceholderNames = {
    "[O_VON_A]", "[O_VON_V]", "[O_VON_N]", "[O_AN_A]", "[O_AN_V]", "[O_AN_N]", "[N_VON_A]",
    "[N_VON_V]", "[N_VON_N]", "[N_AN_A]",  "[N_AN_V]", "[N_AN_N]", "[O_AREA]", "[N_AREA]",
    "[CR]",      "[ ]",       "[DATE]",    "[OSUBJ]",  "[NSUBJ]",
};

PlaceholderValues ComputePlaceholders(const PlaceholderInput& in) {
    // Each value sits at the same index as its name in kPlaceholderNames; "[CR]" becomes a line
    // end and "[ ]" a space.
    return {in.originalFromAddress,
            FirstNameWord(in.originalFromName),
            RestOfName(in.originalFromName),
            in.originalToAddress,
            FirstNameWord(in.originalToName),
            RestOfName(in.originalToName),
            in.newFromAddress,
            FirstNameWord(in.newFromName),
            RestOfName(in.newFromName),
            in.newToAddress,
            FirstNameWord(in.newToName),
            RestOfName(in.newToName),
            in.originalArea,
            in.newArea,
            "\n",
            " ",
            in.originalDate,
            in.originalSubject,
            in.newSubject};
}

const char* RemapCharacter(const KeyRemapTable& table, char c) {
    // Only entries from 128 up are searched, the first match wins, and a NUL byte never matches.
    for (std::size_t i = 128; i < table.size(); ++i)
        if (table[i].ch == c && c != '\0') return table[i].replacement;
    return nullptr;
}

std::string ExpandTemplate(std::string_view text, const PlaceholderValues& values,
                           const KeyRemapTable* remap) {
    std::string out;
    out.reserve(text.size() + 64);
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '[') {
            // The first name that matches at this position wins. A '[' that starts no name is
            // copied as is, and substituted values are not scanned again.
            for (std::size_t k = 0; k < kPlaceholderCount; ++k) {
                std::string_view name = kPlaceholderNames[k];
                if (text.compare(i, name.size(), name) == 0) {
                    out += values[k];
                    i += name.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) out += text[i++];
    }
    if (remap != nullptr) {
        // The table names characters by their code-page-437 byte; its
        // replacements are code-page-437 text as well.
        std::string mapped;
        mapped.reserve(out.size());
        for (std::size_t i = 0; i < out.size();) {
            const Utf8Char ch = DecodeUtf8At(out, i);
            const std::string one = EncodeText(TextSet::Cp437, out.substr(i, ch.length)).bytes;
            // A character whose CP437 form is not exactly one byte, or is '?', is kept unchanged.
            const char* replacement =
                one.size() == 1 && one != "?" ? RemapCharacter(*remap, one[0]) : nullptr;
            if (replacement == nullptr)
                mapped.append(out, i, ch.length);
            else
                mapped += TextToUtf8(
                    TextSet::Cp437,
                    std::string_view(replacement,
                                     strnlen(replacement, sizeof(KeyRemapEntry::replacement))));
            i += ch.length;
        }
        out.swap(mapped);
    }
    std::string result;
    result.reserve(out.size());
    // Both CR and CRLF become a single LF, so "a\r\nb\rc" becomes "a\nb\nc".
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r') {
            result += '\n';
            if (i + 1 < out.size() && out[i + 1] == '\n') ++i;
        } else {
            result += out[i];
        }
    }
    return result;
}

// ---- quoting ------------------------------------------------------------------------------

std::string QuoteInitials(std::string_view name) {
    // The name is UTF-8: an initial is a whole character, and Latin, Greek
    // and Cyrillic letters all count.
    std::string initials;
    // Leading spaces are skipped. Each word gives its first character, up to eight of them, and
    // the scan stops at the first word that does not begin with a name letter. Case is kept, so
    // "Ann  lee Moss" gives "AlM".
    std::size_t taken = 0;
    std::size_t i = 0;
    while (i < name.size() && name[i] == ' ') ++i;
    while (taken < 8 && i < name.size()) {
        const Utf8Char ch = DecodeUtf8At(name, i);
        if (!IsNameLetter(ch.code)) break;
        initials.append(name, i, ch.length);
        ++taken;
        while (i < name.size() && name[i] != ' ') ++i;
        while (i < name.size() && name[i] == ' ') ++i;
    }
    return initials;
}

std::string QuotePrefix(std::string_view fromName, bool withInitials) {
    if (!withInitials) return "> ";
    // The initials come from "first word" + " " + "rest", as the template
    // values give them.
    std::string name = FirstNameWord(fromName) + " " + RestOfName(fromName);
    return QuoteInitials(name) + "> ";
}

// Changes one byte so that a copied line no longer reads as a control line. A leading 0x01 becomes
// '@', " * Ori" becomes " ! Ori", "---" (but not "----") becomes "-!-", and "SEEN-BY:" becomes
// "SEEN!BY:". QuoteLines checks for the origin and tear forms before reflowing.
void DisarmControlLine(std::string& text) {
    if (StartsWith(text, "\x01"))
        text[0] = '@';
    else if (StartsWith(text, " * Ori"))
        text[1] = '!';
    else if (StartsWith(text, "---") && !StartsWith(text, "----"))
        text[1] = '!';
    else if (StartsWith(text, "SEEN-BY:"))
        text[4] = '!';
}

void KeepSelectedLines(OpenMessage& message, const LineVisibility& visibility,
                       const std::vector<bool>& selected) {
    // Invisible lines are removed without taking a number, so `selected` is indexed by visible
    // line. Items beyond its end are dropped. With {1,1,0,1}, items 0 and 1 stay, item 2 goes, and
    // one empty line is put between item 1 and item 3.
    std::size_t item = 0;
    bool previousSelected = false;  // the item before was kept
    bool anyKept = false;
    TextLine* lastKept = nullptr;
    for (TextLine* line = message.first_line; line != nullptr;) {
        if (!IsLineVisible(*line, visibility)) {
            line = RemoveLine(message, line);
            continue;
        }
        bool keep = item < selected.size() && selected[item];
        ++item;
        if (!keep) {
            line = RemoveLine(message, line);
            previousSelected = false;
            continue;
        }
        // A selected item after a gap: one empty line between the runs.
        if (anyKept && !previousSelected) {
            // The gap goes right after the last kept line, which is directly before the current
            // line because everything in between was removed. The loop continues from the current
            // line, so it never visits the inserted line.
            TextLine* gap = InsertLineAfter(message, lastKept, "\n");
            (void)gap;
        }
        anyKept = true;
        previousSelected = true;
        lastKept = line;
        line = line->next;
    }
}

void QuoteLines(OpenMessage& message, const QuoteOptions& options) {
    // Only what the reader sees is quoted.
    for (TextLine* line = message.first_line; line != nullptr;)
        line = IsLineVisible(*line, options.visibility) ? line->next : RemoveLine(message, line);

    // Quotes of other writers are recognised by character, so that
    // Cyrillic or Greek initials count as initials.
    for (TextLine* line = message.first_line; line != nullptr; line = line->next)
        if (!line->kludge && !line->seen_by && !line->path)
            line->quote = IsQuoteLine(line->text, TextUnit::Utf8) ? 1 : 0;

    // With REPLYTO/REPLYADDR the gateway's "From: " line goes.
    if (options.dropFromLine) {
        for (TextLine* line = message.first_line; line != nullptr; line = line->next) {
            // Only the first unquoted "From: " line is removed. The loop breaks at once, so it
            // never steps on from the removed line.
            if (!line->quote && !IsBlankText(line->text) && StartsWith(line->text, "From: ")) {
                RemoveLine(message, line);
                break;
            }
        }
    }

    for (TextLine* line = message.first_line; line != nullptr; line = line->next) {
        // An existing quote is deepened by a '>' inserted before its first '>' when fewer than 12
        // characters precede it, so "MK> hi" becomes "MK>> hi". Other non-blank lines are disarmed
        // and prefixed with a space and the quote prefix. Blank lines are left as they are.
        if (line->quote) {
            std::size_t gt = line->text.find('>');
            if (gt != std::string::npos &&
                Utf8Length(std::string_view(line->text).substr(0, gt)) < 12)
                line->text.insert(gt, 1, '>');
        } else if (!IsBlankText(line->text)) {
            DisarmControlLine(line->text);
            line->text = " " + options.prefix + line->text;
            line->quote = 1;
            // Clearing these flags makes the later steps treat the former control line as an
            // ordinary quote.
            line->kludge = line->seen_by = line->path = 0;
        }
    }

    // Split at the quote width; remainders are split again in their turn
    // (with reflow joined with the rest of their paragraph first).
    const std::size_t width = static_cast<std::size_t>(std::max(options.width, 2));
    for (TextLine* line = message.first_line; line != nullptr; line = line->next) {
        TextLine* rest = SplitLine(message, line, width, TextUnit::Utf8);
        if (rest == nullptr) continue;
        // Both halves of a split get a line end, so that each stays its own line when the lines
        // are joined.
        EnsureLineEnd(*line);
        EnsureLineEnd(*rest);
        // Disarmed origin and tear lines are never joined with the following text.
        if (options.reflow && rest->quote && rest->text.find(" ! Origin: ") == std::string::npos &&
            rest->text.find("-!- ") == std::string::npos) {
            JoinQuoted(message, rest, width, TextUnit::Utf8);
            EnsureLineEnd(*rest);
        }
    }

    // Every quoted line ends in "\n" so that JoinLines, which adds no separators, keeps them
    // apart.
    for (TextLine* line = message.first_line; line != nullptr; line = line->next)
        if (line->quote) EnsureLineEnd(*line);

    // Runs of empty lines collapse to one.
    for (TextLine* line = message.first_line; line != nullptr;) {
        // The first and last lines are never removed. A line goes when it and the next line are
        // both empty after their prefix, so a run of three empty lines keeps only its last.
        if (line->previous != nullptr && line->next != nullptr && EmptyAfterPrefix(*line) &&
            EmptyAfterPrefix(*line->next))
            line = RemoveLine(message, line);
        else
            line = line->next;
    }
}

std::string JoinLines(const OpenMessage& message) {
    std::string out;
    for (const TextLine* line = message.first_line; line != nullptr; line = line->next)
        out += line->text;
    return out;
}

void CopyLines(const OpenMessage& from, OpenMessage& to) {
    // Clears the destination first, then copies the text and all four line flags.
    to.ClearLines();
    for (const TextLine* line = from.first_line; line != nullptr; line = line->next) {
        TextLine* copy = AppendLine(to, line->text);
        copy->kludge = line->kludge;
        copy->seen_by = line->seen_by;
        copy->path = line->path;
        copy->quote = line->quote;
    }
}

// ---- origin and tear line -------------------------------------------------------------------

std::string ChooseOriginText(std::string_view bytes, unsigned random) {
    // CR and CRLF are turned into LF and counted as breaks, and the line picked is random %
    // (breaks + 1). For "A\rB" and random 3 there is one break, n is 1, and the result is "B".
    std::string text;
    text.reserve(bytes.size());
    unsigned breaks = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            text += '\n';
            ++breaks;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            text += bytes[i];
        }
    }
    unsigned n = random % (breaks + 1);
    std::size_t start = 0;
    for (unsigned k = 0; k < n; ++k) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) return std::string();
        start = lf + 1;
    }
    std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string OriginLine(std::string_view originText, std::string_view fromAddress) {
    // The leading line break puts the origin on a line of its own below the text before it.
    return "\n * Origin: " + std::string(originText) + " (" + std::string(fromAddress) + ")\n";
}

std::string TearLine(bool pid) {
    // With pid set, the tear line is a bare "---".
    return pid ? std::string("\n---") : std::string("\n--- ") + kProgramVersionName;
}

// ---- carbon copies
// --------------------------------------------------------------------------------

std::string CarbonCopyBlock(const std::vector<std::string>& names, int width) {
    // Names are joined by ", " on lines that start with "CC: ". Before a name that would bring the
    // line to the width or past it, the line is flushed, unless it holds only "CC: ". The trailing
    // ", " is cut and the block ends with an empty line. For width 20, "Ann Lee" and "Bo Ray" give
    // "CC: Ann Lee\nCC: Bo Ray\n\n", because 13 + 8 reaches 21.
    if (names.empty()) return std::string();
    std::string out;
    std::string line = "CC: ";
    auto flush = [&] {
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, ", ") == 0)
            line.resize(line.size() - 2);
        out += line + "\n";
        line = "CC: ";
    };
    for (const std::string& name : names) {
        std::string piece = name + ", ";
        if (line.size() + piece.size() >= static_cast<std::size_t>(width) && line.size() > 4)
            flush();
        line += piece;
    }
    if (line.size() > 4) flush();
    out += "\n";
    return out;
}

// ---- the generated body
// -----------------------------------------------------------------------------

BodyResult GenerateBody(const BodyRequest& r) {
    BodyResult result;
    // The carbon-copy block opens the body and shares the quote width.
    const std::string cc = CarbonCopyBlock(r.carbonCopies, r.quoteWidth);
    std::string& out = result.text;
    out = cc;
    auto expand = [&](int slot) {
        return ExpandTemplate(r.templates[slot], r.placeholders, r.remap);
    };

    // The quoted author as the form decoded it, else the stored name.
    const std::string author =
        !r.quotedAuthor.empty() || r.original == nullptr
            ? r.quotedAuthor
            : std::string(r.original->from_name,
                          strnlen(r.original->from_name, sizeof r.original->from_name));
    if (r.quote && r.original != nullptr) {
        // Forward-with-quote uses the forward heading; otherwise the heading depends on whether
        // the reply goes into the original's area.
        int slot = r.mode == ComposeMode::QuoteForward ? kForwardTemplate
                   : r.intoOriginalArea                ? kQuoteTemplate
                                                       : kQuoteOtherAreaTemplate;
        std::string heading = expand(slot);

        OpenMessage quoted;
        CopyLines(*r.original, quoted);
        if (r.quoteSelectedOnly) {
            bool any = false;
            // With quote-selected-only set but no line selected, the whole visible original is
            // quoted.
            for (bool s : r.selected) any = any || s;
            if (any) KeepSelectedLines(quoted, r.visibility, r.selected);
        }
        QuoteOptions options;
        options.prefix = QuotePrefix(author, r.initials);
        options.width = r.quoteWidth;
        options.reflow = r.reflow;
        options.dropFromLine = r.original->reply_to_present != 0;
        options.visibility = r.visibility;
        QuoteLines(quoted, options);
        std::string quotedText = JoinLines(quoted);

        if (r.original->reply_to_present && r.gatewayLine) {
            // A gateway reply starts over with a "To:" line and an empty line ahead of the CC
            // block. The reply-to fields are filled only when the destination is a net area and
            // the stored address is not all zero.
            out = "To: " + r.original->reply_address + "\n\n" + cc;
            const NetAddress& a = r.original->reply_to_address;
            bool addressSet = a.zone != 0 || a.net != 0 || a.node != 0 || a.point != 0;
            if (r.destinationNet && addressSet) {
                result.replyToRecipient = true;
                result.replyToAddress = a;
                result.replyToName =
                    r.original->reply_to_name.empty() ? author : r.original->reply_to_name;
            }
        }
        out += heading;
        // The cursor is the byte offset just after the heading, where the quoted text begins.
        result.cursor = out.size();
        out += quotedText;
        if (r.mode == ComposeMode::QuoteForward) out += expand(kForwardEndTemplate);
        out += expand(kClosingTemplate);
    } else if (r.mode == ComposeMode::Forward) {
        out += expand(kForwardTemplate);
        result.cursor = out.size();
        if (r.original != nullptr) {
            for (const TextLine* line = r.original->first_line; line != nullptr;
                 line = line->next) {
                std::string text = line->text;
                DisarmControlLine(text);
                out += text;
            }
            if (!out.empty() && out.back() != '\n') out += '\n';
        }
        out += expand(kForwardEndTemplate);
        out += expand(kClosingTemplate);
    } else if (r.mode != ComposeMode::ChangeMessage) {
        out += expand(kGreetingTemplate);
        result.cursor = out.size();
        out += expand(kClosingTemplate);
    }

    // An echo destination always gets both a tear and an origin line; elsewhere the two settings
    // decide.
    const bool tear = r.destinationEcho || r.tearAlways;
    const bool origin = r.destinationEcho || r.originAlways;
    // The tagline's line is ended by the tear or origin line's leading line
    // break, so it sits right above them.
    if (!r.tagline.empty() && r.mode != ComposeMode::ChangeMessage) {
        // On a line of its own; with no text before it an empty line comes
        // first, so that typing at the top never runs into the tagline.
        if (out.empty() || out.back() != '\n') out += '\n';
        out += TaglineLine(r.tagline);
        // With no tear or origin line after it, the tagline needs its own line end.
        if (!tear && !origin) out += '\n';
    }
    if (tear) out += TearLine(r.pid);
    if (origin) out += r.originLine;
    return result;
}

// ---- inserting a file
// ---------------------------------------------------------------------------------

bool InsertNeedsConfirmation(std::string_view bytes) {
    // Empty input always asks for confirmation. Otherwise the text up to the first NUL is searched
    // for control codes below both 32 and the input's length, except tab, LF, FF, CR and 0x1A.
    if (bytes.empty()) return true;
    std::string_view text = bytes.substr(0, bytes.find('\0'));
    const std::size_t limit = std::min<std::size_t>(bytes.size(), 32);
    for (std::size_t code = 1; code < limit; ++code) {
        if (code == 9 || code == 10 || code == 12 || code == 13 || code == 26) continue;
        if (text.find(static_cast<char>(code)) != std::string_view::npos) return true;
    }
    return false;
}

std::string InsertFileText(std::string_view bytes, std::string_view path) {
    // The marker goes before and after the file's text. CRLF becomes LF by dropping the CR, while
    // a lone CR is kept.
    const std::string marker = "\n\n[ *" + std::string(path) + "* ]\n\n";
    std::string out = marker;
    out.reserve(bytes.size() + 2 * marker.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    out += marker;
    return out;
}

}  // namespace ruxo
