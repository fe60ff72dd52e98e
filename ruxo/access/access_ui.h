// What the area access layer and the message reader need from the user
// interface: the retry question for an area that cannot be opened, the
// error box for a header that cannot be rewritten, the note alarm, and the
// notices to the list windows. The Qt program installs its implementation
// at start-up; tests install fakes. Without one, every question is answered
// "no" and notices go nowhere.
//
// Implementations are called from whichever thread loads or opens; message
// boxes must work from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ruxo {

// Built-in text of the box shown when an auto-marked header cannot be
// written back (title "Ruxo/32", OK button, error icon).
inline constexpr const char* kUnableToUpdateMessage = "Unable to update message !";

class AccessUi {
public:
    virtual ~AccessUi() = default;
    // An area could not be opened for browsing. The box (title "Ruxo/32",
    // Yes/No, question icon) shows language string 1119 formatted with the
    // tag, followed by OpenFailureSuffix(code). True (Yes) retries.
    virtual bool AskRetryOpen(const std::string& tag, int code) = 0;
    // The error box kUnableToUpdateMessage.
    virtual void ShowUnableToUpdateMessage() = 0;
    // The note alarm (a message to the user arrived).
    virtual void NoteAlarm() = 0;
    // The counters of an area changed (to the area list window).
    virtual void AreaCountsChanged(std::size_t area_index) = 0;
    // An area was opened in the message window, or opening it failed (the
    // query window's message 4175).
    virtual void AreaOpened(std::size_t area_index) = 0;
    // The program rewrote a message in place (its unique id stays): what
    // keeps copies of message texts reads it again.
    virtual void MessageRewritten(std::size_t /*area_index*/, std::uint32_t /*uid*/) {}
};

// Installs the implementation (null removes it); returns the previous one.
AccessUi* SetAccessUi(AccessUi* ui);
AccessUi* CurrentAccessUi();

// " (rc=%d) - %s" with the library's code and its text.
std::string OpenFailureSuffix(int code);

}  // namespace ruxo
