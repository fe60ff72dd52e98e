#include "compose/ui/widget_text.h"

namespace ruxo {

QString ToWidgetText(std::string_view cp437) {
    return QString::fromLatin1(cp437.data(), static_cast<qsizetype>(cp437.size()));
}

std::string FromWidgetText(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace ruxo
