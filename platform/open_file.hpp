#pragma once
// What the service does to a file it keeps open through the C library: keep it from the programs it
// starts, and commit what was written to the disk.
#include <cstdio>

namespace platform {

// Sets close-on-exec on the stream's descriptor; false when that fails.
bool closeOnExec(std::FILE* file);

// Commits the bytes the stream has handed to the system to the disk (the caller flushes first); false
// when the system reports a failure.
bool syncToDisk(std::FILE* file);

}  // namespace platform
