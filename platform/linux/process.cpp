/*
 * Covers the process id, stop requests and SIGPIPE handling.
 */
#include "platform/process.hpp"

#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace platform {

struct StopRequestWatch::State {};

ProcessId currentProcessId()
{
    return static_cast<ProcessId>(::getpid());
}

bool requestStop(ProcessId pid)
{
    // ESRCH counts as success: a process already gone needs no stopping.
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0 || errno == ESRCH;
}

bool ignoreBrokenPipes()
{
    struct sigaction action {};
    // Writes to a closed pipe then fail with EPIPE instead of ending the process.
    action.sa_handler = SIG_IGN;
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
}

StopRequestWatch::StopRequestWatch() = default;
StopRequestWatch::~StopRequestWatch() = default;

}  // namespace platform
