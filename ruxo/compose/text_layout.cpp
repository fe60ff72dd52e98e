#include "compose/text_layout.h"

#include <algorithm>
#include <cstring>

#include "access/charset.h"
#include "compose/quote_line.h"
#include "compose/text_chars.h"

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
    line.path = (t.starts_with("\x01PATH") || (decode_view && t.starts_with("\x01" "CNGU"))) ? 1 : 0;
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

std::size_t FitLine(std::string_view text, const WidthTable& widths, int width) {
    const int tab = 8 * widths[static_cast<unsigned char>(' ')];
    long long sum = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int w = c == '\t' ? tab : c == '\n' ? 0 : widths[c];
        if (sum + w >= width) break;
        sum += w;
    }
    return i;
}

TextLine* SplitLine(OpenMessage& message, TextLine* line, std::size_t p) {
    if (line == nullptr || IsControlLine(*line)) return nullptr;
    std::string& text = line->text;
    const std::size_t length = text.size();
    if (length <= p || text[p] == '\n' || (p + 1 < length && text[p + 1] == '\n')) return nullptr;

    const bool quote = line->quote != 0;
    const std::size_t s = quote ? QuotePrefixLength(text) : 0;
    // The nearest blank before p. For a quote line it must lie after the
    // blank that follows the prefix: splitting there would give a remainder
    // equal to the whole line, and wrapping would never end.
    std::size_t q = p;
    bool exact = true;
    if (!IsSpaceAt(text, p)) {
        const std::size_t lowest = quote ? s + 1 : 0;
        for (std::size_t i = p; i > lowest;) {
            --i;
            if (IsSpaceAt(text, i)) {
                q = i;
                exact = false;
                break;
            }
        }
    } else {
        exact = false;
    }

    std::string rest;
    if (quote) {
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
    } else if (exact && q > 0) {
        // No blank to break at: the character that did not fit starts the
        // next line instead of hanging over the edge.
        rest.assign(text, q, std::string::npos);
        text.resize(q);
    } else {
        rest.assign(text, q + 1, std::string::npos);
        text.resize(q + 1);
    }

    TextLine* added = InsertLineAfter(message, line, std::move(rest));
    added->kludge = line->kludge;
    added->seen_by = line->seen_by;
    added->path = line->path;
    added->quote = line->quote;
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

TextLine* JoinQuotedImpl(OpenMessage& message, TextLine* line, std::size_t p,
                         Unclassified* pending) {
    if (line == nullptr) return nullptr;
    if (!line->quote || IsControlLine(*line)) return line->next;
    const std::size_t a = QuotePrefixLength(line->text);
    for (;;) {
        TextLine* next = line->next;
        if (next == nullptr) break;
        if (pending != nullptr) pending->Reach(next);
        if (IsControlLine(*next) || !SameQuotePrefix(line->text, next->text)) break;
        std::string& text = line->text;
        if (text.size() > 1 && text.back() == '\n') text.pop_back();
        while (text.size() > 1 && IsTextSpace(static_cast<unsigned char>(text.back()))) {
            text.pop_back();
        }
        if (!IsSpaceAt(next->text, a)) text += ' ';
        if (a < next->text.size()) text.append(next->text, a, std::string::npos);
        RemoveLine(message, next);
    }
    if (line->text.size() > p) SplitLine(message, line, p);
    return line->next;
}

}  // namespace

TextLine* JoinQuoted(OpenMessage& message, TextLine* line, std::size_t p) {
    return JoinQuotedImpl(message, line, p, nullptr);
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

std::vector<TextLine*> LayOutForDisplay(OpenMessage& message, const WidthTable& widths, int width,
                                        const DisplayLayout& layout) {
    std::vector<TextLine*> visible;
    const std::size_t sure_fit = width > 0 ? SureFitLength(widths, width) : 0;
    // Lines made by splitting take over their flags; only the message's own
    // lines are classified, each when the pass reaches it.
    Unclassified pending{layout.classify ? message.first_line : nullptr, layout.decode_view};
    for (TextLine* line = message.first_line; line != nullptr; line = line->next) {
        // The walk is bound by memory latency: fetch the next line's node and
        // text while this one is worked on.
        if (line->next != nullptr) {
            __builtin_prefetch(line->next->next);
            __builtin_prefetch(line->next->text.data());
        }
        pending.Reach(line);
        if (width > 0 && !SurelyFits(line->text, sure_fit)) {
            const std::size_t p = FitLine(line->text, widths, width);
            if (p < line->text.size()) {
                TextLine* rest = SplitLine(message, line, p);
                if (rest != nullptr && layout.reflow) {
                    JoinQuotedImpl(message, rest, p, layout.classify ? &pending : nullptr);
                }
            }
        }
        // Later steps change only lines after this one: it is final now.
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
