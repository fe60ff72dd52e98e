#include "app/notebooks.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include "app/main_window.h"
#include "app/rexx_settings.h"
#include "app/tool_settings.h"
#include "compose/ui/address_book_window.h"
#include "compose/ui/template_window.h"
#include "core/net_address.h"
#include "nodelist/ui/nodelist_browser.h"
#include "nodelist/ui/nodelist_pages.h"
#include "settings/ui/settings_pages.h"
#include "widgets/help_window.h"
#include "widgets/widget_text.h"

namespace ruxo {

namespace {

// A page that was a dialog of its own loses its closing buttons: the
// notebook closes it.
template <typename T>
T* Embedded(T* page) {
    if (auto* box = page->template findChild<QDialogButtonBox*>()) box->hide();
    if (auto* close = page->template findChild<QPushButton*>(QStringLiteral("close")))
        close->hide();
    return page;
}

}  // namespace

std::unique_ptr<Notebook> MakeSettingsNotebook(MainWindow& window) {
    std::vector<NotebookPage> pages = {
        {1017,
         "User names",
         2326,
         false,
         true,
         [](QWidget* parent) { return new UserNamesPage(parent); },
         {}},
        {1019,
         "Areas",
         3000,
         false,
         true,
         [&window](QWidget* parent) {
             auto* page = new AreaConfigPage(parent);
             page->areaChanged = [&window](int area) {
                 if (window.onAreaEdited) window.onAreaEdited(area);
             };
             return page;
         },
         {}},
        {1039, "Nodelists", 2392, false, true,
         [](QWidget* parent) { return new NodelistSettingsPage(parent); },
         [](QWidget* page) { static_cast<NodelistSettingsPage*>(page)->Store(); }},
        {1035,
         "Paths",
         2369,
         false,
         true,
         [](QWidget* parent) { return new PathsPage(parent); },
         {}},
        {1020,
         "Lists",
         2325,
         false,
         true,
         [](QWidget* parent) { return new FlagsPage(2325, parent); },
         {}},
        {1022,
         "Editor",
         2336,
         false,
         true,
         [](QWidget* parent) { return new EditorPage(parent); },
         {}},
        {1046,
         "Start-up",
         2424,
         false,
         true,
         [](QWidget* parent) { return new FlagsPage(2424, parent); },
         {}},
    };
    auto nb = std::make_unique<Notebook>(1123, "Settings", "Settings", kHelpPanelSettings,
                                         std::move(pages), &window);
    nb->setObjectName(QString::number(kDialogSettingsNotebook));
    return nb;
}

std::unique_ptr<Notebook> MakeExtrasNotebook(MainWindow& window) {
    AppContext* context = &window.Context();
    std::vector<NotebookPage> pages = {
        {1037,
         "Templates",
         2375,
         false,
         true,
         [context](QWidget* parent) { return new TemplateWindow(parent, *context); },
         {}},
        {1038,
         "Aliases",
         2382,
         false,
         true,
         [](QWidget* parent) {
             auto* page = new AliasesPage(parent);
             page->lookup = [](QWidget* w, QString* name, QString* address) {
                 NodeChoice c;
                 if (!RunNodelistBrowser(w, *name, &c)) return false;
                 *name = ToWidgetText(c.name);
                 *address = QString::fromStdString(FormatNetAddress(c.address));
                 return true;
             };
             return page;
         },
         {}},
        {1150,
         "Address book",
         2692,
         false,
         true,
         [context](QWidget* parent) {
             auto* page = new AddressBookWindow(parent, *context);
             page->Fill();
             return page;
         },
         {}},
        {1155,
         "Watch words",
         3900,
         false,
         true,
         [](QWidget* parent) { return new WatchWordsPage(parent); },
         {}},
        {1023, "Macros", 2347, false, false, {}, {}},
    };
    static const char* const kMacroTabs[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (int i = 0; i < kMacroCount; ++i)
        pages.push_back({1024 + i,
                         kMacroTabs[i],
                         2347,
                         true,
                         true,
                         [i](QWidget* parent) { return new MacroPage(i, parent); },
                         {}});
    const std::vector<NotebookPage> rest = {
        {1034,
         "CC groups",
         2358,
         false,
         true,
         [](QWidget* parent) { return new CcGroupsPage(parent); },
         {}},
        {1040,
         "Attributes",
         2397,
         false,
         true,
         [](QWidget* parent) { return new DefaultAttributesPage(parent); },
         {}},
        {1045, "External tools", 2412, false, false, {}, {}},
        {1048,
         "Area tools",
         2412,
         true,
         true,
         [context](QWidget* parent) {
             return Embedded(new ToolSettingsWindow(ToolKind::Area, *context, parent));
         },
         {}},
        {1049,
         "Message tools",
         2414,
         true,
         true,
         [context](QWidget* parent) {
             return Embedded(new ToolSettingsWindow(ToolKind::Message, *context, parent));
         },
         {}},
        {1149,
         "Rexx scripts",
         2909,
         false,
         true,
         [context](QWidget* parent) {
             return Embedded(new RexxSettingsPage(context->Config(), parent));
         },
         {}},
    };
    pages.insert(pages.end(), rest.begin(), rest.end());
    auto nb = std::make_unique<Notebook>(1124, "Extras", "Extras", kHelpPanelSettings,
                                         std::move(pages), &window);
    nb->setObjectName(QString::number(kDialogExtrasNotebook));
    return nb;
}

}  // namespace ruxo
