#pragma once
// The holder's photo, left by the reader as photo.bmp in the directory it is given.
#include <string>

namespace sim::sdtapi {

// Copies `sourcePath` (or, when it is empty, a generated grey bitmap) to `directory`/photo.bmp.
// False when the source cannot be read or the target cannot be written.
bool writePhoto(const std::string& sourcePath, const std::string& directory);

}  // namespace sim::sdtapi
