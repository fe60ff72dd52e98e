#pragma once
// Text at the widget boundary: message text is CP437 bytes inside the
// program, Unicode in the widgets.
#include <QString>
#include <string>
#include <string_view>

#include "access/text_sets.h"

namespace ruxo {

QString ToWidgetText(std::string_view cp437);
std::string FromWidgetText(const QString& text);
// Text that is only looked at (read view, hex dump): control bytes show as
// their code-page-437 pictures instead of nothing.
QString ToDisplayText(std::string_view cp437);
// The same for text of several lines: LF (and a CR before it) end lines,
// every other byte shows as its picture. Every widget that only shows
// message bytes uses these two, so that a byte looks the same everywhere.
QString ToDisplayLines(std::string_view cp437);
// The same for bytes in `set`.
QString ToDisplayLines(std::string_view bytes, TextSet set);

// Message bytes in the set they were written in (a loaded message's text,
// names and subject), as Unicode; None reads as code page 437.
QString ToWidgetText(std::string_view bytes, TextSet set);
QString ToDisplayText(std::string_view bytes, TextSet set);

// Characters a set cannot hold, as a question names them: separated by
// blanks, the first `shown` of them and " ..." when there are more.
QString CharacterList(const std::u32string& characters, std::size_t shown = 20);

}  // namespace ruxo
