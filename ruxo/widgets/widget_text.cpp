#include "widgets/widget_text.h"

#include "access/cp437_unicode.h"

namespace ruxo {

QString ToWidgetText(std::string_view cp437) {
    std::u16string u = Cp437ToUnicode(cp437);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

QString ToDisplayText(std::string_view cp437) {
    std::u16string u = Cp437ToGlyphs(cp437);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

QString ToWidgetText(std::string_view bytes, TextSet set) {
    std::u16string u = TextToUnicode(set, bytes);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

QString ToDisplayText(std::string_view bytes, TextSet set) {
    std::u16string u = TextToGlyphs(set, bytes);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string FromWidgetText(const QString& text) {
    return UnicodeToCp437(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                              static_cast<size_t>(text.size())));
}

}  // namespace ruxo
