#include "app/desktop_status.h"

#include "lists/area_list_logic.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

constexpr int kStrUnreadTitle = 1103;
constexpr int kStrTotalTitle = 1111;
constexpr int kStrNoMessages = 1016;
// An en dash between the parts, as desktop titles separate them.
const QString kSeparator = QStringLiteral(" \u2013 ");

}  // namespace

QString MainWindowTitle(const AreaRecord* openArea) {
    const QString program = QStringLiteral("Ruxo/32");
    if (openArea == nullptr || openArea->tag[0] == '\0') return program;
    return ToDisplayText(openArea->tag) + kSeparator + program;
}

QString MessageStatusText(int position, int count, int lines) {
    if (position < 0 || position >= count) return {};
    const QString where =
        LangString(kStrMessageOfCount, "Message %1 of %2").arg(position + 1).arg(count);
    const QString length = lines == 1 ? LangString(kStrOneLine, "1 line")
                                      : LangString(kStrLineCount, "%1 lines").arg(lines);
    return where + kSeparator + length;
}

QString AreaStatusText(const AreaRecord& area) {
    const std::string none = LangString(kStrNoMessages, "none").toStdString();
    QString text = ToDisplayText(area.tag) + QStringLiteral(": ");
    // Unread messages once the area was counted (0 included), then the total.
    if (area.scanned != 0 && area.message_count >= 0) {
        const std::string unread = AreaUnreadText(area);
        text += LangString(kStrUnreadTitle, "Unread") + QLatin1Char(' ') +
                (unread.empty() ? QStringLiteral("0") : QString::fromStdString(unread)) +
                QStringLiteral(", ");
    }
    return text + LangString(kStrTotalTitle, "Total") + QLatin1Char(' ') +
           QString::fromStdString(AreaTotalText(area, none));
}

}  // namespace ruxo
