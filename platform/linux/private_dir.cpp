/*
 * Ensures that a directory exists, belongs to the effective user and has mode 0700, returning 0 or
 * an errno value.
 */
#include "platform/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {

int makePrivateDirectory(const std::string& path)
{
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    // The error is not checked here because mkdir then fails and supplies the errno.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    // An existing path passes for now; the owner and mode checks below decide.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    // Opened without following a link, so the mode is set on what was checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A symbolic link is reported as not being a directory.
    if (fd < 0)
        return errno == ELOOP ? ENOTDIR : errno;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (info.st_uid != ::geteuid())
        error = EPERM;
    else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        error = errno;
    ::close(fd);
    return error;
}

}  // namespace platform
