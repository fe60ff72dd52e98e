#pragma once
// The Rexx console: the output list of a running script (say lines, trace
// lines in red, at most 50), its input line for PULL and the stop button.
// It carries out on the user-interface thread what the script thread asks
// (RexxFrontEnd) and owns the Rexx host. What scripts read and change in
// the message window reaches it through the hooks in `message`.
#include <QDialog>
#include <functional>

#include "rexx/rexx_host.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ruxo {

class RexxConsole : public QDialog, public RexxFrontEnd {
    Q_OBJECT
public:
    explicit RexxConsole(QWidget* mainWindow, std::string bridgeDirectory = {});
    ~RexxConsole() override;

    RexxHost& Host() { return host_; }
    QListWidget* Output() const { return output_; }
    QLineEdit* Input() const { return input_; }
    QPushButton* StopButton() const { return stop_; }

    // The settings whose script table is used (the program's by default).
    Settings* settings = &g_settings;
    // Starts table entry n of the settings' script table.
    void StartScript(int index);
    // Starts the entries with this trigger, in table order.
    void StartByTrigger(int trigger);

    // The message window as scripts see it; unset hooks mean no message.
    struct MessageHooks {
        std::function<bool()> present;
        std::function<bool()> editMode;
        std::function<int()> currentMessage;
        std::function<int()> selectedArea;
        std::function<void(RexxHeaderBlock*)> getHeader;
        std::function<void(const RexxHeaderBlock&)> setHeader;
        std::function<std::string()> getSelected, getWhole;
        std::function<void(const std::string&)> setSelected, setWhole;
        std::function<bool(const std::string&)> insert;
        std::function<bool(std::string*)> prompt;
        std::function<void(std::size_t)> areaChanged;
    } message;
    // The error box of a refused start and the Rexx message window; tests
    // replace them.
    std::function<void(const QString&)> errorBox;
    std::function<void(const QString& title, const QString& body)> messageWindow;

    // RexxFrontEnd, called by the script thread.
    void ScriptStarting() override;
    void AppendOutput(const std::string& line, int kind) override;
    void ShowConsole() override;
    void HideConsole() override;
    void ClearOutput() override;
    void ScriptEnded(long code, bool keepShown) override;
    bool MessagePresent() override;
    bool EditMode() override;
    int CurrentMessage() override;
    int SelectedArea() override;
    void GetHeader(RexxHeaderBlock* header) override;
    void SetHeader(const RexxHeaderBlock& header) override;
    std::string GetSelectedText() override;
    void SetSelectedText(const std::string& text) override;
    std::string GetWholeText() override;
    void SetWholeText(const std::string& text) override;
    bool TextSelected() override;
    bool InsertText(const std::string& text) override;
    bool Prompt(std::string* line) override;
    void SetAreaDescription(std::size_t index, const std::string& description) override;
    void ShowMessage(const std::string& title, const std::string& body) override;
    void ShowRefused(const std::string& text) override;

    // The stop button: stops a running script, else hides the console.
    void StopPressed();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    template <typename F>
    auto OnGui(F f);
    template <typename F>
    void Post(F f);
    void HideAndActivateMain();

    QWidget* main_;
    QListWidget* output_;
    QLineEdit* input_;
    QPushButton* stop_;
    RexxHost host_;
};

// Shows the Rexx message window: the title, the body in a read-only text
// field sized to the text, and a close button.
void ShowRexxMessage(QWidget* owner, const QString& title, const QString& body);

}  // namespace ruxo
