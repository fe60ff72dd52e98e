#pragma once
// Pages of the settings notebooks as a test's prompter meets them: the
// notebook comes to RunDialog, the test fills its pages.
#include <QDialog>

#include "app/notebooks.h"
#include "settings/ui/settings_pages.h"

namespace ruxo::test {

// Page `dialog` of the notebook `d` when it is notebook `notebook`, else null.
template <typename T>
T* NotebookPageOf(QDialog& d, int notebook, int dialog) {
    auto* nb = qobject_cast<Notebook*>(&d);
    if (!nb || nb->objectName() != QString::number(notebook)) return nullptr;
    return nb->Page<T>(dialog);
}

// The first page of the Settings notebook (Squish.Cfg and user names).
inline UserNamesPage* SettingsFirstPage(QDialog& d) {
    return NotebookPageOf<UserNamesPage>(d, kDialogSettingsNotebook, 2326);
}

}  // namespace ruxo::test
