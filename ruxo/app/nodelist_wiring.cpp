#include "app/nodelist_wiring.h"

#include <QComboBox>
#include <QLineEdit>

#include "compose/ui/message_form.h"
#include "core/settings.h"
#include "nodelist/carbon_copy.h"
#include "nodelist/ui/carbon_copy_dialog.h"
#include "nodelist/ui/file_request_dialog.h"
#include "nodelist/ui/nodelist_browser.h"
#include "widgets/widget_text.h"

namespace ruxo {

namespace {
constexpr int kToName = 2276, kToAddress = 2277;
}

void WireNodelistLookups(MessageForm& form) {
    MessageForm* f = &form;
    form.nodelistBrowser = [f](const std::string& name, std::string* chosenName,
                               NetAddress* chosen) {
        NodeChoice c;
        if (!RunNodelistBrowser(f, ToWidgetText(name), &c)) return false;
        *chosenName = c.name;
        *chosen = c.address;
        return true;
    };
    // One search at a time writes the shared result table.
    form.nodelistReady = [] {
        return !g_settings.nodelists.empty() && !NodelistBrowser::IsOpen() &&
               !CarbonCopyDialog::SearchRuns();
    };
    form.openCarbonCopies = [f] {
        if (CarbonCopyDialog::IsOpen()) return;
        // The CC lines are those of the message the window shows.
        std::function<std::string()> text;
        if (f->State().messagePresent)
            text = [f] {
                return f->State().messagePresent ? NodelistMessageText(f->Current())
                                                 : std::string();
            };
        auto* d = new CarbonCopyDialog(text, f->Control(kToName), f);
        d->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(d, &CarbonCopyDialog::ccFinished, f, [f](bool accepted) {
            if (auto* address = qobject_cast<QLineEdit*>(f->Control(kToAddress))) address->clear();
            if (!accepted)
                if (auto* name = qobject_cast<QComboBox*>(f->Control(kToName)))
                    name->setEditText(QString());
        });
        d->show();
    };
    form.adHocCarbonCopies = [] { return GlobalCcList().entries; };
}

}  // namespace ruxo
