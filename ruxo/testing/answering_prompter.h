#pragma once
// A prompter for widget tests: answers the yes/no questions in order from a
// list (no once the list is used up), records every question, and fills the
// parameter prompt with a given value.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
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
    // The check before saving: what it listed, each time, and whether the
    // message is saved anyway (tests of other things pass it).
    QStringList saveChecks;
    bool saveAnyway = true;
    // The reply-address choice: the row picked (-1 cancels) and the rows
    // offered, each time.
    int replyAddressRow = -1;
    std::vector<QStringList> replyAddressOffers;
    int RunDialog(QDialog& d) override {
        if (auto* p = qobject_cast<ParameterPrompt*>(&d)) {
            p->Values()->setEditText(parameter);
            return QDialog::Accepted;
        }
        if (auto* box = qobject_cast<QMessageBox*>(&d);
            box && box->objectName() == QLatin1String("saveCheck")) {
            saveChecks << box->text();
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) ==
                    (saveAnyway ? QMessageBox::AcceptRole : QMessageBox::RejectRole))
                    b->click();
            return saveAnyway ? QDialog::Accepted : QDialog::Rejected;
        }
        if (d.objectName() == QLatin1String("replyAddress")) {
            auto* list = d.findChild<QListWidget*>(QStringLiteral("replyAddressList"));
            QStringList rows;
            for (int i = 0; list && i < list->count(); ++i) rows << list->item(i)->text();
            replyAddressOffers.push_back(rows);
            if (list == nullptr || replyAddressRow < 0) return QDialog::Rejected;
            list->setCurrentRow(replyAddressRow);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

}  // namespace ruxo::test
