#pragma once
// The parameter prompt: asks for the value of a "[PARAMETER]" placeholder
// (tools, aliases, scripts), offering the values entered before.
#include <QDialog>
#include <string>
#include <vector>

class QComboBox;

namespace ruxo {

inline constexpr int kParameterHistoryMax = 20;

// Puts a value not yet in the history (exact comparison) at its top and
// drops the oldest beyond 20.
void AddToParameterHistory(std::vector<std::string>& history, const std::string& value);

class ParameterPrompt : public QDialog {
    Q_OBJECT
public:
    explicit ParameterPrompt(QWidget* parent = nullptr);
    ~ParameterPrompt() override;
    QComboBox* Values() const { return values_; }
    // The value after OK: the entry (at most 255 characters), a single blank
    // for an empty entry.
    std::string Value() const;
    void accept() override;

private:
    QComboBox* values_;
};

// Runs the prompt (through the prompter); true with the value, false with
// an empty value on cancel. The history in the settings is updated on OK.
bool AskParameter(QWidget* parent, std::string* value);

}  // namespace ruxo
