#pragma once
// The printed page apart from any printer: which lines of a message are
// printed, and where each line goes. Positions are in units of 0.01 inch
// from the top left corner of the page; the margins are a quarter inch and a
// line is 1.2 times the font's height.
#include <string>
#include <vector>

#include "access/open_message.h"
#include "lists/message_ops.h"

namespace ruxo {

inline constexpr int kPrintMargin = 25;  // 0.01 inch

// Line height of a font of `font_height` (units): 1.2 times it, at least 1.
int PrintLineHeight(int font_height);

// Characters per line for a page `page_width` wide and a font whose average
// character is `average_char_width` wide (units); at least 1.
int PrintLineWidth(int page_width, int average_char_width);

// The lines printed for one message (already laid out, in the set its
// text_set names, None for the IBM PC set), as UTF-8: the four header lines
// of the export, one empty line, every line that is not a kludge, SEEN-BY or
// PATH line, then three empty lines. Tabs, carriage returns and line feeds
// become blanks.
std::vector<std::string> PrintLines(const OpenMessage& message, const ExportOptions& texts);

// Places lines one under the other, starting a new page when the next line
// would reach into the bottom margin.
class PrintLayout {
public:
    PrintLayout(int page_height, int line_height);

    struct Place {
        int page;  // from 1
        int x;
        int y;          // top of the line
        bool new_page;  // the line starts a page after the first
    };
    // Where the next line goes; the position then moves down a line.
    Place Next();
    int Page() const { return page_; }
    int LineHeight() const { return line_height_; }

private:
    int page_height_;
    int line_height_;
    int page_ = 1;
    int y_ = kPrintMargin;
};

}  // namespace ruxo
