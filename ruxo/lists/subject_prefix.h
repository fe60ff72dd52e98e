#pragma once
// Removing the reply prefix from a subject, so that a message and its replies
// fall into one subject group of the thread tree.
#include <string_view>

namespace ruxo {

// Drops one leading "Re: ", "Re:" or "Re^n: " (n a digit 0-8), ignoring case;
// any other subject is returned unchanged.
std::string_view StripReplyPrefix(std::string_view subject);

}  // namespace ruxo
