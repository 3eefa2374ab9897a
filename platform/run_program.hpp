#pragma once
// Running another program with an argument vector (never through a shell) and collecting what it
// printed and how it ended.
#include <chrono>
#include <string>
#include <vector>

namespace platform {

struct ProgramRun {
    int startError = 0;     // 0 when the program ran; else the errno (ENOENT: not on PATH)
    bool timedOut = false;  // it was killed after the time-out
    int exitCode = -1;      // its exit status; -1 when it did not exit by itself
    std::string output;     // standard output and standard error together, at most 1 MiB

    bool succeeded() const { return startError == 0 && !timedOut && exitCode == 0; }
};

// Runs `argv[0]`, looked up on PATH, with the rest of `argv` as its arguments, standard input from
// /dev/null and the caller's environment. A program still running after `timeout` is killed.
ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace platform
