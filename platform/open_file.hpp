#pragma once
// What the service does to a file it keeps open through the C library: keep it from the programs it
// starts, and commit what was written to the disk.
#include <cstdio>

namespace platform {

// Keeps the stream from the programs the service starts (close-on-exec; on Windows the handle is not
// inherited); false when that fails.
bool closeOnExec(std::FILE* file);

// Commits the bytes the stream has handed to the system to the disk (the caller flushes first); false
// when the system reports a failure.
bool syncToDisk(std::FILE* file);

}  // namespace platform
