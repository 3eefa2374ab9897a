#pragma once
// A folder only its owner can enter, for files that must not be seen by the machine's other users.
#include <string>

namespace platform {

// Makes `path` a directory of mode 0700 owned by this user: creates it (its parents as usual), or
// narrows the mode of the directory already there. A symbolic link, another file type or another
// owner's directory in its place is refused. On Windows the mode is an access list that admits this
// user alone. 0, or the errno of the failure (ENOTDIR, EPERM, ...).
int makePrivateDirectory(const std::string& path);

}  // namespace platform
