#pragma once
// This process and the other instances of the service: its id, asking another one to stop, and the
// process-wide signal set-up.
#include <memory>

namespace platform {

using ProcessId = long;

ProcessId currentProcessId();

// Asks the process to stop the way SIGTERM does (Linux: that signal; Windows: the stop event the
// process watches through StopRequestWatch). True when it was asked or is gone already.
bool requestStop(ProcessId pid);

// Writes to a closed connection must fail with an error instead of ending the process (Linux ignores
// SIGPIPE; Windows has no such signal). False when that cannot be set up.
bool ignoreBrokenPipes();

// While it lives, a requestStop for this process raises SIGTERM in it, where the service waits for that
// signal. On Linux the request is that signal already, and the watch has nothing to do.
class StopRequestWatch {
public:
    StopRequestWatch();
    ~StopRequestWatch();
    StopRequestWatch(const StopRequestWatch&) = delete;
    StopRequestWatch& operator=(const StopRequestWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
