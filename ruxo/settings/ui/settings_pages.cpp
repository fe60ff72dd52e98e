/*
 * Builds the pages of a settings dialog, each of which copies values from the global g_settings
 * into Qt widgets when constructed and copies them back in its Store method. List pages (user
 * names, drive remaps, aliases, watch words, saved queries) change g_settings at once through
 * helper functions and rebuild their lists with Reload whenever a helper returns true, so list
 * rows always sit at the same indices as the entries behind them. Check boxes are bound to raw
 * bytes inside settings records through FlagBoxes, whose Load and Store copy each field's bytes
 * with memcpy. The area page writes descriptions and origins into area records as they are edited
 * in place, and its context menu applies commands to the selected areas. Optional std::function
 * members such as namesChanged, areaChanged, stored, lookup, ask, runDialog and pickColour let the
 * caller be notified or replace a built-in dialog when they are set.
 */
#include "settings/ui/settings_pages.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "access/area_commands.h"
#include "access/side_files.h"
#include "access/text_sets.h"
#include "core/area_cache.h"
#include "core/area_record.h"
#include "core/dos_path.h"
#include "core/fixed_field.h"
#include "core/net_address.h"
#include "core/user_names.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {

namespace {

// Converts a fixed-size char array to widget text, stopping at the first NUL or after N bytes, so
// a field that fills its whole array without a terminator is not read past its end; a char[4]
// holding "ABCD" yields four characters.
template <std::size_t N>
QString FieldWidgetText(const char (&field)[N]) {
    return ToWidgetText(std::string_view(field, strnlen(field, N)));
}

// The label comes from DialogLabel with the given fallback, and the control id, written in
// decimal, becomes the object name so the button can be found by its number.
QPushButton* MakeButton(QWidget* parent, int dialog, int control, const char* fallback) {
    auto* b = new QPushButton(DialogLabel(dialog, control, fallback), parent);
    b->setObjectName(QString::number(control));
    return b;
}

// maxLength limits how many characters can be typed, and the control id becomes the object name,
// as with MakeButton.
QLineEdit* MakeField(QWidget* parent, int control, int maxLength) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QString::number(control));
    f->setMaxLength(maxLength);
    return f;
}

// OK and Cancel for a small dialog; returns the OK button.
QPushButton* OkCancel(QDialog* d, QLayout* into) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    into->addWidget(box);
    // Callers keep this button so they can enable or disable OK as their inputs change.
    return box->button(QDialogButtonBox::Ok);
}

// Only the charset bits of the flags are examined, and any masked value other than the three named
// ones, including unknown values, is shown as IBMPC.
const char* CharsetName(std::uint32_t flags) {
    switch (flags & AREA_CHARSET_MASK) {
        case CHARSET_ASCII: return "ASCII";
        case CHARSET_LATIN1: return "LATIN-1";
        case CHARSET_MAC: return "MAC";
        default: return "IBMPC";
    }
}

}  // namespace

// ---- flag boxes ---------------------------------------------------------------

QCheckBox* FlagBoxes::Add(QWidget* parent, const FlagBox& f, const QString& text) {
    // Qt owns the box through its parent, while boxes_ keeps the binding (record, offset, width,
    // inverted) together with a plain pointer to it; Load and Store walk these pairs in the order
    // they were added.
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::number(f.control));
    boxes_.emplace_back(f, box);
    return box;
}

void FlagBoxes::Load() {
    for (auto& [f, box] : boxes_) {
        std::uint32_t v = 0;
        // v starts at zero and only f.width bytes are copied into it, so any nonzero byte in a 1-,
        // 2- or 4-byte field makes v nonzero; width must not exceed the four bytes of v.
        std::memcpy(&v, static_cast<const char*>(f.record) + f.offset, f.width);
        // inverted flips the meaning: an inverted field that holds 0 gives (false) != true, so its
        // box is checked.
        box->setChecked((v != 0) != f.inverted);
    }
}

void FlagBoxes::Store() {
    for (auto& [f, box] : boxes_) {
        // Only 1 or 0 is written back, so any other nonzero value stored before becomes 1 once the
        // page is stored; for an inverted binding a checked box writes 0.
        const std::uint32_t v = box->isChecked() != f.inverted ? 1 : 0;
        std::memcpy(static_cast<char*>(f.record) + f.offset, &v, f.width);
    }
}

// Linear search by control id, returning the first match, or nullptr if no box was added with that
// id.
QCheckBox* FlagBoxes::Box(int control) const {
    for (const auto& [f, box] : boxes_)
        if (f.control == control) return box;
    return nullptr;
}

// ---- Squish.Cfg and user names ---------------------------------------------------

UserNamesPage::UserNamesPage(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("2326"));
    // The path field takes up to 255 characters and stays blank when squishCfgPath holds no value.
    path_ = MakeField(this, 2300, 255);
    if (g_settings.squishCfgPath) path_->setText(QString::fromStdString(*g_settings.squishCfgPath));
    auto* browse = MakeButton(this, 2326, 2298, "&Browse...");
    connect(browse, &QPushButton::clicked, this, [this] {
        // The file dialog opens at the current text, and a cancelled dialog returns an empty
        // string, which leaves the field unchanged.
        QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Squish.Cfg"), path_->text());
        if (!f.isEmpty()) path_->setText(f);
    });
    number_ = new QSpinBox(this);
    number_->setObjectName(QStringLiteral("2307"));
    // The range 0..10000 keeps the value within the uint16_t that Store narrows it to.
    number_->setRange(0, 10000);
    number_->setValue(g_settings.config1.userNumber);
    names_ = new QListWidget(this);
    names_->setObjectName(QStringLiteral("2319"));
    add_ = MakeButton(this, 2326, 2311, "&New...");
    auto* edit = MakeButton(this, 2326, 2314, "&Edit...");
    auto* del = MakeButton(this, 2326, 2310, "&Delete");
    connect(add_, &QPushButton::clicked, this, [this] {
        QString n = QInputDialog::getText(this, DialogLabel(2191, 0), DialogLabel(2191, 2192));
        // Cancelled or all-whitespace input is dropped here; AddName then trims the text before it
        // is converted.
        if (!n.trimmed().isEmpty()) AddName(n);
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        const int row = names_->currentRow();
        // currentRow is -1 when no row is selected, and renaming then does nothing.
        if (row < 0) return;
        QString n = QInputDialog::getText(this, DialogLabel(2193, 0), DialogLabel(2193, 2192),
                                          QLineEdit::Normal, names_->item(row)->text());
        if (!n.trimmed().isEmpty()) RenameName(row, n);
    });
    // The current row is passed as it is, even -1, and DeleteUserName's result decides whether the
    // list is rebuilt.
    connect(del, &QPushButton::clicked, this, [this] { DeleteName(names_->currentRow()); });

    // Set of messages that name none, in areas the configuration gives none.
    charset_ = new QComboBox(this);
    charset_->setObjectName(QStringLiteral("characterSet"));
    // Each text set is listed under its name, with its enum value kept as item data so Store can
    // read it back.
    for (TextSet set : AllTextSets())
        charset_->addItem(QString::fromLatin1(TextSetName(set)), static_cast<int>(set));
    // When the stored name yields TextSet::None, Cp437 is selected instead; if findData finds no
    // matching item it returns -1 and std::max picks index 0.
    const TextSet current = TextSetFromName(g_settings.defaultCharset);
    charset_->setCurrentIndex(std::max(
        0,
        charset_->findData(static_cast<int>(current == TextSet::None ? TextSet::Cp437 : current))));

    auto* col = new QVBoxLayout(this);
    col->addWidget(new QLabel(DialogLabel(2326, 9001, "Squish.Cfg"), this));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(browse);
    col->addLayout(pathRow);
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(new QLabel(DialogLabel(2326, 2307, "User number:"), this));
    numberRow->addWidget(number_);
    numberRow->addStretch(1);
    col->addLayout(numberRow);
    col->addWidget(new QLabel(LangString(1017, "User names"), this));
    col->addWidget(names_, 1);
    auto* nameButtons = new QHBoxLayout;
    nameButtons->addWidget(add_);
    nameButtons->addWidget(edit);
    nameButtons->addWidget(del);
    nameButtons->addStretch(1);
    col->addLayout(nameButtons);
    auto* charsetRow = new QHBoxLayout;
    charsetRow->addWidget(
        new QLabel(LangString(4172, "Character set of messages without one:"), this));
    charsetRow->addWidget(charset_, 1);
    col->addLayout(charsetRow);
    // Reload has to run last because it fills names_ and enables add_, both of which must already
    // exist.
    Reload();
}

void UserNamesPage::AddName(const QString& name) {
    // Changed, which rebuilds the list and notifies listeners, runs only when AddUserName returns
    // true.
    if (AddUserName(g_settings, FromWidgetText(name.trimmed()))) Changed();
}

void UserNamesPage::RenameName(int row, const QString& name) {
    if (RenameUserName(g_settings, row, FromWidgetText(name.trimmed()))) Changed();
}

void UserNamesPage::DeleteName(int row) {
    // An invalid row such as -1 is left to DeleteUserName, and nothing is refreshed unless it
    // returns true.
    if (DeleteUserName(g_settings, row)) Changed();
}

void UserNamesPage::Changed() {
    // The list is rebuilt first so that namesChanged, if set, is called after this page already
    // shows the new names.
    Reload();
    if (namesChanged) namesChanged();
}

void UserNamesPage::Reload() {
    names_->clear();
    // Rows are filled from the first userNameCount entries in order, so a row index is also the
    // name's index, which RenameName and DeleteName depend on.
    for (int i = 0; i < g_settings.userNameCount; ++i)
        names_->addItem(FieldWidgetText(g_settings.userNames[static_cast<size_t>(i)].name));
    // New is disabled once kMaxUserNames names exist.
    add_->setEnabled(g_settings.userNameCount < kMaxUserNames);
}

void UserNamesPage::Store() {
    std::string p = path_->text().trimmed().toStdString();
    // A path that is empty after trimming clears the optional instead of storing an empty string.
    if (p.empty())
        g_settings.squishCfgPath.reset();
    else
        g_settings.squishCfgPath = p;
    // The narrowing cast is lossless because the spin box never goes above 10000.
    g_settings.config1.userNumber = static_cast<std::uint16_t>(number_->value());
    const auto set = static_cast<TextSet>(charset_->currentData().toInt());
    // Cp437 is written as an empty string and any other set by its name, and SetDefaultTextSet
    // then applies the choice straight away.
    g_settings.defaultCharset = set == TextSet::Cp437 ? std::string() : TextSetName(set);
    SetDefaultTextSet(set);
}

// ---- area configuration -----------------------------------------------------------

AreaConfigPage::AreaConfigPage(QWidget* parent) : SettingsPage(parent) {
    // One row per area, with ten columns in the order of the header labels below; the column enum
    // (Description, UserName, Aka, Origin and so on) indexes them.
    setObjectName(QStringLiteral("3000"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("3001"));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list_->setHeaderLabels({LangString(1116, "Description"), LangString(1143, "User name"),
                            LangString(1144, "Address"), LangString(1141, "Origin"),
                            LangString(1142, "Charset"), DialogLabel(3000, 3007, "Key remapping"),
                            LangString(1137, "Tag"), LangString(1138, "Kind"),
                            LangString(1139, "Format"), LangString(1140, "Path")});
    // Column titles are hidden when columnTitles is zero.
    list_->setHeaderHidden(g_settings.config1.columnTitles == 0);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is built on each request, so its entries and enabled states follow the current
    // selection and settings.
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { BuildMenu()->popup(list_->viewport()->mapToGlobal(at)); });
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), list_);
    // WidgetShortcut makes Shift+F10 work only while the list has focus, and the menu then opens
    // at the centre of the current item.
    menuKey->setContext(Qt::WidgetShortcut);
    connect(menuKey, &QShortcut::activated, this, [this] {
        BuildMenu()->popup(
            list_->viewport()->mapToGlobal(list_->visualItemRect(list_->currentItem()).center()));
    });
    // Each row stores its area index in column 0's UserRole; Edited and Apply, however, use the
    // row position, so rows must stay in area order.
    filling_ = true;
    for (std::size_t a = 0; a < AreaCount(); ++a) {
        auto* item = new QTreeWidgetItem(list_);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setData(0, Qt::UserRole, static_cast<int>(a));
    }
    filling_ = false;
    // itemChanged is connected only after this first fill, so filling in the texts does not reach
    // Edited.
    for (std::size_t a = 0; a < AreaCount(); ++a) Refresh(static_cast<int>(a));
    connect(list_, &QTreeWidget::itemChanged, this, &AreaConfigPage::Edited);
    // Only the description and the origin are edited in place.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int c) {
        // Only these two columns start an editor; the edits are handled in Edited.
        if (c == Description || c == Origin) list_->editItem(item, c);
    });
    // This replaces the triggers set earlier, so no built-in trigger starts an edit and in-place
    // editing happens only through the double-click handler above.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
    // Room for the first columns and a dozen areas.
    list_->setMinimumSize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 14);
    auto* col = new QVBoxLayout(this);
    col->addWidget(list_);
}

// Does nothing when the area or its row is missing; otherwise it rewrites every column from the
// area record.
void AreaConfigPage::Refresh(int area) {
    const AreaRecord* r = AreaAt(static_cast<std::size_t>(area));
    QTreeWidgetItem* item = list_->topLevelItem(area);
    if (!r || !item) return;
    // While filling_ is set, the itemChanged signals caused by setText are ignored by Edited, so
    // redrawing a row never writes it back.
    filling_ = true;
    item->setText(Description, FieldWidgetText(r->description));
    // The user name column is left blank when name_index is not below userNameCount.
    item->setText(UserName, r->name_index < g_settings.userNameCount
                                ? FieldWidgetText(g_settings.userNames[r->name_index].name)
                                : QString());
    const NetAddress* aka = AkaAt(r->aka_index);
    // The Aka column is blank when AkaAt returns null, and the Origin column below is blank when
    // ReadOriginText gives no value.
    item->setText(Aka, aka ? QString::fromStdString(FormatNetAddress(*aka)) : QString());
    const auto origin = ReadOriginText(*r);
    item->setText(Origin, origin ? ToWidgetText(*origin) : QString());
    item->setText(Charset, QString::fromLatin1(CharsetName(r->flags)));
    item->setText(KeyRemap,
                  (r->flags & AREA_KEYREMAP) ? LangString(1147, "On") : LangString(1148, "Off"));
    item->setText(Tag, FieldWidgetText(r->tag));
    item->setText(Kind, QString::fromLatin1(AreaKindName(*r)));
    item->setText(Format, QString::fromLatin1(AreaFormatName(*r)));
    item->setText(Path, FieldWidgetText(r->base_path));
    filling_ = false;
}

void AreaConfigPage::Edited(QTreeWidgetItem* item, int column) {
    // Changes made by Refresh itself are ignored.
    if (filling_) return;
    // The row position is taken as the area index, which holds because rows are created in area
    // order.
    const int area = list_->indexOfTopLevelItem(item);
    AreaRecord* r = AreaAt(static_cast<std::size_t>(area));
    if (!r) return;
    if (column == Description) {
        // The converted text is cut to 79 bytes before it is copied into the fixed description
        // field, and the area cache is marked dirty.
        CopyField(r->description, FromWidgetText(item->text(column)).substr(0, 79));
        SetAreaCacheDirty(true);
    } else if (column == Origin) {
        // If writing the origin fails an error is reported, but Refresh still runs and puts the
        // stored origin back in the cell.
        if (!WriteOriginText(*r, FromWidgetText(item->text(column))))
            ReportError(QStringLiteral("Unable to update origin..."));
    } else {
        // Edits to any other column are dropped without a refresh or notification.
        return;
    }
    // The row is redrawn from the record first, so areaChanged, if set, sees the stored values.
    Refresh(area);
    if (areaChanged) areaChanged(area);
}

void AreaConfigPage::Apply(int command) {
    std::vector<std::size_t> areas;
    for (QTreeWidgetItem* item : list_->selectedItems())
        areas.push_back(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
    // Row indices are sorted ascending so ApplyAreaCommand receives the selected areas in area
    // order, whatever order the selection was made in.
    std::sort(areas.begin(), areas.end());
    // The callback redraws each area the command reports and forwards it to areaChanged.
    ApplyAreaCommand(static_cast<std::uint16_t>(command), areas, [this](std::size_t a) {
        Refresh(static_cast<int>(a));
        if (areaChanged) areaChanged(static_cast<int>(a));
    });
}

QMenu* AreaConfigPage::BuildMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("2715"));
    // WA_DeleteOnClose frees the menu after it closes, because a new one is built for every
    // request.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool any = !list_->selectedItems().isEmpty();
    // Every action carries its command id as data and runs Apply with it; all actions are disabled
    // when no area is selected.
    auto add = [this, any](QMenu* m, const QString& text, int command) {
        QAction* a = m->addAction(text, this, [this, command] { Apply(command); });
        a->setData(command);
        a->setEnabled(any);
    };
    QMenu* names = menu->addMenu(MenuLabel(2715, 2720, "User name"));
    // At most the first 19 user names are offered, as consecutive commands from kCmdAreaNameFirst;
    // the third name maps to kCmdAreaNameFirst + 2.
    for (int i = 0; i < std::min(g_settings.userNameCount, 19); ++i)
        add(names, FieldWidgetText(g_settings.userNames[static_cast<size_t>(i)].name),
            kCmdAreaNameFirst + i);
    QMenu* akas = menu->addMenu(MenuLabel(2715, 2740, "Aka"));
    // Akas are likewise capped at 19 entries and numbered from kCmdAreaAkaFirst.
    for (std::size_t i = 0; i < std::min<std::size_t>(AkaCount(), 19); ++i)
        add(akas, QString::fromStdString(FormatNetAddress(*AkaAt(i))),
            kCmdAreaAkaFirst + static_cast<int>(i));
    QMenu* sets = menu->addMenu(MenuLabel(2715, 2760, "Charset"));
    add(sets, QStringLiteral("IBMPC"), kCmdCharsetIbmPc);
    add(sets, QStringLiteral("ASCII"), kCmdCharsetAscii);
    add(sets, QStringLiteral("LATIN-1"), kCmdCharsetLatin1);
    add(sets, QStringLiteral("MAC"), kCmdCharsetMac);
    QMenu* remap = menu->addMenu(MenuLabel(2715, 2770, "Key remapping"));
    add(remap, LangString(1147, "On"), kCmdKeyRemapOn);
    add(remap, LangString(1148, "Off"), kCmdKeyRemapOff);
    // The reset-origin command id also serves as the control id for its label.
    add(menu, MenuLabel(2715, kCmdDeleteOrigin, "Reset origin"), kCmdDeleteOrigin);
    return menu;
}

// ---- paths and drives ---------------------------------------------------------------

RemapPairDialog::RemapPairDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("2194"));
    setWindowTitle(DialogLabel(2194, 0, "Drive remapping"));
    // Both fields take at most two characters.
    from_ = MakeField(this, 2195, 2);
    to_ = MakeField(this, 2196, 2);
    auto* form = new QFormLayout(this);
    form->addRow(DialogLabel(2194, 2195, "From:"), from_);
    form->addRow(DialogLabel(2194, 2196, "To:"), to_);
    ok_ = OkCancel(this, form);
    // OK is enabled only when both fields hold exactly two characters, as counted by
    // QString::size.
    auto update = [this] { ok_->setEnabled(from_->text().size() == 2 && to_->text().size() == 2); };
    connect(from_, &QLineEdit::textChanged, this, update);
    connect(to_, &QLineEdit::textChanged, this, update);
    // Calling update once at the start keeps OK disabled until both fields are filled.
    update();
}

PathsPage::PathsPage(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("2369"));
    // Each entry binds a field id and its browse button id to an optional setting, plus a label
    // fallback, the file name to start from when the field is empty, and the dialog title.
    struct PathField {
        int control, browse;
        std::optional<std::string>* value;
        const char *label, *defaultName, *title;
    };
    const PathField paths[] = {
        {2364, 2360, &g_settings.echotossPath, "Echotoss log:", "Echotoss.Log", "Echotoss.log"},
        {2365, 2361, &g_settings.tempPath, "Temporary area list:", "TempFile", "Tempfile"},
        {2366, 2362, &g_settings.tempImpPath, "Import file:", "TempImp", "TempImport"},
        {2367, 2363, &g_settings.tempExpPath, "Export file:", "TempExp", "TempExport"},
    };
    auto* grid = new QGridLayout;
    int row = 0;
    for (const PathField& p : paths) {
        QLineEdit* f = MakeField(this, p.control, 255);
        if (*p.value) f->setText(QString::fromStdString(**p.value));
        // Fields are kept by control id, and Store looks them up with the same four ids.
        fields_[p.control] = f;
        auto* browse = MakeButton(this, 2369, p.browse, "Browse...");
        const QString def = QString::fromLatin1(p.defaultName),
                      title = QString::fromLatin1(p.title);
        connect(browse, &QPushButton::clicked, this, [this, f, def, title] {
            // An empty field starts the dialog at the entry's default name instead.
            const QString start = f->text().isEmpty() ? def : f->text();
            const QString chosen = QFileDialog::getSaveFileName(
                this, title, start, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
            if (!chosen.isEmpty()) f->setText(chosen);
        });
        grid->addWidget(new QLabel(DialogLabel(2369, p.control, p.label), this), row, 0);
        grid->addWidget(f, row, 1);
        grid->addWidget(browse, row, 2);
        ++row;
    }
    pairs_ = new QListWidget(this);
    pairs_->setObjectName(QStringLiteral("2302"));
    newPair_ = MakeButton(this, 2369, 2303, "&New...");
    auto* del = MakeButton(this, 2369, 2304, "&Delete");
    connect(newPair_, &QPushButton::clicked, this, [this] {
        RemapPairDialog d(this);
        // The dialog runs through the current prompter, and only an accepted dialog passes both
        // texts to AddPair.
        if (CurrentPrompter().RunDialog(d) == QDialog::Accepted)
            AddPair(d.From()->text(), d.To()->text());
    });
    // The current row may be -1, and DeleteDriveRemap's result decides whether the list is
    // rebuilt.
    connect(del, &QPushButton::clicked, this, [this] { DeletePair(pairs_->currentRow()); });

    // Where each drive letter of the configuration's paths is on this system.
    drives_ = new QTableWidget(26, 1, this);
    drives_->setObjectName(QStringLiteral("drives"));
    drives_->setHorizontalHeaderLabels({DialogLabel(2369, 9002, "Directory")});
    drives_->horizontalHeader()->setStretchLastSection(true);
    // Row i stands for the letter 'A' + i, so row 2 is C:; Store uses the same mapping when it
    // writes the directories back.
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('A' + i);
        drives_->setVerticalHeaderItem(i, new QTableWidgetItem(QStringLiteral("%1:").arg(letter)));
        drives_->setItem(i, 0,
                         new QTableWidgetItem(QString::fromStdString(DriveDirectory(letter))));
    }

    auto* col = new QVBoxLayout(this);
    col->addLayout(grid);
    col->addWidget(new QLabel(DialogLabel(2369, 9003, "Drive remapping"), this));
    auto* pairRow = new QHBoxLayout;
    pairRow->addWidget(pairs_, 1);
    auto* pairButtons = new QVBoxLayout;
    pairButtons->addWidget(newPair_);
    pairButtons->addWidget(del);
    pairButtons->addStretch(1);
    pairRow->addLayout(pairButtons);
    col->addLayout(pairRow, 1);
    col->addWidget(new QLabel(DialogLabel(2369, 9004, "Drive letters on this system"), this));
    col->addWidget(drives_, 2);
    // ReloadPairs needs pairs_ and newPair_, so it runs after both are created.
    ReloadPairs();
}

QLineEdit* PathsPage::Field(int control) const {
    auto it = fields_.find(control);
    // Returns nullptr for a control id that has no path field.
    return it == fields_.end() ? nullptr : it->second;
}

void PathsPage::AddPair(const QString& from, const QString& to) {
    if (AddDriveRemap(g_settings, FromWidgetText(from), FromWidgetText(to))) ReloadPairs();
}

void PathsPage::DeletePair(int row) {
    if (DeleteDriveRemap(g_settings, row)) ReloadPairs();
}

void PathsPage::ReloadPairs() {
    pairs_->clear();
    // Rows follow the first driveRemapCount entries in order, so a row index is the remap's index
    // for DeletePair.
    for (int i = 0; i < g_settings.driveRemapCount; ++i)
        pairs_->addItem(
            ToWidgetText(DriveRemapText(g_settings.driveRemaps[static_cast<size_t>(i)])));
    // New is disabled once kMaxDriveRemaps pairs exist.
    newPair_->setEnabled(g_settings.driveRemapCount < kMaxDriveRemaps);
}

void PathsPage::Store() {
    auto put = [this](int control, std::optional<std::string>& value) {
        // fields_[control] is used with the four ids created in the constructor; text that is
        // empty after trimming clears the setting.
        const std::string t = fields_[control]->text().trimmed().toStdString();
        if (t.empty())
            value.reset();
        else
            value = t;
    };
    put(2364, g_settings.echotossPath);
    put(2365, g_settings.tempPath);
    put(2366, g_settings.tempImpPath);
    put(2367, g_settings.tempExpPath);
    // All 26 drive rows are written back trimmed, whether edited or not.
    for (int i = 0; i < 26; ++i)
        SetDriveDirectory(static_cast<char>('A' + i),
                          drives_->item(i, 0)->text().trimmed().toStdString());
}

// ---- check-box pages ------------------------------------------------------------------

FlagsPage::FlagsPage(int dialog, QWidget* parent) : SettingsPage(parent) {
    // Dialog 2325 gets the display flags, column choices, layout options and an Undo button; every
    // other dialog id gets the confirmation and start-up flags.
    setObjectName(QString::number(dialog));
    Config1* c1 = &g_settings.config1;
    Config2* c2 = &g_settings.config2;
    struct Item {
        FlagBox flag;
        const char* text;
    };
    std::vector<Item> items;
    // Config1 flags are read and written as 4-byte fields at their offsetof positions.
    if (dialog == 2325) {
        items = {
            {{2332, c1, offsetof(Config1, rawInBad), 4, false}, "Raw-text window in bad areas"},
            {{2333, c1, offsetof(Config1, rawInDupe), 4, false}, "Raw-text window in dupe areas"},
            {{2334, c1, offsetof(Config1, columnTitles), 4, false}, "Column titles"},
        };
        const char* msgCols[] = {"Message list: from", "Message list: to", "Message list: subject",
                                 "Message list: date", "Message list: number"};
        const int msgIds[] = {2436, 2437, 2438, 2439, 2450};
        // msgL is treated as consecutive uint32_t fields, the i-th at byte offset 4*i, so the
        // subject column (i = 2) is at offset 8; control ids come from msgIds.
        for (int i = 0; i < 5; ++i)
            items.push_back(
                {{msgIds[i], &g_settings.msgL, sizeof(uint32_t) * i, 4, false}, msgCols[i]});
        const char* areaCols[] = {"Area list: tag", "Area list: description", "Area list: unread",
                                  "Area list: total"};
        // areaL works the same way with control ids 2441 to 2444, so the total column (i = 3) is
        // at offset 12.
        for (int i = 0; i < 4; ++i)
            items.push_back(
                {{2441 + i, &g_settings.areaL, sizeof(uint32_t) * i, 4, false}, areaCols[i]});
        // The lists as panes of the main window (the docked layout).
        items.push_back({{kControlDockedLayout, &g_settings.dockedLayout, 0, sizeof(bool), false},
                         "Dock the area list and the message list into the main window"});
        // Plain bool settings are bound at offset 0 with a width of sizeof(bool).
        items.push_back(
            {{kControlNextUnreadArea, &g_settings.nextUnreadArea, 0, sizeof(bool), false},
             "At the end of an area, go on in the next area with unread mail"});
        items.push_back({{kControlGroupAreas, &g_settings.groupAreas, 0, sizeof(bool), false},
                         "Group the areas in the area list"});
    } else {
        // Only the 2774 entry is inverted, so its box is checked when dragTargetName is zero.
        items = {
            {{2425, c1, offsetof(Config1, confirmCopy), 4, false}, "Confirm copying"},
            {{2426, c1, offsetof(Config1, confirmMove), 4, false}, "Confirm moving"},
            {{2427, c1, offsetof(Config1, confirmDelete), 4, false}, "Confirm deleting"},
            {{2301, c1, offsetof(Config1, kept894), 4, false}, "Keep"},
            {{2306, c1, offsetof(Config1, scanAtStart), 4, false}, "Scan all areas at start-up"},
            {{2774, c1, offsetof(Config1, dragTargetName), 4, true}, "Name the drop target"},
            {{3310, c2, offsetof(Config2, reminderOption), 4, false}, "Reminder option"},
        };
    }
    auto* col = new QVBoxLayout(this);
    for (const Item& i : items)
        col->addWidget(flags_.Add(this, i.flag, DialogLabel(dialog, i.flag.control, i.text)));
    if (dialog == 2325) {
        auto* reload = MakeButton(this, 2325, 2297, "&Undo");
        // Undo reloads every box from g_settings, dropping box changes made since the last Store.
        connect(reload, &QPushButton::clicked, this, [this] { flags_.Load(); });
        col->addWidget(reload, 0, Qt::AlignLeft);
    }
    col->addStretch(1);
    // The boxes get their first state only after every binding has been added.
    flags_.Load();
}

void FlagsPage::Store() {
    // The flags are written before stored is called, so the callback sees the new values.
    flags_.Store();
    if (stored) stored();
}

// ---- editor -------------------------------------------------------------------------------

EditorPage::EditorPage(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("2336"));
    Config1* c1 = &g_settings.config1;
    const struct {
        FlagBox flag;
        const char* text;
    } items[] = {
        {{2350, c1, offsetof(Config1, reflowQuotes), 2, false}, "Reflow quotes"},
        {{2341, c1, offsetof(Config1, showKludges), 4, false}, "Show kludges"},
        {{2342, c1, offsetof(Config1, showSeenBy), 4, false}, "Show SEEN-BY"},
        {{2343, c1, offsetof(Config1, showPath), 4, false}, "Show PATH"},
        {{2379, c1, offsetof(Config1, tearAlways), 4, false}, "Tear line in every area"},
        {{2374, c1, offsetof(Config1, addRe), 4, false}, "Add \"Re:\" to replies"},
        {{2370, c1, offsetof(Config1, originAlways), 4, false}, "Origin line in every area"},
        {{2371, c1, offsetof(Config1, pidBareTear), 4, false}, "PID kludge, bare tear line"},
        {{3950, &g_settings.config2, offsetof(Config2, quoteSelectedOnly), 4, false},
         "Quote only the selected lines"},
        {{2373, c1, offsetof(Config1, noInitials), 4, true}, "Initials in the quote prefix"},
        {{kControlCheckBeforeSave, &g_settings.checkBeforeSave, 0, sizeof(bool), false},
         "Check the message before saving"},
    };
    auto* boxes = new QVBoxLayout;
    for (const auto& i : items)
        boxes->addWidget(flags_.Add(this, i.flag, DialogLabel(2336, i.flag.control, i.text)));
    width_ = new QSpinBox(this);
    width_->setObjectName(QStringLiteral("2372"));
    width_->setRange(30, 80);
    // A stored width outside 30..80 is clamped for display; a stored 100 shows as 80, and Store
    // then writes 80 back.
    width_->setValue(std::clamp<int>(g_settings.config1.quoteWidth, 30, 80));
    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(new QLabel(DialogLabel(2336, 2372, "Line width:"), this));
    widthRow->addWidget(width_);
    widthRow->addStretch(1);
    boxes->addLayout(widthRow);
    // Taglines: the file and how one is added.
    taglineFile_ = new QLineEdit(QString::fromStdString(g_settings.taglineFile), this);
    taglineFile_->setObjectName(QString::number(kControlTaglineFile));
    taglineMode_ = new QComboBox(this);
    taglineMode_->setObjectName(QString::number(kControlTaglineMode));
    taglineMode_->addItems({DialogLabel(2336, 4354, "No tagline"),
                            DialogLabel(2336, 4355, "Random tagline"),
                            DialogLabel(2336, 4356, "Ask for a tagline")});
    // A stored mode above 2 selects the last entry.
    taglineMode_->setCurrentIndex(
        static_cast<int>(std::min<std::uint32_t>(g_settings.taglineMode, 2)));
    auto* taglineRow = new QHBoxLayout;
    taglineRow->addWidget(
        new QLabel(DialogLabel(2336, kControlTaglineFile, "Tagline file:"), this));
    taglineRow->addWidget(taglineFile_, 1);
    taglineRow->addWidget(taglineMode_);
    boxes->addLayout(taglineRow);
    const char* colourNames[] = {"Quotes", "Kludges", "SEEN-BY", "PATH", "Text"};
    auto* colourRow = new QHBoxLayout;
    // Five colour buttons with control ids 2547 to 2551; the current value of each is kept in rgb_
    // and shown as the button's text colour.
    for (int i = 0; i < 5; ++i) {
        colours_[i] = MakeButton(this, 2336, 2547 + i, colourNames[i]);
        SetColour(i, g_settings.colors.rgb[i]);
        connect(colours_[i], &QPushButton::clicked, this, [this, i] {
            unsigned rgb = rgb_[i];
            // When pickColour is set it edits rgb in place and its result decides whether the
            // colour is applied; otherwise a cancelled QColorDialog returns an invalid colour and
            // rgb stays as it was, and the mask drops the alpha byte.
            if (pickColour ? pickColour(this, &rgb) : [&] {
                    const QColor c = QColorDialog::getColor(QColor::fromRgb(rgb), this);
                    if (c.isValid()) rgb = c.rgb() & 0xFFFFFF;
                    return c.isValid();
                }())
                SetColour(i, rgb);
        });
        colourRow->addWidget(colours_[i]);
    }
    boxes->addLayout(colourRow);
    boxes->addStretch(1);

    keys_ = new QTreeWidget(this);
    keys_->setObjectName(QStringLiteral("2345"));
    keys_->setRootIsDecorated(false);
    keys_->setHeaderLabels(
        {DialogLabel(2336, 2345, "Key Remapping"), DialogLabel(2336, 9005, "Replacement")});
    // One row for each byte value from 128 to 255, so row r stands for code 128 + r; column 0
    // shows the byte converted as a one-character string.
    for (int code = 128; code < 256; ++code) {
        auto* item = new QTreeWidgetItem(keys_);
        item->setText(0, ToWidgetText(std::string(1, static_cast<char>(code))));
        item->setText(1,
                      FieldWidgetText(g_settings.keyRemap[static_cast<size_t>(code)].replacement));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    keys_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(keys_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int c) {
        // Only the replacement column can be edited.
        if (c == 1) keys_->editItem(item, 1);
    });
    // Edits go straight into g_settings through SetKeyRemap without waiting for Store; because the
    // signal is connected after the rows are filled, the initial texts are not written back.
    connect(keys_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int c) {
        if (c != 1) return;
        const int code = 128 + keys_->indexOfTopLevelItem(item);
        SetKeyRemap(g_settings, code, FromWidgetText(item->text(1)));
    });
    auto* row = new QHBoxLayout(this);
    row->addLayout(boxes);
    row->addWidget(keys_, 1);
    flags_.Load();
}

void EditorPage::SetColour(int i, unsigned rgb) {
    // Only the low 24 bits are kept, so the value stays a plain RGB value without alpha.
    rgb_[i] = rgb & 0xFFFFFF;
    QPalette p = colours_[i]->palette();
    p.setColor(QPalette::ButtonText, QColor::fromRgb(rgb_[i]));
    colours_[i]->setPalette(p);
}

void EditorPage::Store() {
    flags_.Store();
    g_settings.config1.quoteWidth = static_cast<std::uint16_t>(width_->value());
    g_settings.taglineFile = taglineFile_->text().trimmed().toStdString();
    // std::max turns an index of -1 from an empty combo box into 0.
    g_settings.taglineMode = static_cast<std::uint32_t>(std::max(0, taglineMode_->currentIndex()));
    for (int i = 0; i < 5; ++i) g_settings.colors.rgb[i] = rgb_[i];
}

// ---- default attributes --------------------------------------------------------------------

DefaultAttributesPage::DefaultAttributesPage(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("2397"));
    kinds_ = new QListWidget(this);
    kinds_->setObjectName(QStringLiteral("2709"));
    // The row index of each kind is cast directly to AttrKind in Show and Store.
    for (const char* k : {"Netmail", "Echomail", "Localmail", "Filerequest"})
        kinds_->addItem(QString::fromLatin1(k));
    const struct {
        int id;
        const char* text;
    } boxes[] = {{2398, "Hold"},      {2400, "Normal"},  {2401, "Direct"}, {2402, "Crash"},
                 {2403, "Kill/sent"}, {2404, "Private"}, {2405, "Local"}};
    auto* col = new QVBoxLayout;
    for (const auto& b : boxes) {
        auto* box = new QCheckBox(DialogLabel(2397, b.id, b.text), this);
        box->setObjectName(QString::number(b.id));
        boxes_[b.id] = box;
        col->addWidget(box);
        // Any click marks the page changed; checking one of the four delivery boxes clears the
        // other three, while unchecking one can leave none checked, which Store reads as 2400.
        connect(box, &QCheckBox::clicked, this, [this, id = b.id](bool on) {
            changed_ = true;
            // The four delivery boxes act as one choice.
            if (id >= 2398 && id <= 2402 && on)
                for (int other : {2398, 2400, 2401, 2402})
                    if (other != id) boxes_[other]->setChecked(false);
        });
    }
    // Box 2405 is always checked and disabled, and neither Show nor Store reads it.
    boxes_[2405]->setChecked(true);
    boxes_[2405]->setEnabled(false);
    col->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(kinds_);
    row->addLayout(col, 1);
    connect(kinds_, &QListWidget::currentRowChanged, this, [this](int k) {
        // Store runs before Show while kind_ still names the kind being left, so its edits are
        // saved under that kind before the boxes are reloaded.
        Store();
        Show(k);
    });
    // Selecting row 0 fires the handler above, which fills the boxes from the first kind.
    kinds_->setCurrentRow(0);
}

void DefaultAttributesPage::Show(int kind) {
    kind_ = kind;
    // A negative kind is recorded in kind_ so that Store skips it, and the boxes are left as they
    // are.
    if (kind < 0) return;
    const auto k = static_cast<AttrKind>(kind);
    const std::uint32_t word = DefaultAttrWord(g_settings.config1, k);
    // DeliveryChoiceOf gives a box id, and each delivery box is checked only when its id equals
    // it.
    const int choice = DeliveryChoiceOf(word);
    for (int id : {2398, 2400, 2401, 2402}) boxes_[id]->setChecked(id == choice);
    boxes_[2403]->setChecked(word & kAttrKillSent);
    boxes_[2404]->setChecked(word & kAttrPrivate);
    // AttrBoxEnabled decides for each kind which boxes may be changed.
    for (int id : {2398, 2400, 2401, 2402, 2403, 2404})
        boxes_[id]->setEnabled(AttrBoxEnabled(k, id));
    // Resetting changed_ means that showing a kind is not enough for Store to write it.
    changed_ = false;
}

void DefaultAttributesPage::Store() {
    // Nothing is written when no kind is shown or no box was clicked since the last Show or Store.
    if (kind_ < 0 || !changed_) return;
    int choice = 2400;
    // Starts from 2400, and the last checked box among the other three wins; with only 2401
    // checked the choice is 2401.
    for (int id : {2398, 2401, 2402})
        if (boxes_[id]->isChecked()) choice = id;
    SetDefaultAttrWord(g_settings.config1, static_cast<AttrKind>(kind_),
                       AttrWordOf(choice, boxes_[2403]->isChecked(), boxes_[2404]->isChecked()));
    changed_ = false;
}

// ---- aliases ------------------------------------------------------------------------------------

AliasDialog::AliasDialog(const AliasRecord& a, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("2382"));
    setWindowTitle(DialogLabel(2382, 0, "Alias"));
    // The four fields are kept by control id, with length limits of 9, 35, 35 and 71 characters.
    fields_[2388] = MakeField(this, 2388, 9);
    fields_[2399] = MakeField(this, 2399, 35);
    fields_[2390] = MakeField(this, 2390, 35);
    fields_[2391] = MakeField(this, 2391, 71);
    fields_[2388]->setText(FieldWidgetText(a.key));
    fields_[2399]->setText(FieldWidgetText(a.name));
    fields_[2390]->setText(FieldWidgetText(a.address));
    fields_[2391]->setText(FieldWidgetText(a.subject));
    auto* form = new QFormLayout(this);
    form->addRow(DialogLabel(2382, 2388, "Alias:"), fields_[2388]);
    form->addRow(DialogLabel(2382, 2399, "Name:"), fields_[2399]);
    form->addRow(DialogLabel(2382, 2390, "Address:"), fields_[2390]);
    form->addRow(DialogLabel(2382, 2391, "Subject:"), fields_[2391]);
    auto* nodelist = MakeButton(this, 2382, 2701, "&Nodelist...");
    form->addRow(QString(), nodelist);
    connect(nodelist, &QPushButton::clicked, this, [this] {
        QString name = fields_[2399]->text(), address;
        // Without a lookup callback the button does nothing; a successful lookup, started from the
        // current name, replaces both the name and the address.
        if (lookup && lookup(this, &name, &address)) {
            fields_[2399]->setText(name);
            fields_[2390]->setText(address);
        }
    });
    ok_ = OkCancel(this, form);
    // OK follows AliasValid on the record built from the fields, and is checked again only when
    // the alias or the name field changes.
    auto update = [this] { ok_->setEnabled(AliasValid(Record())); };
    connect(fields_[2388], &QLineEdit::textChanged, this, update);
    connect(fields_[2399], &QLineEdit::textChanged, this, update);
    update();
}

AliasRecord AliasDialog::Record() const {
    // Starts from a zero-initialised record, and each field's text is converted and copied into
    // its fixed array.
    AliasRecord a{};
    CopyField(a.key, FromWidgetText(fields_.at(2388)->text()));
    CopyField(a.name, FromWidgetText(fields_.at(2399)->text()));
    CopyField(a.address, FromWidgetText(fields_.at(2390)->text()));
    CopyField(a.subject, FromWidgetText(fields_.at(2391)->text()));
    return a;
}

AliasesPage::AliasesPage(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("2382"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("2383"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({DialogLabel(2382, 9010, "Name"), DialogLabel(2382, 9011, "Alias"),
                            DialogLabel(2382, 9012, "Subject")});
    // The width of the first column is restored from aliasSplit when that value is positive, and
    // Store saves it back.
    if (g_settings.config1.aliasSplit > 0)
        list_->header()->resizeSection(0, g_settings.config1.aliasSplit);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { BuildMenu()->popup(list_->viewport()->mapToGlobal(at)); });
    // Shift+F10 opens the menu at the list's top-left corner, Insert starts a new alias, and
    // Delete removes the current row; WidgetShortcut limits all three to when the list has focus.
    const struct {
        QKeySequence key;
        std::function<void()> run;
    } keys[] = {
        {QKeySequence(Qt::SHIFT | Qt::Key_F10),
         [this] { BuildMenu()->popup(list_->mapToGlobal(QPoint(0, 0))); }},
        {QKeySequence(Qt::Key_Insert), [this] { Edit(-1); }},
        {QKeySequence(Qt::Key_Delete), [this] { Delete(list_->currentIndex().row()); }},
    };
    for (const auto& k : keys) {
        auto* s = new QShortcut(k.key, list_);
        s->setContext(Qt::WidgetShortcut);
        connect(s, &QShortcut::activated, this, k.run);
    }
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { Edit(list_->indexOfTopLevelItem(item)); });
    auto* col = new QVBoxLayout(this);
    col->addWidget(list_);
    Reload();
}

void AliasesPage::Reload() {
    list_->clear();
    // Rows follow g_settings.aliases in order, so a row index is the alias index used by Edit and
    // Delete; column 0 holds the name and column 1 the alias key.
    for (const AliasRecord& a : g_settings.aliases) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, FieldWidgetText(a.name));
        item->setText(1, FieldWidgetText(a.key));
        item->setText(2, FieldWidgetText(a.subject));
    }
}

QMenu* AliasesPage::BuildMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("2697"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // row is -1 when there is no current item; Delete and Edit are disabled then, and New is
    // disabled once kMaxAliases aliases exist.
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    QAction* del =
        menu->addAction(MenuLabel(2697, 2698, "&Delete"), this, [this, row] { Delete(row); });
    QAction* add = menu->addAction(MenuLabel(2697, 2699, "&New..."), this, [this] { Edit(-1); });
    QAction* edit =
        menu->addAction(MenuLabel(2697, 2700, "&Edit..."), this, [this, row] { Edit(row); });
    del->setEnabled(row >= 0);
    edit->setEnabled(row >= 0);
    add->setEnabled(g_settings.aliases.size() < static_cast<size_t>(kMaxAliases));
    return menu;
}

void AliasesPage::Edit(int row) {
    // Row -1 means a new alias, which is refused once the limit is reached; a row past the end is
    // ignored.
    if (row < 0 && g_settings.aliases.size() >= static_cast<size_t>(kMaxAliases)) return;
    if (row >= static_cast<int>(g_settings.aliases.size())) return;
    AliasDialog d(row >= 0 ? g_settings.aliases[static_cast<size_t>(row)] : AliasRecord{}, this);
    d.lookup = lookup;
    // runDialog, when set, replaces the prompter; StoreAlias gets the row as it is, -1 for a new
    // alias, and the list is rebuilt only if it returns true.
    const int result = runDialog ? runDialog(d) : CurrentPrompter().RunDialog(d);
    if (result == QDialog::Accepted && StoreAlias(g_settings, row, d.Record())) Reload();
}

void AliasesPage::Delete(int row) {
    if (DeleteAlias(g_settings, row)) Reload();
}

void AliasesPage::Store() {
    const int split = list_->header()->sectionSize(0);
    // The splitter width is written only when it has changed, narrowed to uint16_t.
    if (split != g_settings.config1.aliasSplit)
        g_settings.config1.aliasSplit = static_cast<std::uint16_t>(split);
}

// ---- text macros
// ----------------------------------------------------------------------------------

MacroPage::MacroPage(int index, QWidget* parent) : SettingsPage(parent), index_(index) {
    setObjectName(QStringLiteral("2347"));
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("2348"));
    // The page shows the macro at index, and Store writes to the same slot through index_.
    edit_->setPlainText(ToWidgetText(g_settings.macros[static_cast<size_t>(index)]));
    auto* col = new QVBoxLayout(this);
    col->addWidget(edit_);
}

void MacroPage::Store() {
    // The text is cut to its first 4095 QChars before it is converted and stored.
    StoreMacro(g_settings, index_, FromWidgetText(edit_->toPlainText().left(4095)));
}

// ---- watch words
// -----------------------------------------------------------------------------------

WatchWordsPage::WatchWordsPage(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("3900"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("3925"));
    const struct {
        int id;
        const char* text;
    } buttons[] = {{3920, "&Add..."}, {3915, "&Edit..."}, {3910, "&Delete"}};
    auto* side = new QVBoxLayout;
    // Buttons are kept by id in buttons_, which Reload and the selection handler use to enable
    // them.
    for (const auto& b : buttons) {
        buttons_[b.id] = MakeButton(this, 3900, b.id, b.text);
        side->addWidget(buttons_[b.id]);
    }
    side->addStretch(1);
    // ask, when set, replaces the input dialog; dialog id 3930 is used for adding and 3940 for
    // editing, and a cancelled QInputDialog returns an empty string that is still passed to Add or
    // Replace.
    auto askWord = [this](int dialog, const QString& current) {
        if (ask) return ask(this, dialog, current);
        return QInputDialog::getText(this, DialogLabel(dialog, 0, "Watch word"),
                                     DialogLabel(dialog, 3935, "Word:"), QLineEdit::Normal,
                                     current);
    };
    connect(buttons_[3920], &QPushButton::clicked, this,
            [this, askWord] { Add(askWord(3930, QString())); });
    auto edit = [this, askWord] {
        const int row = list_->currentRow();
        if (row >= 0) Replace(row, askWord(3940, list_->item(row)->text()));
    };
    connect(buttons_[3915], &QPushButton::clicked, this, edit);
    // The same edit handler serves the Edit button and itemActivated, and does nothing without a
    // current row.
    connect(list_, &QListWidget::itemActivated, this, edit);
    connect(buttons_[3910], &QPushButton::clicked, this, [this] { Delete(list_->currentRow()); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        buttons_[3915]->setEnabled(row >= 0);
        buttons_[3910]->setEnabled(row >= 0);
    });
    auto* row = new QHBoxLayout(this);
    row->addWidget(list_, 1);
    row->addLayout(side);
    Reload();
}

void WatchWordsPage::Reload() {
    list_->clear();
    // The row count comes from WatchWordCount, and Add is disabled once kMaxWatchWords words
    // exist.
    const int n = WatchWordCount(g_settings);
    for (int i = 0; i < n; ++i)
        list_->addItem(ToWidgetText(g_settings.watchWords[static_cast<size_t>(i)]));
    buttons_[3920]->setEnabled(n < kMaxWatchWords);
    // Edit and Delete are enabled only if the rebuilt list has a current row.
    buttons_[3915]->setEnabled(list_->currentRow() >= 0);
    buttons_[3910]->setEnabled(list_->currentRow() >= 0);
}

void WatchWordsPage::Add(const QString& word) {
    // The word is trimmed and converted, and the list is rebuilt only when AddWatchWord returns
    // true.
    if (AddWatchWord(g_settings, FromWidgetText(word.trimmed()))) Reload();
}

void WatchWordsPage::Replace(int row, const QString& word) {
    if (ReplaceWatchWord(g_settings, row, FromWidgetText(word.trimmed()))) Reload();
}

void WatchWordsPage::Delete(int row) {
    if (DeleteWatchWord(g_settings, row)) Reload();
}

// ---- saved queries ----------------------------------------------------------------------------

SavedQueriesPage::SavedQueriesPage(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("2477"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("2483"));
    rename_ = MakeButton(this, 2477, 2481, "&Rename...");
    delete_ = MakeButton(this, 2477, 2482, "&Delete");
    connect(rename_, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        if (row < 0) return;
        const QString current = list_->item(row)->text();
        // ask, when set, gets the current name instead of the input dialog, and a cancelled dialog
        // passes an empty string to Rename.
        Rename(row, ask ? ask(this, current)
                        : QInputDialog::getText(this, DialogLabel(2477, 0, "Saved queries"),
                                                DialogLabel(2477, 2484, "Name:"), QLineEdit::Normal,
                                                current));
    });
    connect(delete_, &QPushButton::clicked, this, [this] { Delete(list_->currentRow()); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        rename_->setEnabled(row >= 0);
        delete_->setEnabled(row >= 0);
    });
    auto* side = new QVBoxLayout;
    side->addWidget(rename_);
    side->addWidget(delete_);
    side->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(list_, 1);
    row->addLayout(side);
    Reload();
}

void SavedQueriesPage::Reload() {
    list_->clear();
    // Rows follow g_settings.queries in order, so the row index given to Rename and Delete is also
    // the query's index.
    for (const SavedQuery& q : g_settings.queries) list_->addItem(FieldWidgetText(q.name));
    rename_->setEnabled(list_->currentRow() >= 0);
    delete_->setEnabled(list_->currentRow() >= 0);
}

void SavedQueriesPage::Rename(int row, const QString& name) {
    // The new name is trimmed and converted, and the list is rebuilt only when RenameSavedQuery
    // returns true.
    if (RenameSavedQuery(g_settings, row, FromWidgetText(name.trimmed()))) Reload();
}

void SavedQueriesPage::Delete(int row) {
    if (DeleteSavedQuery(g_settings, row)) Reload();
}

}  // namespace ruxo
