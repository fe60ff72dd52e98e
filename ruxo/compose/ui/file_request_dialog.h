#pragma once
// The file-request window (2284): the file names the shown message mentions
// (and names typed in), a netmail area, the node the requests go to; OK
// writes one file-request message per line of chosen names. The node
// lookups in the nodelist are not part of this build: the node is the
// message's sender and can be typed.
#include <QDialog>
#include <ctime>
#include <functional>
#include <string>

#include "fenrix32.h"
#include "widgets/app_context.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

class FileRequestDialog : public QDialog {
    Q_OBJECT
public:
    FileRequestDialog(const std::string& text, const NetAddress& node, QWidget* parent = nullptr,
                      const AppContext& context = ProcessContext());
    QListWidget* Files() const { return files_; }
    QComboBox* Areas() const { return areas_; }
    QLineEdit* Node() const { return node_; }
    QLineEdit* FileName() const { return fileName_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* OkButton() const { return ok_; }
    // Writes the requests (OK); the number of messages written.
    int Send();
    // Writes one request (tests count them); the library's writer by default.
    std::function<bool(std::size_t area, const std::string& subject, const NetAddress& node)>
        writeRequest;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void UpdateButtons();
    QListWidget* files_;
    QComboBox* areas_;
    QLineEdit* node_;
    QLineEdit* fileName_;
    QPushButton *add_, *ok_, *pick_;
};

}  // namespace ruxo
