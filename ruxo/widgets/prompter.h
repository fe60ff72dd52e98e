#pragma once
// Message boxes and the error alarm of the program, behind one small
// interface so that headless tests can answer them. Every box has the title
// "Ruxo/32". The calls may come from any thread: they are carried out on the
// GUI thread and the caller waits for the answer.
#include <QString>

class QDialog;
class QWidget;

namespace ruxo {

class Prompter {
public:
    virtual ~Prompter() = default;
    // Error box, OK button, error icon.
    virtual void Error(const QString& text) = 0;
    // Question box with Yes and No; true for Yes.
    virtual bool AskYesNo(const QString& text) = 0;
    // The error alarm (a search miss, an empty copy, ...).
    virtual void Alarm() = 0;
    // Information box, OK button, information icon (run as a dialog).
    virtual void Info(const QString& text);
    // Runs a modal dialog; returns its result code.
    virtual int RunDialog(QDialog& dialog);
};

// The window a box belongs to: the modal dialog on top (the start-up status
// dialog, a settings dialog), so that the box stands above it, else the
// active window.
QWidget* BoxParent();

// The prompter in use; the default shows real message boxes.
Prompter& CurrentPrompter();
// Replaces the prompter (tests); nullptr restores the default. Not owned.
void SetPrompter(Prompter* p);

// Helpers that run the prompter on the GUI thread, from any thread.
void ReportError(const QString& text);
bool AskYesNo(const QString& text);
void SoundAlarm();

}  // namespace ruxo
