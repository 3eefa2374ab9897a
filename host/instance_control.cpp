/*
 * Carries out a start, stop, restart or status request against the instance recorded in the pid
 * file. The pid is read once at the beginning, with 0 meaning that nothing runs, and the result
 * tells the caller whether to go on starting. Stopping is a request followed by polling the pid
 * file until it names no running process.
 */
#include "host/instance_control.hpp"

#include <chrono>
#include <thread>

#include "host/message_printer.hpp"

namespace {

constexpr auto kStopWait = std::chrono::seconds(15);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Asks the instance to terminate and waits for it to release its pid file.
bool stopInstance(platform::ProcessId pid, const platform::PidFile& pidFile)
{
    if (!platform::requestStop(pid))
        return false;
    // A steady clock, so a change of the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (pidFile.runningPid() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace

// The match is exact and case-sensitive. It has to come before handleSignal(), which treats any
// text it does not recognise as a restart.
bool isKnownSignal(const std::string& signal)
{
    for (const char* known : {"start", "stop", "restart", "status"})
        if (signal == known)
            return true;
    return false;
}

SignalOutcome handleSignal(const std::string& signal, const platform::PidFile& pidFile)
{
    const platform::ProcessId running = pidFile.runningPid();
    if (signal == "start") {
        // Nothing runs, so the caller goes on and becomes the service.
        if (running == 0)
            return SignalOutcome::Continue;
        messagePrinter("vorodor is already running, pid=%d\n", static_cast<int>(running));
        return SignalOutcome::Handled;
    }
    if (signal == "status") {
        if (running != 0)
            messagePrinter("vorodor is running, pid=%d\n", static_cast<int>(running));
        else
            messagePrinter("vorodor is stopped\n");
        return SignalOutcome::Handled;
    }
    if (signal == "stop") {
        if (running == 0)
            messagePrinter("vorodor is not running\n");
        else if (stopInstance(running, pidFile))
            messagePrinter("vorodor stopped, pid=%d\n", static_cast<int>(running));
        else
            messagePrinter("vorodor did not stop, pid=%d\n", static_cast<int>(running));
        return SignalOutcome::Handled;
    }
    // restart: stop what runs, then start here
    if (running != 0)
        stopInstance(running, pidFile);
    return SignalOutcome::Continue;
}
