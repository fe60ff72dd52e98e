#pragma once
// The message window in reading mode: header fields, the read view,
// attribute boxes, navigation buttons, counter and area selector, and the
// reading commands.
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "access/open_message.h"
#include "compose/draft.h"
#include "compose/message_save.h"
#include "compose/reply_address.h"
#include "compose/ui/message_source.h"
#include "compose/ui/read_view.h"
#include "widgets/app_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ruxo {

class MessageEditor;
class StoredSizeCounter;

// The message being written.
struct EditingState {
    bool editing = false;
    bool composed = false;  // the body was generated (or the changed message loaded)
    ComposeMode mode = ComposeMode::NewMessage;
    bool quote = false;
    int destination = -1;  // area selector's area
    std::string lastInsertedFile;
    QString lastAttached;
    // The set chosen by hand for the message being written; None: the
    // original's set for replies, else the destination area's.
    TextSet chosenSet = TextSet::None;
    // The original's set as shown when composing started (None when it
    // named none and none was chosen), and its header fields in UTF-8.
    TextSet originalSet = TextSet::None;
    std::string originalFrom, originalTo, originalSubject;
    // The recipient name taken from one of the original's reply addresses
    // (REPLYTO, REPLYALSO); the reply then names the original in its REPLY.
    std::optional<std::string> replyAddressName;
    // The user picked the recipient among the reply addresses: which kind
    // (none when not asked or cancelled).
    std::optional<ReplyAddressKind> replyAddressChoice;
    // The area open for reading when writing started (the original's area
    // for replies) and, for a changed message, its number there.
    int readingArea = -1;
    std::uint32_t changeNumber = 0;
    bool fromDraft = false;  // continued from a draft
    // Something changed since writing started: from then on it is kept as
    // a draft.
    bool changed = false;
};

// Language string of the text shown for a message that cannot be read.
inline constexpr int kStrUnreadableMessage = 1170;
// Language string of the question before a message goes out as UTF-8.
inline constexpr int kStrUnwritableCharacters = 4173;
// The reply-address choice and the check before saving.
inline constexpr int kStrReplyAddressTitle = 4303;
inline constexpr int kStrSaveCheckQuestion = 4305;
inline constexpr int kStrSaveAnyway = 4306;
inline constexpr int kStrSaveCheckBack = 4307;
inline constexpr int kStrSaveCheckRules = 4310;  // one per rule, in rule order
// Language string of the tagline choice.
inline constexpr int kStrChooseTagline = 4351;

// Switches of the reading mode.
struct ReadingState {
    int currentArea = -1;
    int position = 0;
    bool messagePresent = false;
    bool showKludges = false;
    bool showSeenBy = false;
    bool showPath = false;
    bool decodeView = false;
    bool plainView = false;
    bool reflowQuotes = false;
    std::uint32_t markReadBits = 0x400;
    // Set chosen by hand for the message at chosenSetPosition of
    // chosenSetArea; None: as the message names it.
    TextSet chosenSet = TextSet::None;
    int chosenSetArea = -1;
    int chosenSetPosition = -1;
    QString searchText;  // empty: nothing searched yet
    int lastFoundLine = -1;
};

class MessageForm : public QWidget {
    Q_OBJECT
public:
    explicit MessageForm(QWidget* parent = nullptr);
    // A message still being written is kept as a draft.
    ~MessageForm() override;

    void SetSource(MessageSource* source) { source_ = source; }
    // The settings, tables and prompter the form works with (by default
    // those of the running program); `context` outlives the form.
    void SetContext(const AppContext& context) { context_ = &context; }
    ReadingState& State() { return state_; }
    EditingState& Editing() { return edit_; }
    MessageEditor* Editor() const { return editor_; }
    const OpenMessage& Current() const { return *current_; }
    ReadView* View() const { return view_; }
    QComboBox* AreaSelector() const { return areaSel_; }
    QWidget* Control(int id) const;
    // Messages in the current area.
    int MessageCount() const { return source_ ? source_->Count() : 0; }

    // How a show request travels: through the worker in the program; when
    // unset the message is shown at once.
    std::function<void(int area, int position, const QString& pattern)> queueShow;
    // Asks for the string dialog (find); tests answer it.
    std::function<QString(const QString& title)> askText;
    // Opens the area with the message of that unique id (go to the original).
    std::function<void(int area, std::uint32_t uid)> openAreaAt;
    // Asks for the area list at the end of an area (worker job 19).
    std::function<void()> areaListAtEnd;
    // Whether the message at a list position is marked in the message list
    // (the counter then ends in " *"); unset: nothing is marked.
    std::function<bool(int position)> isMarked;
    // A message was shown at a list position: the message list follows it
    // and the area list redraws the area's row.
    std::function<void(int position)> shown;
    // The read state of the message at a position changed in the base
    // (marked read by showing it, or marked unread): the lists read it again.
    std::function<void(int position, bool unread)> readStateChanged;
    // The control-lines text of the shown message changed.
    // The control lines of the shown message, as stored, and the set they
    // are shown in.
    std::function<void(const std::string& controlLines, TextSet set)> controlLinesChanged;

    // Writing mail. The save itself (the library in the program, a fake in
    // tests), what happened after it (lists follow), a file to insert
    // (title, preset; empty: cancelled) and files to attach.
    std::function<SaveOutcome(const SaveRequest&)> saveMessage;
    std::function<void(const SaveOutcome&)> saved;
    std::function<QString(const QString& title, const QString& preset)> askOpenFile;
    std::function<QString(const QString& title, const QString& preset)> askAttachFiles;
    // The generated body is in the editor; a save is about to read the
    // window (returns when the window may be read, so what runs here can
    // still change the header and the text). The program runs scripts there.
    std::function<void()> bodyGenerated, beforeSave;
    // The nodelist behind the recipient lookup (set by the program; unset:
    // no nodelist lookups). The browser for a typed name (true with the
    // chosen name and address), whether a lookup may start now (nodelists
    // configured, no search running), the carbon-copy dialog for the ad-hoc
    // list, and that list's entries, which a message to it is copied to.
    std::function<bool(const std::string& name, std::string* chosenName, NetAddress* chosen)>
        nodelistBrowser;
    std::function<bool()> nodelistReady;
    std::function<void()> openCarbonCopies;
    std::function<std::vector<CcMember>()> adHocCarbonCopies;

    // Starts writing a message (commands 2035 ... 2546).
    void StartComposing(ComposeMode mode);
    // Puts the generated body into the editor (its first focus).
    void GenerateBody();
    // Save (2280) and cancel (2281); true when editing ended.
    bool SaveEdited();
    bool CancelEdited();
    void EnterEditing();
    void LeaveEditing();
    // Inserts a file at the cursor (2018, 2020); false when nothing went in.
    bool InsertFile(const std::string& path);
    // Recipient lookup for the to-name field (4118, command 2940).
    void LookupRecipientNow();
    // Drafts: where the message being written is kept (empty: nowhere), the
    // draft of the window as it is, writing it now (only when changed) and
    // continuing a kept draft in the current area. A saved or discarded
    // message removes its draft.
    void SetDraftPath(const std::string& path);
    Draft CurrentDraft() const;
    void KeepDraftNow();
    bool ResumeDraft(const Draft& draft);
    // Commands enabled only while writing, and those disabled meanwhile.
    static const std::vector<int>& EditingOnlyCommands();
    static const std::vector<int>& ReadingOnlyCommands();

    // Queues a show request for the current area (or shows at once).
    void RequestShow(int position, const QString& pattern = {});
    // The handler of the worker's show request.
    void ShowMessage(int position);
    // After a show with a search text: the first matching line goes on top.
    void SelectFirstMatch(const QString& pattern);
    void ClearWindow();
    // Sets the counter of the shown message again (its mark changed).
    void UpdateCounter();
    // Runs a command; false when the command is not one of the reading mode.
    bool Execute(int command);
    // Shows the current message again with its bytes read in `set` (None:
    // as the message names it). Only the display changes; the choice holds
    // until another message is shown.
    void ShowInTextSet(TextSet set);
    // While writing: the set the message is written in, chosen by hand
    // (None: the original's for replies, else the destination area's).
    void ChooseWritingSet(TextSet set);
    TextSet WritingSet() const;
    // The set the shown message is displayed in.
    TextSet ShownSet() const { return shownSet_; }
    // Commands whose enabling depends on a message being shown.
    static const std::vector<int>& MessageCommands();

signals:
    void menusNeedUpdate();
    void areaChosen(int areaIndex);
    void editingChanged(bool editing);
    void composedChanged(bool composed);
    void editorContextMenu();

private:
    void Navigate(int position);
    void RefreshView();
    // A message that could not be read: counter and navigation stay, the
    // view shows why.
    void ShowUnreadable(int position, const std::string& why);
    // "position+1/count", with " *" when the message is marked.
    void SetCounter(int position, int count);
    void SetAttributeBoxes(std::uint32_t attributes);
    void Find(bool next);
    void CopySelection();
    void GoToReply();
    void GoToSibling(bool next);
    void GoToOriginal();
    void MarkUnread();
    void ShowHeaderInfo();
    bool ExecuteEditing(int command);
    void BuildEditingControls();
    void DestinationChanged(int area, bool setAttributes);
    void ChooseFromAddress();
    void FillRecipientList();
    // Members of the carbon-copy list the to-name designates (none when it
    // names no list).
    std::vector<CcMember> CarbonCopiesOf(const std::string& toName) const;
    void SetAttributeDefaults(int area);
    std::uint32_t ReadAttributeBoxes() const;
    void ShowEditorPosition();
    // "%ld Bytes" of the editor's text in the set it will be stored in.
    void ShowByteCount();
    void SetComposed(bool composed);
    void BoxToggled(int id, bool checked);
    // The tagline the settings ask for (random, or picked by the user);
    // empty for none.
    std::string ChooseTaglineNow();
    void WireDrafts();
    void ScheduleDraft();
    void DropDraft();
    bool eventFilter(QObject* watched, QEvent* e) override;
    OpenMessagePtr ReloadOriginal();
    // Sets the request's set; asks before UTF-8 replaces a set that cannot
    // hold the text. False when the user goes back to the editor.
    bool ChooseSavedSet(SaveRequest& r);
    // Lists what the check before saving found and asks whether to save
    // anyway; true to save.
    bool PassSaveCheck(const SaveRequest& r);
    // While starting a reply: lets the user pick among the original's
    // reply addresses when it names more than one.
    void ChooseReplyAddress();
    // The set the current message's lines are in after it was shown: the
    // converter's sets were converted into the program's own.
    TextSet ShownLinesSet() const {
        return TextSetCode(shownSet_) != 0 ? TextSet::Cp437 : shownSet_;
    }

    MessageSource* source_ = nullptr;
    const AppContext* context_ = &ProcessContext();
    ReadingState state_;
    TextSet shownSet_ = TextSet::Cp437;
    OpenMessagePtr current_;
    ReadView* view_;
    QLineEdit *fromName_, *fromAddr_, *toName_, *toAddr_, *subject_;
    QLabel *date_, *counter_;
    QComboBox* areaSel_;
    MessageEditor* editor_;
    StoredSizeCounter* storedSize_;  // "%ld Bytes" of the editor's text
    EditingState edit_;
    OpenMessagePtr original_;  // the message shown when composing started
    QComboBox *toNameEdit_ = nullptr, *fromNameEdit_ = nullptr, *fromAddrEdit_ = nullptr;
    QLineEdit* toAddrEdit_ = nullptr;
    long shownLine_ = -1, shownColumn_ = -1;
    QPushButton *first_, *last_, *next_, *prev_, *reply_, *parent_, *save_, *cancel_;
    std::map<int, QCheckBox*> boxes_;
    std::map<int, QWidget*> controls_;
    QTimer* draftTimer_ = nullptr;
    std::unique_ptr<DraftKeeper> drafts_;
};

}  // namespace ruxo
