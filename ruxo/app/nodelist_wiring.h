#pragma once
// The nodelist behind the message window's recipient lookup: the browser
// completes a typed name, the carbon-copy dialog fills the ad-hoc list that
// a message to "<Multiple CC>" is copied to.
namespace ruxo {

class MessageForm;

void WireNodelistLookups(MessageForm& form);

}  // namespace ruxo
