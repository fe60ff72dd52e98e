#pragma once
// Messages rendered as a plain text file, for a message drag dropped on a
// file manager: per message a short header block (sender, recipient,
// subject, date) and the text, in UTF-8 with the area's character set
// converted and control lines left out.
#include <string>

#include "core/status.h"
#include "lists/message_ref.h"

namespace ruxo {

// Writes the messages of `refs` (looked up by unique id in their areas) to
// `path` through a temporary file in the same directory. Messages that no
// longer exist are left out. Fails, naming the file, when it cannot be
// written.
Status WriteMessagesAsText(const MessageRefList& refs, const std::string& path, int date_order,
                           char date_separator);

// The name a drag offers for the file: "RuxoMsg" with the drag-name option,
// else the current date and time in the short date form (with characters
// that cannot stand in a file name replaced by '-').
std::string MessageDragFileName(bool fixed_name, int date_order, char date_separator);

}  // namespace ruxo
