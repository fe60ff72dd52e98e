#include "compose/ui/template_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/text_sets.h"
#include "core/settings.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {

namespace {
const char* const kNames[6] = {"Greeting", "Quote (other area)", "Quote",
                               "Forward",  "Forward end",        "Closing"};
const char* const kGroups[6] = {"Original sender", "Original recipient",
                                "New sender",      "New recipient",
                                "Areas",           "Date and subjects"};
const char* const kButtons[18] = {
    "First name",   "Rest of name", "Address", "First name", "Rest of name", "Address",
    "First name",   "Rest of name", "Address", "First name", "Rest of name", "Address",
    "Current area", "New area",     "",        "Date",       "Old subject",  "New subject"};
}  // namespace

const char* TemplateWindow::Placeholder(int group, int button) {
    static const char* const table[6][3] = {
        {"[O_VON_V]", "[O_VON_N]", "[O_VON_A]"},
        {"[O_AN_V]", "[O_AN_N]", "[O_AN_A]"},
        {"[N_VON_V]", "[N_VON_N]", "[N_VON_A]"},
        {"[N_AN_V]", "[N_AN_N]", "[N_AN_A]"},
        {"[O_AREA]", "[N_AREA]", ""},
        {"[DATE]", "[OSUBJ]", "[NSUBJ]"},
    };
    if (group < 0 || group > 5 || button < 0 || button > 2) return "";
    return table[group][button];
}

TemplateWindow::TemplateWindow(QWidget* parent, const AppContext& context)
    : QWidget(parent, Qt::Window), context_(context) {
    setObjectName(QStringLiteral("2375"));
    setWindowTitle(DialogLabel(2375, 0, "Templates"));
    list_ = new QListWidget(this);
    for (int i = 0; i < 6; ++i) list_->addItem(LangString(1088 + i, kNames[i]));
    editor_ = new QPlainTextEdit(this);
    groups_ = new QComboBox(this);
    for (int i = 0; i < 6; ++i) groups_->addItem(LangString(1094 + i, kGroups[i]));
    auto* row = new QHBoxLayout;
    for (int b = 0; b < 3; ++b) {
        buttons_[b] = new QPushButton(this);
        row->addWidget(buttons_[b]);
        connect(buttons_[b], &QPushButton::clicked, this, [this, b] {
            const char* p = Placeholder(groups_->currentIndex(), b);
            if (*p) editor_->insertPlainText(QString::fromLatin1(p));
            editor_->setFocus();
        });
    }
    auto* col = new QVBoxLayout(this);
    col->addWidget(list_);
    col->addWidget(editor_, 1);
    col->addWidget(groups_);
    col->addLayout(row);
    connect(list_, &QListWidget::currentRowChanged, this, &TemplateWindow::SelectTemplate);
    connect(groups_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TemplateWindow::SelectGroup);
    SelectGroup(0);
    list_->setCurrentRow(0);
    resize(460, 380);
    RestoreWindowPlace(*this, "Templates");
}

void TemplateWindow::SelectGroup(int group) {
    for (int b = 0; b < 3; ++b) {
        const int id = 1069 + 3 * group + b;
        buttons_[b]->setText(LangString(id, kButtons[group * 3 + b]));
        buttons_[b]->setEnabled(*Placeholder(group, b) != '\0');
    }
}

void TemplateWindow::StoreCurrent() {
    if (current_ < 0 || !editor_->document()->isModified()) return;
    const std::string text = Utf8ToStoredText(editor_->toPlainText().toStdString(), kTokenMax);
    if (context_.Config().tokens[static_cast<std::size_t>(current_)] != text) {
        context_.Config().tokens[static_cast<std::size_t>(current_)] = text;
        context_.Config().tokensChanged = true;
    }
    editor_->document()->setModified(false);
}

void TemplateWindow::SelectTemplate(int row) {
    StoreCurrent();
    current_ = row;
    if (row < 0 || row >= kTokenCount) return;
    editor_->setPlainText(QString::fromStdString(
        StoredTextToUtf8(context_.Config().tokens[static_cast<std::size_t>(row)])));
    editor_->document()->setModified(false);
}

void TemplateWindow::closeEvent(QCloseEvent* e) {
    StoreCurrent();
    StoreWindowPlace(*this, "Templates");
    QWidget::closeEvent(e);
}

}  // namespace ruxo
