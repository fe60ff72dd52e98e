#pragma once
// The template page (dialog 2375) in a window of its own: the six templates,
// an editor for the chosen one, and buttons that insert the placeholders.
#include <QWidget>

#include "widgets/app_context.h"

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace ruxo {

class TemplateWindow : public QWidget {
    Q_OBJECT
public:
    explicit TemplateWindow(QWidget* parent = nullptr,
                            const AppContext& context = ProcessContext());
    // Stores the edited template when it changed.
    void StoreCurrent();
    // The placeholder the button inserts for a group (0..5) and button (0..2);
    // empty when the button has none.
    static const char* Placeholder(int group, int button);
    QListWidget* List() const { return list_; }
    QPlainTextEdit* TextEditor() const { return editor_; }
    QComboBox* Groups() const { return groups_; }
    QPushButton* Button(int i) const { return buttons_[i]; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    const AppContext& context_;
    void SelectTemplate(int row);
    void SelectGroup(int group);
    QListWidget* list_;
    QPlainTextEdit* editor_;
    QComboBox* groups_;
    QPushButton* buttons_[3];
    int current_ = -1;
};

}  // namespace ruxo
