#include "platform/process.hpp"

#include <windows.h>

#include <csignal>
#include <string>
#include <thread>

namespace platform {

namespace {

// Named per process and per session: a stop request reaches the instance with that id in the caller's
// session only.
std::wstring stopEventName(ProcessId pid)
{
    return L"Local\\vorodor-stop-" + std::to_wstring(pid);
}

}  // namespace

struct StopRequestWatch::State {
    HANDLE request = nullptr;  // set by requestStop in another process
    HANDLE quit = nullptr;     // set when the watch ends
    std::thread waiter;
};

ProcessId currentProcessId()
{
    return static_cast<ProcessId>(GetCurrentProcessId());
}

bool requestStop(ProcessId pid)
{
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, stopEventName(pid).c_str());
    if (event == nullptr) {
        // No such event: the process is gone, or it is not a service that watches (then it is not
        // ours to stop).
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        if (process == nullptr)
            return true;
        CloseHandle(process);
        return false;
    }
    const bool set = SetEvent(event) != 0;
    CloseHandle(event);
    return set;
}

bool ignoreBrokenPipes()
{
    return true;
}

StopRequestWatch::StopRequestWatch() :
    state_(std::make_unique<State>())
{
    state_->request = CreateEventW(nullptr, TRUE, FALSE, stopEventName(currentProcessId()).c_str());
    state_->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state_->request == nullptr || state_->quit == nullptr)
        return;
    state_->waiter = std::thread([request = state_->request, quit = state_->quit] {
        const HANDLE events[] = {request, quit};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
            std::raise(SIGTERM);
    });
}

StopRequestWatch::~StopRequestWatch()
{
    if (state_->quit != nullptr)
        SetEvent(state_->quit);
    if (state_->waiter.joinable())
        state_->waiter.join();
    for (HANDLE event : {state_->request, state_->quit})
        if (event != nullptr)
            CloseHandle(event);
}

}  // namespace platform
