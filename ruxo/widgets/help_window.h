#pragma once
// The program's help: HTML pages shipped in the help directory beside the
// program, shown in one browser window. Windows and commands ask for a
// panel number; the table below says which page holds it.
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace ruxo {

// Panels the program asks for.
inline constexpr int kHelpPanelIndex = 0;  // the display request without a panel
inline constexpr int kHelpPanelReadingKeys = 12500;
inline constexpr int kHelpPanelKeys = 30020;  // the keys-help query
inline constexpr int kHelpPanelMainWindow = 2245;
inline constexpr int kHelpPanelSettings = 2326;  // the start-up settings dialog
inline constexpr int kHelpPanelHeaderInfo = 2501;
inline constexpr int kHelpPanelAreaList = 2146;
inline constexpr int kHelpPanelMessageList = 2109;
inline constexpr int kHelpPanelReminders = 3210;  // the reminder and entry windows
inline constexpr int kHelpPanelAreaTools = 2412;
inline constexpr int kHelpPanelMessageTools = 2414;
inline constexpr int kHelpPanelNodelist = 2428;     // the nodelist browser
inline constexpr int kHelpPanelCarbonCopy = 2490;   // the carbon-copy dialog
inline constexpr int kHelpPanelFileRequest = 2284;  // the file-request dialog
inline constexpr int kHelpPanelParameter = 2003;    // the parameter prompt
inline constexpr int kHelpPanelRexx = 2909;         // the script settings and the console
inline constexpr int kHelpPanelQuery = 2484;        // the query window

// File name of the page that holds a panel; empty for an unknown panel.
QString HelpPageForPanel(int panel);

// Directory of the pages: "help" beside the program unless set (tests).
QString HelpDirectory();
void SetHelpDirectory(const QString& dir);  // empty: back to the default

// The help window: one instance for the program.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // Esc closes it.
    explicit HelpWindow(const QString& directory, QWidget* parent = nullptr);
    // Whether the help could be set up: the directory holds the index page.
    bool Ready() const { return ready_; }
    // Shows the panel's page; false when there is no page for it.
    bool ShowPanel(int panel);
    int Panel() const { return panel_; }
    QTextBrowser* Browser() const { return browser_; }

private:
    QString dir_;
    QTextBrowser* browser_;
    bool ready_ = false;
    int panel_ = -1;
    bool placed_ = false;
};

// Help for a panel from any window (F1 in a dialog): handed to the help
// instance of the main window; does nothing while there is none.
void RequestHelp(int panel);
// F1 in `window` (and its controls) asks for the panel.
void InstallHelpKey(QWidget& window, int panel);
// The main window's handler of RequestHelp (null to remove it).
void SetHelpHandler(void (*handler)(void* context, int panel), void* context);

}  // namespace ruxo
