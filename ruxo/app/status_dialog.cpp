#include "app/status_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace ruxo {

StatusDialog::StatusDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("3010"));
    setWindowTitle(QStringLiteral("Ruxo/32"));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("3011"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(text_);
}

void StatusDialog::ShowStatus(int stringId) {
    text_->setText(LangString(stringId));
    adjustSize();
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
}

void StatusDialog::ShowError(int stringId, const QString& detail) {
    QString text = LangString(stringId);
    if (!detail.isEmpty()) text += QLatin1Char('\n') + detail;
    CurrentPrompter().Error(text);
}

bool StatusDialog::Ask(int stringId) { return CurrentPrompter().AskYesNo(LangString(stringId)); }

void StatusDialog::CloseStatus() { done(QDialog::Accepted); }

}  // namespace ruxo
