#pragma once
// The add and edit dialogs: the action tree, a preview button that takes a
// dropped icon file, the help text and (adding only) where the new button goes.
#include <QDialog>
#include <QToolButton>
#include <functional>
#include <vector>

#include "ruxotlbr.h"

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QMimeData;
class QRadioButton;
class QTreeWidget;

namespace ruxotlbr {

class Toolbar;

// A button that takes one icon file dropped on it.
class PreviewButton : public QToolButton {
    Q_OBJECT
public:
    explicit PreviewButton(QWidget* parent);
    std::function<void(const QString& file)> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

// The one image file a drop carries; empty when it carries none, several,
// or one that is no readable image (or whose path does not fit a record).
QString DroppedIconFile(const QMimeData* mime);

class ItemDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Edit };
    enum Position { kEnd = 504, kBefore = 505, kBehind = 506 };
    // `hasCurrent`: a button was current (adding before or behind it is possible).
    ItemDialog(Toolbar* bar, Mode mode, bool hasCurrent, QWidget* parent);

    // Starts from a button's record (editing).
    void Preset(const TbrButton& b);
    // Chooses the action of a command in the tree; false when there is none.
    bool SelectCommand(int command);
    // The record the dialog describes (adding: no bitmap when an icon file is set).
    TbrButton Result() const;
    Position Where() const;
    void SetIconFile(const QString& file);

    QTreeWidget* Tree() const { return tree_; }
    QLineEdit* HelpField() const { return help_; }
    PreviewButton* Preview() const { return preview_; }
    QRadioButton* Choice(Position p) const;
    QCheckBox* CloseAfter() const { return close_; }
    QPushButton* OkButton() const;

    // Adding: called on OK, before the dialog closes (or stays open).
    std::function<void()> onApply;

protected:
    void showEvent(QShowEvent* e) override;

private:
    const TbrAction* Chosen() const;
    void ActionChosen();
    void Ok();

    Toolbar* bar_;
    Mode mode_;
    QTreeWidget* tree_;
    PreviewButton* preview_;
    QLineEdit* help_;
    QRadioButton* end_ = nullptr;
    QRadioButton* before_ = nullptr;
    QRadioButton* behind_ = nullptr;
    QCheckBox* close_ = nullptr;
    QDialogButtonBox* buttons_;
    QString iconFile_;
    TbrButton preset_{};
};

}  // namespace ruxotlbr
