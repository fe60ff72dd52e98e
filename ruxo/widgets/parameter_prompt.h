#pragma once
// The parameter prompt: asks for the value of a "[PARAMETER]" placeholder
// (tools, aliases, scripts), offering the values entered before.
#include <QDialog>
#include <string>
#include <vector>

class QComboBox;

namespace ruxo {

inline constexpr int kParameterHistoryMax = 20;

class Prompter;

class ParameterPrompt : public QDialog {
    Q_OBJECT
public:
    // Offers `history` (the settings' parameter history when none is given).
    explicit ParameterPrompt(QWidget* parent = nullptr,
                             const std::vector<std::string>* history = nullptr);
    ~ParameterPrompt() override;
    QComboBox* Values() const { return values_; }
    // The value after OK: the entry (at most 255 characters), a single blank
    // for an empty entry.
    std::string Value() const;
    // The entry as typed (at most 255 characters), empty when nothing was.
    std::string Entered() const;

private:
    QComboBox* values_;
};

// Runs the prompt (through `prompter`, else the current one); true with the
// value, false with an empty value on cancel. On OK a non-empty entry goes to
// the front of `history` (the settings' history when none is given), which
// keeps the 20 most recent values without duplicates.
bool AskParameter(QWidget* parent, std::string* value, std::vector<std::string>* history = nullptr,
                  Prompter* prompter = nullptr);

}  // namespace ruxo
