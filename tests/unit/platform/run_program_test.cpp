/*
 * Starts small real programs and checks the result record: start error, exit code, collected
 * output and time-out flag. succeeded() is true only for the runs that started, ended in time and
 * returned 0.
 */
#include "platform/run_program.hpp"

#include <cerrno>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The `sh` after the script becomes $0 and the last string $1. It is printed as given, with $HOME
// not expanded, because no other shell reads it on the way.
TEST(RunProgram, OutputAndExitCode)
{
    // Both streams are collected; an argument with blanks and quotes reaches the program as one.
    const auto run =
        platform::runProgram({"sh", "-c", "printf '%s|' \"$1\"; echo oops >&2; exit 3", "sh", "a 'b' $HOME"}, 5s);
    EXPECT_EQ(run.startError, 0);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "a 'b' $HOME|oops\n");
    EXPECT_FALSE(run.succeeded());
    EXPECT_TRUE(platform::runProgram({"true"}, 5s).succeeded());
}

TEST(RunProgram, InputIsEmpty)
{
    // cat ends only at the end of its input, so an input left open would run into the time limit.
    const auto run = platform::runProgram({"cat"}, 5s);
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.output, "");
}

TEST(RunProgram, MissingProgram)
{
    const auto run = platform::runProgram({"vorodor-no-such-program"}, 5s);
    EXPECT_EQ(run.startError, ENOENT);
    EXPECT_FALSE(run.succeeded());
}

TEST(RunProgram, KilledAfterTheTimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    // The second case closes its output and goes on running.
    for (const char* script : {"sleep 10", "exec >/dev/null 2>&1; sleep 10"}) {
        const auto run = platform::runProgram({"sh", "-c", script}, 200ms);
        EXPECT_TRUE(run.timedOut) << script;
        EXPECT_EQ(run.exitCode, -1) << script;
    }
    // Two limits of 200 ms fit easily into three seconds; waiting for either sleep would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}
