#pragma once
// The start-up status dialog: shows what is being loaded and carries the
// object window's errors and questions to the user.
#include <QDialog>

class QLabel;

namespace ruxo {

class StatusDialog : public QDialog {
    Q_OBJECT
public:
    explicit StatusDialog(QWidget* parent = nullptr);

public slots:
    // Called by the object window's thread, waiting for each.
    void ShowStatus(int stringId);
    void ShowError(int stringId);
    bool Ask(int stringId);  // Yes/No
    void CloseStatus();

private:
    QLabel* text_;
};

}  // namespace ruxo
