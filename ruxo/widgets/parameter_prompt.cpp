#include "widgets/parameter_prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "core/settings.h"
#include "external/tools.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {

ParameterPrompt::ParameterPrompt(QWidget* parent, const std::vector<std::string>* history)
    : QDialog(parent) {
    setObjectName(QStringLiteral("2003"));
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [] { RequestHelp(kHelpPanelParameter); });
    setWindowTitle(DialogLabel(2003, 9002, "Parameter"));
    values_ = new QComboBox(this);
    values_->setObjectName(QStringLiteral("2004"));
    values_->setEditable(true);
    values_->setInsertPolicy(QComboBox::NoInsert);
    values_->lineEdit()->setMaxLength(255);
    for (const std::string& v : history ? *history : g_settings.oldParams)
        values_->addItem(ToWidgetText(v));
    values_->setCurrentIndex(-1);
    values_->setEditText(QString());
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* col = new QVBoxLayout(this);
    col->addWidget(Buddy(DialogLabel(2003, 2004, "&Value:"), values_));
    col->addWidget(values_);
    col->addWidget(box);
    values_->setFocus();
    RestoreWindowPlace(*this, "EnterPara");
}

ParameterPrompt::~ParameterPrompt() { StoreWindowPlace(*this, "EnterPara"); }

std::string ParameterPrompt::Value() const {
    std::string v = FromWidgetText(values_->currentText().left(255));
    return v.empty() ? std::string(" ") : v;
}

std::string ParameterPrompt::Entered() const {
    return FromWidgetText(values_->currentText().left(255));
}

bool AskParameter(QWidget* parent, std::string* value, std::vector<std::string>* history,
                  Prompter* prompter) {
    std::vector<std::string>& kept = history ? *history : g_settings.oldParams;
    ParameterPrompt prompt(parent, &kept);
    if ((prompter ? *prompter : CurrentPrompter()).RunDialog(prompt) != QDialog::Accepted) {
        value->clear();
        return false;
    }
    if (const std::string entered = prompt.Entered(); !entered.empty())
        RememberParameter(kept, entered, kParameterHistoryMax);
    *value = prompt.Value();
    return true;
}

}  // namespace ruxo
