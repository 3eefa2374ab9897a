#include "platform/startup_guard.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace platform {

struct StartupGuard::State {
    HANDLE mutex = nullptr;
};

StartupGuard::StartupGuard() :
    state_(std::make_unique<State>())
{
}

StartupGuard::~StartupGuard()
{
    release();
}

bool StartupGuard::acquire(const std::string& mutexName, const std::string&)
{
    release();
    // Not owned: its existence is the guard, as long as this handle is open.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, windows::toWide(mutexName, CP_UTF8).c_str());
    const DWORD error = GetLastError();
    if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
        state_->mutex = mutex;
        error_ = 0;
        return true;
    }
    if (mutex != nullptr)
        CloseHandle(mutex);
    // A mutex that exists or cannot be created both mean another start-up is under way.
    error_ = 0;
    return false;
}

void StartupGuard::release()
{
    if (state_->mutex != nullptr) {
        CloseHandle(state_->mutex);
        state_->mutex = nullptr;
    }
}

}  // namespace platform
