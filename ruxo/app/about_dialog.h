#pragma once
// The about box: product name, version and build date. At start-up it shows
// for the system's logo time and closes itself.
#include <QDialog>

namespace ruxo {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // closeAfterMs > 0 closes the box after that many milliseconds.
    explicit AboutDialog(QWidget* parent = nullptr, int closeAfterMs = 0);
};

// The logo time from the user profile ("PM_ControlPanel", "LogoDisplayTime"):
// 0 shows no logo, -1 shows it until it is closed, else for that many
// milliseconds. 0 when it is not set or unreadable.
int LogoDisplayTime();

}  // namespace ruxo
