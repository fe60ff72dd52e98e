#include "widgets/help_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "access/fenrix_binding.h"
#include "core/install_layout.h"
#include "widgets/ui_strings.h"
#include "widgets/window_pos.h"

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
    {kHelpPanelAreaList, "area-list.html"},
    {kHelpPanelMessageList, "message-list.html"},
    {kHelpPanelReminders, "reminders.html"},
    {kHelpPanelRexx, "rexx.html"},
    {kHelpPanelQuery, "query.html"},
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
    // Beside the program, else where it is installed.
    return QString::fromStdString(LocateDirectory(ProgramDirectory(), InstallPart::Data, "help")) +
           QStringLiteral("help");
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
    auto* esc = new QAction(this);
    esc->setShortcut(QKeySequence(Qt::Key_Escape));
    esc->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QAction::triggered, this, &QWidget::close);
    addAction(esc);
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
    // The first time in the middle of the screen, later where the user left it.
    if (!placed_) {
        CentreOnScreen(*this, size());
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    return true;
}

void RequestHelp(int panel) {
    if (g_handler) g_handler(g_context, panel);
}

void InstallHelpKey(QWidget& window, int panel) {
    auto* f1 = new QAction(&window);
    f1->setShortcut(QKeySequence(Qt::Key_F1));
    f1->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(f1, &QAction::triggered, &window, [panel] { RequestHelp(panel); });
    window.addAction(f1);
}

void SetHelpHandler(void (*handler)(void*, int), void* context) {
    g_handler = handler;
    g_context = context;
}

}  // namespace ruxo
