#pragma once
// The copy, move, delete and export dialogs: each shows how many messages
// remain, runs its operation on a thread of its own once OK is pressed (or
// at once when its confirmation is switched off), and offers cancel. When
// the operation ended the failures are reported in one box and `finished`
// tells the opener what happened, so that it updates its lists.
#include <QDialog>
#include <functional>
#include <memory>

#include "lists/message_ops.h"
#include "widgets/app_context.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

// Dialog resource ids.
inline constexpr int kDeleteDialog = 2169;
inline constexpr int kExportDialog = 2171;
inline constexpr int kCopyDialog = 2178;
// The export dialog's UTF-8 box and its two questions (language strings).
inline constexpr int kExportUtf8Box = 4500;
inline constexpr int kStrExportLossSwitch = 4501;
inline constexpr int kStrExportLossAppend = 4502;
inline constexpr int kMoveDialog = 2181;

class OperationDialog : public QDialog {
    Q_OBJECT
public:
    // `preselect`: the drop destination of copy and move (-1: the last one).
    // `immediate_export`: export at once, appending to `export_path` (a
    // message drag rendered into a file).
    OperationDialog(MessageOp op, MessageRefList refs, QWidget* parent = nullptr,
                    int preselect = -1, bool immediate_export = false,
                    const QString& export_path = {}, AppContext& context = ProcessContext());
    ~OperationDialog() override;

    // Called on the GUI thread once the worker ended, before the dialog closes.
    std::function<void(const OperationJob& job)> finished;

    MessageOp Op() const { return job_->op; }
    const OperationJob& Job() const { return *job_; }
    bool Working() const { return working_; }
    QListWidget* AreaList() const { return areas_; }
    QLineEdit* FileEntry() const { return file_; }
    QCheckBox* ControlLinesBox() const { return control_; }
    QCheckBox* HeaderOnceBox() const { return once_; }
    QCheckBox* AppendBox() const { return append_; }
    QCheckBox* Utf8Box() const { return utf8_; }
    QLabel* CountText() const { return count_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    // OK: starts the operation (copy and move need an area chosen).
    void Start();
    // Cancel, or the end of the work: stops and waits for the worker, then
    // closes (accepted when no message remained).
    void Finish();

protected:
    void reject() override;

private:
    void ShowCount(long remaining);
    void PathEdited();
    // The UTF-8 box: fixed to the set of a file that records are added to.
    void ShowFileSet();
    void Browse();
    // The question when an export would lose characters (on the GUI thread):
    // the set to write, None to write nothing.
    TextSet AskExportLoss(const ExportLoss& loss);

    AppContext& context_;
    std::shared_ptr<OperationJob> job_;
    OperationThread thread_;
    bool working_ = false;
    bool finishing_ = false;
    bool immediate_ = false;
    QListWidget* areas_ = nullptr;
    QLineEdit* file_ = nullptr;
    QCheckBox* control_ = nullptr;
    QCheckBox* once_ = nullptr;
    QCheckBox* append_ = nullptr;
    QCheckBox* utf8_ = nullptr;  // write the file in UTF-8
    bool chosenUtf8_ = false;    // the box as the user left it
    QLabel* count_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The text of one box listing what failed (empty when nothing failed).
QString FailureText(const OperationJob& job);

}  // namespace ruxo
