// The message window in editing mode: starting a composition, the header
// fields of the message being written, the generated body, save and cancel,
// the editing commands and the behaviour of the form's controls while
// writing.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "access/side_files.h"
#include "access/text_sets.h"
#include "compose/address_book.h"
#include "compose/attributes.h"
#include "compose/editing.h"
#include "compose/msgid_serial.h"
#include "compose/reply.h"
#include "compose/reply_address.h"
#include "compose/save_check.h"
#include "compose/short_date.h"
#include "compose/tagline.h"
#include "compose/text_layout.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "compose/ui/stored_size.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "core/utf8_text.h"
#include "fenrix32.h"
#include "widgets/parameter_prompt.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {
namespace {

// Reads a fixed-size character field that need not end in a terminator: strnlen stops at `size`,
// so a full 36-byte name without a NUL yields all 36 bytes, while "ab" followed by NULs yields
// "ab".
std::string Fixed(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// The ad-hoc carbon-copy list's name in the to-name field.
std::string AdHocName() { return FromWidgetText(LangString(1136, "<Multiple CC>")); }

// Compares an area's fixed-size tag with a tag string, ignoring letter case. Lengths must match
// first, so "fido.gen" equals "FIDO.GEN" but not "FIDO.GEN2". The unsigned char casts keep toupper
// defined for bytes above 127.
bool SameTag(const char* a, const std::string& b) {
    std::string t = Fixed(a, kAreaTagSize);
    if (t.size() != b.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(t[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Copies every AKA in index order. The sender-address combo box is filled from this vector, and
// ChooseSenderAka returns an index into it that is used directly as the combo index, so both must
// keep the same order.
std::vector<NetAddress> OwnAddresses(const AppContext& context) {
    std::vector<NetAddress> akas;
    for (std::size_t i = 0; i < context.AkaCount(); ++i) akas.push_back(*context.Aka(i));
    return akas;
}

// Drive letters of a path changed by the drive remapping pairs.
std::string RemapDrives(const Settings& settings, std::string path) {
    // Applies each remap pair in turn, so a later pair sees the path as earlier pairs left it.
    // Pairs with an empty `from` or an empty `to` are skipped.
    for (int i = 0; i < settings.driveRemapCount; ++i) {
        const DriveRemap& r = settings.driveRemaps[static_cast<std::size_t>(i)];
        const std::string from = Fixed(r.from, sizeof r.from);
        if (from.empty() || r.to[0] == '\0') continue;
        // Only the first character of each match is replaced, and the search goes on one byte
        // after it. With the pair "C:" → "D", "C:\A\C:X" becomes "D:\A\D:X".
        for (std::size_t at = path.find(from); at != std::string::npos;
             at = path.find(from, at + 1))
            path[at] = r.to[0];
    }
    return path;
}

// Text being written is UTF-8; these cross the widget boundary with it.
QString Utf8Text(std::string_view utf8) {
    // Passes the explicit length, so a view that is not NUL-terminated, or one that holds NULs,
    // converts whole.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
// toStdString yields UTF-8, the form the editor's text is kept in.
std::string Utf8Of(const QString& text) { return text.toStdString(); }
// Text the program keeps in its own set (settings, templates, origins).
std::string OwnSetUtf8(std::string_view cp437) { return TextToUtf8(TextSet::Cp437, cp437); }

// Decodes every line of a message from `set` to UTF-8.
void LinesToUtf8(OpenMessage& m, TextSet set) {
    // Walks the message's linked list of lines and replaces each text in place, kludge lines
    // included. Calling it twice on the same message would decode already decoded text.
    for (TextLine* l = m.first_line; l; l = l->next) l->text = TextToUtf8(set, l->text);
}

// Uppercases only ASCII a–z. Every other byte, including the bytes of multibyte UTF-8 sequences,
// is left as it is. The callers apply it to file paths before remapping drives, so remap pairs
// match the uppercase form.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

}  // namespace

// Built once, on the first call, and shared by every form. Each entry is the numeric id of a
// command that makes sense only while a message is being written.
const std::vector<int>& MessageForm::EditingOnlyCommands() {
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (Cmd c : {Cmd::Undo, Cmd::Cut, Cmd::Paste, Cmd::InsertFile, Cmd::Save, Cmd::Cancel})
            v.push_back(CommandId(c));
        return v;
    }();
    return ids;
}

// The counterpart list, also built once: commands of the reading mode that are switched off while
// writing.
const std::vector<int>& MessageForm::ReadingOnlyCommands() {
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (Cmd c : {Cmd::SetBookmark, Cmd::GoToBookmark, Cmd::QueryWindow, Cmd::Export,
                      Cmd::AreaList, Cmd::ShowKludges, Cmd::ShowPath, Cmd::ShowSeenBy,
                      Cmd::MessageList, Cmd::NewMessage, Cmd::Reply, Cmd::QuoteReply, Cmd::Change,
                      Cmd::ForwardMenu, Cmd::Delete, Cmd::CopyTo, Cmd::MoveTo, Cmd::FileRequest})
            v.push_back(CommandId(c));
        return v;
    }();
    return ids;
}

// Creates the editing fields that replace the reading labels and starts with them hidden;
// EnterEditing shows them. It uses subject_, editor_, areaSel_ and boxes_, so those must already
// exist, and WireDrafts needs the fields made here.
void MessageForm::BuildEditingControls() {
    toNameEdit_ = new QComboBox(this);
    toNameEdit_->setObjectName(QStringLiteral("2276"));
    toNameEdit_->setEditable(true);
    // Typed names are not added to the list, so the list keeps only the names the form puts there
    // (original names or address book entries).
    toNameEdit_->setInsertPolicy(QComboBox::NoInsert);
    // Names are limited to 35 characters. The nodelist lookup truncates its name to the same
    // length.
    toNameEdit_->lineEdit()->setMaxLength(35);
    toAddrEdit_ = new QLineEdit(this);
    toAddrEdit_->setObjectName(QStringLiteral("2277"));
    fromNameEdit_ = new QComboBox(this);
    fromNameEdit_->setObjectName(QStringLiteral("2278"));
    fromNameEdit_->setEditable(true);
    fromNameEdit_->lineEdit()->setMaxLength(35);
    fromAddrEdit_ = new QComboBox(this);
    fromAddrEdit_->setObjectName(QStringLiteral("2289"));
    fromAddrEdit_->setEditable(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{toNameEdit_, toAddrEdit_, fromNameEdit_, fromAddrEdit_}) {
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        w->hide();
        // Each field's object name is a number, and that number becomes the key under which
        // Control() finds the widget.
        controls_[w->objectName().toInt()] = w;
    }
    // The editing fields take the places and widths of the reading ones.
    for (QComboBox* c : {toNameEdit_, fromNameEdit_, fromAddrEdit_}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12);
    }
    // The subject holds at most 71 characters. Code that fills the subject itself (attachments,
    // drops, parameter fill) truncates to 71 as well.
    subject_->setMaxLength(71);

    // Every change to the recipient address chooses the sender AKA again, so the sender matches
    // the network being written to.
    connect(toAddrEdit_, &QLineEdit::textChanged, this, [this] {
        if (edit_.editing) ChooseFromAddress();
    });
    connect(toNameEdit_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // Picking a name while replying: the original sender's address for
        // the second entry, the original recipient's for any other.
        if (!edit_.editing || !original_) return;
        // Index 1 is the original sender because StartComposing adds the original recipient first
        // and the original sender second.
        if (edit_.mode != ComposeMode::Reply && edit_.mode != ComposeMode::QuoteReply) return;
        const NetAddress& a = index == 1 ? original_->from_address : original_->to_address;
        toAddrEdit_->setText(QString::fromStdString(FormatNetAddress(a)));
    });
    // Tab while writing: recipient, address, subject, text, sender fields.
    setTabOrder(toNameEdit_, toAddrEdit_);
    setTabOrder(toAddrEdit_, subject_);
    setTabOrder(subject_, editor_);
    setTabOrder(editor_, fromNameEdit_);
    setTabOrder(fromNameEdit_, fromAddrEdit_);
    setTabOrder(fromAddrEdit_, areaSel_);
    // The combination box hands keys and focus changes to its entry field
    // without passing them through filters: both are watched.
    toNameEdit_->installEventFilter(this);
    toNameEdit_->lineEdit()->installEventFilter(this);
    subject_->installEventFilter(this);
    subject_->setAcceptDrops(true);

    // These callbacks read the form's state at the moment the editor asks, not when they were
    // installed, so later changes to the destination or the view switches take effect at once.
    editor_->editing = [this] { return edit_.editing; };
    editor_->rot13 = [this] { return state_.decodeView; };
    editor_->quoteWidth = [this] {
        return static_cast<int>(context_->Config().config1.quoteWidth);
    };
    // Keys are remapped only when the destination area's record has AREA_KEYREMAP set. Without an
    // area record, or without the flag, the editor gets null and types unchanged.
    editor_->remapTable = [this]() -> const KeyRemapTable* {
        const AreaRecord* a = context_->Area(static_cast<std::size_t>(edit_.destination));
        return a != nullptr && (a->flags & AREA_KEYREMAP) ? &context_->Config().keyRemap : nullptr;
    };
    // The dropped path becomes the remembered file before the command is queued. The queued call
    // runs after the drop event has returned, so the insert happens outside the editor's drop
    // handling.
    editor_->fileDropped = [this](const QString& path) {
        edit_.lastInsertedFile = path.toStdString();
        QMetaObject::invokeMethod(
            this, [this] { Execute(2020); }, Qt::QueuedConnection);
    };
    // Entering the editor is what produces the body. With `composed` already set, as for a changed
    // message or after a first generation, focus changes nothing.
    editor_->focused = [this] {
        // While reading the focus goes on to the read view.
        if (!edit_.editing) {
            if (view_->isVisible()) view_->setFocus();
            return;
        }
        if (!edit_.composed) GenerateBody();
    };
    // The byte count follows every text change while writing. In reading mode the same label shows
    // the date, so the count must not overwrite it.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (!edit_.editing) return;
        ShowByteCount();
    });
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (edit_.editing) ShowEditorPosition();
    });
    connect(editor_, &MessageEditor::contextMenuWanted, this, [this] { emit editorContextMenu(); });
    // Connected to `clicked`, which fires only on user action, so the code's own setChecked calls
    // on these boxes never open the file dialog.
    for (int id : {kBoxFileAttached, kBoxFileRequest, kBoxUpdateRequest})
        connect(boxes_[id], &QCheckBox::clicked, this,
                [this, id](bool checked) { BoxToggled(id, checked); });
}

void MessageForm::ShowEditorPosition() {
    const QTextCursor c = editor_->textCursor();
    const long line = c.blockNumber() + 1;
    const long column = c.positionInBlock() + 1;
    // The last shown position is cached. Cursor moves inside the same cell do not set the label
    // again, and StartComposing resets the cache to -1 to force the next display.
    if (line == shownLine_ && column == shownColumn_) return;
    shownLine_ = line;
    shownColumn_ = column;
    // swapCursorDisplay lets the settings choose the order in which column and line appear.
    counter_->setText(QString::fromStdString(
        CursorPositionText(column, line, context_->Config().swapCursorDisplay)));
}

// The counter is told the writing set first, because the same text takes a different number of
// bytes in another set. For example, "ü" is two bytes in UTF-8 but one in a single-byte set.
void MessageForm::ShowByteCount() {
    storedSize_->SetSet(WritingSet());
    date_->setText(QString::fromStdString(ByteCountText(storedSize_->Bytes())));
}

// Emits composedChanged on every call, even when the value does not change, so listeners can rely
// on hearing each setting.
void MessageForm::SetComposed(bool composed) {
    edit_.composed = composed;
    emit composedChanged(composed);
}

// Prefers a fresh load from the source at the shown position, which has the lines as stored and
// not wrapped for the view. It falls back to copying current_'s lines when there is no source, no
// message is present, or the load fails.
OpenMessagePtr MessageForm::ReloadOriginal() {
    // The stored lines, unwrapped, decoded from the set they are shown in
    // to the UTF-8 the editor works in.
    OpenMessagePtr m;
    if (source_ != nullptr && state_.messagePresent)
        m = source_->Load(state_.position, state_.decodeView, 0, nullptr);
    // The fallback lines are decoded from ShownLinesSet(), because the shown lines may already be
    // in the program's own set. Freshly loaded lines are still raw bytes in shownSet_.
    if (!m) {
        m = std::make_unique<OpenMessage>();
        CopyLines(*current_, *m);
        LinesToUtf8(*m, ShownLinesSet());
    } else {
        LinesToUtf8(*m, shownSet_);
    }
    // The header values of the shown message.
    const OpenMessage& c = *current_;
    // The header always comes from current_, whichever way the lines were obtained. Names and
    // subject stay in shown-set bytes, which StartComposing decodes with shownSet_. Only the two
    // reply fields below are converted to UTF-8 here.
    m->from_address = c.from_address;
    m->to_address = c.to_address;
    std::memcpy(m->from_name, c.from_name, sizeof m->from_name);
    std::memcpy(m->to_name, c.to_name, sizeof m->to_name);
    std::memcpy(m->subject, c.subject, sizeof m->subject);
    std::memcpy(m->msgid_value, c.msgid_value, sizeof m->msgid_value);
    std::memcpy(m->reply_value, c.reply_value, sizeof m->reply_value);
    m->attributes = c.attributes;
    m->written = c.written;
    m->unique_id = c.unique_id;
    m->header = c.header;
    m->reply_to_present = c.reply_to_present;
    m->reply_to_name = TextToUtf8(shownSet_, c.reply_to_name);
    m->reply_to_address = c.reply_to_address;
    m->reply_address = TextToUtf8(shownSet_, c.reply_address);
    m->reply_also = c.reply_also;
    m->tzutc = c.tzutc;
    m->text_set = shownSet_;
    return m;
}

// Replaces the recipient choices with the names the address book, aliases and carbon-copy lists
// give, together with the ad-hoc list's name.
void MessageForm::FillRecipientList() {
    toNameEdit_->clear();
    for (const std::string& n :
         RecipientListNames(context_->Config().addressBook, context_->Config().aliases,
                            context_->Config().ccGroups, AdHocName()))
        toNameEdit_->addItem(ToWidgetText(n));
}

// Does nothing while already writing or without an open area. Every mode other than a new message
// needs a shown message. The steps run in this order: fill state, load the original, fill the
// fields, enter editing, settle the destination, ask for the reply address, set attributes,
// prepare the editor, choose focus, and reset the draft state last.
void MessageForm::StartComposing(ComposeMode mode) {
    if (edit_.editing || state_.currentArea < 0) return;
    const bool needsMessage = mode != ComposeMode::NewMessage;
    if (needsMessage && !state_.messagePresent) return;
    edit_.mode = mode;
    edit_.destination = state_.currentArea;
    edit_.quote = mode == ComposeMode::QuoteReply || mode == ComposeMode::QuoteForward;
    edit_.readingArea = state_.currentArea;
    edit_.fromDraft = false;
    // Only a change records the message number in the area. Every other mode stores 0.
    edit_.changeNumber = mode == ComposeMode::ChangeMessage && source_ != nullptr
                             ? source_->NumberAt(state_.position)
                             : 0;
    // Cleared before anything else, so the editor's first focus produces the body of this message
    // and not a leftover state.
    SetComposed(false);
    // A new message gets an empty OpenMessage, so original_ is never null while writing from here.
    original_ = needsMessage ? ReloadOriginal() : std::make_unique<OpenMessage>();
    const OpenMessage& o = *original_;
    // The set a reply keeps: the one the original is shown in when it was
    // chosen by hand or named by its kludges.
    edit_.chosenSet = TextSet::None;
    edit_.replyAddressName.reset();
    edit_.replyAddressChoice.reset();
    // None for a new message. Otherwise the set the user chose for reading wins over the one the
    // original names. For example, a message naming CP866 but read by hand as KOI8 keeps KOI8.
    edit_.originalSet = !needsMessage                       ? TextSet::None
                        : state_.chosenSet != TextSet::None ? state_.chosenSet
                                                            : current_->text_set;
    // The original's header bytes are in the set it is shown in. For a new message the original is
    // empty, so the set used does not matter.
    const TextSet headerSet = needsMessage ? shownSet_ : TextSet::Cp437;
    edit_.originalFrom = TextToUtf8(headerSet, Fixed(o.from_name, sizeof o.from_name));
    edit_.originalTo = TextToUtf8(headerSet, Fixed(o.to_name, sizeof o.to_name));
    edit_.originalSubject = TextToUtf8(headerSet, Fixed(o.subject, sizeof o.subject));

    // Header fields from the reading header.
    toNameEdit_->clear();
    // Item 0 is the original recipient and item 1 the original sender. The activated handler
    // relies on this order.
    toNameEdit_->addItem(Utf8Text(edit_.originalTo));
    toNameEdit_->addItem(Utf8Text(edit_.originalFrom));
    toNameEdit_->setEditText(Utf8Text(edit_.originalTo));
    toAddrEdit_->setText(QString::fromStdString(FormatNetAddress(o.to_address)));
    fromNameEdit_->clear();
    for (int i = 0; i < context_->Config().userNameCount; ++i)
        fromNameEdit_->addItem(ToWidgetText(Fixed(context_->Config().userNames[i].name, 36)));
    const AreaRecord* area = context_->Area(static_cast<std::size_t>(state_.currentArea));
    // Preselects the sender name the area's record names, but only when that index exists in the
    // list.
    if (area != nullptr && area->name_index < fromNameEdit_->count())
        fromNameEdit_->setCurrentIndex(area->name_index);
    fromAddrEdit_->clear();
    for (const NetAddress& a : OwnAddresses(*context_))
        fromAddrEdit_->addItem(QString::fromStdString(FormatNetAddress(a)));
    subject_->setText(Utf8Text(edit_.originalSubject));

    // A reply addresses the original sender, with the subject passed through ReplySubject (addRe
    // decides the prefix). A change keeps both names. A forward or a new message starts from an
    // empty recipient chosen from the full list, and a new message also starts with an empty
    // subject.
    switch (mode) {
        case ComposeMode::Reply:
        case ComposeMode::QuoteReply:
            subject_->setText(Utf8Text(
                ReplySubject(edit_.originalSubject, context_->Config().config1.addRe != 0)));
            toNameEdit_->setCurrentIndex(1);
            toNameEdit_->setEditText(Utf8Text(edit_.originalFrom));
            toAddrEdit_->setText(QString::fromStdString(FormatNetAddress(o.from_address)));
            break;
        case ComposeMode::ChangeMessage:
            toNameEdit_->setEditText(Utf8Text(edit_.originalTo));
            fromNameEdit_->setEditText(Utf8Text(edit_.originalFrom));
            break;
        case ComposeMode::Forward:
        case ComposeMode::QuoteForward:
            // A forward starts in the first area when there is any: with 5 areas the destination
            // becomes 0, with none it stays the current area.
            edit_.destination = context_->AreaCount() > 0 ? 0 : state_.currentArea;
            FillRecipientList();
            toNameEdit_->setEditText(QString());
            toAddrEdit_->clear();
            break;
        case ComposeMode::NewMessage:
            FillRecipientList();
            toNameEdit_->setEditText(QString());
            toAddrEdit_->clear();
            subject_->clear();
            break;
    }

    // Done before the AREA-kludge search and the attribute defaults. EnterEditing enables every
    // box, and SetAttributeDefaults then narrows them.
    EnterEditing();

    // A reply goes to the area its AREA kludge names, when there is one.
    if (mode == ComposeMode::Reply || mode == ComposeMode::QuoteReply) {
        // Only the first line beginning with "\x01AREA: " counts. The tag starts after those 7
        // bytes, and trailing CR/LF are cut. For example, "\x01AREA: FIDO.GEN\r" gives "FIDO.GEN",
        // matched without regard to case.
        for (const TextLine* l = o.first_line; l; l = l->next) {
            if (l->text.rfind("\x01"
                              "AREA: ",
                              0) != 0)
                continue;
            std::string tag = l->text.substr(7);
            while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r')) tag.pop_back();
            for (std::size_t i = 0; i < context_->AreaCount(); ++i)
                if (SameTag(context_->Area(i)->tag, tag)) {
                    edit_.destination = static_cast<int>(i);
                    break;
                }
            // The scan stops after the first AREA line whether or not an area matched. An unknown
            // tag leaves the reply in the reading area.
            break;
        }
    }
    areaSel_->setCurrentIndex(edit_.destination);
    // Asked after the destination is settled, because the offered addresses depend on whether the
    // destination is a net area.
    if (mode == ComposeMode::Reply || mode == ComposeMode::QuoteReply) ChooseReplyAddress();
    // Forwards take defaults from their destination, while other modes take them from the area
    // being read, even when the AREA kludge moved a reply elsewhere.
    const int defaultsArea = mode == ComposeMode::Forward || mode == ComposeMode::QuoteForward
                                 ? edit_.destination
                                 : state_.currentArea;
    SetAttributeDefaults(defaultsArea);
    if (mode == ComposeMode::ChangeMessage) {
        // A change shows the original's own attributes instead of the defaults, always with Sent
        // removed.
        const AttributeBoxState st = AttributeBoxesFor(o.attributes & ~kAttrSent);
        int i = 0;
        for (const AttributeBox& b : kAttributeBoxes) boxes_[b.id]->setChecked(st.checked[i++]);
    }
    // Sent is never carried into the message being written, even when the original had it.
    boxes_[kBoxSent]->setText(QStringLiteral("Sent"));
    boxes_[kBoxSent]->setChecked(false);
    // Both labels change role while writing: date_ will show the byte count and counter_ the
    // cursor position. Resetting the cache makes ShowEditorPosition write again.
    date_->clear();
    counter_->clear();
    shownLine_ = shownColumn_ = -1;

    // A change locks the area and loads the original rendered with the current kludge, SEEN-BY and
    // PATH switches. Marking it composed keeps GenerateBody from replacing that text.
    if (mode == ComposeMode::ChangeMessage) {
        areaSel_->setEnabled(false);
        RenderOptions ro;
        ro.show_kludges = state_.showKludges;
        ro.show_seen_by = state_.showSeenBy;
        ro.show_path = state_.showPath;
        std::string text;
        RenderText(o, ro, text);
        editor_->setPlainText(Utf8Text(text));
        SetComposed(true);
    } else {
        editor_->clear();
    }
    // The undo history is cleared and the document marked unmodified, so Undo cannot go back past
    // the start of this message.
    editor_->document()->clearUndoRedoStacks();
    editor_->document()->setModified(false);
    editor_->setOverwriteMode(false);
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view_->hide();
    editor_->show();
    // Runs after the sender addresses and the destination are filled. Earlier it would find an
    // empty list or the wrong area.
    ChooseFromAddress();
    // A change starts in the text. A forward whose first area is not a net area starts in the area
    // selector. Anything else starts in the recipient name.
    if (mode == ComposeMode::ChangeMessage) {
        editor_->setFocus();
        ShowEditorPosition();
        ShowByteCount();
    } else if ((mode == ComposeMode::Forward || mode == ComposeMode::QuoteForward) &&
               !(context_->Area(0) != nullptr && AreaKind(*context_->Area(0)) == KIND_NET)) {
        areaSel_->setFocus();
    } else {
        toNameEdit_->setFocus();
    }
    // Filling the fields is no typing: a draft is kept from the first
    // change the user makes.
    if (draftTimer_ != nullptr) draftTimer_->stop();
    // The field changes above set `changed` through ScheduleDraft. Clearing it here means only the
    // user's own edits start a draft.
    edit_.changed = false;
}

// Shared by StartComposing and ResumeDraft. It swaps the reading labels for the editing fields,
// hides navigation, shows save and cancel, and enables every attribute box.
void MessageForm::EnterEditing() {
    edit_.editing = true;
    subject_->setReadOnly(false);
    for (QWidget* w : std::initializer_list<QWidget*>{fromName_, fromAddr_, toName_, toAddr_})
        w->hide();
    for (QWidget* w :
         std::initializer_list<QWidget*>{toNameEdit_, toAddrEdit_, fromNameEdit_, fromAddrEdit_})
        w->show();
    for (QPushButton* b : {first_, prev_, next_, last_, reply_, parent_}) b->hide();
    save_->show();
    cancel_->show();
    save_->setEnabled(true);
    cancel_->setEnabled(true);
    boxes_[kBoxSent]->setText(QStringLiteral("Sent"));
    boxes_[kBoxSent]->setChecked(false);
    // Every box is enabled here. Callers that need net-only boxes disabled call
    // SetAttributeDefaults afterwards.
    for (auto& [id, box] : boxes_) box->setEnabled(true);
    editor_->setReadOnly(false);
    emit editingChanged(true);
    emit menusNeedUpdate();
}

void MessageForm::LeaveEditing() {
    // Saved or discarded: its draft goes.
    DropDraft();
    // Cleared before the fields change below. toNameEdit_->clear() then reaches ScheduleDraft with
    // editing off, so clearing is not taken for a change and no new draft appears.
    edit_.editing = false;
    SetComposed(false);
    areaSel_->setEnabled(true);
    subject_->setReadOnly(true);
    toNameEdit_->clear();
    editor_->setReadOnly(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{toNameEdit_, toAddrEdit_, fromNameEdit_, fromAddrEdit_})
        w->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{fromName_, fromAddr_, toName_, toAddr_})
        w->show();
    for (QPushButton* b : {first_, prev_, next_, last_, reply_, parent_}) b->show();
    save_->hide();
    cancel_->hide();
    for (auto& [id, box] : boxes_) box->setEnabled(false);
    // Releases the original. The view and editor visibility are left to the callers, which restore
    // the reading view.
    original_.reset();
    emit editingChanged(false);
    emit menusNeedUpdate();
}

// Default attributes come from the area's kind: echo takes attrEchomail, net takes attrNetmail and
// any other kind takes attrLocal, with Private added for AREA_PRIVATE areas. Sent is always
// removed.
void MessageForm::SetAttributeDefaults(int index) {
    const AreaRecord* a = context_->Area(static_cast<std::size_t>(index));
    std::uint32_t bits = 0;
    bool net = false;
    if (a != nullptr) {
        const std::uint32_t kind = AreaKind(*a);
        net = kind == KIND_NET;
        bits = kind == KIND_ECHO ? context_->Config().config1.attrEchomail
               : net             ? context_->Config().config1.attrNetmail
                                 : context_->Config().config1.attrLocal;
        if (a->flags & AREA_PRIVATE) bits |= kAttrPrivate;
    }
    const AttributeBoxState st = AttributeBoxesFor(bits & ~kAttrSent);
    int i = 0;
    for (const AttributeBox& b : kAttributeBoxes) {
        QCheckBox* box = boxes_[b.id];
        box->setChecked(st.checked[i++]);
        // Only Private and Local stay usable outside net areas. With no area record, every box is
        // unchecked and only those two are enabled.
        box->setEnabled(b.id == kBoxPrivate || b.id == kBoxLocal || net);
    }
    boxes_[kBoxSent]->setText(QStringLiteral("Sent"));
}

// Unknown area indexes are ignored. When setAttributes is false the user's box choices stay, but
// the sender AKA is chosen again in either case.
void MessageForm::DestinationChanged(int area, bool setAttributes) {
    if (context_->Area(static_cast<std::size_t>(area)) == nullptr) return;
    edit_.destination = area;
    if (setAttributes) SetAttributeDefaults(area);
    ChooseFromAddress();
}

// For a change, the sender address stays the original's sender address. Outside editing nothing
// changes.
void MessageForm::ChooseFromAddress() {
    if (!edit_.editing || edit_.mode == ComposeMode::ChangeMessage) {
        if (edit_.editing && original_)
            fromAddrEdit_->setEditText(
                QString::fromStdString(FormatNetAddress(original_->from_address)));
        return;
    }
    const AreaRecord* a = context_->Area(static_cast<std::size_t>(edit_.destination));
    // With no destination record or no own addresses, the current choice stays.
    if (a == nullptr || fromAddrEdit_->count() == 0) return;
    const std::string to = toAddrEdit_->text().trimmed().toStdString();
    std::optional<NetAddress> toAddress;
    if (!to.empty()) toAddress = ParseNetAddress(to);
    // Passes the area's own AKA index, whether it is netmail, and the recipient address when one
    // is typed. An empty recipient field passes no address.
    const std::size_t aka =
        ChooseSenderAka(OwnAddresses(*context_), a->aka_index, AreaKind(*a) == KIND_NET, toAddress);
    fromAddrEdit_->setCurrentIndex(static_cast<int>(aka));
}

// ORs the bit of every checked box, in kAttributeBoxes order. at() throws if a listed box was
// never created.
std::uint32_t MessageForm::ReadAttributeBoxes() const {
    std::uint32_t bits = 0;
    for (const AttributeBox& b : kAttributeBoxes)
        if (boxes_.at(b.id)->isChecked()) bits |= b.bit;
    return bits;
}

// Acts only when a box is checked while writing. File attach, file request and update request
// exclude each other, so checking one unchecks the other two. Unchecking does nothing.
void MessageForm::BoxToggled(int id, bool checked) {
    if (!edit_.editing || !checked) return;
    for (int other : {kBoxFileAttached, kBoxFileRequest, kBoxUpdateRequest})
        if (other != id) boxes_[other]->setChecked(false);
    if (id != kBoxFileAttached) return;
    const QString chosen =
        askAttachFiles ? askAttachFiles(LangString(1060, "Attach files"), edit_.lastAttached)
                       : QString();
    // Cancelling the file choice unchecks attach again, so the box is never checked without a
    // file.
    if (chosen.isEmpty()) {
        boxes_[kBoxFileAttached]->setChecked(false);
        return;
    }
    // The choice is kept, up to 255 characters, as the next dialog's preset. The subject becomes
    // the uppercased, drive-remapped path cut to 71 bytes. For example, "c:\x\a.zip" with the pair
    // "C:" → "D" becomes "D:\X\A.ZIP".
    edit_.lastAttached = chosen.left(255);
    subject_->setText(ToWidgetText(
        RemapDrives(context_->Config(), Upper(FromWidgetText(edit_.lastAttached))).substr(0, 71)));
}

// Runs once per message. It builds a BodyRequest from the settings, the original and the header
// fields, lets the library produce the text and cursor offset, then puts them into the editor,
// applies a REPLYTO recipient, and calls bodyGenerated last.
void MessageForm::GenerateBody() {
    if (!edit_.editing || edit_.composed) return;
    const AreaRecord* dest = context_->Area(static_cast<std::size_t>(edit_.destination));
    const AreaRecord* cur = context_->Area(static_cast<std::size_t>(state_.currentArea));
    const std::string fromAddress = Utf8Of(fromAddrEdit_->currentText());

    // The origin: a random line of the area's origins file.
    std::string originText = OwnSetUtf8(DefaultOrigin());
    if (dest != nullptr) {
        // When the destination has an origins file, one of its lines is chosen at random.
        // Otherwise the program's default origin is used, converted from its own set.
        if (auto bytes = ReadOriginFile(*dest)) {
            std::srand(static_cast<unsigned>(std::time(nullptr)) & 0xFFFF);
            originText =
                ChooseOriginText(StoredTextToUtf8(*bytes), static_cast<unsigned>(std::rand()));
        }
    }
    // Set before the body is built. Focus changes caused by filling the editor below then return
    // at once instead of generating a second time.
    SetComposed(true);

    BodyRequest r;
    r.mode = edit_.mode;
    r.quote = edit_.quote;
    r.original = original_.get();
    r.visibility = {state_.showKludges, state_.showSeenBy, state_.showPath};
    r.quoteSelectedOnly = context_->Config().config2.quoteSelectedOnly != 0;
    OpenMessagePtr shownLines;
    if (r.quoteSelectedOnly && original_) {
        // The selection refers to the read view's (wrapped) lines.
        std::vector<int> rows = view_->SelectedItems();
        if (!rows.empty()) {
            const std::size_t items = CountVisibleLines(*current_, r.visibility);
            r.selected.assign(items, false);
            for (int row : rows)
                if (row >= 0 && static_cast<std::size_t>(row) < items) r.selected[row] = true;
            // The quote then comes from the lines as displayed, so row numbers match. Sender name
            // and reply fields come from original_, the only copy with them already in UTF-8.
            shownLines = std::make_unique<OpenMessage>();
            CopyLines(*current_, *shownLines);
            LinesToUtf8(*shownLines, ShownLinesSet());
            std::memcpy(shownLines->from_name, original_->from_name, sizeof shownLines->from_name);
            shownLines->reply_to_present = original_->reply_to_present;
            shownLines->reply_address = original_->reply_address;
            shownLines->reply_to_name = original_->reply_to_name;
            shownLines->reply_to_address = original_->reply_to_address;
            r.original = shownLines.get();
        }
    }
    // A quote width of 0 in the settings means 79 columns.
    r.quoteWidth =
        context_->Config().config1.quoteWidth != 0 ? context_->Config().config1.quoteWidth : 79;
    r.reflow = context_->Config().config1.reflowQuotes != 0;
    r.initials = context_->Config().config1.noInitials == 0;
    for (int i = 0; i < 6; ++i) r.templates[i] = StoredTextToUtf8(context_->Config().tokens[i]);
    r.quotedAuthor = edit_.originalFrom;
    // The gateway's "To:" line goes with a reply through the gateway only.
    r.gatewayLine =
        !edit_.replyAddressChoice || *edit_.replyAddressChoice == ReplyAddressKind::ReplyTo;
    // The key remap table goes with the request only for destinations whose charset is ASCII.
    if (dest != nullptr && AreaCharset(*dest) == CHARSET_ASCII)
        r.remap = &context_->Config().keyRemap;
    r.intoOriginalArea = edit_.destination == state_.currentArea;
    r.destinationNet = dest != nullptr && AreaKind(*dest) == KIND_NET;
    r.destinationEcho = dest != nullptr && (dest->type & TYPE_ECHO) != 0;
    r.tearAlways = context_->Config().config1.tearAlways != 0;
    r.originAlways = context_->Config().config1.originAlways != 0;
    r.pid = context_->Config().config1.pidBareTear != 0;
    // The origin line joins the chosen origin text and the sender address as it stands now.
    r.originLine = OriginLine(originText, fromAddress);
    r.tagline = ChooseTaglineNow();

    // Each member of the list the recipient names gets a line in the body. Member names are stored
    // in the program's own set and converted here.
    const std::string toName = FromWidgetText(toNameEdit_->currentText());
    for (const CcMember& m : CarbonCopiesOf(toName))
        r.carbonCopies.push_back(OwnSetUtf8(Fixed(m.name, sizeof m.name)));

    PlaceholderInput in;
    // The original's values are filled only when there is an original. Its date is left out for a
    // new message, whose original is empty, and uses the national day/month/year order.
    if (original_) {
        const OpenMessage& o = *original_;
        in.originalFromAddress = FormatNetAddress(o.from_address);
        in.originalFromName = edit_.originalFrom;
        in.originalToAddress = FormatNetAddress(o.to_address);
        in.originalToName = edit_.originalTo;
        in.originalSubject = edit_.originalSubject;
        const DateFormat df = NationalDateFormat();
        if (edit_.mode != ComposeMode::NewMessage)
            in.originalDate = ShortDate(o.written, df.order, df.separator);
    }
    in.newFromAddress = fromAddress;
    in.newFromName = Utf8Of(fromNameEdit_->currentText());
    in.newToAddress = Utf8Of(toAddrEdit_->text());
    in.newToName = Utf8Of(toNameEdit_->currentText());
    in.originalArea = cur != nullptr ? OwnSetUtf8(Fixed(cur->tag, kAreaTagSize)) : std::string();
    in.newArea = dest != nullptr ? OwnSetUtf8(Fixed(dest->tag, kAreaTagSize)) : std::string();
    in.newSubject = Utf8Of(subject_->text());
    r.placeholders = ComputePlaceholders(in);

    BodyResult body = ruxo::GenerateBody(r);
    // The gateway of REPLYTO becomes the recipient, unless the user chose
    // the recipient among the reply addresses already.
    if (body.replyToRecipient && !edit_.replyAddressChoice) {
        toAddrEdit_->setText(QString::fromStdString(FormatNetAddress(body.replyToAddress)));
        toNameEdit_->setEditText(Utf8Text(body.replyToName));
        edit_.replyAddressName = body.replyToName;
    }
    editor_->setPlainText(Utf8Text(body.text));
    QTextCursor c = editor_->textCursor();
    // body.cursor counts UTF-8 bytes, while the editor counts UTF-16 characters, so the prefix is
    // converted and measured. For example, "Grüße" is 7 bytes but 5 characters.
    c.setPosition(
        static_cast<int>(Utf8Text(std::string_view(body.text).substr(0, body.cursor)).size()));
    editor_->setTextCursor(c);
    // Scrolls to the top first, then only as far as needed to show the cursor.
    editor_->verticalScrollBar()->setValue(0);
    editor_->ensureCursorVisible();
    // The generated body cannot be undone away.
    editor_->document()->clearUndoRedoStacks();
    ShowEditorPosition();
    ShowByteCount();
    // The read view is emptied while writing.
    view_->ShowLines({});
    if (bodyGenerated) bodyGenerated();
}

// Returns no tagline when the mode is off, the file is unset, unreadable or holds no lines, or the
// user cancels the choice.
std::string MessageForm::ChooseTaglineNow() {
    const Settings& settings = context_->Config();
    const auto mode = static_cast<TaglineMode>(settings.taglineMode);
    if (mode == TaglineMode::None || settings.taglineFile.empty()) return {};
    std::ifstream in(settings.taglineFile, std::ios::binary);
    if (!in) return {};
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> lines = ReadTaglines(bytes);
    if (lines.empty()) return {};
    if (mode == TaglineMode::Random) {
        // Seeded from the time mixed with the number of lines, so different files give different
        // picks in the same second.
        std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(lines.size()));
        return ChooseTagline(lines, static_cast<unsigned>(std::rand()));
    }
    // The user picks one; cancelling adds none.
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("taglineChoice"));
    ask.setWindowTitle(QStringLiteral("Ruxo/32"));
    ask.setLabelText(LangString(kStrChooseTagline, "Tagline:"));
    QStringList items;
    for (const std::string& l : lines) items << Utf8Text(l);
    ask.setComboBoxItems(items);
    ask.setComboBoxEditable(false);
    // Run through the prompter rather than exec(), so tests can answer the dialog.
    if (context_->Prompt().RunDialog(ask) != QDialog::Accepted) return {};
    return Utf8Of(ask.textValue());
}

// Returns false when the file cannot be opened or the user declines a file that looks binary or is
// empty. Valid UTF-8 is inserted as it is, and anything else is converted from the program's own
// set. InsertFileText adds the path to the text inserted at the cursor.
bool MessageForm::InsertFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (InsertNeedsConfirmation(bytes) &&
        !context_->Prompt().AskYesNo(
            LangString(1128, "The file looks like a binary file or is empty. Insert it anyway?")))
        return false;
    // A file in UTF-8 is taken as such, any other in the program's own set.
    const std::string text = IsValidUtf8(bytes) ? bytes : OwnSetUtf8(bytes);
    editor_->insertPlainText(Utf8Text(InsertFileText(text, path)));
    return true;
}

// FindCcGroup returns kAdHocCcGroup for the ad-hoc list's name and a 1-based index for configured
// lists. Group 2 gives groups[1].members, while 0 or an out-of-range index gives none. The ad-hoc
// members come from the callback and are empty when it is unset.
std::vector<CcMember> MessageForm::CarbonCopiesOf(const std::string& toName) const {
    const std::vector<CcGroup>& groups = context_->Config().ccGroups;
    const int group = FindCcGroup(groups, toName, AdHocName());
    if (group == kAdHocCcGroup)
        return adHocCarbonCopies ? adHocCarbonCopies() : std::vector<CcMember>{};
    if (group > 0 && group <= static_cast<int>(groups.size()))
        return groups[static_cast<std::size_t>(group - 1)].members;
    return {};
}

// Only while writing. A nodelist search takes priority and ends the lookup. Otherwise the address
// is applied first, then the ad-hoc dialog (which ends it), then the name and subject, then focus.
void MessageForm::LookupRecipientNow() {
    if (!edit_.editing) return;
    const AreaRecord* a = context_->Area(static_cast<std::size_t>(edit_.destination));
    RecipientLookupInput in;
    in.name = FromWidgetText(toNameEdit_->currentText());
    in.address = FromWidgetText(toAddrEdit_->text());
    in.netArea = a != nullptr && AreaKind(*a) == KIND_NET;
    in.composed = edit_.composed;
    // A nodelist lookup needs the browser. With the readiness check unset, the browser is taken as
    // ready.
    in.nodelistPossible = nodelistBrowser && (!nodelistReady || nodelistReady());
    RecipientLookup r =
        LookupRecipient(in, context_->Config().addressBook, context_->Config().aliases,
                        context_->Config().ccGroups, AdHocName());
    if (r.runNodelist) {
        // The browser searches the typed name; the chosen node completes
        // the recipient (the browser put it into the address book).
        std::string name;
        NetAddress address{};
        // The browser gets the name cut to 35 bytes. Cancelling it leaves both fields as they
        // were.
        if (!nodelistBrowser(in.name.substr(0, 35), &name, &address)) return;
        toNameEdit_->setEditText(ToWidgetText(name));
        toAddrEdit_->setText(QString::fromStdString(FormatNetAddress(address)));
        subject_->setFocus();
        return;
    }
    if (r.address) toAddrEdit_->setText(ToWidgetText(*r.address));
    if (r.openAdHocDialog && openCarbonCopies) {
        openCarbonCopies();
        return;
    }
    if (r.name) toNameEdit_->setEditText(ToWidgetText(*r.name));
    if (r.subject) {
        // Each "[PARAMETER]" is asked for with the parameter prompt.
        std::string subject = FillParameters(*r.subject, [this] {
            std::string value;
            // Earlier answers kept in the settings are offered by the parameter prompt.
            AskParameter(this, &value, &context_->Config().oldParams, &context_->Prompt());
            return value;
        });
        // Cut to 71 bytes.
        subject_->setText(ToWidgetText(subject.substr(0, 71)));
    }
    if (r.focusSubject) subject_->setFocus();
}

// The disabled save button marks a save under way. Every path that returns without saving enables
// it again. Once saved, or discarded after a failure, the form returns to reading and shows the
// current position again.
bool MessageForm::SaveEdited() {
    // A save already under way (waiting for scripts) ignores another.
    if (!edit_.editing || !save_->isEnabled()) return false;
    save_->setEnabled(false);
    // Saved before the text was ever shown: the body (quote, templates,
    // tear and origin lines) is produced now, as showing the text would
    // have, so that no echomail leaves without its origin line.
    if (!edit_.composed) GenerateBody();
    if (beforeSave) beforeSave();
    // What ran in beforeSave may have ended the writing. In that case nothing is saved.
    if (!edit_.editing) return false;
    SaveRequest r;
    r.mode = edit_.mode;
    // A destination of -1 is clamped to area 0.
    r.destination = static_cast<std::size_t>(std::max(0, edit_.destination));
    r.fromName = Utf8Of(fromNameEdit_->currentText());
    r.toName = Utf8Of(toNameEdit_->currentText());
    r.subject = Utf8Of(subject_->text());
    r.fromAddress = ParseNetAddress(FromWidgetText(fromAddrEdit_->currentText()));
    r.toAddress = ParseNetAddress(FromWidgetText(toAddrEdit_->text()));
    r.attributes = ReadAttributeBoxes();
    r.markBits = state_.markReadBits;
    r.editorText = Utf8Of(editor_->toPlainText());
    // A change uses the number stored at its start. When that is 0 and a source exists, the number
    // at the current position is looked up now.
    if (edit_.mode == ComposeMode::ChangeMessage)
        r.changeNumber = edit_.changeNumber != 0 || source_ == nullptr
                             ? edit_.changeNumber
                             : source_->NumberAt(state_.position);
    r.originalArea = edit_.readingArea;
    // Set only for a change resumed from a draft, the case where the number was not read from the
    // shown message.
    r.changeByUid = edit_.fromDraft && edit_.mode == ComposeMode::ChangeMessage;
    if (original_) {
        r.originalUid = original_->unique_id;
        r.originalFromName = edit_.originalFrom;
        r.originalMsgid = Fixed(original_->msgid_value, sizeof original_->msgid_value);
        r.originalReply = Fixed(original_->reply_value, sizeof original_->reply_value);
        // True only while the recipient name still equals the picked reply-address name. Editing
        // the name removes the link.
        r.toReplyAddress = edit_.replyAddressName && *edit_.replyAddressName == r.toName;
    }
    // The set it is written in; characters that set cannot hold are named
    // and UTF-8 is offered instead. Declining goes back to the editor, so
    // nothing is written with characters lost.
    if (!ChooseSavedSet(r)) {
        save_->setEnabled(true);
        return false;
    }
    // Aliases and lists are kept in the program's own set.
    const std::string toNameOwn = FromWidgetText(toNameEdit_->currentText());
    // Aliases and lists are looked up with own-set text. A name counts as an alias nickname only
    // when an address is typed as well, and only non-aliases are checked against the carbon-copy
    // lists.
    r.aliasNickname = !toAddrEdit_->text().trimmed().isEmpty() &&
                      FindAliasByName(context_->Config().aliases, toNameOwn);
    if (!r.aliasNickname) {
        r.carbonCopyList = FindCcGroup(context_->Config().ccGroups, toNameOwn, AdHocName()) != 0;
        r.carbonCopies = CarbonCopiesOf(toNameOwn);
    }
    r.pid = context_->Config().config1.pidBareTear != 0;
    r.now = std::time(nullptr);
    r.serialDirectory = MsgidSerialDirectory();
    // The save asks this only when it needs to. The question comes up during SaveMessage, not
    // here.
    r.confirmChangedCopies = [this] {
        return context_->Prompt().AskYesNo(
            LangString(1117, "Write the carbon copies of the changed message as well?"));
    };
    // The check runs only when the settings ask for it. Going back leaves the message in the
    // editor.
    if (context_->Config().checkBeforeSave && !PassSaveCheck(r)) {
        save_->setEnabled(true);
        return false;
    }
    // The injected save wins, and the library's SaveMessage is used otherwise.
    SaveOutcome out = saveMessage ? saveMessage(r) : SaveMessage(r);
    if (!out.ok()) {
        // Yes discards the message and leaves editing, while no keeps writing. The code shown is
        // the status's low 16 bits, for example 0x10002 shows as 2.
        const QString text = QStringLiteral(
                                 "Problem occured while saving the message to base (rc=%1 - %2) - "
                                 "discard message ?")
                                 .arg(out.status.code() & 0xFFFF)
                                 .arg(QString::fromStdString(out.status.message()));
        if (!context_->Prompt().AskYesNo(text)) {
            save_->setEnabled(true);
            return false;
        }
    }
    LeaveEditing();
    areaSel_->setCurrentIndex(state_.currentArea);
    view_->show();
    editor_->hide();
    view_->setFocus();
    // The saved callback runs only after a successful save, not after a discarded failure.
    if (out.ok() && saved) saved(out);
    save_->setEnabled(true);
    // Shows the reading position again, so the view is refilled after the editor was in front.
    RequestShow(state_.position);
    return true;
}

// A set chosen by hand wins. Otherwise WritingTextSet decides from the mode, the original's set,
// the destination's charset bits (0 without an area record) and the default set.
TextSet MessageForm::WritingSet() const {
    if (edit_.chosenSet != TextSet::None) return edit_.chosenSet;
    const AreaRecord* dest =
        context_->Area(static_cast<std::size_t>(std::max(0, edit_.destination)));
    return WritingTextSet(edit_.mode, edit_.originalSet,
                          dest != nullptr ? (dest->flags & AREA_CHARSET_MASK) : 0,
                          DefaultTextSet());
}

// UTF-8 holds every character, so it is accepted at once. Agreeing to UTF-8 changes only this
// request and not edit_.chosenSet, so the next save of the same text asks again.
bool MessageForm::ChooseSavedSet(SaveRequest& r) {
    r.textSet = WritingSet();
    if (r.textSet == TextSet::Utf8) return true;
    const std::u32string missing = UnwritableCharacters(r, r.textSet);
    if (missing.empty()) return true;
    const QString shown = CharacterList(missing);
    QString text = LangString(kStrUnwritableCharacters,
                              "These characters cannot be written in %1: %2\n\n"
                              "Write the message in UTF-8 instead?");
    text = text.arg(QString::fromLatin1(TextSetName(r.textSet)), shown);
    if (!context_->Prompt().AskYesNo(text)) return false;
    r.textSet = TextSet::Utf8;
    return true;
}

// Returns true when nothing is found or the user presses Save anyway. Back, Escape or closing the
// box returns false.
bool MessageForm::PassSaveCheck(const SaveRequest& r) {
    // New quotes carry the quoted author's initials when those are on.
    const bool quoting = edit_.quote && context_->Config().config1.noInitials == 0;
    // Initials are checked only for quoting modes with initials on, matching what GenerateBody
    // wrote.
    const std::string initials = quoting ? QuoteInitials(edit_.originalFrom) : std::string();
    const std::vector<SaveFinding> findings = CheckBeforeSave(r, r.textSet, initials);
    if (findings.empty()) return true;
    QString list;
    for (const SaveFinding& f : findings) {
        // Each rule has its own language string at an offset from kStrSaveCheckRules, for example
        // rule 2 uses 4312. The built-in text serves when the language file lacks it.
        QString line =
            LangString(kStrSaveCheckRules + static_cast<int>(f.rule), SaveCheckRuleText(f.rule));
        // Details quote the message's own bytes, in the set it is written in.
        if (!f.detail.empty())
            line += QStringLiteral("\n    ") + Utf8Text(TextToUtf8(r.textSet, f.detail));
        list += QStringLiteral("- ") + line + QStringLiteral("\n");
    }
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Ruxo/32"),
        LangString(kStrSaveCheckQuestion, "The message may not be read as intended:\n\n%1")
            .arg(list),
        QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("saveCheck"));
    QPushButton* anyway =
        box.addButton(LangString(kStrSaveAnyway, "&Save anyway"), QMessageBox::AcceptRole);
    QPushButton* back =
        box.addButton(LangString(kStrSaveCheckBack, "&Back"), QMessageBox::RejectRole);
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    context_->Prompt().RunDialog(box);
    return box.clickedButton() == anyway;
}

// Asks only when the original offers at least two reply addresses, and preselects the preferred
// one. Activating a row accepts like OK.
void MessageForm::ChooseReplyAddress() {
    if (!original_) return;
    const AreaRecord* dest = context_->Area(static_cast<std::size_t>(edit_.destination));
    const ReplyAddressChoices choices = ReplyAddressesOf(
        *original_, edit_.originalFrom, dest != nullptr && AreaKind(*dest) == KIND_NET);
    if (choices.choices.size() < 2) return;
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("replyAddress"));
    dlg.setWindowTitle(LangString(kStrReplyAddressTitle, "Reply to"));
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("replyAddressList"));
    for (const ReplyAddress& c : choices.choices) list->addItem(Utf8Text(ReplyAddressLabel(c)));
    list->setCurrentRow(static_cast<int>(choices.preferred));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, &dlg, &QDialog::accept);
    auto* col = new QVBoxLayout(&dlg);
    col->addWidget(list);
    col->addWidget(buttons);
    // Cancelled: the recipient is left as replying would set it.
    if (context_->Prompt().RunDialog(dlg) != QDialog::Accepted || list->currentRow() < 0) return;
    const ReplyAddress& chosen = choices.choices[static_cast<std::size_t>(list->currentRow())];
    toNameEdit_->setEditText(Utf8Text(chosen.name));
    toAddrEdit_->setText(QString::fromStdString(FormatNetAddress(chosen.address)));
    edit_.replyAddressChoice = chosen.kind;
    // The name is remembered for every kind except the sender, so only a reply address makes the
    // save name the original in its REPLY.
    if (chosen.kind != ReplyAddressKind::Sender) edit_.replyAddressName = chosen.name;
}

// Ignored outside writing. None returns to the automatic choice of WritingSet.
void MessageForm::ChooseWritingSet(TextSet set) {
    if (!edit_.editing) return;
    edit_.chosenSet = set;
    ShowByteCount();  // the same text takes other bytes in another set
}

// The button is disabled while the question is open. The question comes only once a body exists;
// before that, cancelling leaves at once.
bool MessageForm::CancelEdited() {
    if (!edit_.editing) return false;
    cancel_->setEnabled(false);
    if (edit_.composed &&
        !context_->Prompt().AskYesNo(LangString(1062, "Discard the message you are writing?"))) {
        cancel_->setEnabled(true);
        return false;
    }
    cancel_->setEnabled(true);
    LeaveEditing();
    areaSel_->setCurrentIndex(state_.currentArea);
    view_->show();
    editor_->hide();
    view_->setFocus();
    RequestShow(state_.position);
    return true;
}

// Outside writing, only the compose commands are handled. Returning false tells the caller the
// command is none of those here.
bool MessageForm::ExecuteEditing(int command) {
    const Cmd cmd = CommandOf(command);
    if (!edit_.editing) {
        switch (cmd) {
            case Cmd::NewMessage: StartComposing(ComposeMode::NewMessage); return true;
            case Cmd::Reply: StartComposing(ComposeMode::Reply); return true;
            case Cmd::QuoteReply: StartComposing(ComposeMode::QuoteReply); return true;
            case Cmd::Forward: StartComposing(ComposeMode::Forward); return true;
            case Cmd::QuoteForward: StartComposing(ComposeMode::QuoteForward); return true;
            case Cmd::Change:
                if (!state_.messagePresent) return true;
                // A message already sent or scanned is changed only after the user agrees.
                // Refusing still counts as handled.
                if ((current_->attributes & (kAttrSent | kAttrScanned)) &&
                    !context_->Prompt().AskYesNo(LangString(
                        1009, "This message has already been sent or scanned. Change it anyway?")))
                    return true;
                StartComposing(ComposeMode::ChangeMessage);
                return true;
            default: return false;
        }
    }
    switch (cmd) {
        case Cmd::Save: SaveEdited(); return true;
        case Cmd::Cancel: CancelEdited(); return true;
        case Cmd::Undo: editor_->undo(); return true;
        case Cmd::Cut: editor_->cut(); return true;
        case Cmd::Copy: editor_->copy(); return true;
        case Cmd::Paste: editor_->paste(); return true;
        // Reformatting clears the undo history, so Undo cannot split a reformat.
        case Cmd::ReformatAllQuotes:
            editor_->ReformatAll();
            editor_->document()->clearUndoRedoStacks();
            return true;
        case Cmd::ReformatQuote:
            editor_->ReformatFrom(editor_->textCursor().blockNumber());
            editor_->document()->clearUndoRedoStacks();
            return true;
        case Cmd::InsertFile: {
            const QString path = askOpenFile
                                     ? askOpenFile(LangString(1052, "Insert file"),
                                                   QString::fromStdString(edit_.lastInsertedFile))
                                     : QString();
            if (path.isEmpty()) return true;
            edit_.lastInsertedFile = path.toStdString();
            InsertFile(edit_.lastInsertedFile);
            return true;
        }
        case Cmd::InsertFileAgain:
            if (!edit_.lastInsertedFile.empty()) InsertFile(edit_.lastInsertedFile);
            return true;
        // Deletes the cursor's whole line only while the editor has focus. The line's newline goes
        // with it, except on the last line, which has none.
        case Cmd::CtrlY: {
            if (!editor_->hasFocus()) return true;
            QTextCursor c = editor_->textCursor();
            c.movePosition(QTextCursor::StartOfBlock);
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            if (!c.atEnd()) c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            editor_->setTextCursor(c);
            return true;
        }
        // The editor's rot13 callback and the subject's key filter both read this switch.
        case Cmd::Rot13:
            state_.decodeView = !state_.decodeView;
            emit menusNeedUpdate();
            return true;
        case Cmd::RecipientLookup: LookupRecipientNow(); return true;
        case Cmd::Find:
        case Cmd::FindNext: {
            // Find always asks for a new term. FindNext asks only when there is no term yet. A new
            // term starts at the top, and a repeat searches on from the cursor, sounding the alarm
            // when nothing more is found.
            if (cmd == Cmd::Find || state_.searchText.isEmpty()) {
                const QString t = askText ? askText(DialogLabel(2003, 0)) : QString();
                if (t.isEmpty()) return true;
                state_.searchText = t;
                QTextCursor start = editor_->textCursor();
                start.movePosition(QTextCursor::Start);
                editor_->setTextCursor(start);
            }
            // The editor holds Unicode: the term is matched by characters,
            // letters of every script without regard to case.
            if (!editor_->find(state_.searchText)) SoundAlarm();
            return true;
        }
        default:
            // Ctrl+1 .. Ctrl+0: the text macros 1 to 10.
            if (command >= CommandId(Cmd::CtrlDigit1) && command <= CommandId(Cmd::CtrlDigit0)) {
                const auto macro = static_cast<std::size_t>(command - CommandId(Cmd::CtrlDigit1));
                editor_->insertPlainText(
                    QString::fromStdString(StoredTextToUtf8(context_->Config().macros[macro])));
                return true;
            }
            return false;
    }
}

// While reading, the subject refuses drags. While writing, the filter handles the recipient name
// (lookup on '?' and when focus leaves), typing in the subject (remap and rot13), and file drops
// on the subject.
bool MessageForm::eventFilter(QObject* watched, QEvent* e) {
    if (!edit_.editing) {
        if (watched == subject_ && (e->type() == QEvent::DragEnter || e->type() == QEvent::Drop)) {
            e->ignore();
            return true;
        }
        return QWidget::eventFilter(watched, e);
    }
    if (watched == toNameEdit_ || watched == toNameEdit_->lineEdit()) {
        if (e->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(e)->text() == QLatin1String("?")) {
            LookupRecipientNow();
            return true;
        }
        // Leaving for another control of the form (not for its own list or
        // another window) completes the name.
        if (e->type() == QEvent::FocusOut && !toNameEdit_->currentText().isEmpty() &&
            edit_.mode != ComposeMode::Reply && edit_.mode != ComposeMode::QuoteReply) {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
            if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason)
                LookupRecipientNow();
        }
        // Returning false lets the combo box handle the event normally after the lookup.
        return false;
    }
    if (watched == subject_) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Only single printable characters typed without Ctrl or Alt are changed. Shift is
            // allowed.
            const auto mods = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
            if (k->text().size() == 1 && k->text()[0].isPrint() && mods == 0) {
                const std::string cp = FromWidgetText(k->text());
                const KeyRemapTable* table = editor_->remapTable();
                // Remapped only when the character is one byte in the program's own set.
                if (table != nullptr && cp.size() == 1) {
                    if (const char* rep = RemapCharacter(*table, cp[0])) {
                        subject_->insert(QString::fromStdString(StoredTextToUtf8(
                            std::string(rep, strnlen(rep, sizeof(KeyRemapEntry::replacement))))));
                        return true;
                    }
                }
                // Rot13 applies only when no remap entry replaced the key.
                if (state_.decodeView && cp.size() == 1) {
                    subject_->insert(ToWidgetText(std::string(1, Rot13(cp[0]))));
                    return true;
                }
            }
            return false;
        }
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove ||
            e->type() == QEvent::Drop) {
            // Only the first dropped URL counts, and only a local regular file dropped while
            // writing to a net area is accepted.
            auto* d = static_cast<QDropEvent*>(e);
            const AreaRecord* a = context_->Area(static_cast<std::size_t>(edit_.destination));
            QString path;
            if (d->mimeData()->hasUrls() && !d->mimeData()->urls().isEmpty() &&
                d->mimeData()->urls().front().isLocalFile())
                path = d->mimeData()->urls().front().toLocalFile();
            const bool ok = a != nullptr && AreaKind(*a) == KIND_NET && !path.isEmpty() &&
                            QFileInfo(path).isFile();
            if (!ok) {
                e->ignore();
                return true;
            }
            // Enter and move are accepted as a copy. The drop itself sets the subject to the
            // uppercased, remapped path cut to 71 bytes and checks attach. setChecked does not
            // emit clicked, so no file dialog opens.
            if (e->type() != QEvent::Drop) {
                d->setDropAction(Qt::CopyAction);
                d->accept();
                return true;
            }
            d->acceptProposedAction();
            subject_->setText(ToWidgetText(
                RemapDrives(context_->Config(), Upper(FromWidgetText(path))).substr(0, 71)));
            boxes_[kBoxFileAttached]->setChecked(true);
            boxes_[kBoxFileRequest]->setChecked(false);
            boxes_[kBoxUpdateRequest]->setChecked(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---- drafts ------------------------------------------------------------------------------

void MessageForm::SetDraftPath(const std::string& path) {
    // An empty path turns drafts off. Another path replaces the keeper.
    drafts_ = path.empty() ? nullptr : std::make_unique<DraftKeeper>(path);
}

// Needs the editing fields and boxes already built. The single-shot timer is started by the first
// change and not restarted by later ones, so steady typing still writes a draft every two seconds.
void MessageForm::WireDrafts() {
    // While the text changes it is written at most every two seconds.
    draftTimer_ = new QTimer(this);
    draftTimer_->setSingleShot(true);
    draftTimer_->setInterval(2000);
    connect(draftTimer_, &QTimer::timeout, this, [this] { KeepDraftNow(); });
    connect(editor_->document(), &QTextDocument::contentsChanged, this,
            [this] { ScheduleDraft(); });
    connect(toNameEdit_, &QComboBox::editTextChanged, this, [this] { ScheduleDraft(); });
    connect(fromNameEdit_, &QComboBox::editTextChanged, this, [this] { ScheduleDraft(); });
    connect(fromAddrEdit_, &QComboBox::editTextChanged, this, [this] { ScheduleDraft(); });
    connect(toAddrEdit_, &QLineEdit::textChanged, this, [this] { ScheduleDraft(); });
    connect(subject_, &QLineEdit::textChanged, this, [this] { ScheduleDraft(); });
    for (auto& [id, box] : boxes_)
        connect(box, &QCheckBox::toggled, this, [this] { ScheduleDraft(); });
}

// Changes outside writing are ignored. `changed` is set even without a keeper.
void MessageForm::ScheduleDraft() {
    if (!edit_.editing) return;
    edit_.changed = true;
    if (drafts_ && !draftTimer_->isActive()) draftTimer_->start();
}

// KeepDraftNow writes only when writing is under way and something changed.
MessageForm::~MessageForm() {
    // The program ends while a message is written: it stays a draft.
    KeepDraftNow();
}

// Collects the whole window as a draft. Areas are stored by tag, and ResumeDraft finds them again
// by tag.
Draft MessageForm::CurrentDraft() const {
    Draft d;
    d.mode = edit_.mode;
    d.quote = edit_.quote;
    auto tagOf = [this](int index) {
        const AreaRecord* a = context_->Area(static_cast<std::size_t>(index));
        // A negative index or a missing area gives an empty tag.
        return index >= 0 && a != nullptr ? Fixed(a->tag, kAreaTagSize) : std::string();
    };
    d.areaTag = tagOf(edit_.destination);
    d.readingAreaTag = tagOf(edit_.readingArea);
    if (original_) {
        d.originalUid = original_->unique_id;
        d.originalMsgid = Fixed(original_->msgid_value, sizeof original_->msgid_value);
        d.originalReply = Fixed(original_->reply_value, sizeof original_->reply_value);
    }
    d.changeNumber = edit_.changeNumber;
    d.originalFrom = edit_.originalFrom;
    d.originalTo = edit_.originalTo;
    d.originalSubject = edit_.originalSubject;
    d.fromName = Utf8Of(fromNameEdit_->currentText());
    d.fromAddress = Utf8Of(fromAddrEdit_->currentText());
    d.toName = Utf8Of(toNameEdit_->currentText());
    d.toAddress = Utf8Of(toAddrEdit_->text());
    d.subject = Utf8Of(subject_->text());
    d.attributes = ReadAttributeBoxes();
    d.chosenSet = edit_.chosenSet;
    d.originalSet = edit_.originalSet;
    d.text = Utf8Of(editor_->toPlainText());
    d.composed = edit_.composed;
    d.replyAddressChoice = edit_.replyAddressChoice;
    d.replyAddressName = edit_.replyAddressName;
    // Before the body is made the text is empty: the original goes with
    // the draft so that the body can be made when writing goes on.
    if (!edit_.composed && original_) KeepOriginalForBody(*original_, d);
    return d;
}

// The pending timer is stopped in every case. The draft is written only when there is a keeper,
// writing is under way and something changed.
void MessageForm::KeepDraftNow() {
    if (draftTimer_ != nullptr) draftTimer_->stop();
    if (!drafts_ || !edit_.editing || !edit_.changed) return;
    drafts_->Keep(CurrentDraft());
}

// Stopping the timer first keeps a pending write from following the removal.
void MessageForm::DropDraft() {
    if (draftTimer_ != nullptr) draftTimer_->stop();
    if (drafts_) drafts_->Remove();
}

// Refuses while writing or without an open area. A destination tag not found falls back to the
// current area, while a reading area not found becomes -1.
bool MessageForm::ResumeDraft(const Draft& d) {
    if (edit_.editing || state_.currentArea < 0) return false;
    auto areaOf = [this](const std::string& tag) {
        for (std::size_t i = 0; i < context_->AreaCount(); ++i)
            if (!tag.empty() && SameTag(context_->Area(i)->tag, tag)) return static_cast<int>(i);
        return -1;
    };
    const int destination = areaOf(d.areaTag);
    edit_.mode = d.mode;
    edit_.quote = d.quote;
    edit_.destination = destination >= 0 ? destination : state_.currentArea;
    edit_.readingArea = areaOf(d.readingAreaTag);
    edit_.changeNumber = d.changeNumber;
    edit_.fromDraft = true;
    edit_.chosenSet = d.chosenSet;
    edit_.originalSet = d.originalSet;
    edit_.originalFrom = d.originalFrom;
    edit_.originalTo = d.originalTo;
    edit_.originalSubject = d.originalSubject;
    edit_.replyAddressChoice = d.replyAddressChoice;
    edit_.replyAddressName = d.replyAddressName;
    // What the save needs of the original: its id for the reply link, its
    // MSGID and REPLY for the REPLY kludge.
    original_ = std::make_unique<OpenMessage>();
    // Its id means something only in its own area: without that area there
    // is no link (and no change).
    original_->unique_id = edit_.readingArea >= 0 ? d.originalUid : 0;
    // The original is rebuilt only with what the save needs. The ids are copied with one byte kept
    // free, so a longer value is cut.
    std::strncpy(original_->msgid_value, d.originalMsgid.c_str(),
                 sizeof original_->msgid_value - 1);
    std::strncpy(original_->reply_value, d.originalReply.c_str(),
                 sizeof original_->reply_value - 1);

    toNameEdit_->clear();
    // Original names are offered only when the draft has any, in the same order as StartComposing.
    if (!d.originalTo.empty() || !d.originalFrom.empty()) {
        toNameEdit_->addItem(Utf8Text(d.originalTo));
        toNameEdit_->addItem(Utf8Text(d.originalFrom));
    }
    fromNameEdit_->clear();
    for (int i = 0; i < context_->Config().userNameCount; ++i)
        fromNameEdit_->addItem(ToWidgetText(Fixed(context_->Config().userNames[i].name, 36)));
    fromAddrEdit_->clear();
    for (const NetAddress& a : OwnAddresses(*context_))
        fromAddrEdit_->addItem(QString::fromStdString(FormatNetAddress(a)));

    // Entered before the fields are filled. Filling them then reaches ScheduleDraft with writing
    // on.
    EnterEditing();
    areaSel_->setCurrentIndex(edit_.destination);
    // A change keeps the area locked.
    areaSel_->setEnabled(d.mode != ComposeMode::ChangeMessage);
    toNameEdit_->setEditText(Utf8Text(d.toName));
    toAddrEdit_->setText(Utf8Text(d.toAddress));
    fromNameEdit_->setEditText(Utf8Text(d.fromName));
    fromAddrEdit_->setEditText(Utf8Text(d.fromAddress));
    subject_->setText(Utf8Text(d.subject));
    // The attributes come back as saved, without the Sent masking StartComposing does.
    const AttributeBoxState st = AttributeBoxesFor(d.attributes);
    int i = 0;
    for (const AttributeBox& b : kAttributeBoxes) boxes_[b.id]->setChecked(st.checked[i++]);
    date_->clear();
    counter_->clear();
    shownLine_ = shownColumn_ = -1;

    // Only header fields were typed: the body is made when the text is
    // entered, from the original kept with the draft, as it would have been.
    if (!d.composed) RestoreOriginalForBody(d, *original_);
    // A resumed draft counts as changed from the start, so it is kept again without new typing.
    edit_.changed = true;
    editor_->setPlainText(Utf8Text(d.text));
    // Set after the text. A draft without a body stays uncomposed, and its first editor focus then
    // produces the body from the restored original.
    SetComposed(d.composed);
    editor_->document()->clearUndoRedoStacks();
    editor_->setOverwriteMode(false);
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view_->hide();
    editor_->show();
    QTextCursor c = editor_->textCursor();
    c.movePosition(QTextCursor::End);
    editor_->setTextCursor(c);
    // A draft with a body resumes in the text. One without a body resumes in the subject, so
    // entering the text later produces the body.
    if (d.composed)
        editor_->setFocus();
    else
        subject_->setFocus();
    ShowEditorPosition();
    // Counts characters rather than bytes in the writing set, without the document's final
    // paragraph mark: "abc" gives characterCount 4, shown as 3.
    date_->setText(QString::fromStdString(
        ByteCountText(std::max(0, editor_->document()->characterCount() - 1))));
    return true;
}

}  // namespace ruxo
