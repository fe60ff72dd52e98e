#pragma once
// The carbon-copy dialog: the user builds the ad-hoc list of extra
// recipients of a netmail message from nodelist searches, typed entries and
// the "CC: " lines of the message. One may be open at a time.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

class CarbonCopyDialog : public QDialog {
    Q_OBJECT
public:
    // `messageText` gives the text of the message in the message window
    // (null when none is loaded: resolving is then not offered);
    // `recipientField` is disabled while the dialog is open.
    CarbonCopyDialog(std::function<std::string()> messageText, QWidget* recipientField,
                     QWidget* parent = nullptr);
    ~CarbonCopyDialog() override;

    QListWidget* CcList() const { return ccList_; }
    QListWidget* Results() const { return results_; }
    QLineEdit* NameField() const { return name_; }
    QLineEdit* AddressField() const { return address_; }
    QPushButton* SearchButton() const { return search_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* RemoveButton() const { return remove_; }
    QPushButton* ResolveButton() const { return resolve_; }
    QPushButton* OkButton() const { return ok_; }
    bool Searching() const { return searching_; }

    void Search();
    void Add();
    void Remove();
    void ResolveCcLines();
    void accept() override;
    void reject() override;
    static bool IsOpen();
    // Whether the open dialog waits for a nodelist search.
    static bool SearchRuns();

signals:
    void searchDone(int results);
    // OK (true) or Cancel (false); the caller empties its recipient address
    // field, and on Cancel also the name field.
    void ccFinished(bool accepted);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnDone(int n);
    void FillCcList();
    void UpdateButtons();
    std::function<std::string()> messageText_;
    QPointer<QWidget> recipient_;  // may go before the dialog (both belong to the window)
    QListWidget* ccList_;
    QListWidget* results_;
    QLineEdit* name_;
    QLineEdit* address_;
    QPushButton* search_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* resolve_;
    QPushButton* ok_;
    bool searching_ = false;
    bool second_ = false;
};

}  // namespace ruxo
