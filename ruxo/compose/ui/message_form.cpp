/*
 * Drives the message window. It loads messages from source_ into a read view, fills the header
 * fields, counter, attribute boxes and navigation buttons, and dispatches commands. Showing goes
 * through RequestShow, which either hands the request to the queueShow hook or calls ShowMessage.
 * ShowMessage loads the message, picks the text set, converts and lays out its lines, and records
 * the outcome in state_. Execute maps a command id to navigation, view toggles, search, header
 * info and similar actions, and sends anything else, and every command while writing, to
 * ExecuteEditing. controls_ maps each numeric control id to its widget for Control lookups, and
 * current_ always holds a message, empty when none is shown.
 */
#include "compose/ui/message_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/charset.h"
#include "compose/attributes.h"
#include "compose/short_date.h"
#include "compose/text_layout.h"
#include "compose/text_search.h"
#include "compose/ui/header_info_dialog.h"
#include "compose/ui/message_editor.h"
#include "core/area_record.h"
#include "core/commands.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "core/time_zone.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"
#include "widgets/window_pos.h"

namespace ruxo {
namespace {

// Header fields are read-only while reading and are named by their control id.
QLineEdit* Field(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setObjectName(QString::number(id));
    return e;
}

// A stored field may fill its whole size without a NUL, so the scan stops at size. A 36-byte field
// with no NUL shows all 36 bytes, decoded in the given set.
QString FixedText(const char* field, size_t size, TextSet set = TextSet::Cp437) {
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return ToDisplayText(std::string_view(field, n), set);
}

}  // namespace

// current_ starts as an empty message, so members that dereference it work before anything is
// shown.
MessageForm::MessageForm(QWidget* parent) : QWidget(parent), current_(new OpenMessage) {
    setObjectName(QStringLiteral("2245"));
    fromName_ = Field(this, 2273);
    fromAddr_ = Field(this, 2274);
    toName_ = Field(this, 2259);
    toAddr_ = Field(this, 2250);
    subject_ = Field(this, 2260);
    date_ = new QLabel(this);
    date_->setObjectName(QStringLiteral("2275"));
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("2271"));
    areaSel_ = new QComboBox(this);
    areaSel_->setObjectName(QStringLiteral("2267"));
    // The tags are filled in after the window is shown: the selector follows
    // them, so that no tag is cut.
    areaSel_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    view_ = new ReadView(this);
    editor_ = new MessageEditor(this);
    // The editor stays read-only and hidden while reading; the view shows the text.
    editor_->setReadOnly(true);
    editor_->hide();

    // The label comes from DialogLabel, so the second argument is unused. Each button starts
    // disabled and takes no focus, so a click leaves the focus in the view. A click runs Execute
    // with the button's id as the command.
    auto button = [this](int id, const char*) {
        auto* b = new QPushButton(DialogLabel(2245, id), this);
        b->setObjectName(QString::number(id));
        b->setEnabled(false);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, id] { Execute(id); });
        controls_[id] = b;
        return b;
    };
    first_ = button(2261, "|<");
    prev_ = button(2266, "<");
    next_ = button(2265, ">");
    last_ = button(2262, ">|");
    reply_ = button(2263, "Reply");
    parent_ = button(2264, "Parent");
    save_ = button(2280, "Save");
    cancel_ = button(2281, "Cancel");
    // Save and Cancel are hidden while reading.
    save_->hide();
    cancel_->hide();

    struct BoxDef {
        int id;
        const char* text;
    } defs[] = {
        {kBoxPrivate, "Pvt"},       {kBoxCrash, "Crash"},      {kBoxSent, "Sent"},
        {kBoxFileAttached, "File"}, {kBoxKillSent, "Kill"},    {kBoxLocal, "Local"},
        {kBoxHold, "Hold"},         {kBoxFileRequest, "Freq"}, {kBoxUpdateRequest, "Upd"},
    };
    auto* boxRow = new QHBoxLayout;
    // Each attribute box is disabled while reading and is registered in both boxes_ and controls_
    // under its id.
    for (const BoxDef& d : defs) {
        auto* b = new QCheckBox(DialogLabel(2245, d.id), this);
        b->setObjectName(QString::number(d.id));
        b->setEnabled(false);
        boxes_[d.id] = b;
        controls_[d.id] = b;
        boxRow->addWidget(b);
    }
    boxRow->addStretch();

    // Keys come from each widget's object name read as a number, so numeric names map to their
    // ids.
    for (QWidget* w :
         std::initializer_list<QWidget*>{fromName_, fromAddr_, toName_, toAddr_, subject_, date_,
                                         counter_, areaSel_, view_, editor_})
        controls_[w->objectName().toInt()] = w;

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(DialogLabel(2245, 9001), this), 0, 0);
    grid->addWidget(fromName_, 0, 1);
    grid->addWidget(fromAddr_, 0, 2);
    grid->addWidget(date_, 0, 3);
    grid->addWidget(new QLabel(DialogLabel(2245, 9002), this), 1, 0);
    grid->addWidget(toName_, 1, 1);
    grid->addWidget(toAddr_, 1, 2);
    grid->addWidget(counter_, 1, 3);
    grid->addWidget(new QLabel(DialogLabel(2245, 9003), this), 2, 0);
    grid->addWidget(subject_, 2, 1, 1, 2);
    grid->addWidget(areaSel_, 2, 3);
    auto* nav = new QHBoxLayout;
    for (QPushButton* b : {first_, prev_, next_, last_, reply_, parent_, save_, cancel_})
        nav->addWidget(b);
    nav->addStretch();
    auto* col = new QVBoxLayout(this);
    col->addLayout(grid);
    col->addLayout(boxRow);
    col->addWidget(view_, 1);
    col->addWidget(editor_, 1);
    col->addLayout(nav);

    // activated fires only on user choice. While writing it changes the destination; otherwise it
    // asks the owner to open the chosen area.
    connect(areaSel_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (edit_.editing)
            DestinationChanged(index, true);
        else
            emit areaChosen(index);
    });
    BuildEditingControls();
    WireDrafts();
    // The editing fields go into the same grid cells as the read-only name and address fields.
    grid->addWidget(fromNameEdit_, 0, 1);
    grid->addWidget(fromAddrEdit_, 0, 2);
    grid->addWidget(toNameEdit_, 1, 1);
    grid->addWidget(toAddrEdit_, 1, 2);
    // No message yet: the boxes read as for a message without attributes.
    SetAttributeBoxes(0);
}

QWidget* MessageForm::Control(int id) const {
    auto it = controls_.find(id);
    // An unknown id gives nullptr.
    return it == controls_.end() ? nullptr : it->second;
}

const std::vector<int>& MessageForm::MessageCommands() {
    // The list is built once, on the first call, and shared afterwards.
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (Cmd c : {Cmd::SetBookmark, Cmd::GoToBookmark, Cmd::Copy, Cmd::Export, Cmd::ShowKludges,
                      Cmd::ShowPath, Cmd::ShowSeenBy, Cmd::Rot13, Cmd::Reply, Cmd::QuoteReply,
                      Cmd::Change, Cmd::ForwardMenu, Cmd::Delete, Cmd::CopyTo, Cmd::MoveTo,
                      Cmd::FileRequest, Cmd::Print})
            v.push_back(CommandId(c));
        return v;
    }();
    return ids;
}

void MessageForm::RequestShow(int position, const QString& pattern) {
    // With the hook set, the show is deferred through it with the current area and the pattern.
    // Otherwise it happens at once and the first match is brought to the top.
    if (queueShow) {
        queueShow(state_.currentArea, position, pattern);
        return;
    }
    ShowMessage(position);
    if (!pattern.isEmpty()) SelectFirstMatch(pattern);
}

void MessageForm::ClearWindow() {
    for (QLineEdit* e : {fromName_, fromAddr_, toName_, toAddr_, subject_}) e->clear();
    date_->clear();
    counter_->clear();
    view_->ShowLines({});
    editor_->clear();
    // All navigation buttons are disabled, and current_ becomes an empty message, so later filters
    // and searches see no lines.
    for (QPushButton* b : {first_, prev_, next_, last_, reply_, parent_}) b->setEnabled(false);
    state_.messagePresent = false;
    current_.reset(new OpenMessage);
    SetAttributeBoxes(0);
    // The control-line listener receives an empty text.
    if (controlLinesChanged) controlLinesChanged({}, TextSet::Cp437);
    emit menusNeedUpdate();
}

void MessageForm::UpdateCounter() {
    if (state_.messagePresent) SetCounter(state_.position, MessageCount());
}

void MessageForm::SetCounter(int position, int count) {
    // Positions are zero-based and shown one-based: position 4 of 10 reads "5/10", or "5/10 *"
    // when isMarked says so.
    QString text = QStringLiteral("%1/%2").arg(position + 1).arg(count);
    if (isMarked && isMarked(position)) text += QStringLiteral(" *");
    counter_->setText(text);
}

void MessageForm::SetAttributeBoxes(std::uint32_t attributes) {
    // st.checked follows the order of kAttributeBoxes, so i walks it in step. The Sent box also
    // takes its label text from st.sent_text.
    AttributeBoxState st = AttributeBoxesFor(attributes);
    int i = 0;
    for (const AttributeBox& b : kAttributeBoxes) {
        QCheckBox* box = boxes_[b.id];
        box->setChecked(st.checked[i++]);
        if (b.id == kBoxSent) box->setText(QString::fromLatin1(st.sent_text));
    }
}

void MessageForm::ShowMessage(int position) {
    // Nothing is shown while a message is being written.
    if (edit_.editing) return;
    areaSel_->setEnabled(true);
    // An area chosen in the selector: reading goes on in the view.
    if (areaSel_->hasFocus()) {
        view_->show();
        view_->setFocus();
    }
    if (!source_ || state_.currentArea < 0) return;
    const int count = source_->Count();
    // An empty area has count 0, so every position clears the window here.
    if (position < 0 || position >= count) {
        // Nothing at that position: no old position survives either, so
        // next starts from the first message of this area.
        state_.position = -1;
        ClearWindow();
        return;
    }
    // An empty message replaces the old one first, so a failed load leaves a blank message for
    // ShowUnreadable to append to.
    current_.reset(new OpenMessage);
    bool markedRead = false;
    OpenMessagePtr msg =
        source_->Load(position, state_.decodeView, state_.markReadBits, &markedRead);
    // The position is kept even when the load fails, so navigation goes on from the unreadable
    // message.
    state_.position = position;
    if (!msg) {
        const std::string why = source_->LastLoadError();
        source_->RecoverAfterFailedRead();
        // ClearWindow drops messagePresent and the fields; ShowUnreadable then restores the
        // counter and navigation for this position.
        ClearWindow();
        ShowUnreadable(position, why);
        return;
    }
    current_ = std::move(msg);
    const OpenMessage& m = *current_;
    DateFormat df = NationalDateFormat();
    // With local times on, a message that names its zone shows when it was
    // written in the reader's zone; the writer's own time stays in the tip.
    const std::string written = ShortDate(m.written, df.order, df.separator);
    if (context_->Config().localTimeDates && m.tzutc) {
        date_->setText(QString::fromStdString(
            ShortDate(WrittenInLocalTime(m.written, *m.tzutc), df.order, df.separator)));
        date_->setToolTip(QString::fromStdString(written + " TZUTC " + TzutcValue(*m.tzutc)));
    } else {
        date_->setText(QString::fromStdString(written));
        date_->setToolTip(m.tzutc ? QString::fromStdString("TZUTC " + TzutcValue(*m.tzutc))
                                  : QString());
    }
    fromAddr_->setText(QString::fromStdString(FormatNetAddress(m.from_address)));
    toAddr_->setText(QString::fromStdString(FormatNetAddress(m.to_address)));
    // The set shown: chosen by hand for this message, else named by its
    // kludges, else the area's, else the default.
    if (state_.chosenSetArea != state_.currentArea || state_.chosenSetPosition != position)
        state_.chosenSet = TextSet::None;
    // chosenSet was just reset unless this is the very message it was chosen for, so moving on
    // falls back to kludge, area and default sets. areaCode stays 0 when the area is missing.
    std::uint32_t areaCode = 0;
    if (const AreaRecord* a = context_->Area(static_cast<size_t>(state_.currentArea)))
        areaCode = a->flags & AREA_CHARSET_MASK;
    const TextSet shownSet = ShownTextSet(state_.chosenSet, m.text_set, areaCode, DefaultTextSet());
    // The chosen set is also kept in shownSet_ for other members.
    shownSet_ = shownSet;
    toName_->setText(FixedText(m.to_name, sizeof m.to_name, shownSet));
    fromName_->setText(FixedText(m.from_name, sizeof m.from_name, shownSet));
    subject_->setText(FixedText(m.subject, sizeof m.subject, shownSet));
    // The area's counts follow the position: with 10 messages at position 3, unread becomes 6, the
    // messages after this one.
    if (AreaRecord* a = context_->Area(static_cast<size_t>(state_.currentArea))) {
        a->message_count = count;
        a->unread_count = count - position - 1;
    }
    SetCounter(position, count);
    // First and Previous need a message before this one; Last and Next need one after it.
    first_->setEnabled(position > 0);
    prev_->setEnabled(position > 0);
    last_->setEnabled(position + 1 < count);
    next_->setEnabled(position + 1 < count);
    // A non-zero reply or parent number enables the matching button.
    reply_->setEnabled(m.first_reply != 0);
    parent_->setEnabled(m.parent != 0);
    SetAttributeBoxes(m.attributes);
    if (controlLinesChanged) {
        // As stored: the window decodes them in the shown set.
        RenderOptions ro;
        ro.control_only = true;
        ro.charset = CHARSET_IBMPC;
        std::string ctl;
        RenderText(m, ro, ctl);
        controlLinesChanged(ctl, shownSet);
    }
    // The converter's four sets go into the program's own set; the lines of
    // every other set keep their bytes and the view decodes them. Then
    // wrapped to the view.
    if (std::uint32_t code = TextSetCode(shownSet); code != 0) {
        // Lines are converted in place in current_, which is why showing another set needs a fresh
        // load.
        for (TextLine* l = current_->first_line; l; l = l->next)
            ConvertCharset(code, CHARSET_IBMPC, l->text);
        // After conversion the bytes are in the program's set, so the view decodes them as Cp437.
        view_->SetTextSet(TextSet::Cp437);
    } else {
        view_->SetTextSet(shownSet);
    }
    // Reflow, decoding and the kludge, seen-by and path filters all come from state_.
    DisplayLayout layout;
    layout.reflow = state_.reflowQuotes;
    layout.decode_view = state_.decodeView;
    layout.visibility = {state_.showKludges, state_.showSeenBy, state_.showPath};
    std::vector<TextLine*> lines =
        LayOutForDisplay(*current_, view_->WidthTable(), view_->WrapWidth(), layout);
    // messagePresent is set only after a successful load and layout.
    state_.messagePresent = true;
    view_->Delegate()->decodeView = state_.decodeView;
    view_->Delegate()->plainView = state_.plainView;
    view_->show();
    editor_->hide();
    view_->ShowLines(std::move(lines));
    // Reading goes on in the view: its keys act there, not in a header field.
    view_->setFocus();
    // The owner learns the message became read only when this load actually marked it.
    if (markedRead && readStateChanged) readStateChanged(position, false);
    if (shown) shown(position);
    emit menusNeedUpdate();
}

void MessageForm::ShowUnreadable(int position, const std::string& why) {
    // The message stays where it is in the area: its counter, the way on to
    // the others and its header information remain; the view says why it
    // is not shown.
    const int count = source_->Count();
    // A position past the end shows nothing.
    if (position >= count) return;
    // The one-based number replaces "%ld": position 6 gives "Message 7 could not be read". Any
    // reason follows in parentheses.
    QString text = LangString(kStrUnreadableMessage, "Message %ld could not be read");
    text.replace(QLatin1String("%ld"), QString::number(position + 1));
    if (!why.empty()) text += QStringLiteral(" (") + QString::fromStdString(why) + QLatin1Char(')');
    // The notice becomes the only line of the empty current_ that ShowMessage left.
    AppendLine(*current_, FromWidgetText(text) + "\n");
    SetCounter(position, count);
    first_->setEnabled(position > 0);
    prev_->setEnabled(position > 0);
    last_->setEnabled(position + 1 < count);
    next_->setEnabled(position + 1 < count);
    view_->show();
    editor_->hide();
    // Kludges, seen-by and path lines are all hidden here.
    view_->ShowLines(VisibleLines(*current_, {false, false, false}));
    view_->setFocus();
    if (shown) shown(position);
}

void MessageForm::RefreshView() {
    // Only the visible lines are refiltered, without reloading; decode and reflow changes need a
    // new ShowMessage.
    view_->Delegate()->decodeView = state_.decodeView;
    view_->Delegate()->plainView = state_.plainView;
    view_->ShowLines(
        VisibleLines(*current_, {state_.showKludges, state_.showSeenBy, state_.showPath}));
}

void MessageForm::SelectFirstMatch(const QString& pattern) {
    // The first matching line becomes the top line; with no match the view stays put.
    if (auto hit = FindLine(view_->Model()->Lines(), FromWidgetText(pattern)))
        view_->MakeTop(static_cast<int>(*hit));
}

// All navigation goes through RequestShow, so a queueShow hook sees every move.
void MessageForm::Navigate(int position) { RequestShow(position); }

void MessageForm::ShowInTextSet(TextSet set) {
    // While writing the menu chooses the set the message is written in.
    if (edit_.editing) {
        ChooseWritingSet(set);
        return;
    }
    if (!state_.messagePresent) return;
    // The hand-chosen set is tied to this area and position, which ShowMessage checks before
    // honouring it.
    state_.chosenSet = set;
    state_.chosenSetArea = state_.currentArea;
    state_.chosenSetPosition = state_.position;
    // Read again: the lines of the converter's sets were converted in place.
    RequestShow(state_.position);
}

bool MessageForm::Execute(int command) {
    if (edit_.editing) return ExecuteEditing(command);
    // Without a source the count is 0, so the move commands do nothing.
    const int count = source_ ? source_->Count() : 0;
    const int pos = state_.position;
    const bool present = state_.messagePresent;
    const Cmd cmd = CommandOf(command);
    switch (cmd) {
        case Cmd::FirstMessage:
            // Nothing happens when the area is empty or this message is already shown.
            if (count > 0 && pos != 0) Navigate(0);
            return true;
        case Cmd::LastMessage:
            if (count > 0 && pos != count - 1) Navigate(count - 1);
            return true;
        case Cmd::NextMessage:  // at the end the area list takes over
            if (count > 0 && pos + 1 < count)
                Navigate(pos + 1);
            else if (areaListAtEnd)
                areaListAtEnd();
            return true;
        case Cmd::PreviousMessage:
            if (count > 0 && pos > 0) Navigate(pos - 1);
            return true;
        case Cmd::GoToReply:
            if (present) GoToReply();
            return true;
        case Cmd::GoToParent:
            if (present && current_->parent != 0) {
                // PositionOf gives a negative value when the parent is not in this area, and the
                // window then stays.
                int p = source_->PositionOf(current_->parent);
                if (p >= 0) Navigate(p);
            }
            return true;
        case Cmd::PreviousSibling:
        case Cmd::NextSibling:
            if (present) GoToSibling(cmd == Cmd::NextSibling);
            return true;
        case Cmd::ShowKludges:
        case Cmd::ShowPath:
        case Cmd::ShowSeenBy:
        case Cmd::Rot13:
        case Cmd::PlainText: {
            // Each command flips only its own flag in state_.
            if (cmd == Cmd::ShowKludges) state_.showKludges = !state_.showKludges;
            if (cmd == Cmd::ShowPath) state_.showPath = !state_.showPath;
            if (cmd == Cmd::ShowSeenBy) state_.showSeenBy = !state_.showSeenBy;
            if (cmd == Cmd::Rot13) state_.decodeView = !state_.decodeView;
            if (cmd == Cmd::PlainText) state_.plainView = !state_.plainView;
            // The decode switch changes how the reader splits the text, so the
            // message is read again; the filters only change the visible lines.
            if (present) {
                if (cmd == Cmd::Rot13)
                    RequestShow(pos);
                else
                    ShowMessage(pos);
            }
            emit menusNeedUpdate();
            return true;
        }
        case Cmd::Copy: CopySelection(); return true;
        case Cmd::Find:
        case Cmd::FindNext: Find(cmd == Cmd::FindNext); return true;
        case Cmd::HeaderInfo:
            // Also for a message that could not be read: its header may help.
            if (present || (pos >= 0 && pos < count)) ShowHeaderInfo();
            return true;
        case Cmd::MarkUnread:
            if (present) MarkUnread();
            return true;
        case Cmd::GoToOriginal:
            if (present) GoToOriginal();
            return true;
        // Commands not handled above go to ExecuteEditing even while reading, and its result is
        // returned.
        default: return ExecuteEditing(command);
    }
}

void MessageForm::GoToReply() {
    // The reply chooser: the replies that still exist; one is shown at once.
    std::vector<std::uint32_t> replies =
        source_->ExistingReplies(source_->NumberAt(state_.position));
    // With no surviving replies nothing happens.
    if (replies.empty()) return;
    std::uint32_t chosen = replies.front();
    // A single reply is shown directly; the chooser opens only for two or more.
    if (replies.size() > 1) {
        // The reply chooser: one row per reply that still exists.
        QDialog dlg(this);
        dlg.setObjectName(QStringLiteral("2123"));
        dlg.setWindowTitle(DialogLabel(2123, 0));
        auto* list = new QListWidget(&dlg);
        list->setObjectName(QStringLiteral("2124"));
        for (std::uint32_t n : replies) {
            MessageHeader h{};
            QString row = QString::number(n);
            // When the header cannot be read, the row shows just the number.
            if (source_->ReadHeader(n, &h))
                row += QStringLiteral("  ") + FixedText(h.from, sizeof h.from) +
                       QStringLiteral("  ") + FixedText(h.subject, sizeof h.subject);
            list->addItem(row);
        }
        // The first row is preselected, so OK without a click takes the first reply.
        list->setCurrentRow(0);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        connect(list, &QListWidget::itemActivated, &dlg, &QDialog::accept);
        auto* col = new QVBoxLayout(&dlg);
        col->addWidget(list);
        col->addWidget(box);
        // The dialog runs through the context's prompter; Cancel leaves the window unchanged.
        if (context_->Prompt().RunDialog(dlg) != QDialog::Accepted) return;
        const int row = list->currentRow();
        if (row < 0 || row >= static_cast<int>(replies.size())) return;
        chosen = replies[static_cast<size_t>(row)];
    }
    int p = source_->PositionOf(chosen);
    if (p >= 0) Navigate(p);
}

void MessageForm::GoToSibling(bool next) {
    // Siblings are the surviving replies of this message's parent; a missing parent or fewer than
    // two replies means nothing to move to.
    if (current_->parent == 0) return;
    std::vector<std::uint32_t> sib = source_->ExistingReplies(current_->parent);
    if (sib.size() < 2) return;
    const std::uint32_t me = source_->NumberAt(state_.position);
    // Once this message is found, the move goes one step in the reply list. At either end, or when
    // the message is not in the list, nothing happens.
    for (size_t i = 0; i < sib.size(); ++i) {
        if (sib[i] != me) continue;
        if (next && i + 1 < sib.size()) {
            int p = source_->PositionOf(sib[i + 1]);
            if (p >= 0) Navigate(p);
        } else if (!next && i > 0) {
            int p = source_->PositionOf(sib[i - 1]);
            if (p >= 0) Navigate(p);
        }
        return;
    }
}

void MessageForm::CopySelection() {
    std::vector<int> rows = view_->SelectedItems();
    // An empty selection sounds the alarm and leaves the clipboard untouched.
    if (rows.empty()) {
        SoundAlarm();
        return;
    }
    std::string text;
    for (int r : rows) {
        std::string line = view_->Model()->Line(r)->text;
        // The first newline in each line becomes CRLF before the clipboard gets the text.
        size_t nl = line.find('\n');
        if (nl != std::string::npos) line.replace(nl, 1, "\r\n");
        text += line;
    }
    QApplication::clipboard()->setText(ToWidgetText(text));
}

void MessageForm::Find(bool next) {
    if (!next || state_.searchText.empty()) {
        state_.searchText.clear();
        QString t = askText ? askText(DialogLabel(2003, 0)) : QString();
        if (t.isEmpty()) return;
        state_.searchText = FromWidgetText(t);
        state_.lastFoundLine = -1;
    }
    const auto from = static_cast<std::size_t>(state_.lastFoundLine + 1);
    if (auto hit = FindLine(view_->Model()->Lines(), state_.searchText, from)) {
        state_.lastFoundLine = static_cast<int>(*hit);
        view_->MakeTop(state_.lastFoundLine);
        return;
    }
    SoundAlarm();
}

void MessageForm::MarkUnread() {
    std::int64_t attrs = source_->MarkUnread(state_.position, state_.markReadBits);
    // A negative result means nothing changed; otherwise it holds the message's new attributes.
    if (attrs < 0) return;
    current_->attributes = static_cast<std::uint32_t>(attrs);
    SetAttributeBoxes(current_->attributes);
    if (readStateChanged) readStateChanged(state_.position, true);
}

void MessageForm::GoToOriginal() {
    for (const TextLine* l = current_->first_line; l; l = l->next) {
        const std::string& t = l->text;
        // Only lines starting with byte 0x01 followed by "AREA: " are considered. The 7-byte
        // prefix is dropped, so a line "\x01AREA: NET.CHAT\n" gives the tag "NET.CHAT".
        if (t.rfind("\x01"
                    "AREA: ",
                    0) != 0)
            continue;
        size_t end = t.find('\n');
        // A kludge line without a newline is skipped.
        if (end == std::string::npos) continue;
        std::string tag = t.substr(7, end - 7);
        int area = FindAreaByTag(tag.c_str());
        // The first complete AREA line decides. An unknown area or a missing original ends the
        // search with the alarm.
        if (area < 0) break;
        std::uint32_t uid = source_->FindOriginal(tag, current_->msgid_value);
        if (uid == 0) break;
        // Without the openAreaAt hook the search ends silently, without the alarm.
        if (openAreaAt) openAreaAt(area, uid);
        return;
    }
    SoundAlarm();
}

void MessageForm::ShowHeaderInfo() {
    // The raw parts are read even for a message that failed to load. The dialog's position is
    // restored before the modal run and stored after it under "XInfo".
    HeaderInfoDialog dlg(source_->ReadRaw(state_.position), this);
    RestoreWindowPlace(dlg, "XInfo");
    context_->Prompt().RunDialog(dlg);
    StoreWindowPlace(dlg, "XInfo");
}

}  // namespace ruxo
