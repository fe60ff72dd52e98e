#include "widgets/ui_strings.h"

#include <QLabel>

#include "core/language.h"

namespace ruxo {

QString LangString(int id, const char* fallback) {
    if (id >= 0 && id <= 0xFFFF) {
        std::string s = ProgramString(static_cast<std::uint16_t>(id));
        if (!s.empty()) return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }
    if (fallback) return QString::fromLatin1(fallback);
    return QStringLiteral("#%1").arg(id);
}

QString LangFormat(int id, const QString& arg) {
    QString s = LangString(id);
    const qsizetype at = s.indexOf(QStringLiteral("%s"));
    if (at >= 0) s.replace(at, 2, arg);
    return s;
}

}  // namespace ruxo

namespace ruxo {

QString DialogLabel(int dialog, int control, const char* fallback) {
    std::shared_ptr<const LanguageResources> lang = ProgramLanguage();
    if (lang && dialog >= 0 && dialog <= 0xFFFF && control >= 0 && control <= 0xFFFF) {
        if (const auto* labels = LanguageDialog(*lang, static_cast<std::uint16_t>(dialog))) {
            auto it = labels->find(static_cast<std::uint16_t>(control));
            if (it != labels->end()) return QString::fromStdString(it->second);
        }
    }
    if (fallback) return QString::fromLatin1(fallback);
    return QStringLiteral("#%1.%2").arg(dialog).arg(control);
}

namespace {
const MenuEntry* FindItem(const std::vector<MenuEntry>& entries, int id) {
    for (const MenuEntry& e : entries) {
        if (e.kind == MenuEntry::Kind::Item && e.id == id) return &e;
        if (e.kind == MenuEntry::Kind::Popup)
            if (const MenuEntry* found = FindItem(e.children, id)) return found;
    }
    return nullptr;
}
}  // namespace

QString MenuLabel(int menu, int item, const char* fallback) {
    std::shared_ptr<const LanguageResources> lang = ProgramLanguage();
    if (lang && menu >= 0 && menu <= 0xFFFF && item > 0 && item <= 0xFFFF) {
        if (const auto* entries = LanguageMenu(*lang, static_cast<std::uint16_t>(menu)))
            if (const MenuEntry* e = FindItem(*entries, item))
                return QString::fromStdString(e->text);
    }
    if (fallback) return QString::fromLatin1(fallback);
    return QStringLiteral("#%1.%2").arg(menu).arg(item);
}

QLabel* Buddy(const QString& text, QWidget* control) {
    auto* label = new QLabel(text, control->parentWidget());
    label->setBuddy(control);
    return label;
}

}  // namespace ruxo
