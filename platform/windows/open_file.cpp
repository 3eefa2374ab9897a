/*
 * Works on the Windows handle beneath a C stream, to keep child processes from inheriting it or to
 * flush it to the disk.
 */
#include "platform/open_file.hpp"

#include <io.h>
#include <windows.h>

namespace platform {

namespace {

HANDLE handleOf(std::FILE* file)
{
    const int fd = _fileno(file);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

bool closeOnExec(std::FILE* file)
{
    const HANDLE handle = handleOf(file);
    return handle != INVALID_HANDLE_VALUE && SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0) != 0;
}

bool syncToDisk(std::FILE* file)
{
    // Covers only what has reached the handle; text still in the stream's own buffer needs an
    // fflush first.
    const HANDLE handle = handleOf(file);
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

}  // namespace platform
