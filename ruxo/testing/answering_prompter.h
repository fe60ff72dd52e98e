#pragma once
// A prompter for widget tests: answers the yes/no questions in order from a
// list (no once the list is used up), records every question, and fills the
// parameter prompt with a given value.
#include <QComboBox>
#include <QDialog>
#include <QStringList>
#include <vector>

#include "widgets/parameter_prompt.h"
#include "widgets/prompter.h"

namespace ruxo::test {

class AnsweringPrompter : public Prompter {
public:
    std::vector<bool> answers;
    QStringList questions;
    void Error(const QString&) override {}
    bool AskYesNo(const QString& text) override {
        questions << text;
        const std::size_t i = static_cast<std::size_t>(questions.size() - 1);
        return i < answers.size() && answers[i];
    }
    void Alarm() override {}
    QString parameter;  // the answer of the parameter prompt
    int RunDialog(QDialog& d) override {
        if (auto* p = qobject_cast<ParameterPrompt*>(&d)) {
            p->Values()->setEditText(parameter);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

}  // namespace ruxo::test
