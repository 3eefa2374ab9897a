/*
 * Lets one start-up through at a time by holding a FileLock on the lock file. The mutex name is
 * ignored here, and error_ is refreshed by every acquire.
 */
#include "platform/startup_guard.hpp"

#include "platform/file_lock.hpp"

namespace platform {

struct StartupGuard::State {
    FileLock lock;
};

StartupGuard::StartupGuard() :
    state_(std::make_unique<State>())
{
}

StartupGuard::~StartupGuard() = default;

bool StartupGuard::acquire(const std::string&, const std::string& lockFile)
{
    const bool taken = state_->lock.acquire(lockFile);
    error_ = taken ? 0 : state_->lock.error();
    return taken;
}

void StartupGuard::release()
{
    state_->lock.release();
}

}  // namespace platform
