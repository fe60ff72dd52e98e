#pragma once
// The message list window: the open area's messages as a plain list that
// reads headers lazily on the worker thread, or as a thread tree built on a
// thread of its own. Remembers the view per area; hands targets to the
// operations and drags them out. Created once; closing only hides it.
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "lists/message_list_logic.h"
#include "lists/message_ref.h"
#include "lists/thread_tree.h"
#include "widgets/list_window.h"

class QLabel;
class QListView;
class QStackedWidget;
class QTreeView;

namespace ruxo {

class PlainListModel;
class ThreadTreeItemModel;

// Window message numbers of this window.
inline constexpr int kMsgListReset = 4111;
inline constexpr int kMsgTreeInsert = 4125;
inline constexpr int kMsgTreeMarkRead = 4176;

class MessageListWindow : public ListWindow {
    Q_OBJECT
public:
    explicit MessageListWindow(QWidget* parent = nullptr);
    explicit MessageListWindow(AppContext& context, QWidget* parent = nullptr);
    ~MessageListWindow() override;

    // Hooks the program connects (all optional).
    // Queue the worker's job that loads a list entry; without it the entry
    // is loaded at once on the calling thread.
    std::function<void(int entry, int area)> queueLoad;
    std::function<void(int position)> onShowMessage;  // make current and show
    // Copy, move, delete, export and print with their targets; the commands
    // stay disabled while this is not set.
    std::function<void(int command, const MessageRefList& targets)> onOperation;

    // The worker's job: loads entry `entry` of `area` into the shown list and
    // asks the window to redraw that line. Safe on any thread.
    static void LoadEntryJob(int entry, int area);

    // The worker opened `area` for browsing: take its entries and switch to
    // the view the area asks for.
    void AreaOpened(int area);
    // The area could not be opened: both views empty, the title names it.
    void AreaFailed(int area);
    // Empties both views and sets the title.
    void Reset();
    bool Command(int command);
    int CurrentView() const { return view_; }
    int Area() const { return area_; }

    // Makes the message with this number current and shows it; false when
    // the shown area has no such message.
    bool ShowMessageNumber(std::uint32_t number);

    // Read state changed in the message window (tree view only).
    void TreeMarkRead(std::uint32_t number, bool unread);
    // A message left the area (tree view only).
    void RemoveFromTree(std::uint32_t uid);
    // Messages left the browsing area (its list numbers are updated): the
    // plain list takes the new numbers, the tree loses their records.
    void MessagesRemoved(const std::vector<std::uint32_t>& uids);
    // Stops a running build and insertion.
    void CancelThreadTree();
    bool TreeBusy() const;

    // Targets of an operation: from the selection, or with the context item
    // (-1: none) as the plain list and the tree define it.
    MessageRefList Targets(long context_row = -1) const;

    QListView* PlainView() const { return plain_; }
    QTreeView* TreeView() const { return tree_; }
    QLabel* StatusLine() const { return status_; }
    PlainListModel* PlainModel() const { return plain_model_; }
    ThreadTreeItemModel* TreeModel() const { return tree_model_; }

signals:
    // A finished tree build was inserted (tests and the status line).
    void treeInserted(bool complete);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SwitchView(int command);
    void StartTree(bool unread_only);
    void InsertTree(std::shared_ptr<ThreadTree> tree);
    void SetStatus(int string_id, long count);
    void OpenPlain(int row);
    void OpenTreeRecord(const QModelIndex& index);
    void TreeCursorMoved(const QModelIndex& index);
    void ShowContextMenu(const QPoint& global, long context_row, const QModelIndex& tree_at);
    void SetCache(std::shared_ptr<PlainListCache> cache);
    // Marks the targets (as Targets() finds them) with source emphasis and
    // returns them; EndEmphasis removes it.
    MessageRefList EmphasiseTargets(long context_row);
    void EndEmphasis();

    QStackedWidget* stack_;
    QListView* plain_;
    QTreeView* tree_;
    QLabel* status_;
    QWidget* tree_page_;
    PlainListModel* plain_model_;
    ThreadTreeItemModel* tree_model_;
    int area_ = -1;
    int view_ = kViewPlain;
    ThreadTreeBuilder builder_;
    std::atomic<bool> inserting_{false};
    std::atomic<bool> insert_cancel_{false};
};

}  // namespace ruxo
