/*
 * Runs a program with stdin from /dev/null and captures its stdout and stderr together, under one
 * deadline. runProgram spawns the child on a pipe, collect drains that pipe to end of file, and
 * reap then waits for the exit status in the time that remains. If either step fails, the child is
 * killed and waited for, so it does not stay behind as a zombie.
 */
#include "platform/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform {

namespace {

constexpr std::size_t kMaxOutput = 1 << 20;

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0 because poll takes a negative timeout as unlimited.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads the pipe until its writers are gone; false when the deadline passes first or it fails.
bool collect(int fd, Clock::time_point deadline, std::string& output)
{
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // poll also returns when the last writer closes; read then gives 0, which ends the loop.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Past 1 MiB the output is still read but dropped, so the child does not block on a full
        // pipe.
        if (output.size() < kMaxOutput)
            output.append(chunk, std::min(static_cast<std::size_t>(n), kMaxOutput - output.size()));
    }
}

// The exit status once the program has ended; false when it is still running at the deadline (a
// program may close its output and go on).
bool reap(pid_t pid, Clock::time_point deadline, int& exitCode)
{
    constexpr auto kStep = std::chrono::milliseconds(10);
    // waitpid takes no timeout, so the child is checked every 10 ms until the deadline.
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A program ended by a signal has no exit status and gives -1.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (done < 0 && errno != EINTR)
            return true;  // not our child any more: nothing to wait for
        if (millisecondsLeft(deadline) == 0)
            return false;
        ::poll(nullptr, 0, static_cast<int>(kStep.count()));
    }
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    ProgramRun run;
    if (argv.empty()) {
        run.startError = EINVAL;
        return run;
    }
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on stdout and
    // stderr do not inherit the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.startError = errno;
        return run;
    }
    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the spawn call.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The caller may ignore SIGPIPE; the program gets the usual behaviour.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawnError = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    // The parent's write end is closed here as well; while it stayed open, collect would not see
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        run.startError = spawnError;
        return run;
    }

    // Shared by both waits: with a 5 s timeout and 3 s spent reading, reap has 2 s left.
    const auto deadline = Clock::now() + timeout;
    const bool drained = collect(pipeFds[0], deadline, run.output);
    ::close(pipeFds[0]);
    if (!drained || !reap(pid, deadline, run.exitCode)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        run.timedOut = true;
        run.exitCode = -1;
    }
    return run;
}

}  // namespace platform
