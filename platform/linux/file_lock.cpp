/*
 * Ties an exclusive flock to an open descriptor and lets its holder rewrite or remove the locked
 * file. Content is written through that same descriptor, so the lock stays in force throughout.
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
    handle_ = fd;
    // Kept because removeAndRelease unlinks by name while the descriptor is still open.
    path_ = path;
    return true;
}

void FileLock::release()
{
    if (held()) {
        ::close(static_cast<int>(handle_));  // closing drops the lock
        handle_ = kNoHandle;
    }
}

void FileLock::removeAndRelease()
{
    if (held())
        ::unlink(path_.c_str());
    release();
}

bool FileLock::replaceContent(const std::string& text)
{
    const int fd = static_cast<int>(handle_);
    // Truncating first leaves no tail of a longer old text; a short write counts as failure.
    return held() && ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

bool FileLock::isLocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock belongs to the open file description, so this also detects a lock held by this same
    // process.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

}  // namespace platform
