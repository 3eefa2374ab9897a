// The emulator program as a separate process: its pseudo-terminal opened through RfReader.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "reader/driver/rf_reader.hpp"

// POSIX leaves this declaration to the program. The child gets the test's own environment through
// it.
extern char** environ;

namespace {

// Runs vorodor-sim with its standard input and output on pipes; SIGTERM on destruction.
class SimProcess {
public:
    // A failed pipe or spawn leaves pid_ at -1, which running() reports, as a constructor has no
    // result. O_CLOEXEC keeps the parent's pipe ends out of the child.
    explicit SimProcess(const char* readerKind)
    {
        int out[2];
        int in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made by dup2 do not inherit close-on-exec, so these two stay open in the
        // started program.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        std::string program = VORODOR_SIM_PATH;
        char* argv[] = {program.data(), const_cast<char*>("--reader"), const_cast<char*>(readerKind), nullptr};
        // posix_spawn returns the error number, and pid_ has no defined value after a failure, so
        // it is set back.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        // With the child's ends closed here, a read on this pipe ends once the child has exited.
        output_ = out[0];
        input_ = in[1];
    }

    ~SimProcess()
    {
        // The check matters: kill with -1 would signal every process the user may signal. waitpid
        // then collects the child so that no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ >= 0)
            ::close(output_);
        if (input_ >= 0)
            ::close(input_);
    }

    // The first line of its output, or empty after the time-out.
    std::string firstLine(int timeoutMs)
    {
        std::string line;
        pollfd ready{output_, POLLIN, 0};
        // The time-out starts anew for each byte. Reading single bytes leaves everything after the
        // newline in the pipe.
        while (::poll(&ready, 1, timeoutMs) == 1) {
            char c;
            if (::read(output_, &c, 1) != 1 || c == '\n')
                break;
            line.push_back(c);
        }
        return line;
    }

    // Tells that the spawn succeeded, not that the process is still alive.
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
};

TEST(SimProcess, SerialReadersOfTheEmulatorProgramAnswerTheirVersion)
{
    struct Case {
        const char* kind;
        std::uint8_t type;
        const char* version;
    };
    for (const Case c : {Case{"ks", 2, "PV_KS-C340 Kelmora:1.15"}, Case{"td", 5, "ver:0215"}}) {
        SCOPED_TRACE(c.kind);
        SimProcess sim(c.kind);
        ASSERT_TRUE(sim.running());
        // The program's first output line is the path of its pseudo-terminal, so having it also
        // means that the port exists.
        const std::string path = sim.firstLine(5000);
        ASSERT_FALSE(path.empty());
        // Declared after sim, so it is destroyed before the process is stopped.
        RfReader reader;
        ASSERT_TRUE(reader.createDriver(c.type));
        ASSERT_TRUE(reader.setPort(c.type, path));
        ASSERT_TRUE(reader.openWithProbe(false));
        std::string version;
        EXPECT_TRUE(reader.readVersion(version));
        EXPECT_EQ(version, c.version);
    }
}

}  // namespace
