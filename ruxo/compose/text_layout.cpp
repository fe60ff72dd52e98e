#include "compose/text_layout.h"

#include <algorithm>
#include <cstring>

#include "access/charset.h"
#include "access/quote_line.h"
#include "access/text_sets.h"
#include "core/text_chars.h"
#include "core/utf8_text.h"

namespace ruxo {

namespace {

bool IsControlLine(const TextLine& line) {
    return line.kludge != 0 || line.seen_by != 0 || line.path != 0;
}

bool IsSpaceAt(std::string_view text, std::size_t i) {
    return i < text.size() && IsTextSpace(static_cast<unsigned char>(text[i]));
}

}  // namespace

bool IsLineVisible(const TextLine& line, const LineVisibility& v) {
    if (line.kludge) return v.kludges;
    if (line.seen_by) return v.seen_by;
    if (line.path) return v.path;
    return true;
}

std::size_t CountVisibleLines(const OpenMessage& message, const LineVisibility& v) {
    std::size_t n = 0;
    for (const TextLine* l = message.first_line; l != nullptr; l = l->next) {
        if (IsLineVisible(*l, v)) ++n;
    }
    return n;
}

TextLine* VisibleLine(const OpenMessage& message, const LineVisibility& v, std::size_t n) {
    if (n == 0) return nullptr;
    for (TextLine* l = message.first_line; l != nullptr; l = l->next) {
        if (IsLineVisible(*l, v) && --n == 0) return l;
    }
    return nullptr;
}

std::vector<TextLine*> VisibleLines(const OpenMessage& message, const LineVisibility& v) {
    std::vector<TextLine*> lines;
    for (TextLine* l = message.first_line; l != nullptr; l = l->next) {
        if (IsLineVisible(*l, v)) lines.push_back(l);
    }
    return lines;
}

void SetLineFlags(TextLine& line, bool decode_view) {
    const std::string_view t = line.text;
    line.quote = IsQuoteLine(t) ? 1 : 0;
    line.seen_by = (t.starts_with("SEEN-BY") || (decode_view && t.starts_with("FRRA-OL"))) ? 1 : 0;
    line.path = (t.starts_with("\x01PATH") || (decode_view && t.starts_with("\x01"
                                                                            "CNGU")))
                    ? 1
                    : 0;
    line.kludge = (t.starts_with('\x01') && !line.path) ? 1 : 0;
}

TextLine* InsertVisibleLine(OpenMessage& message, const LineVisibility& v, std::size_t k,
                            std::string text, bool decode_view) {
    // The new line goes right before the current visible line k+1, so that
    // hidden lines in front of it stay in front.
    TextLine* before = VisibleLine(message, v, k + 1);
    TextLine* after = before != nullptr ? before->previous : message.last_line;
    TextLine* line = InsertLineAfter(message, after, std::move(text));
    SetLineFlags(*line, decode_view);
    return line;
}

bool DeleteVisibleLine(OpenMessage& message, const LineVisibility& v, std::size_t n) {
    TextLine* line = VisibleLine(message, v, n);
    if (line == nullptr) return false;
    RemoveLine(message, line);
    return true;
}

namespace {

// Fit over a text held in two parts, one after the other.
std::size_t FitParts(std::string_view a, std::string_view b, const WidthTable& widths, int width) {
    const int tab = 8 * widths[static_cast<unsigned char>(' ')];
    long long sum = 0;
    std::size_t taken = 0;
    for (const std::string_view part : {a, b}) {
        for (const char ch : part) {
            const unsigned char c = static_cast<unsigned char>(ch);
            const int w = c == '\t' ? tab : c == '\n' ? 0 : widths[c];
            if (sum + w >= width) return taken;
            sum += w;
            ++taken;
        }
    }
    return taken;
}

}  // namespace

std::size_t FitLine(std::string_view text, const WidthTable& widths, int width) {
    return FitParts(text, {}, widths, width);
}

namespace {

// Where a line is broken when p is the first character that does not fit:
// the nearest blank before p, not below `lowest`, or p itself (exact).
struct Break {
    std::size_t q;
    bool exact;
};

Break FindBreak(std::string_view text, std::size_t p, std::size_t lowest) {
    if (IsSpaceAt(text, p)) return {p, false};
    for (std::size_t i = p; i > lowest;) {
        --i;
        if (IsSpaceAt(text, i)) return {i, false};
    }
    return {p, true};
}

bool MayBreakAt(std::string_view text, std::size_t p) {
    return text.size() > p && text[p] != '\n' && !(p + 1 < text.size() && text[p + 1] == '\n');
}

// How a line that is no quote line is cut: it keeps `keep` characters, the
// new line starts at `rest`. A blank stays at the end of the kept part; a
// word without blank is cut before the character that did not fit.
struct PlainCut {
    std::size_t keep;
    std::size_t rest;
};

PlainCut CutPlain(std::string_view text, std::size_t p) {
    const Break b = FindBreak(text, p, 0);
    if (b.exact && b.q > 0) return {b.q, b.q};
    return {b.q + 1, b.q + 1};
}

void TakeOverFlags(TextLine& to, const TextLine& from) {
    to.kludge = from.kludge;
    to.seen_by = from.seen_by;
    to.path = from.path;
    to.quote = from.quote;
}

}  // namespace

TextLine* SplitLine(OpenMessage& message, TextLine* line, std::size_t p, TextUnit unit) {
    if (line == nullptr || IsControlLine(*line)) return nullptr;
    std::string& text = line->text;
    if (unit == TextUnit::Utf8) {
        // Character p as a byte offset; the character after it ending the
        // line keeps the line whole, as it does counted in bytes.
        p = Utf8Offset(text, p);
        if (p < text.size()) {
            const std::size_t after = p + DecodeUtf8At(text, p).length;
            if (after < text.size() && text[after] == '\n') return nullptr;
        }
    }
    if (!MayBreakAt(text, p)) return nullptr;
    const std::size_t length = text.size();

    std::string rest;
    if (line->quote) {
        const std::size_t s = QuotePrefixLength(text, unit);
        // The blank found must lie after the one that follows the prefix:
        // splitting there would give a remainder equal to the whole line, and
        // wrapping would never end.
        const std::size_t q = FindBreak(text, p, s + 1).q;
        const bool blank = IsSpaceAt(text, s) && !IsSpaceAt(text, q);
        // The remainder repeats the prefix; when that does not make it
        // shorter than the line, the prefix alone is too wide to wrap.
        if (s + (blank ? 1 : 0) + (length - q) >= length) return nullptr;
        rest.reserve(s + 1 + length - q);
        rest.append(text, 0, s);
        if (blank) rest += ' ';
        rest.append(text, q, std::string::npos);
        text.resize(q);
        text += '\n';
    } else {
        const PlainCut cut = CutPlain(text, p);
        rest.assign(text, cut.rest, std::string::npos);
        text.resize(cut.keep);
    }

    TextLine* added = InsertLineAfter(message, line, std::move(rest));
    TakeOverFlags(*added, *line);
    return added;
}

namespace {

// Lines not yet classified during a one-pass layout: `first` is the first of
// them (every line after it is untouched too); null when all are done.
struct Unclassified {
    TextLine* first = nullptr;
    bool decode_view = false;

    // Classifies `line` when it is the first unclassified one.
    void Reach(TextLine* line) {
        if (line != nullptr && line == first) {
            SetLineFlags(*line, decode_view);
            first = line->next;
        }
    }
};

TextLine* JoinQuotedImpl(OpenMessage& message, TextLine* line, std::size_t p, Unclassified* pending,
                         TextUnit unit = TextUnit::Bytes) {
    if (line == nullptr) return nullptr;
    if (!line->quote || IsControlLine(*line)) return line->next;
    const std::size_t a = QuotePrefixLength(line->text, unit);
    for (;;) {
        TextLine* next = line->next;
        if (next == nullptr) break;
        if (pending != nullptr) pending->Reach(next);
        if (IsControlLine(*next) || !SameQuotePrefix(line->text, next->text, unit)) break;
        std::string& text = line->text;
        if (text.size() > 1 && text.back() == '\n') text.pop_back();
        while (text.size() > 1 && IsTextSpace(static_cast<unsigned char>(text.back()))) {
            text.pop_back();
        }
        if (!IsSpaceAt(next->text, a)) text += ' ';
        if (a < next->text.size()) text.append(next->text, a, std::string::npos);
        RemoveLine(message, next);
    }
    if (TextLength(line->text, unit) > p) SplitLine(message, line, p, unit);
    return line->next;
}

}  // namespace

TextLine* JoinQuoted(OpenMessage& message, TextLine* line, std::size_t p, TextUnit unit) {
    return JoinQuotedImpl(message, line, p, nullptr, unit);
}

namespace {

// Lines of at most this many characters and without a tab fit for certain:
// that many times the widest character stays below the width. Only longer
// lines are measured character by character.
std::size_t SureFitLength(const WidthTable& widths, int width) {
    int widest = 0;
    for (const int w : widths) widest = std::max(widest, w);
    if (widest <= 0) return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>((width - 1) / widest);
}

bool SurelyFits(const std::string& t, std::size_t sure_fit) {
    return t.size() <= sure_fit && std::memchr(t.data(), '\t', t.size()) == nullptr;
}

}  // namespace

namespace {

// Wraps a line that is no quote line in one go: the same cuts as splitting it
// and then each remainder in turn, but every piece is copied once from the
// original text, so a line of a megabyte costs no more than its length. The
// first piece stays in the line's own text (cut short at the end).
// Pieces but the last go into `visible` when visible; returns the last.
TextLine* ChopPlainLine(OpenMessage& message, TextLine* line, const WidthTable& widths, int width,
                        std::size_t sure_fit, bool uniform, const LineVisibility& visibility,
                        std::vector<TextLine*>& visible) {
    std::string_view rest = line->text;
    std::size_t first_keep = rest.size();
    TextLine* piece = line;
    for (;;) {
        std::size_t p;
        if (rest.size() <= sure_fit && rest.find('\t') == std::string_view::npos) {
            p = rest.size();
        } else if (uniform && rest.size() > sure_fit && rest[sure_fit] != '\n' &&
                   std::memchr(rest.data(), '\t', sure_fit) == nullptr) {
            // Every character as wide as the widest and no tab before it: the
            // one at sure_fit is the first that does not fit.
            p = sure_fit;
        } else {
            p = FitLine(rest, widths, width);
        }
        if (p >= rest.size() || !MayBreakAt(rest, p)) break;
        const PlainCut cut = CutPlain(rest, p);
        if (piece == line)
            first_keep = cut.keep;
        else
            piece->text.assign(rest.substr(0, cut.keep));
        rest.remove_prefix(cut.rest);
        if (IsLineVisible(*piece, visibility)) visible.push_back(piece);
        TextLine* added = InsertLineAfter(message, piece, std::string());
        TakeOverFlags(*added, *piece);
        piece = added;
    }
    if (piece != line) {
        piece->text.assign(rest);
        line->text.resize(first_keep);  // `rest` is not used from here on
        // A huge line does not keep its whole buffer for its first piece.
        if (line->text.capacity() > 4 * first_keep + 64) line->text.shrink_to_fit();
    }
    return piece;
}

}  // namespace

namespace {

// The remainder of a long quote line (or of a quoted paragraph joined into
// one line) while the pass wraps it. Splitting a line copies its rest into a
// new line, and wrapping splits that rest again and again, so a paragraph of
// a megabyte would be copied thousands of times. Instead the one remainder
// that holds the long tail keeps it here as `head` + big[off..]: splitting
// it copies only the piece cut off, joining appends to `big`. The line's own
// text stays empty until the pass has gone past it.
struct Remainder {
    TextLine* node = nullptr;
    std::string head;
    std::string big;
    std::size_t off = 0;

    bool Holds(const TextLine* line) const { return line == node; }
    std::size_t Size() const { return head.size() + big.size() - off; }
    char At(std::size_t i) const { return i < head.size() ? head[i] : big[off + i - head.size()]; }
    std::string Copy(std::size_t from, std::size_t to) const {
        std::string out;
        out.reserve(to - from);
        for (std::size_t i = from; i < to && i < head.size(); ++i) out += head[i];
        const std::size_t start = std::max(from, head.size());
        if (to > start) out.append(big, off + start - head.size(), to - start);
        return out;
    }
    void Materialize() {
        node->text = std::move(head);
        node->text.append(big, off, std::string::npos);
        node = nullptr;
        head.clear();
        big.clear();
        off = 0;
    }
};

// A line's text, wherever it lies.
struct LineText {
    const TextLine* line;
    const Remainder& r;

    std::size_t Size() const { return r.Holds(line) ? r.Size() : line->text.size(); }
    char At(std::size_t i) const { return r.Holds(line) ? r.At(i) : line->text[i]; }
    bool SpaceAt(std::size_t i) const {
        return i < Size() && IsTextSpace(static_cast<unsigned char>(At(i)));
    }
    // The first characters: enough for the quote tests, which look at no
    // more than the first thirteen (and at the whole of a shorter line).
    std::string Front() const {
        const std::size_t n = std::min<std::size_t>(Size(), 16);
        return r.Holds(line) ? r.Copy(0, n) : line->text.substr(0, n);
    }
    std::size_t Fit(const WidthTable& widths, int width) const {
        if (!r.Holds(line)) return FitLine(line->text, widths, width);
        return FitParts(r.head, std::string_view(r.big).substr(r.off), widths, width);
    }
};

// SplitLine for a quote line, on lines that may hold the long remainder.
TextLine* SplitQuote(OpenMessage& message, TextLine* line, std::size_t p, Remainder& r) {
    const LineText t{line, r};
    const std::size_t length = t.Size();
    if (!(length > p && t.At(p) != '\n' && !(p + 1 < length && t.At(p + 1) == '\n'))) {
        return nullptr;
    }
    const std::string front = t.Front();
    const std::size_t s = QuotePrefixLength(front);
    std::size_t q = p;
    if (!t.SpaceAt(p)) {
        for (std::size_t i = p; i > s + 1;) {
            --i;
            if (t.SpaceAt(i)) {
                q = i;
                break;
            }
        }
    }
    const bool blank = t.SpaceAt(s) && !t.SpaceAt(q);
    if (s + (blank ? 1 : 0) + (length - q) >= length) return nullptr;

    std::string piece = r.Holds(line) ? r.Copy(0, q) : line->text.substr(0, q);
    piece += '\n';
    std::string new_head = front.substr(0, s);
    if (blank) new_head += ' ';
    TextLine* added = InsertLineAfter(message, line, std::string());
    TakeOverFlags(*added, *line);
    if (r.Holds(line)) {
        if (q < r.head.size()) {
            new_head.append(r.head, q, std::string::npos);
        } else {
            r.off += q - r.head.size();
        }
        r.head = std::move(new_head);
        r.node = added;
    } else if (r.node == nullptr) {
        r.big = std::move(line->text);
        r.off = q;
        r.head = std::move(new_head);
        r.node = added;
    } else {
        added->text = std::move(new_head);
        added->text.append(line->text, q, std::string::npos);
    }
    line->text = std::move(piece);
    return added;
}

// JoinQuoted for a quote line, on lines that may hold the long remainder.
void JoinQuote(OpenMessage& message, TextLine* line, std::size_t p, Remainder& r,
               Unclassified* pending) {
    if (!line->quote || IsControlLine(*line)) return;
    const std::size_t a = QuotePrefixLength(LineText{line, r}.Front());
    for (;;) {
        TextLine* next = line->next;
        if (next == nullptr) break;
        if (pending != nullptr) pending->Reach(next);
        if (IsControlLine(*next) ||
            !SameQuotePrefix(LineText{line, r}.Front(), LineText{next, r}.Front())) {
            break;
        }
        // A paragraph joined into a line that is not yet the remainder
        // becomes the remainder, so that it grows at its end only.
        if (r.node == nullptr) {
            r.big = std::move(line->text);
            r.off = 0;
            r.head.clear();
            r.node = line;
        }
        auto pop = [&] {
            if (r.Holds(line)) {
                if (r.big.size() > r.off) {
                    r.big.pop_back();
                } else {
                    r.head.pop_back();
                }
            } else {
                line->text.pop_back();
            }
        };
        const LineText t{line, r};
        if (t.Size() > 1 && t.At(t.Size() - 1) == '\n') pop();
        while (t.Size() > 1 && IsTextSpace(static_cast<unsigned char>(t.At(t.Size() - 1)))) pop();
        const LineText n{next, r};
        const bool space = !n.SpaceAt(a);
        if (r.Holds(line)) {
            if (space) r.big += ' ';
            if (a < next->text.size()) r.big.append(next->text, a, std::string::npos);
        } else if (r.Holds(next)) {
            std::string new_head = std::move(line->text);
            if (space) new_head += ' ';
            if (a < r.head.size()) {
                new_head.append(r.head, a, std::string::npos);
            } else {
                r.off = std::min(r.big.size(), r.off + (a - r.head.size()));
            }
            r.head = std::move(new_head);
            r.node = line;
            line->text.clear();
        } else {
            if (space) line->text += ' ';
            if (a < next->text.size()) line->text.append(next->text, a, std::string::npos);
        }
        RemoveLine(message, next);
    }
    if (LineText{line, r}.Size() > p) SplitQuote(message, line, p, r);
}

}  // namespace

std::vector<TextLine*> LayOutForDisplay(OpenMessage& message, const WidthTable& widths, int width,
                                        const DisplayLayout& layout) {
    std::vector<TextLine*> visible;
    // Room for about every line (the pool holds them and at most as many
    // again), so that the index is not copied again and again as it grows.
    visible.reserve(message.line_pool.Capacity());
    const std::size_t sure_fit = width > 0 ? SureFitLength(widths, width) : 0;
    // A monospaced font: every character is as wide as the first.
    const bool uniform = widths[0] > 0 && std::all_of(widths.begin(), widths.end(),
                                                      [&](int w) { return w == widths[0]; });
    // Lines made by splitting take over their flags; only the message's own
    // lines are classified, each when the pass reaches it.
    Unclassified pending{layout.classify ? message.first_line : nullptr, layout.decode_view};
    Remainder remainder;
    for (TextLine* line = message.first_line; line != nullptr; line = line->next) {
        // The walk is bound by memory latency: fetch the next line's node and
        // text while this one is worked on.
        if (line->next != nullptr) {
            __builtin_prefetch(line->next->next);
            __builtin_prefetch(line->next->text.data());
        }
        pending.Reach(line);
        const bool held = remainder.Holds(line);
        if (width <= 0 || IsControlLine(*line) || (!held && SurelyFits(line->text, sure_fit))) {
            // nothing to wrap
        } else if (!line->quote && !held) {
            line = ChopPlainLine(message, line, widths, width, sure_fit, uniform, layout.visibility,
                                 visible);
        } else {
            const LineText t{line, remainder};
            const std::size_t p = t.Fit(widths, width);
            if (p < t.Size()) {
                TextLine* rest = SplitQuote(message, line, p, remainder);
                if (rest != nullptr && layout.reflow) {
                    JoinQuote(message, rest, p, remainder, layout.classify ? &pending : nullptr);
                }
            }
        }
        // Later steps change only lines after this one: it is final now.
        if (remainder.Holds(line)) remainder.Materialize();
        if (IsLineVisible(*line, layout.visibility)) visible.push_back(line);
    }
    return visible;
}

void WrapForDisplay(OpenMessage& message, const WidthTable& widths, int width, bool reflow) {
    if (width <= 0) return;
    DisplayLayout layout;
    layout.reflow = reflow;
    LayOutForDisplay(message, widths, width, layout);
}

void ClassifyLines(OpenMessage& message, bool decode_view) {
    for (TextLine* line = message.first_line; line != nullptr; line = line->next) {
        SetLineFlags(*line, decode_view);
    }
}

bool IsQuoteLineIn(TextSet set, std::string_view text) {
    if (set == TextSet::None || set == TextSet::Cp437) return IsQuoteLine(text);
    if (set == TextSet::Utf8) return IsQuoteLine(text, TextUnit::Utf8);
    // One byte per character: the ">" lies in the first six bytes.
    return IsQuoteLine(TextToUtf8(set, text.substr(0, 6)), TextUnit::Utf8);
}

void MarkQuotesByCharacter(OpenMessage& message, TextSet set) {
    if (set == TextSet::None || set == TextSet::Cp437) return;
    for (TextLine* line = message.first_line; line != nullptr; line = line->next)
        if (!IsControlLine(*line)) line->quote = IsQuoteLineIn(set, line->text) ? 1 : 0;
}

std::size_t RenderText(const OpenMessage& message, const RenderOptions& o, std::string& out) {
    out.clear();
    std::size_t count = 0;
    for (const TextLine* l = message.first_line; l != nullptr; l = l->next) {
        bool copy;
        if (l->kludge) {
            copy = o.show_kludges || o.control_only;
        } else if (l->seen_by) {
            copy = o.show_seen_by || o.control_only;
        } else if (l->path) {
            copy = o.show_path || o.control_only;
        } else {
            copy = !o.control_only;
        }
        if (copy) {
            out += l->text;
            ++count;
        }
    }
    ConvertCharset(o.charset, CHARSET_IBMPC, out);
    return count;
}

}  // namespace ruxo
