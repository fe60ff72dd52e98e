#pragma once
// Text at the widget boundary: message text is CP437 bytes inside the
// program, Unicode in the widgets.
#include <QString>
#include <string>
#include <string_view>

namespace ruxo {

QString ToWidgetText(std::string_view cp437);
std::string FromWidgetText(const QString& text);
// Text that is only looked at (read view, hex dump): control bytes show as
// their code-page-437 pictures instead of nothing.
QString ToDisplayText(std::string_view cp437);

}  // namespace ruxo
