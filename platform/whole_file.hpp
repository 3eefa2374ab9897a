#pragma once
// Reading, replacing and removing a whole file, with the reason when it cannot be done.
#include <string>

namespace platform {

// Reads the file into `text`: 0, or the errno of the failure (ENOENT when it does not exist). On
// failure `text` is empty.
int readWholeFile(const std::string& path, std::string& text);

// Replaces the file with `text`, readable by its owner only, through a temporary next to it and a
// rename, so a failed write never leaves half a file. True when the new file is on disk.
bool replaceFileOwnerOnly(const std::string& path, const std::string& text);

// Removes the file: 0, also when there was none, or the errno of the failure.
int removeFile(const std::string& path);

}  // namespace platform
