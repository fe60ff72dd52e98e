#pragma once
// The settings notebooks: a frame of major tabs, some holding minor tabs,
// whose pages are made the first time they are turned to. Closing the frame
// closes every page made (each writes its fields back), keeps the window's
// place and tells the owner, who saves the settings.
#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QTabWidget;

namespace ruxo {

struct NotebookPage {
    int tabString = 0;  // language string of the tab text
    const char* tabFallback = "";
    int dialog = 0;       // the page's template id (its object name)
    bool minor = false;   // a minor tab of the major tab before it
    bool hasPage = true;  // false: a major tab that only holds minor tabs
    std::function<QWidget*(QWidget* parent)> create;
    // Writes the page back; by default a settings page stores, a dialog is
    // ended with OK and any other widget is closed.
    std::function<void(QWidget*)> close;
};

// A page of the program's own: Store writes its fields into the settings.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void Store() {}
};

class Notebook : public QDialog {
    Q_OBJECT
public:
    Notebook(int titleString, const char* titleFallback, const char* placeKey, int helpPanel,
             std::vector<NotebookPage> pages, QWidget* parent = nullptr);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    const NotebookPage& Entry(int index) const { return pages_[static_cast<size_t>(index)].entry; }
    // Turns to entry `index` (a major tab without a page turns to its first
    // minor page) and returns the page shown, made now if needed.
    QWidget* TurnTo(int index);
    // The page of a template id, made on the way; null when none has it.
    QWidget* PageOf(int dialog);
    template <typename T>
    T* Page(int dialog) {
        return qobject_cast<T*>(PageOf(dialog));
    }
    int CurrentIndex() const { return current_; }
    QString StatusText(int index) const;
    QString TabText(int index) const;
    QTabWidget* MajorTabs() const { return major_; }

    // Called once when the notebook closes, after every page wrote back.
    std::function<void()> closed;

protected:
    void done(int result) override;

private:
    struct Slot {
        NotebookPage entry;
        QWidget* holder = nullptr;  // the tab's widget the page goes into
        QWidget* page = nullptr;
        QTabWidget* minorTabs = nullptr;  // of a major tab with minor pages
        int majorNumber = 0, minorNumber = -1;
    };
    void Shown(int index);
    int SlotOfHolder(QWidget* holder) const;
    std::vector<Slot> pages_;
    QTabWidget* major_;
    QLabel* status_;
    const char* placeKey_;
    int current_ = -1;
    bool closing_ = false;
};

// The language text with its "%d" and "%c" replaced in order by `args`
// (a number each, printed as a letter for "%c"); other text as it stands.
QString FormatPageStatus(const QString& pattern, const std::vector<int>& args);

}  // namespace ruxo
