#pragma once
// The Squish.Cfg path and the user names (the first settings page), as a
// small dialog until the settings notebooks exist.
#include <QDialog>

class QLineEdit;
class QListWidget;

namespace ruxo {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    // Stores the fields into the settings (empty path = no path).
    void Store();
    QLineEdit* PathField() const { return path_; }
    QListWidget* Names() const { return names_; }
    void AddName(const QString& name);

private:
    QLineEdit* path_;
    QListWidget* names_;
};

}  // namespace ruxo
