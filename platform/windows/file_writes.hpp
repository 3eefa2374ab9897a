#pragma once
// Writing a file in full and putting it in place, shared by the Windows sources that replace files.
#include <windows.h>

#include <string>

namespace platform::windows {

// Creates `path` (it must not exist), writes `text` and commits it to disk: 0, or the errno.
int writeNewFile(const std::string& path, const std::string& text);

// Renames `from` onto `to`, replacing it, through the disk: 0, or the errno.
int replaceWith(const std::string& from, const std::string& to);

}  // namespace platform::windows
