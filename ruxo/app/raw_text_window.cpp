#include "app/raw_text_window.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "widgets/ui_strings.h"

namespace ruxo {

RawTextWindow::RawTextWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("2144"));
    setWindowTitle(DialogLabel(2144, 0));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("2145"));
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(text_);
    resize(480, 200);
}

void RawTextWindow::SetText(const QString& text) { text_->setPlainText(text); }
QString RawTextWindow::Text() const { return text_->toPlainText(); }

void RawTextWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace ruxo
