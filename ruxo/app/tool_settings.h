#pragma once
// The two tool pages (area tools, dialog 2412; message tools, dialog 2414)
// of the Extras notebook. A page lists the ten
// tools (an empty title as "Tool n"); choosing another tool or closing the
// page stores the edited one when it changed and marks the tools changed.
#include <QDialog>
#include <cstdint>
#include <map>

#include "external/tools.h"
#include "widgets/app_context.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

class ToolSettingsWindow : public QDialog {
    Q_OBJECT
public:
    // Edits the tools of the context's settings.
    ToolSettingsWindow(ToolKind kind, AppContext& context, QWidget* parent = nullptr);
    QWidget* Control(int id) const;
    QListWidget* List() const { return list_; }
    // Appends the chosen placeholder to the parameter field.
    void InsertPlaceholder();
    // Stores the shown tool into the settings when its fields changed.
    void StoreCurrent();

protected:
    void done(int result) override;

private:
    void Show(int index);
    void RefreshTitles();
    void Browse();

    ToolKind kind_;
    AppContext& context_;
    int current_ = -1;
    QListWidget* list_;
    QLineEdit *program_, *params_, *title_;
    QComboBox* placeholders_;
    std::map<int, QCheckBox*> checks_;   // by control id
    std::map<int, std::uint16_t> bits_;  // control id -> flag
    std::map<int, QWidget*> controls_;
};

}  // namespace ruxo
