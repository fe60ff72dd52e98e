#pragma once
// The file-request dialog: file names suggested from the open message and
// typed ones; OK sends one request message per 71-character subject line to
// the target node in the chosen netmail area.
#include <QDialog>
#include <functional>
#include <string>

#include "fenrix32.h"
#include "nodelist/node_entry.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

class FileRequestDialog : public QDialog {
    Q_OBJECT
public:
    // `text`: the open message's text; `target`: its sender.
    FileRequestDialog(const std::string& text, const NetAddress& target, QWidget* parent = nullptr);
    ~FileRequestDialog() override;

    QListWidget* Files() const { return files_; }
    QComboBox* Areas() const { return areas_; }
    QLineEdit* FileField() const { return field_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* PickButton() const { return pick_; }
    const NetAddress& Target() const { return target_; }
    QLabel* Info(int control) const;

    void SetTarget(const NetAddress& target);
    void AddFile();
    void accept() override;

    // Writes one request message (area index, node, sysop name, subject);
    // the message writer unless replaced.
    std::function<bool(size_t, const NetAddress&, const std::string&, const std::string&,
                       std::string*)>
        send;

private:
    void LookUpNode();
    void UpdateButtons();
    std::string text_;
    NetAddress target_{};
    std::string sysop_;
    NodeResultTable table_;  // the node information lookups of this dialog
    QListWidget* files_;
    QComboBox* areas_;
    QLineEdit* field_;
    QPushButton* add_;
    QPushButton* ok_;
    QPushButton* pick_;
    QLabel* info_[6];
};

}  // namespace ruxo

namespace ruxo {
struct OpenMessage;
// Opens the file-request dialog (modeless, deleted on close) for a message:
// its text and its sender. A dialog opened before is closed first.
FileRequestDialog* ShowFileRequest(QWidget* parent, const OpenMessage& message);
// The text of a message as the file-request and carbon-copy dialogs search
// it: its lines without the control lines, each ended by a carriage return.
std::string NodelistMessageText(const OpenMessage& message);
}  // namespace ruxo
