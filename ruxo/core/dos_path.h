// The path layer: paths written for DOS or OS/2 (backslashes, drive letters,
// names in any letter case) turned into POSIX paths that name real files.
#pragma once

#include <string>
#include <string_view>

namespace ruxo {

// True when the text looks like a DOS path: it holds a backslash or begins
// with a drive letter and a colon. Anything else is a POSIX path.
bool IsDosPath(std::string_view path);

// Purely textual conversion: backslashes become '/', a leading drive letter
// becomes the directory mapped to it (an unmapped drive maps to "/").
// A POSIX path comes back unchanged.
std::string DosToPosix(std::string_view path);

// DosToPosix, then, when the result does not exist, each component is looked
// up ignoring letter case. Components that cannot be found are kept as
// written, so the result also serves to create a file. A POSIX path is used
// as written.
std::string ResolvePath(std::string_view path);

// The case-insensitive lookup alone, on a POSIX path.
std::string ResolveCaseInsensitive(const std::string& posixPath);

// Drive letter -> directory mapping (a setting kept in RUXO.INI under
// "Drives"). Letters are case-insensitive; an empty directory removes the
// mapping. Safe to call from any thread.
void SetDriveDirectory(char drive, std::string_view directory);
std::string DriveDirectory(char drive);  // "" when unmapped
void ClearDriveDirectories();

}  // namespace ruxo
