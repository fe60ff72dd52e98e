#include "app/tool_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <cstring>

#include "core/settings.h"
#include "widgets/help_window.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace ruxo {
namespace {

// The fields of one record, whichever kind.
struct ToolFields {
    char* program;
    char* parameters;
    char* title;
    std::uint16_t flags;
};

ToolFields FieldsOf(Settings& s, ToolKind kind, int index) {
    const auto i = static_cast<std::size_t>(index);
    if (kind == ToolKind::Area) {
        AreaTool& t = s.areaTools[i];
        return {t.program, t.parameters, t.title, t.flags};
    }
    MsgTool& t = s.msgTools[i];
    return {t.program, t.parameters, t.title, t.flags};
}

void SetFlags(Settings& s, ToolKind kind, int index, std::uint16_t flags) {
    const auto i = static_cast<std::size_t>(index);
    if (kind == ToolKind::Area)
        s.areaTools[i].flags = static_cast<std::uint8_t>(flags);
    else
        s.msgTools[i].flags = flags;
}

QString FieldText(const char* field) {
    return QString::fromLocal8Bit(field, static_cast<qsizetype>(strnlen(field, 256)));
}

// Stores text into a 256-byte field; true when the field changed.
bool StoreField(char* field, const QString& text) {
    const std::string bytes = text.toLocal8Bit().toStdString();
    char fresh[256];
    CopyField(fresh, sizeof fresh, bytes);
    if (std::memcmp(fresh, field, sizeof fresh) == 0) return false;
    std::memcpy(field, fresh, sizeof fresh);
    return true;
}

}  // namespace

ToolSettingsWindow::ToolSettingsWindow(ToolKind kind, AppContext& context, QWidget* parent)
    : QDialog(parent), kind_(kind), context_(context) {
    const bool area = kind == ToolKind::Area;
    const int dialog = area ? 2412 : 2414;
    setObjectName(QString::number(dialog));
    setWindowTitle(DialogLabel(dialog, 0, area ? "Area tools" : "Message tools"));
    // Control ids of the two pages.
    const int idList = area ? 2430 : 2460, idProgram = area ? 2415 : 2448,
              idBrowse = area ? 2413 : 2447, idParams = area ? 2416 : 2449,
              idPlaceholders = area ? 2421 : 2451, idInsert = area ? 2422 : 2459,
              idTitle = area ? 2423 : 2450;

    list_ = new QListWidget(this);
    list_->setMaximumWidth(180);
    program_ = new QLineEdit(this);
    params_ = new QLineEdit(this);
    title_ = new QLineEdit(this);
    for (QLineEdit* e : {program_, params_, title_}) e->setMaxLength(255);
    placeholders_ = new QComboBox(this);
    const QStringList names =
        area ? QStringList{"[TEMPFILE]", "[AREA]", "[AREATAG]", "[ECHOTOSS]", "[PARAMETER]"}
             : QStringList{"[TEMPEXPORT]", "[TEMPIMPORT]", "[PARAMETER]"};
    placeholders_->addItems(names);
    auto* browse = new QPushButton(DialogLabel(dialog, idBrowse, "&Browse..."), this);
    auto* insert = new QPushButton(DialogLabel(dialog, idInsert, "&Insert"), this);
    connect(browse, &QPushButton::clicked, this, &ToolSettingsWindow::Browse);
    connect(insert, &QPushButton::clicked, this, &ToolSettingsWindow::InsertPlaceholder);
    controls_ = {{idList, list_},   {idProgram, program_}, {idParams, params_},
                 {idTitle, title_}, {idBrowse, browse},    {idPlaceholders, placeholders_},
                 {idInsert, insert}};

    struct Check {
        int id;
        std::uint16_t bit;
        const char* text;
    };
    const std::vector<Check> checks =
        area ? std::vector<Check>{{2417, kAreaToolSquishCfg, "Areas in &Squish.Cfg form"},
                                  {2418, kAreaToolAreasBbs, "Areas in &Areas.Bbs form"},
                                  {2419, kAreaToolFlush, "&Write the echotoss log first"}}
             : std::vector<Check>{{2246, kMsgToolExport, "&Export the text"},
                                  {2248, kMsgToolImport, "&Import the result"},
                                  {2435, kMsgToolDeleteExport, "&Delete the export file"},
                                  {2446, kMsgToolDeleteImport, "Delete the im&port file"}};
    for (const Check& c : checks) {
        auto* box = new QCheckBox(DialogLabel(dialog, c.id, c.text), this);
        checks_[c.id] = box;
        bits_[c.id] = c.bit;
        controls_[c.id] = box;
    }
    if (area) {
        // The two file forms exclude each other.
        connect(checks_[2417], &QCheckBox::toggled, this, [this](bool on) {
            if (on) checks_[2418]->setChecked(false);
        });
        connect(checks_[2418], &QCheckBox::toggled, this, [this](bool on) {
            if (on) checks_[2417]->setChecked(false);
        });
    }
    for (auto& [id, w] : controls_) w->setObjectName(QString::number(id));

    // Labels with their buddies, so that their mnemonics reach the fields.
    auto label = [&](int id, const char* text, QWidget* buddy) {
        auto* l = new QLabel(DialogLabel(dialog, id, text), this);
        l->setBuddy(buddy);
        return l;
    };
    auto* form = new QFormLayout;
    auto* programRow = new QHBoxLayout;
    programRow->addWidget(program_, 1);
    programRow->addWidget(browse);
    form->addRow(label(9001, "&Program:", program_), programRow);
    form->addRow(label(9002, "P&arameters:", params_), params_);
    auto* placeRow = new QHBoxLayout;
    placeRow->addWidget(placeholders_, 1);
    placeRow->addWidget(insert);
    form->addRow(label(9003, "Place&holders:", placeholders_), placeRow);
    form->addRow(label(9004, "&Title:", title_), title_);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    for (const Check& c : checks) right->addWidget(checks_[c.id]);
    right->addStretch(1);
    auto* close = new QPushButton(DialogLabel(dialog, 1, "Close"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Help button and F1: the page on tools.
    auto* help = new QPushButton(DialogLabel(dialog, 2, "Help"), this);
    connect(help, &QPushButton::clicked, this, [dialog] { RequestHelp(dialog); });
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, [dialog] { RequestHelp(dialog); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(help);
    buttons->addWidget(close);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(right, 1);

    for (int t = 0; t < kToolCount; ++t) list_->addItem(QString());
    RefreshTitles();
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        StoreCurrent();
        Show(row);
    });
    list_->setCurrentRow(0);
    resize(620, 340);
}

QWidget* ToolSettingsWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void ToolSettingsWindow::RefreshTitles() {
    for (int t = 0; t < kToolCount; ++t) {
        const ToolFields f = FieldsOf(context_.Config(), kind_, t);
        char title[256];
        std::memcpy(title, f.title, sizeof title);
        list_->item(t)->setText(QString::fromLocal8Bit(ToolTitle(title, t)));
    }
}

void ToolSettingsWindow::Show(int index) {
    current_ = index;
    if (index < 0 || index >= kToolCount) return;
    const ToolFields f = FieldsOf(context_.Config(), kind_, index);
    program_->setText(FieldText(f.program));
    params_->setText(FieldText(f.parameters));
    title_->setText(FieldText(f.title));
    for (auto& [id, box] : checks_) {
        const QSignalBlocker block(box);
        box->setChecked((f.flags & bits_[id]) != 0);
    }
}

void ToolSettingsWindow::StoreCurrent() {
    if (current_ < 0 || current_ >= kToolCount) return;
    ToolFields f = FieldsOf(context_.Config(), kind_, current_);
    bool changed = StoreField(f.program, program_->text());
    changed |= StoreField(f.parameters, params_->text());
    changed |= StoreField(f.title, title_->text());
    std::uint16_t flags = 0;
    for (auto& [id, box] : checks_)
        if (box->isChecked()) flags |= bits_[id];
    if (flags != f.flags) {
        SetFlags(context_.Config(), kind_, current_, flags);
        changed = true;
    }
    if (changed) {
        context_.Config().toolsChanged = true;
        RefreshTitles();
    }
}

void ToolSettingsWindow::InsertPlaceholder() {
    params_->setText(params_->text() + placeholders_->currentText());
}

void ToolSettingsWindow::Browse() {
    QFileDialog dlg(this);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("*"));
    if (context_.Prompt().RunDialog(dlg) != QDialog::Accepted) return;
    const QStringList files = dlg.selectedFiles();
    if (!files.isEmpty()) program_->setText(files.first());
}

void ToolSettingsWindow::done(int result) {
    StoreCurrent();
    QDialog::done(result);
}

}  // namespace ruxo
