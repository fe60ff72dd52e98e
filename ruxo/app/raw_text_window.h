#pragma once
// The control-lines window: a modeless window with the kludges, SEEN-BY and
// PATH lines of the shown message.
#include <QDialog>

class QPlainTextEdit;

namespace ruxo {

class RawTextWindow : public QDialog {
    Q_OBJECT
public:
    explicit RawTextWindow(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;  // Enter and Esc do not close it

private:
    QPlainTextEdit* text_;
};

}  // namespace ruxo
