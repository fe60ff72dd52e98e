#pragma once
// The nodelist browser: searches the nodelists for a name or an address and
// returns the chosen sysop name and address. One may be open at a time.
#include <QDialog>
#include <string>

#include "fenrix32.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

struct NodeChoice {
    std::string name;  // at most 35 characters
    NetAddress address{};
};

class NodelistBrowser : public QDialog {
    Q_OBJECT
public:
    // With an initial name the search starts at once, and the choice goes
    // into the address book on OK.
    explicit NodelistBrowser(const QString& initialName = QString(), QWidget* parent = nullptr);
    ~NodelistBrowser() override;

    QListWidget* Results() const { return results_; }
    QLineEdit* NameField() const { return name_; }
    QLineEdit* AddressField() const { return address_; }
    QPushButton* SearchButton() const { return search_; }
    QPushButton* OkButton() const { return ok_; }
    bool Searching() const { return searching_; }
    const NodeChoice& Choice() const { return choice_; }

    void Search();
    void accept() override;
    static bool IsOpen();

signals:
    void searchDone(int results);

private:
    void OnDone(int n);
    void UpdateOk();
    QListWidget* results_;
    QLineEdit* name_;
    QLineEdit* address_;
    QPushButton* search_;
    QPushButton* ok_;
    bool searching_ = false;
    bool found_ = false;
    bool withInitial_ = false;
    bool second_ = false;
    NodeChoice choice_;
};

// Runs the browser modally (through the prompter); true on OK with the
// choice. False at once while another browser is open.
bool RunNodelistBrowser(QWidget* parent, const QString& initialName, NodeChoice* choice);

// Stores a choice in the address book: the first unused of its 50 entries,
// or the last when all are used; use count 1, the current time, no comment.
void AddChoiceToAddressBook(const NodeChoice& choice);

}  // namespace ruxo
