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

QString ToDisplayLines(std::string_view cp437) { return ToDisplayLines(cp437, TextSet::Cp437); }

QString ToDisplayLines(std::string_view bytes, TextSet set) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos)
            line.remove_suffix(1);
        out += ToDisplayText(line, set);
        if (nl == std::string_view::npos) break;
        out += QLatin1Char('\n');
        bytes.remove_prefix(nl + 1);
    }
    return out;
}

std::string FromWidgetText(const QString& text) {
    return UnicodeToCp437(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                              static_cast<size_t>(text.size())));
}

QString CharacterList(const std::u32string& characters, std::size_t shown) {
    QString out;
    for (std::size_t i = 0; i < characters.size() && i < shown; ++i) {
        if (i) out += QLatin1Char(' ');
        out += QString::fromUcs4(&characters[i], 1);
    }
    if (characters.size() > shown) out += QStringLiteral(" ...");
    return out;
}

}  // namespace ruxo
