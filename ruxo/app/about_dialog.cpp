#include "app/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/profile.h"
#include "core/settings.h"
#include "widgets/ui_strings.h"

namespace ruxo {

AboutDialog::AboutDialog(QWidget* parent, int closeAfterMs) : QDialog(parent) {
    setObjectName(QStringLiteral("2103"));
    setWindowTitle(QStringLiteral("Ruxo/32"));
    auto* name = new QLabel(QStringLiteral("<b>Ruxo/32</b>"), this);
    auto* version = new QLabel(QStringLiteral("2.6"), this);
    version->setObjectName(QStringLiteral("version"));
    auto* built = new QLabel(QStringLiteral(__DATE__), this);
    built->setObjectName(QStringLiteral("built"));
    auto* text = new QLabel(LangString(2045), this);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* col = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{name, version, built, text, box})
        col->addWidget(w);
    if (closeAfterMs > 0) QTimer::singleShot(closeAfterMs, this, &QDialog::accept);
}

int LogoDisplayTime() {
    // A desktop without the setting shows no logo: a box that stays until
    // closed would sit over the message at every start.
    HINI user = UserProfile();
    if (user == nullptr) return 0;
    char buf[32] = {};
    PrfQueryProfileString(user, "PM_ControlPanel", "LogoDisplayTime", "", buf, sizeof buf);
    if (buf[0] == '\0') return 0;
    char* end = nullptr;
    long v = std::strtol(buf, &end, 10);
    if (end == buf || v < -1 || v > 600000) return 0;
    return static_cast<int>(v);
}

}  // namespace ruxo
