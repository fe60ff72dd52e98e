#pragma once
// The entry window of one followed message: its reply tree beside a preview
// of the message's header and text. Each pane is filled by a thread of its
// own over a handle of its own; the pane is disabled meanwhile.
#include <QWidget>
#include <functional>
#include <memory>

#include "lists/message_ref.h"

class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QStandardItemModel;
class QTreeView;

namespace ruxo {

struct AppContext;
struct OpenMessage;
struct ReplyTree;

// Starts a drag of messages from a view, with the message-drag pointer.
void StartMessageDrag(QWidget* source, MessageRefList refs);

class ReminderEntryWindow : public QWidget {
    Q_OBJECT
public:
    ReminderEntryWindow(AppContext& context, int area, std::uint32_t uid,
                        QWidget* placeOn = nullptr);
    ~ReminderEntryWindow() override;

    // Hooks the reminder window connects.
    std::function<void()> onNotFound;  // the followed message is gone (the window closes)
    std::function<void()> onDestroyed;
    std::function<void(int area, std::uint32_t uid)> onOpenMessage;
    std::function<void(int command, const MessageRefList& targets)> onOperation;
    std::function<bool()> isEditing;

    int Area() const { return area_; }
    std::uint32_t Uid() const { return uid_; }
    QTreeView* Tree() const { return tree_; }
    QStandardItemModel* TreeModel() const { return tree_model_; }
    QPlainTextEdit* Text() const { return text_; }
    QLineEdit* Field(int control) const;
    bool Command(int command);
    // The selected records (or the record under the pointer) as messages.
    MessageRefList TreeTargets() const;

signals:
    void treeFilled();
    void previewFilled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartTree();
    void FillTree(const ReplyTree& tree);
    void StartPreview();
    void FillPreview(std::shared_ptr<OpenMessage> message, int set);
    void OpenRecord(const QModelIndex& index);
    void ShowContextMenu(const QPoint& global);

    AppContext& context_;
    int area_;
    std::uint32_t uid_;
    QSplitter* split_ = nullptr;
    QWidget* tree_pane_ = nullptr;
    QTreeView* tree_ = nullptr;
    QStandardItemModel* tree_model_ = nullptr;
    QWidget* preview_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    std::map<int, QLineEdit*> fields_;
    int laid_out_width_ = -1;
    bool preview_running_ = false;
    bool preview_again_ = false;
    bool gone_ = false;
    // Set while the window lives; the threads' results are dropped after.
    std::shared_ptr<ReminderEntryWindow*> self_;
};

}  // namespace ruxo
