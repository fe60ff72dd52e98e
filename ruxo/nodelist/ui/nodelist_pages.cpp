/*
 * Builds the nodelist and carbon-copy settings pages and the small dialogs they open, editing the
 * global settings in place. Fixed-size character fields in the settings are read through Text,
 * which stops at the first NUL or at the field size, and written through Put, which zero-fills and
 * truncates so a terminating NUL always remains. After each change a page refreshes its widgets
 * from g_settings, recomputes which buttons are enabled and sets the matching changed flag. Every
 * dialog runs through the current prompter, so a test prompter can answer it without showing
 * anything. RunPage wraps a page in a close-only dialog and calls a leave hook afterwards.
 */
#include "nodelist/ui/nodelist_pages.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "core/net_address.h"
#include "nodelist/plain_nodelist.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {

namespace {

// Entry fields in control order: directory, base name, name index, description.
constexpr int kEntryIds[4] = {2198, 2199, 2200, 2201};
// Parallel to kEntryIds: label i belongs to the field with id kEntryIds[i]. These texts are the
// fallbacks passed to DialogLabel.
const char* const kEntryLabels[4] = {"&Directory:", "&Base name:", "&Name index:", "D&escription:"};

// Reads a char field that may have no terminating NUL. strnlen stops at n, so a name that fills
// all 20 bytes of its field gives 20 characters and the read never runs past the field.
QString Text(const char* s, size_t n) { return ToWidgetText(std::string(s, strnlen(s, n))); }

// Writes text into a buffer of `size` bytes. The whole buffer is zeroed first and at most size - 1
// bytes are copied, so the last byte stays NUL. With size 36, a 40-byte string keeps its first 35
// bytes.
void Put(char* dst, size_t size, const QString& text) {
    std::string s = FromWidgetText(text);
    std::memset(dst, 0, size);
    std::memcpy(dst, s.data(), std::min(s.size(), size - 1));
}

// Group-name prompt: dialog 2163 when renaming and 2157 when adding, with the current name
// prefilled. On OK it returns the trimmed text; on any other result it returns an empty string,
// which the callers take as cancel. An all-blank entry also comes back empty.
QString GroupNameDialog(QWidget* parent, bool rename, const QString& current) {
    QDialog d(parent);
    d.setObjectName(QString::number(rename ? 2163 : 2157));
    d.setWindowTitle(DialogLabel(rename ? 2163 : 2157, 0, rename ? "Rename group" : "Add group"));
    auto* field = new QLineEdit(current, &d);
    field->setObjectName(QStringLiteral("2158"));
    field->setMaxLength(35);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto* col = new QVBoxLayout(&d);
    // The label is looked up under dialog 2157 in both modes.
    col->addWidget(Buddy(DialogLabel(2157, 2159, "Group &name:"), field));
    col->addWidget(field);
    col->addWidget(box);
    // The dialog runs through the prompter rather than exec(). Any result other than Accepted
    // counts as cancel, including a prompter that never shows the dialog.
    if (CurrentPrompter().RunDialog(d) != QDialog::Accepted) return {};
    return field->text().trimmed();
}

}  // namespace

// ---- nodelist entry ----

NodelistEntryDialog::NodelistEntryDialog(bool edit, const NodelistEntry& e, QWidget* parent)
    : QDialog(parent) {
    // The id is 2202 for edit and 2197 for add. It names the object and keys the title lookup, but
    // the field labels below are always looked up under 2197.
    const int id = edit ? 2202 : 2197;
    setObjectName(QString::number(id));
    setWindowTitle(DialogLabel(id, 0, edit ? "Edit nodelist" : "Add nodelist"));
    // Built in kEntryIds order, so values[i] goes into the field whose id is kEntryIds[i].
    const QString values[4] = {
        Text(e.directory, sizeof e.directory), Text(e.baseName, sizeof e.baseName),
        Text(e.nameIndex, sizeof e.nameIndex), Text(e.description, sizeof e.description)};
    auto* form = new QFormLayout;
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new QLineEdit(values[i], this);
        fields_[i]->setObjectName(QString::number(kEntryIds[i]));
        fields_[i]->setMaxLength(255);
        form->addRow(DialogLabel(2197, kEntryIds[i], kEntryLabels[i]), fields_[i]);
        // Each edit re-runs UpdateOk, so the OK button follows the fields as they change. Fields
        // get their text in the constructor before this connection exists, so no UpdateOk runs
        // while ok_ is still unset. The call at the end sets the initial state.
        connect(fields_[i], &QLineEdit::textChanged, this, &NodelistEntryDialog::UpdateOk);
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // ok_ must be assigned before the UpdateOk call at the end of the constructor, which
    // dereferences it.
    ok_ = box->button(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* col = new QVBoxLayout(this);
    col->addLayout(form);
    col->addWidget(box);
    UpdateOk();
}

// Maps a control id to its field by position in kEntryIds. An id that is not in the table gives
// nullptr.
QLineEdit* NodelistEntryDialog::Field(int control) const {
    for (int i = 0; i < 4; ++i)
        if (kEntryIds[i] == control) return fields_[i];
    return nullptr;
}

void NodelistEntryDialog::UpdateOk() {
    // Field 1 is the base name. If IsPlainNodelistName accepts it (as it does "NODELIST.*" in the
    // tests), field 2, the name index, becomes optional.
    const bool plain = IsPlainNodelistName(FromWidgetText(fields_[1]->text()));
    bool ok = true;
    for (int i = 0; i < 4; ++i)
        if (fields_[i]->text().isEmpty() && !(i == 2 && plain)) ok = false;
    ok_->setEnabled(ok);
}

NodelistEntry NodelistEntryDialog::Entry() const {
    NodelistEntry e{};
    QString dir = fields_[0]->text();
    // A backslash is appended only if missing: "C:\NODELIST" becomes "C:\NODELIST\", and a path
    // that already ends in one is unchanged. An empty directory becomes "\".
    if (!dir.endsWith(QLatin1Char('\\'))) dir += QLatin1Char('\\');
    // left(255) caps the text before conversion, and Put then truncates to the directory buffer as
    // well.
    Put(e.directory, sizeof e.directory, dir.left(255));
    Put(e.baseName, sizeof e.baseName, fields_[1]->text());
    Put(e.nameIndex, sizeof e.nameIndex, fields_[2]->text());
    Put(e.description, sizeof e.description, fields_[3]->text());
    return e;
}

// ---- nodelist settings page ----

NodelistSettingsPage::NodelistSettingsPage(QWidget* parent) : QWidget(parent) {
    // Two columns per entry: the description, and the directory joined to the base name,
    // right-aligned.
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("2393"));
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->header()->setStretchLastSection(true);
    add_ = new QPushButton(DialogLabel(2392, 2394, "&Add..."), this);
    add_->setObjectName(QStringLiteral("2394"));
    delete_ = new QPushButton(DialogLabel(2392, 2395, "&Delete"), this);
    delete_->setObjectName(QStringLiteral("2395"));
    edit_ = new QPushButton(DialogLabel(2392, 2396, "&Edit..."), this);
    edit_->setObjectName(QStringLiteral("2396"));
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &NodelistSettingsPage::UpdateButtons);
    // Runs an empty entry dialog and appends the result only on Accepted. AddEntry checks the
    // limit again.
    connect(add_, &QPushButton::clicked, this, [this] {
        NodelistEntryDialog d(false, NodelistEntry{}, this);
        if (CurrentPrompter().RunDialog(d) == QDialog::Accepted) AddEntry(d.Entry());
    });
    connect(edit_, &QPushButton::clicked, this, [this] {
        // The current index can be -1 when no row is current. The row is checked against the
        // settings vector, which Reload keeps in the same order as the list rows.
        const int row = list_->currentIndex().row();
        if (row < 0 || size_t(row) >= g_settings.nodelists.size()) return;
        NodelistEntryDialog d(true, g_settings.nodelists[size_t(row)], this);
        if (CurrentPrompter().RunDialog(d) == QDialog::Accepted) ReplaceEntry(row, d.Entry());
    });
    // Passes the current row straight on; DeleteEntry ignores a row that is out of range.
    connect(delete_, &QPushButton::clicked, this,
            [this] { DeleteEntry(list_->currentIndex().row()); });

    auto* flags = new QGridLayout;
    // The eight flag-name fields are laid out in two rows of four, each after a label with its bit
    // number. For bit 5: row 5/4 = 1, label at column (5%4)*2 = 2, field at column 3. Object names
    // run from 2516 to 2523.
    for (int bit = 0; bit < 8; ++bit) {
        flags_[bit] = new QLineEdit(this);
        flags_[bit]->setObjectName(QString::number(2516 + bit));
        // Up to 19 characters may be typed. The stored name is read back with a 20-byte bound.
        flags_[bit]->setMaxLength(19);
        flags_[bit]->setText(Text(g_settings.nodeFlags.name[bit], 20));
        flags->addWidget(new QLabel(QString::number(bit), this), bit / 4, (bit % 4) * 2);
        flags->addWidget(flags_[bit], bit / 4, (bit % 4) * 2 + 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(edit_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    auto* col = new QVBoxLayout(this);
    col->addWidget(new QLabel(DialogLabel(2392, 9001, "Nodelists:"), this));
    col->addWidget(list_, 1);
    col->addLayout(buttons);
    col->addWidget(new QLabel(DialogLabel(2392, 9002, "Modem type names:"), this));
    col->addLayout(flags);
    // Fills the list and sets the buttons; no row is selected yet.
    Reload();
}

// Rebuilds the list from g_settings.nodelists in vector order, so row i always stands for
// nodelists[i]. Clearing the list drops the selection, so edit and delete end up disabled after
// every reload.
void NodelistSettingsPage::Reload() {
    list_->clear();
    for (const NodelistEntry& e : g_settings.nodelists) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, Text(e.description, sizeof e.description));
        item->setText(1,
                      Text(e.directory, sizeof e.directory) + Text(e.baseName, sizeof e.baseName));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->resizeColumnToContents(0);
    UpdateButtons();
}

void NodelistSettingsPage::UpdateButtons() {
    const bool selected = !list_->selectedItems().isEmpty();
    // Add is enabled only while there are fewer than kMaxNodelists entries. Edit and delete need a
    // selected row.
    add_->setEnabled(g_settings.nodelists.size() < size_t(kMaxNodelists));
    delete_->setEnabled(selected);
    edit_->setEnabled(selected);
}

void NodelistSettingsPage::AddEntry(const NodelistEntry& e) {
    // The limit is checked here as well as on the button, because AddEntry is public and can be
    // called directly.
    if (g_settings.nodelists.size() >= size_t(kMaxNodelists)) return;
    g_settings.nodelists.push_back(e);
    // Each change sets nodelistsChanged; nothing on this page clears it.
    g_settings.nodelistsChanged = true;
    Reload();
}

void NodelistSettingsPage::ReplaceEntry(int row, const NodelistEntry& e) {
    if (row < 0 || size_t(row) >= g_settings.nodelists.size()) return;
    g_settings.nodelists[size_t(row)] = e;
    g_settings.nodelistsChanged = true;
    Reload();
}

void NodelistSettingsPage::DeleteEntry(int row) {
    if (row < 0 || size_t(row) >= g_settings.nodelists.size()) return;
    g_settings.nodelists.erase(g_settings.nodelists.begin() + row);
    g_settings.nodelistsChanged = true;
    Reload();
}

// Copies all eight flag names back through Put and sets nodelistsChanged even when no name
// changed. This runs only when the page is left, not on each edit.
void NodelistSettingsPage::Store() {
    for (int bit = 0; bit < 8; ++bit)
        Put(g_settings.nodeFlags.name[bit], sizeof g_settings.nodeFlags.name[bit],
            flags_[bit]->text());
    g_settings.nodelistsChanged = true;
}

// ---- carbon-copy groups page ----

CcGroupsPage::CcGroupsPage(QWidget* parent) : QWidget(parent) {
    // Default hooks. Both are public members, so a caller can replace them before any click.
    pickNode = [](QWidget* w, NodeChoice* c) { return RunNodelistBrowser(w, QString(), c); };
    askName = GroupNameDialog;
    groups_ = new QListWidget(this);
    groups_->setObjectName(QStringLiteral("2150"));
    members_ = new QTreeWidget(this);
    members_->setObjectName(QStringLiteral("2153"));
    members_->setColumnCount(2);
    members_->setHeaderHidden(true);
    members_->setRootIsDecorated(false);
    static const struct {
        int id;
        const char* text;
    } kButtons[5] = {{2151, "&Add group..."},
                     {2152, "&Delete group"},
                     {2161, "&Rename group..."},
                     {2154, "Add &member..."},
                     {2155, "Delete m&ember"}};
    // Each button's object name is its id, which is how Button() finds it. The first three buttons
    // act on groups and the last two on members, as the layout below groups them.
    for (int i = 0; i < 5; ++i) {
        buttons_[i] = new QPushButton(DialogLabel(2149, kButtons[i].id, kButtons[i].text), this);
        buttons_[i]->setObjectName(QString::number(kButtons[i].id));
    }
    // Changing the current group refills the member list, and that refill also updates the
    // buttons.
    connect(groups_, &QListWidget::currentRowChanged, this, [this] { FillMembers(); });
    connect(members_, &QTreeWidget::itemSelectionChanged, this, &CcGroupsPage::UpdateButtons);
    connect(Button(2151), &QPushButton::clicked, this, [this] {
        QString n = askName(this, false, QString());
        if (!n.isEmpty()) AddGroup(n);
    });
    connect(Button(2161), &QPushButton::clicked, this, [this] {
        const int row = groups_->currentRow();
        // Nothing is asked when no group is current. An empty answer from askName leaves the name
        // as it is.
        if (row < 0) return;
        QString n = askName(this, true, groups_->item(row)->text());
        if (!n.isEmpty()) RenameGroup(row, n);
    });
    connect(Button(2152), &QPushButton::clicked, this,
            [this] { DeleteGroup(groups_->currentRow()); });
    connect(Button(2154), &QPushButton::clicked, this, [this] {
        NodeChoice c;
        // A member is added only when pickNode returns true. AddMember then adds it to whichever
        // group is current.
        if (pickNode(this, &c)) AddMember(c);
    });
    connect(Button(2155), &QPushButton::clicked, this,
            [this] { DeleteMember(members_->currentIndex().row()); });

    auto* groupButtons = new QVBoxLayout;
    for (int i = 0; i < 3; ++i) groupButtons->addWidget(buttons_[i]);
    groupButtons->addStretch(1);
    auto* memberButtons = new QVBoxLayout;
    for (int i = 3; i < 5; ++i) memberButtons->addWidget(buttons_[i]);
    memberButtons->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(DialogLabel(2149, 9001, "Groups:"), this), 0, 0);
    grid->addWidget(groups_, 1, 0);
    grid->addLayout(groupButtons, 1, 1);
    grid->addWidget(new QLabel(DialogLabel(2149, 9002, "Members:"), this), 2, 0);
    grid->addWidget(members_, 3, 0);
    grid->addLayout(memberButtons, 3, 1);
    // Groups are listed in settings order, so list row i is ccGroups[i]. No row is current yet, so
    // the group and member buttons start disabled.
    for (const CcGroup& g : g_settings.ccGroups) groups_->addItem(Text(g.name, sizeof g.name));
    UpdateButtons();
}

// Searches the five buttons linearly by numeric object name. An unknown id gives nullptr.
QPushButton* CcGroupsPage::Button(int control) const {
    for (QPushButton* b : buttons_)
        if (b->objectName().toInt() == control) return b;
    return nullptr;
}

// Rebuilds the member tree for the current group. It stays empty when no group is current or when
// the row is past the settings vector.
void CcGroupsPage::FillMembers() {
    members_->clear();
    const int row = groups_->currentRow();
    if (row >= 0 && size_t(row) < g_settings.ccGroups.size()) {
        for (const CcMember& m : g_settings.ccGroups[size_t(row)].members) {
            auto* item = new QTreeWidgetItem(members_);
            item->setText(0, Text(m.name, sizeof m.name));
            item->setText(1, QString::fromStdString(FormatNetAddress(m.address)));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    UpdateButtons();
}

void CcGroupsPage::UpdateButtons() {
    const int row = groups_->currentRow();
    // `group` is false for row -1 and for a stale row. Because && short-circuits, ccGroups[row] is
    // read below only for a valid row.
    const bool group = row >= 0 && size_t(row) < g_settings.ccGroups.size();
    Button(2151)->setEnabled(g_settings.ccGroups.size() < size_t(kMaxCcGroups));
    Button(2152)->setEnabled(group);
    Button(2161)->setEnabled(group);
    Button(2154)->setEnabled(group && g_settings.ccGroups[size_t(row)].members.size() <
                                          size_t(kMaxCcMembers));
    // Deleting a member needs both a current group and a selected member row.
    Button(2155)->setEnabled(group && !members_->selectedItems().isEmpty());
}

// Appends the group and lists the name as stored, after Put's truncation. The group is made
// current, which through currentRowChanged refills the empty member list.
void CcGroupsPage::AddGroup(const QString& name) {
    if (g_settings.ccGroups.size() >= size_t(kMaxCcGroups)) return;
    CcGroup g{};
    Put(g.name, sizeof g.name, name);
    g_settings.ccGroups.push_back(g);
    g_settings.ccGroupsChanged = true;
    groups_->addItem(Text(g.name, sizeof g.name));
    groups_->setCurrentRow(groups_->count() - 1);
    UpdateButtons();
}

void CcGroupsPage::RenameGroup(int row, const QString& name) {
    if (row < 0 || size_t(row) >= g_settings.ccGroups.size()) return;
    CcGroup& g = g_settings.ccGroups[size_t(row)];
    Put(g.name, sizeof g.name, name);
    g_settings.ccGroupsChanged = true;
    // The list shows the stored name, so a truncated name is listed truncated.
    groups_->item(row)->setText(Text(g.name, sizeof g.name));
}

void CcGroupsPage::DeleteGroup(int row) {
    if (row < 0 || size_t(row) >= g_settings.ccGroups.size()) return;
    // Asks through the prompter. Answering No leaves both the settings and the list untouched.
    if (!AskYesNo(LangString(1067, "Delete this group?"))) return;
    g_settings.ccGroups.erase(g_settings.ccGroups.begin() + row);
    g_settings.ccGroupsChanged = true;
    // takeItem only removes the row, so the item is deleted here. This keeps the list in step with
    // ccGroups. FillMembers then shows whichever group is now current.
    delete groups_->takeItem(row);
    FillMembers();
}

void CcGroupsPage::AddMember(const NodeChoice& choice) {
    const int row = groups_->currentRow();
    if (row < 0 || size_t(row) >= g_settings.ccGroups.size()) return;
    CcGroup& g = g_settings.ccGroups[size_t(row)];
    if (g.members.size() >= size_t(kMaxCcMembers)) return;
    CcMember m{};
    // snprintf copies the chosen name, cutting it at the field size minus one and always ending it
    // with NUL. A longer name is shortened without notice.
    std::snprintf(m.name, sizeof m.name, "%s", choice.name.c_str());
    m.address = choice.address;
    g.members.push_back(m);
    g_settings.ccGroupsChanged = true;
    FillMembers();
}

void CcGroupsPage::DeleteMember(int member) {
    const int row = groups_->currentRow();
    if (row < 0 || size_t(row) >= g_settings.ccGroups.size()) return;
    CcGroup& g = g_settings.ccGroups[size_t(row)];
    // The member index is checked against the current group's vector before the question is asked.
    if (member < 0 || size_t(member) >= g.members.size()) return;
    if (!AskYesNo(LangString(1068, "Delete this member?"))) return;
    g.members.erase(g.members.begin() + member);
    g_settings.ccGroupsChanged = true;
    FillMembers();
}

// ---- the pages in dialogs ----

namespace {

// Shows a page in a close-only dialog through the prompter, then passes the page to `leave`
// whatever the dialog returned. The page is a child of d and is destroyed with it when RunPage
// returns, so `leave` has to run before then.
template <typename Page>
void RunPage(QWidget* parent, int id, const char* title, const std::function<void(Page&)>& leave) {
    QDialog d(parent);
    d.setObjectName(QString::number(id));
    d.setWindowTitle(DialogLabel(id, 0, title));
    auto* page = new Page(&d);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, &d);
    // Close has the reject role, so `rejected` is the only signal that needs connecting.
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto* col = new QVBoxLayout(&d);
    col->addWidget(page, 1);
    col->addWidget(box);
    d.resize(560, 420);
    CurrentPrompter().RunDialog(d);
    // An empty std::function is skipped, as the carbon-copy page passes one.
    if (leave) leave(*page);
}

}  // namespace

// Entries are already in the settings by now; closing the page only adds the modem-type names
// through Store.
void RunNodelistSettings(QWidget* parent) {
    RunPage<NodelistSettingsPage>(parent, 2392, "Nodelists",
                                  [](NodelistSettingsPage& p) { p.Store(); });
}

// Group and member changes are written to the settings as they are made, so this page needs no
// leave hook.
void RunCcGroupSettings(QWidget* parent) {
    RunPage<CcGroupsPage>(parent, 2149, "Carbon-copy groups", {});
}

}  // namespace ruxo
