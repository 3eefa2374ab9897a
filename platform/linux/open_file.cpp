/*
 * Applies descriptor-level operations to a stdio stream, returning false on failure.
 */
#include "platform/open_file.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool closeOnExec(std::FILE* file)
{
    const int fd = ::fileno(file);
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool syncToDisk(std::FILE* file)
{
    const int fd = ::fileno(file);
    // fsync covers only what stdio has already written out, so buffered data needs an fflush
    // beforehand.
    return fd >= 0 && ::fsync(fd) == 0;
}

}  // namespace platform
