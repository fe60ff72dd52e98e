// Writes one file-request message into a netmail area: to the node's sysop
// (or "Sysop"), from the first user name and the area's own address, with
// the file names as the subject and the file-request, private and local
// attributes. A small writer of its own until the general message writer
// takes this over.
#pragma once

#include <cstddef>
#include <string>

#include "fenrix32.h"

namespace ruxo {

// False with the reason in `error` when the area cannot be opened or the
// message not written. The area is marked as written on success.
bool WriteFileRequest(std::size_t areaIndex, const NetAddress& target, const std::string& toName,
                      const std::string& subject, std::string* error);

}  // namespace ruxo
