/*
 * Keeps an exclusive flock for as long as the object holds the open descriptor; releasing or
 * destroying it closes the descriptor.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

FileLock::~FileLock()
{
    release();
}

bool FileLock::acquire(const std::string& path)
{
    // An earlier lock is given up even when the new acquire then fails.
    release();
    error_ = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? 0 : errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FileLock::release()
{
    if (fd_ >= 0) {
        ::close(fd_);  // closing drops the lock
        fd_ = -1;
    }
}

bool FileLock::isLocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared request conflicts only with an exclusive lock, so concurrent probes do not block
    // each other.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

}  // namespace platform
