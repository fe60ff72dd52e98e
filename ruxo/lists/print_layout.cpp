#include "lists/print_layout.h"

#include <algorithm>

#include "access/text_sets.h"
#include "compose/short_date.h"
#include "core/net_address.h"
#include "lists/code_page_case.h"

namespace ruxo {

int PrintLineHeight(int font_height) { return std::max(1, (font_height * 12 + 5) / 10); }

int PrintLineWidth(int page_width, int average_char_width) {
    if (average_char_width <= 0) return 1;
    return std::max(1, (page_width - 2 * kPrintMargin) / average_char_width);
}

std::vector<std::string> PrintLines(const OpenMessage& m, const ExportOptions& o) {
    // Formats are in the program's own set, the message in its own.
    const TextSet set = m.text_set == TextSet::None ? TextSet::Cp437 : m.text_set;
    auto own = [](std::string_view s) { return TextToUtf8(TextSet::Cp437, s); };
    auto field = [set](const char* f, std::size_t size) {
        return TextToUtf8(set, FieldText(f, size));
    };
    std::vector<std::string> out;
    out.push_back(FillText(own(o.from_format), {field(m.from_name, sizeof m.from_name),
                                                FormatNetAddress(m.from_address)}));
    out.push_back(FillText(own(o.to_format),
                           {field(m.to_name, sizeof m.to_name), FormatNetAddress(m.to_address)}));
    out.push_back(FillText(own(o.subject_format), {field(m.subject, sizeof m.subject)}));
    out.push_back(own(FormatShortDate(m.written, o.date_order, o.date_separator, o.date_format)));
    out.emplace_back();
    for (const TextLine* l = m.first_line; l; l = l->next) {
        if (l->kludge || l->seen_by || l->path) continue;
        std::string t = TextToUtf8(set, l->text);
        for (char& c : t)
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        out.push_back(std::move(t));
    }
    for (int i = 0; i < 3; ++i) out.emplace_back();
    return out;
}

PrintLayout::PrintLayout(int page_height, int line_height)
    : page_height_(page_height), line_height_(std::max(1, line_height)) {}

PrintLayout::Place PrintLayout::Next() {
    bool fresh = false;
    // The line must end above the bottom margin; a page always takes at
    // least one line, however small it is.
    if (y_ > kPrintMargin && y_ + line_height_ > page_height_ - kPrintMargin) {
        ++page_;
        y_ = kPrintMargin;
        fresh = true;
    }
    Place p{page_, kPrintMargin, y_, fresh};
    y_ += line_height_;
    return p;
}

}  // namespace ruxo
