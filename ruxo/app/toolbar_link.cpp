#include "app/toolbar_link.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>
#include <cstring>

#include "app/main_window.h"
#include "app/rexx_wiring.h"
#include "core/commands.h"
#include "widgets/prompter.h"

namespace ruxo {
namespace {

constexpr std::int16_t kHeading = -1;

struct ActionEntry {
    const char* name;
    int command;  // kHeading for a group
    int bitmap;
};

// The actions by group, in the order the add dialog shows them. Numbered
// entries (message tools, Rexx scripts) are added in a loop below.
const ActionEntry kActions[] = {
    {"Editor commands", kHeading, 0},
    {"Undo", 2013, 603},
    {"Cut", 2014, 601},
    {"Copy", 2015, 614},
    {"Paste", 2016, 602},
    {"Import from text file", 2018, 0},
    {"Message related commands", kHeading, 0},
    {"Message window", 2031, 625},
    {"Edit message", 2039, 607},
    {"Delete message", 2041, 610},
    {"Create new message", 2035, 621},
    {"Quote&reply to message", 2037, 604},
    {"Forward message", 2545, 617},
    {"Forward message with quotes", 2546, 0},
    {"Copy message", 2043, 0},
    {"Reply to message", 2036, 0},
    {"Move message", 2044, 0},
    {"Print message", 2941, 620},
    {"Save message", 2280, 619},
    {"Discard message", 2281, 633},
    {"Export message to text file", 2019, 0},
    {"Extended message information", 2506, 623},
    {"Open nodelist browser", 2940, 616},
    {"Message tools", kHeading, 0},
    {"Rexx scripts", kHeading, 0},
    {"Toggles", kHeading, 0},
    {"Toggle ^A kludges", 2024, 630},
    {"Toggle Path kludges", 2025, 629},
    {"Toggle Seen-by kludge", 2026, 631},
    {"Toggle ROT13 crypting", 2028, 632},
    {"Toggle mark-up", 3610, 638},
    {"Bookmarks", kHeading, 0},
    {"Set bookmark", 2008, 0},
    {"Retrieve bookmark", 2009, 0},
    {"Area related commands", kHeading, 0},
    // The same images as the default buttons: next area 615, previous 613.
    {"Area window", 2021, 624},
    {"Previous area", 2023, 613},
    {"Next area", 2022, 615},
    {"Refresh current area", 2029, 0},
    {"Query related commands", kHeading, 0},
    {"Query window", 2017, 626},
    {"Next found message", 2513, 627},
    {"Previous found message", 2512, 628},
    {"Reminder related commands", kHeading, 0},
    {"Reminder window", 3200, 635},
    {"Setup", kHeading, 0},
    {"Settings", 2005, 0},
    {"Options", 2007, 0},
    {"Help", kHeading, 0},
    {"Help on help", 2703, 0},
    {"Help on keys", 2496, 0},
    {"About Ruxo/32", 2045, 0},
    {"Else", kHeading, 0},
    {"Exit Ruxo/32", 2012, 605},
};

const ActionEntry kDefaults[] = {
    {"Undo", 2013, 603},
    {"Cut", 2014, 601},
    {"Copy", 2015, 614},
    {"Paste", 2016, 602},
    {"Next area", 2022, 615},
    {"Previous area", 2023, 613},
    {"Next found message", 2513, 627},
    {"Previous found message", 2512, 628},
    {"Extended message information", 2506, 623},
    {"Create new message", 2035, 621},
    {"Quote&reply to message", 2037, 604},
    {"Change message", 2039, 607},
    {"Forward message", 2545, 617},
    {"Print message", 2941, 620},
    {"Delete message", 2041, 610},
    {"Message window", 2031, 625},
    {"Area window", 2021, 624},
    {"Query window", 2017, 626},
    {"Exit Ruxo/32", 2012, 605},
};

TbrAction MakeAction(const std::string& name, int command, int bitmap) {
    TbrAction a{};
    a.command = static_cast<std::int16_t>(command);
    a.bitmap = static_cast<std::uint16_t>(bitmap);
    std::strncpy(a.name, name.c_str(), sizeof a.name - 1);
    return a;
}

// Theme icons (freedesktop names) and the style's stand-in per bitmap id.
struct ImageEntry {
    int bitmap;
    const char* theme[2];
    int standard;  // QStyle::StandardPixmap, or -1
};
const ImageEntry kImages[] = {
    {601, {"edit-cut", nullptr}, -1},
    {602, {"edit-paste", nullptr}, -1},
    {603, {"edit-undo", nullptr}, QStyle::SP_ArrowBack},
    {604, {"mail-reply-sender", "mail-reply-all"}, -1},
    {605, {"application-exit", "system-log-out"}, QStyle::SP_DialogCloseButton},
    {607, {"document-edit", "accessories-text-editor"}, -1},
    {610, {"edit-delete", "user-trash"}, QStyle::SP_TrashIcon},
    {613, {"go-previous", nullptr}, QStyle::SP_ArrowLeft},
    {614, {"edit-copy", nullptr}, -1},
    {615, {"go-next", nullptr}, QStyle::SP_ArrowRight},
    {616, {"x-office-address-book", "system-search"}, -1},
    {617, {"mail-forward", nullptr}, -1},
    {619, {"document-save", nullptr}, QStyle::SP_DialogSaveButton},
    {620, {"document-print", nullptr}, -1},
    {621, {"mail-message-new", "document-new"}, QStyle::SP_FileIcon},
    {623, {"dialog-information", "document-properties"}, QStyle::SP_MessageBoxInformation},
    {624, {"folder", nullptr}, QStyle::SP_DirIcon},
    {625, {"mail-read", "text-x-generic"}, QStyle::SP_FileDialogContentsView},
    {626, {"edit-find", "system-search"}, QStyle::SP_FileDialogDetailedView},
    {627, {"go-down", nullptr}, QStyle::SP_ArrowDown},
    {628, {"go-up", nullptr}, QStyle::SP_ArrowUp},
    {633, {"edit-clear", "process-stop"}, QStyle::SP_DialogDiscardButton},
    {635, {"appointment-soon", "alarm-symbolic"}, -1},
    {638, {"format-text-bold", nullptr}, -1},
};

// A tile with up to two initials of an action's name, for actions that
// have no picture of their own.
QIcon InitialsTile(const QString& name) {
    // "Quote&reply to message": Q and R; a single word gives its first two letters.
    QStringList words = QString(name)
                            .replace(QLatin1Char('&'), QLatin1Char(' '))
                            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf([](const QString& w) {
        return w == QLatin1String("to") || w == QLatin1String("of") || w == QLatin1String("with");
    });
    QString letters;
    for (const QString& word : words) {
        const QString w = word.startsWith(QLatin1Char('^')) ? word.mid(1) : word;
        if (w.isEmpty() || !w.front().isLetterOrNumber()) continue;
        letters += w.front().toUpper();
        if (words.size() == 1 && w.size() > 1) letters += w.at(1).toLower();
        if (letters.size() >= 2) break;
    }
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette pal = QApplication::palette();
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
        p.fillPath(path, pal.color(QPalette::Highlight));
        QFont f = QApplication::font();
        f.setBold(true);
        f.setPixelSize(std::max(6, size * (letters.size() > 1 ? 2 : 3) / 5));
        p.setFont(f);
        p.setPen(pal.color(QPalette::HighlightedText));
        p.drawText(pm.rect(), Qt::AlignCenter, letters);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// What the bar calls back with.
void RunCommand(void* owner, std::uint16_t command) {
    auto* window = static_cast<MainWindow*>(owner);
    // The same action as the command's menu item and key.
    if (QAction* a = window->Action(static_cast<int>(command)))
        a->trigger();
    else
        window->Command(static_cast<int>(command));
}

QAction* ActionOf(void* owner, std::uint16_t command) {
    return static_cast<MainWindow*>(owner)->Action(static_cast<int>(command));
}

bool ImageOf(void*, std::uint16_t bitmap, std::uint16_t command, QIcon* out) {
    return ToolbarImage(bitmap, command, out);
}

}  // namespace

const std::vector<TbrAction>& ToolbarActions() {
    static const std::vector<TbrAction> list = [] {
        std::vector<TbrAction> out;
        for (const ActionEntry& e : kActions) {
            out.push_back(MakeAction(e.name, e.command, e.bitmap));
            if (e.command != kHeading) continue;
            if (std::strcmp(e.name, "Message tools") == 0)
                for (int i = 1; i <= 10; ++i)
                    out.push_back(MakeAction("Message tool #" + std::to_string(i),
                                             CommandId(Cmd::Tool1) + i - 1, 0));
            if (std::strcmp(e.name, "Rexx scripts") == 0)
                // Script #i is entry i - 1 of the script table, as in the Rexx menu.
                for (int i = 1; i <= 49; ++i)
                    out.push_back(MakeAction("Rexx script #" + std::to_string(i),
                                             kRexxFirstScriptCommand + i - 1, 0));
        }
        out.push_back(TbrAction{});
        return out;
    }();
    return list;
}

const std::vector<TbrButton>& ToolbarDefaultButtons() {
    static const std::vector<TbrButton> list = [] {
        std::vector<TbrButton> out;
        for (const ActionEntry& e : kDefaults) {
            TbrButton b{};
            b.bitmap = static_cast<std::uint16_t>(e.bitmap);
            b.command = static_cast<std::uint16_t>(e.command);
            std::strncpy(b.help, e.name, sizeof b.help - 1);
            out.push_back(b);
        }
        out.push_back(TbrButton{});
        return out;
    }();
    return list;
}

bool ToolbarImage(std::uint16_t bitmap, std::uint16_t command, QIcon* out) {
    for (const ImageEntry& e : kImages) {
        if (e.bitmap != bitmap) continue;
        // Themes that draw only symbolic icons have those under their own name.
        for (const char* name : e.theme) {
            if (!name) continue;
            for (const QString& n : {QString::fromLatin1(name),
                                     QString::fromLatin1(name) + QStringLiteral("-symbolic")}) {
                QIcon icon = QIcon::fromTheme(n);
                if (!icon.isNull()) {
                    *out = icon;
                    return true;
                }
            }
        }
        if (e.standard >= 0) {
            *out = QApplication::style()->standardIcon(
                static_cast<QStyle::StandardPixmap>(e.standard));
            return true;
        }
        break;
    }
    // Initials of the action the button stands for.
    for (const TbrAction& a : ToolbarActions()) {
        if (a.command <= 0) continue;
        if ((bitmap != 0 && a.bitmap == bitmap) ||
            static_cast<std::uint16_t>(a.command) == command) {
            *out = InitialsTile(QString::fromLatin1(a.name));
            return true;
        }
    }
    return false;
}

bool LoadToolbar(MainWindow& window, const std::string& libDir, const std::string& startDir) {
    std::string dir = libDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string path = dir + kTbrLibraryName;
    struct stat st;
    // No library: no toolbar, and nothing to say about it.
    if (::stat(path.c_str(), &st) != 0) return false;
    // Kept mapped until the process ends: the bar's code runs until its
    // frame is destroyed.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    auto fn = module ? reinterpret_cast<TbrRegisterFn>(dlsym(module, kTbrEntryName)) : nullptr;
    // Without an icon theme of the desktop's, theme icons come from Adwaita
    // where it is installed (else the style's stand-ins are used).
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    if (fn) {
        TbrRegistration reg{};
        reg.anchor = qApp;
        reg.version = kTbrVersion;
        reg.frame = &window;
        reg.placement = kTbrPlaceTop;
        reg.reserved = 0;
        const std::string profile = startDir + "TOOLBAR.INI";
        reg.profile = profile.c_str();
        std::strncpy(reg.className, "RUXOToolbar", sizeof reg.className - 1);
        reg.bitmapModule = nullptr;
        reg.actions = ToolbarActions().data();
        reg.defaults = ToolbarDefaultButtons().data();
        reg.owner = &window;
        reg.command = RunCommand;
        reg.image = ImageOf;
        reg.action = ActionOf;
        if (fn(&reg) != 0) return true;
    }
    ReportError(QString::fromLatin1(kToolbarOutdatedText));
    if (module) dlclose(module);
    return false;
}

}  // namespace ruxo
