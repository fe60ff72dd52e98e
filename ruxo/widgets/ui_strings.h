#pragma once
// Texts of the language file for the windows, as Unicode.
#include <QString>

namespace ruxo {

// The language string with this id; the fallback when the file has none.
QString LangString(int id, const char* fallback = nullptr);

// The string with its first "%s" replaced by arg (the rest taken as it is,
// so a text from the file can never read arguments that are not there).
QString LangFormat(int id, const QString& arg);

}  // namespace ruxo

class QLabel;
class QWidget;

namespace ruxo {
// A label for a control (its "&" mnemonic moves the focus there), owned by
// the control's parent.
QLabel* Buddy(const QString& text, QWidget* control);

// The label of a control of a dialog (id 0: the dialog's title) from the
// language file; the fallback when the file has none.
QString DialogLabel(int dialog, int control, const char* fallback = nullptr);
// The text of an item of a menu (searched through its pop-ups) from the
// language file; the fallback when the file has none.
QString MenuLabel(int menu, int item, const char* fallback = nullptr);
}  // namespace ruxo
