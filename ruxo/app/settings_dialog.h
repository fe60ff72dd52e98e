#pragma once
// The Squish.Cfg path and the user names (the first settings page), as a
// small dialog until the settings notebooks exist.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    // Stores the path into the settings (empty = no path). The names are
    // changed in the settings as they are edited.
    void Store();
    QLineEdit* PathField() const { return path_; }
    QListWidget* Names() const { return names_; }
    // The set for messages that name none (stored by Store).
    QComboBox* CharacterSet() const { return charset_; }
    // The area list and the message list docked into the main window.
    QCheckBox* DockedLayout() const { return docked_; }
    void AddName(const QString& name);
    void RenameName(int row, const QString& name);
    void DeleteName(int row);

private:
    void Reload();
    QPushButton* add_ = nullptr;
    QLineEdit* path_;
    QListWidget* names_;
    QComboBox* charset_;
    QCheckBox* docked_;
};

}  // namespace ruxo
