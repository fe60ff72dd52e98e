#include "widgets/help_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "widgets/ui_strings.h"

namespace ruxo {
namespace {

struct PanelPage {
    int panel;
    const char* page;
};

constexpr PanelPage kPanels[] = {
    {kHelpPanelIndex, "index.html"},
    {kHelpPanelReadingKeys, "keys.html"},
    {kHelpPanelKeys, "keys.html"},
    {kHelpPanelMainWindow, "main.html"},
    {kHelpPanelSettings, "settings.html"},
    {kHelpPanelHeaderInfo, "header-info.html"},
    {kHelpPanelAreaTools, "tools.html"},
    {kHelpPanelMessageTools, "tools.html"},
    {kHelpPanelNodelist, "nodelist.html"},
    {kHelpPanelCarbonCopy, "carbon-copies.html"},
    {kHelpPanelFileRequest, "file-request.html"},
    {kHelpPanelParameter, "nodelist.html"},
};

QString& DirOverride() {
    static QString dir;
    return dir;
}

void (*g_handler)(void*, int) = nullptr;
void* g_context = nullptr;

}  // namespace

QString HelpPageForPanel(int panel) {
    for (const PanelPage& p : kPanels)
        if (p.panel == panel) return QString::fromLatin1(p.page);
    return {};
}

QString HelpDirectory() {
    if (!DirOverride().isEmpty()) return DirOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

void SetHelpDirectory(const QString& dir) { DirOverride() = dir; }

HelpWindow::HelpWindow(const QString& directory, QWidget* parent)
    : QWidget(parent, Qt::Window), dir_(directory) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(LangString(1145));
    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    browser_->setSearchPaths({dir_});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(560, 480);
    ready_ = QFileInfo(QDir(dir_).filePath(HelpPageForPanel(kHelpPanelIndex))).isFile();
}

bool HelpWindow::ShowPanel(int panel) {
    if (!ready_) return false;
    const QString page = HelpPageForPanel(panel);
    if (page.isEmpty()) return false;
    const QString path = QDir(dir_).filePath(page);
    if (!QFileInfo(path).isFile()) return false;
    browser_->setSource(QUrl::fromLocalFile(path));
    panel_ = panel;
    show();
    raise();
    activateWindow();
    return true;
}

void RequestHelp(int panel) {
    if (g_handler) g_handler(g_context, panel);
}

void SetHelpHandler(void (*handler)(void*, int), void* context) {
    g_handler = handler;
    g_context = context;
}

}  // namespace ruxo
