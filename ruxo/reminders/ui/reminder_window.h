#pragma once
// The reminder window: the messages the user follows, with whether each
// still exists, its area, subject and replies. Messages come in by drops and
// from the message window; entries are checked, removed, opened in entry
// windows of their own, dragged out and handed to the operations. Created
// once at start-up; closing only hides it.
#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <memory>

#include "lists/message_ref.h"
#include "reminders/reminder_jobs.h"
#include "widgets/list_window.h"

class QLabel;
class QListView;
class QPushButton;

namespace ruxo {

class ReminderEntryWindow;

// Window message numbers of the reminder windows.
inline constexpr int kMsgReminderTexts = 4222;
inline constexpr int kMsgReminderNotFound = 4223;
inline constexpr int kMsgReminderEntryWindow = 4224;
inline constexpr int kMsgReminderShowEntries = 4226;

// The window's own commands.
inline constexpr int kCmdReminderRemoveSelected = 3280;
inline constexpr int kCmdReminderRemoveOrphaned = 3290;
inline constexpr int kCmdReminderRemoveAll = 3300;
inline constexpr int kCmdReminderCheckAll = 3320;
inline constexpr int kCmdReminderCheckTargets = 3330;
inline constexpr int kCmdReminderCheckUnchecked = 3350;
inline constexpr int kCmdReminderOpen = 3360;

// Language strings of the window.
inline constexpr int kStrReminderActivity = 1156;  // 1156 + activity
inline constexpr int kStrReminderNotFound = 1161;
inline constexpr int kStrReminderCount = 1162;

// Roles the entry delegate reads.
inline constexpr int kReminderStateRole = Qt::UserRole + 20;
inline constexpr int kReminderTagRole = Qt::UserRole + 21;
inline constexpr int kReminderSubjectRole = Qt::UserRole + 22;
inline constexpr int kReminderRepliesRole = Qt::UserRole + 23;
inline constexpr int kReminderWindowRole = Qt::UserRole + 24;

class ReminderModel : public QAbstractListModel {
    Q_OBJECT
public:
    ReminderModel(const ReminderList& list, QObject* parent);
    // Takes the list's count again.
    void Reset();
    void EntryChanged(std::size_t i);
    // Whether an entry has an open window (asked by the delegate).
    std::function<bool(std::uint32_t window)> windowOpen;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // A drop of messages: the window starts the adding job.
    std::function<void(MessageRefList)> onDrop;
    // Builds the drag data of the view's targets.
    std::function<QMimeData*()> dragData;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    const ReminderList& list_;
    int count_ = 0;
};

// Draws one entry: state, area tag, subject and reply count in columns of
// nineteenths of the line; an entry with an open window is hatched.
class ReminderDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ReminderWindow : public ListWindow {
    Q_OBJECT
public:
    explicit ReminderWindow(AppContext& context, QWidget* parent = nullptr);
    ~ReminderWindow() override;

    // Hooks the program connects (all optional).
    // Copy, move, delete, export and print with their targets.
    std::function<void(int command, const MessageRefList& targets)> onOperation;
    // Open the area at a message and show it (an entry window's Enter).
    std::function<void(int area, std::uint32_t uid)> onOpenMessage;
    // Writes the list (default: into the program's profile).
    std::function<Status(const std::vector<ReminderEntry>&)> save;

    // Loads the list from the program's profile (and checks it when the
    // start-up check is set). Call once the areas are known.
    void Start();
    // Carries out a command; false for one the window does not know.
    bool Command(int command);
    // Adds messages (a drop, the message window's command); refused with a
    // beep while a job runs. True when the job started.
    bool AddMessages(MessageRefList refs);
    // A followed message was not found: by the entry window `window` (its
    // entry becomes an orphan), or by the worker (window 0).
    void MessageNotFound(std::uint32_t window);
    // Shows or hides every open entry window (the main window minimised).
    void ShowEntryWindows(bool visible);
    // Closes the entry windows (shutdown).
    void CloseEntryWindows();

    bool Busy() const { return jobs_->Busy(); }
    // Waits for the running jobs (tests, shutdown).
    void WaitIdle() { jobs_->WaitIdle(); }
    const ReminderList& List() const { return list_; }
    QListView* View() const { return view_; }
    ReminderModel* Model() const { return model_; }
    QLabel* ActivityText() const { return activity_; }
    QLabel* CountText() const { return count_; }
    // The entry window of entry i, null when none is open.
    ReminderEntryWindow* EntryWindow(std::size_t i) const;
    // Targets of a command: the selected entries, or the context item
    // (-1: none) when it is not selected.
    std::vector<std::size_t> Targets(long context_row = -1) const;
    MessageRefList TargetRefs(const std::vector<std::size_t>& targets) const;

signals:
    // The activity went back to idle (tests wait for it).
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetActivity(ReminderActivity a);
    void UpdateTexts();
    void LayOut();
    void OpenEntries(const std::vector<std::size_t>& targets);
    void EntryWindowGone(std::uint32_t id);
    void ShowContextMenu(const QPoint& global, long context_row);
    bool Refused();

    ReminderList list_;
    ReminderModel* model_;
    QListView* view_;
    QLabel* activity_;
    QLabel* count_;
    QPushButton* removeOrphaned_;
    QPushButton* checkAll_;
    ReminderActivity activity_state_ = ReminderActivity::Idle;
    std::map<std::uint32_t, QPointer<ReminderEntryWindow>> windows_;
    std::uint32_t next_window_ = 1;
    std::unique_ptr<ReminderJobs> jobs_;
};

}  // namespace ruxo
