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

using Make = std::function<QWidget*(QWidget* parent)>;

// A major tab with a page, a major tab of minor pages, a minor page.
NotebookPage Major(int tab, const char* text, int dialog, Make make) {
    return {tab, text, dialog, false, true, std::move(make), {}};
}
NotebookPage Group(int tab, const char* text, int dialog) {
    return {tab, text, dialog, false, false, {}, {}};
}
NotebookPage Minor(int tab, const char* text, int dialog, Make make) {
    return {tab, text, dialog, true, true, std::move(make), {}};
}

template <typename T>
Make Plain() {
    return [](QWidget* parent) { return new T(parent); };
}

}  // namespace

std::unique_ptr<Notebook> MakeSettingsNotebook(MainWindow& window) {
    NotebookPage nodelists = Major(1039, "Nodelists", 2392, Plain<NodelistSettingsPage>());
    nodelists.close = [](QWidget* page) { static_cast<NodelistSettingsPage*>(page)->Store(); };
    std::vector<NotebookPage> pages = {
        Major(1017, "User names", 2326, Plain<UserNamesPage>()),
        Major(1019, "Areas", 3000,
              [&window](QWidget* parent) {
                  auto* page = new AreaConfigPage(parent);
                  page->areaChanged = [&window](int area) {
                      if (window.onAreaEdited) window.onAreaEdited(area);
                  };
                  return page;
              }),
        nodelists,
        Major(1035, "Paths", 2369, Plain<PathsPage>()),
        Major(1020, "Lists", 2325, [](QWidget* parent) { return new FlagsPage(2325, parent); }),
        Major(1022, "Editor", 2336, Plain<EditorPage>()),
        Major(1046, "Start-up", 2424, [](QWidget* parent) { return new FlagsPage(2424, parent); }),
    };
    auto nb = std::make_unique<Notebook>(1123, "Settings", "Settings", kHelpPanelSettings,
                                         std::move(pages), &window);
    nb->setObjectName(QString::number(kDialogSettingsNotebook));
    return nb;
}

std::unique_ptr<Notebook> MakeExtrasNotebook(MainWindow& window) {
    AppContext* context = &window.Context();
    std::vector<NotebookPage> pages = {
        Major(1037, "Templates", 2375,
              [context](QWidget* parent) { return new TemplateWindow(parent, *context); }),
        Major(1038, "Aliases", 2382,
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
              }),
        Major(1150, "Address book", 2692,
              [context](QWidget* parent) {
                  auto* page = new AddressBookWindow(parent, *context);
                  page->Fill();
                  return page;
              }),
        Major(1155, "Watch words", 3900, Plain<WatchWordsPage>()),
        Group(1023, "Macros", 2347),
    };
    static const char* const kMacroTabs[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (int i = 0; i < kMacroCount; ++i)
        pages.push_back(Minor(1024 + i, kMacroTabs[i], 2347,
                              [i](QWidget* parent) { return new MacroPage(i, parent); }));
    const std::vector<NotebookPage> rest = {
        Major(1034, "CC groups", 2358, Plain<CcGroupsPage>()),
        Major(1133, "Queries", 2477, Plain<SavedQueriesPage>()),
        Major(1040, "Attributes", 2397, Plain<DefaultAttributesPage>()),
        Group(1045, "External tools", 2412),
        Minor(1048, "Area tools", 2412,
              [context](QWidget* parent) {
                  return Embedded(new ToolSettingsWindow(ToolKind::Area, *context, parent));
              }),
        Minor(1049, "Message tools", 2414,
              [context](QWidget* parent) {
                  return Embedded(new ToolSettingsWindow(ToolKind::Message, *context, parent));
              }),
        Major(1149, "Rexx scripts", 2909,
              [context](QWidget* parent) {
                  return Embedded(new RexxSettingsPage(context->Config(), parent));
              }),
    };
    pages.insert(pages.end(), rest.begin(), rest.end());
    auto nb = std::make_unique<Notebook>(1124, "Extras", "Extras", kHelpPanelSettings,
                                         std::move(pages), &window);
    nb->setObjectName(QString::number(kDialogExtrasNotebook));
    return nb;
}

}  // namespace ruxo
