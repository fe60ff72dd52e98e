#pragma once
// Editing the user names of the settings (the first settings page): the
// areas refer to a name by its index, so deleting one renumbers them.
#include <string>

#include "core/settings.h"

namespace ruxo {

// Appends a name (cut to 35 characters); false when the table is full or
// the name is empty.
bool AddUserName(Settings& s, const std::string& name);
// Renames entry `index`; false when there is no such entry or the name is empty.
bool RenameUserName(Settings& s, int index, const std::string& name);
// Deletes entry `index`: areas that used it get name 0, areas with a larger
// index move down by one. False when there is no such entry.
bool DeleteUserName(Settings& s, int index);

}  // namespace ruxo
