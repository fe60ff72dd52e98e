#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "access/text_sets.h"
#include "core/settings.h"
#include "core/user_names.h"
#include "nodelist/ui/nodelist_pages.h"
#include "widgets/help_window.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("2326"));
    setWindowTitle(LangString(1123));
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("2300"));
    path_->setMaxLength(255);
    if (g_settings.squishCfgPath) path_->setText(QString::fromStdString(*g_settings.squishCfgPath));
    auto* browse = new QPushButton(DialogLabel(2326, 2298), this);
    browse->setObjectName(QStringLiteral("2298"));
    connect(browse, &QPushButton::clicked, this, [this] {
        QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Squish.Cfg"), path_->text());
        if (!f.isEmpty()) path_->setText(f);
    });
    names_ = new QListWidget(this);
    names_->setObjectName(QStringLiteral("2319"));
    auto* add = new QPushButton(DialogLabel(2326, 2311), this);
    add->setObjectName(QStringLiteral("2311"));
    auto* edit = new QPushButton(DialogLabel(2326, 2314), this);
    edit->setObjectName(QStringLiteral("2314"));
    auto* del = new QPushButton(DialogLabel(2326, 2310), this);
    del->setObjectName(QStringLiteral("2310"));
    add_ = add;
    connect(add, &QPushButton::clicked, this, [this] {
        QString n = QInputDialog::getText(this, DialogLabel(2191, 0), DialogLabel(2191, 2192));
        if (!n.trimmed().isEmpty()) AddName(n);
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        const int row = names_->currentRow();
        if (row < 0) return;
        QString n = QInputDialog::getText(this, DialogLabel(2193, 0), DialogLabel(2193, 2192),
                                          QLineEdit::Normal, names_->item(row)->text());
        if (!n.trimmed().isEmpty()) RenameName(row, n);
    });
    connect(del, &QPushButton::clicked, this, [this] { DeleteName(names_->currentRow()); });

    // Set of messages that name none, in areas the configuration gives none.
    charset_ = new QComboBox(this);
    charset_->setObjectName(QStringLiteral("characterSet"));
    for (TextSet set : AllTextSets())
        charset_->addItem(QString::fromLatin1(TextSetName(set)), static_cast<int>(set));
    const TextSet current = TextSetFromName(g_settings.defaultCharset);
    charset_->setCurrentIndex(std::max(
        0,
        charset_->findData(static_cast<int>(current == TextSet::None ? TextSet::Cp437 : current))));

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(browse);
    auto* nameButtons = new QHBoxLayout;
    nameButtons->addWidget(add);
    nameButtons->addWidget(edit);
    nameButtons->addWidget(del);
    Reload();
    // The nodelist and carbon-copy group pages.
    auto* nodelists = new QPushButton(DialogLabel(2326, 2392), this);
    nodelists->setObjectName(QStringLiteral("2392"));
    connect(nodelists, &QPushButton::clicked, this, [this] { RunNodelistSettings(this); });
    auto* ccGroups = new QPushButton(DialogLabel(2326, 2149), this);
    ccGroups->setObjectName(QStringLiteral("2149"));
    connect(ccGroups, &QPushButton::clicked, this, [this] { RunCcGroupSettings(this); });
    auto* pages = new QHBoxLayout;
    pages->addWidget(nodelists);
    pages->addWidget(ccGroups);
    pages->addStretch(1);
    auto* box = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Help | QDialogButtonBox::Cancel, this);
    // Help button and F1: the help page of this dialog.
    connect(box, &QDialogButtonBox::helpRequested, this, [] { RequestHelp(kHelpPanelSettings); });
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, [] { RequestHelp(kHelpPanelSettings); });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* col = new QVBoxLayout(this);
    col->addWidget(new QLabel(DialogLabel(2326, 9001), this));
    col->addLayout(pathRow);
    col->addWidget(new QLabel(LangString(1017), this));
    col->addWidget(names_, 1);
    col->addLayout(nameButtons);
    col->addLayout(pages);
    auto* charsetRow = new QHBoxLayout;
    charsetRow->addWidget(
        new QLabel(LangString(4172, "Character set of messages without one:"), this));
    charsetRow->addWidget(charset_, 1);
    col->addLayout(charsetRow);
    docked_ = new QCheckBox(
        LangString(4244, "&Dock the area list and the message list into the main window"), this);
    docked_->setObjectName(QStringLiteral("dockedLayout"));
    docked_->setChecked(g_settings.dockedLayout);
    col->addWidget(docked_);
    col->addWidget(box);
}

void SettingsDialog::AddName(const QString& name) {
    if (AddUserName(g_settings, FromWidgetText(name.trimmed()))) Reload();
}

void SettingsDialog::RenameName(int row, const QString& name) {
    if (RenameUserName(g_settings, row, FromWidgetText(name.trimmed()))) Reload();
}

void SettingsDialog::DeleteName(int row) {
    if (DeleteUserName(g_settings, row)) Reload();
}

void SettingsDialog::Reload() {
    names_->clear();
    for (int i = 0; i < g_settings.userNameCount; ++i)
        names_->addItem(ToWidgetText(g_settings.userNames[static_cast<size_t>(i)].name));
    add_->setEnabled(g_settings.userNameCount < kMaxUserNames);
}

void SettingsDialog::Store() {
    std::string p = path_->text().trimmed().toStdString();
    if (p.empty())
        g_settings.squishCfgPath.reset();
    else
        g_settings.squishCfgPath = p;
    const auto set = static_cast<TextSet>(charset_->currentData().toInt());
    g_settings.defaultCharset = set == TextSet::Cp437 ? std::string() : TextSetName(set);
    SetDefaultTextSet(set);
    g_settings.dockedLayout = docked_->isChecked();
}

}  // namespace ruxo
