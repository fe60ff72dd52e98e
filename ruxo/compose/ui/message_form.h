#pragma once
// The message window in reading mode: header fields, the read view,
// attribute boxes, navigation buttons, counter and area selector, and the
// reading commands.
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "access/open_message.h"
#include "compose/ui/message_source.h"
#include "compose/ui/read_view.h"
#include "widgets/app_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ruxo {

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
    std::string searchText;  // empty: nothing searched yet
    int lastFoundLine = -1;
};

class MessageForm : public QWidget {
    Q_OBJECT
public:
    explicit MessageForm(QWidget* parent = nullptr);

    void SetSource(MessageSource* source) { source_ = source; }
    // The settings, tables and prompter the form works with (by default
    // those of the running program); `context` outlives the form.
    void SetContext(const AppContext& context) { context_ = &context; }
    ReadingState& State() { return state_; }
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
    std::function<void(const std::string& controlLines)> controlLinesChanged;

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
    // Commands whose enabling depends on a message being shown.
    static const std::vector<int>& MessageCommands();

signals:
    void menusNeedUpdate();
    void areaChosen(int areaIndex);

private:
    void Navigate(int position);
    void RefreshView();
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

    MessageSource* source_ = nullptr;
    const AppContext* context_ = &ProcessContext();
    ReadingState state_;
    OpenMessagePtr current_;
    ReadView* view_;
    QLineEdit *fromName_, *fromAddr_, *toName_, *toAddr_, *subject_;
    QLabel *date_, *counter_;
    QComboBox* areaSel_;
    QPlainTextEdit* editor_;
    QPushButton *first_, *last_, *next_, *prev_, *reply_, *parent_, *save_, *cancel_;
    std::map<int, QCheckBox*> boxes_;
    std::map<int, QWidget*> controls_;
};

}  // namespace ruxo
