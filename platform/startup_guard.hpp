#pragma once
// Keeps two start-ups of the service from racing: a named mutex on Windows, an exclusive flock on a
// per-user lock file on Linux. Held from `acquire` until `release` or the end of the object.
#include <memory>
#include <string>

namespace platform {

class StartupGuard {
public:
    StartupGuard();
    ~StartupGuard();
    StartupGuard(const StartupGuard&) = delete;
    StartupGuard& operator=(const StartupGuard&) = delete;

    // `mutexName` names the Windows mutex, `lockFile` the Linux lock file; each system uses its own.
    // False when another start-up holds the guard (`error()` 0) or it cannot be made (the errno).
    bool acquire(const std::string& mutexName, const std::string& lockFile);
    int error() const { return error_; }
    void release();

private:
    struct State;
    std::unique_ptr<State> state_;
    int error_ = 0;
};

}  // namespace platform
