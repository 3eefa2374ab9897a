#pragma once
// The -s signals against a running instance, found through its pid file.
#include <string>

#include "platform/pid_file.hpp"

enum class SignalOutcome {
    Continue,  // go on starting this process
    Handled,   // this invocation's work is done
};

// Known signals: start, stop, restart, status.
bool isKnownSignal(const std::string& signal);

SignalOutcome handleSignal(const std::string& signal, const platform::PidFile& pidFile);
