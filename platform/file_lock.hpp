#pragma once
// An exclusive, non-blocking flock on a file: the start-up guard and the pid file both rest on it.
#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens (creating, mode 0600) and locks the file; false when another process holds the lock or
    // the file cannot be opened. `error()` then tells the two apart.
    bool acquire(const std::string& path);
    // After a failed acquire: 0 when another process holds the lock, else the errno of the failure.
    int error() const { return error_; }
    void release();
    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // True when some process holds a lock on the file now (the file is not created).
    static bool isLocked(const std::string& path);

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace platform
