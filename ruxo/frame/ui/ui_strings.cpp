/*
 * Gives the fallback as Latin-1 text, else "#" and the id.
 */
#include "frame/ui/ui_strings.h"

namespace ruxo {

QString LangString(int id, const char* fallback) {
    if (fallback) return QString::fromLatin1(fallback);
    return QStringLiteral("#%1").arg(id);
}

}  // namespace ruxo
