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
    void ShowStatus(int stringId);  // 4216
    // 4217; a detail (the file looked for) goes on a line of its own.
    void ShowError(int stringId, const QString& detail = QString());
    bool Ask(int stringId);  // 4218 (Yes/No)
    void CloseStatus();      // 4214

private:
    QLabel* text_;
};

}  // namespace ruxo
