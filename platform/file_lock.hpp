#pragma once
// An exclusive, non-blocking lock on a file (flock on Linux, LockFileEx on Windows): the pid file
// rests on it.
#include <cstdint>
#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens (creating, owner-only) and locks the file; false when another process holds the lock or
    // the file cannot be opened. `error()` then tells the two apart.
    bool acquire(const std::string& path);
    // After a failed acquire: 0 when another process holds the lock, else the errno of the failure.
    int error() const { return error_; }
    void release();
    // Removes the locked file, then releases the lock: no other process can take the file in between.
    void removeAndRelease();
    bool held() const { return handle_ != kNoHandle; }
    // Replaces the content of the locked file with `text`; false when that fails or nothing is held.
    bool replaceContent(const std::string& text);

    // True when some process holds a lock on the file now (the file is not created).
    static bool isLocked(const std::string& path);

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;  // the descriptor, or the HANDLE on Windows
    std::string path_;
    int error_ = 0;
};

}  // namespace platform
