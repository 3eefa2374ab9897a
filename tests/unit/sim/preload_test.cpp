// build/libvorodor-sim-usb.so preloaded into a program linked against the real hidapi and libusb.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Runs the probe program as a child process with the USB library preloaded and talks to it over
// two pipes. startProbe passes the settings through the environment, readLine takes the probe's
// reports in the order it prints them, and a newline on its input asks for another card request.
// finish must come last: it closes that input, which ends the probe's loop, and collects the exit
// code.
extern char** environ;

namespace {

// pid stays -1 when nothing was started, which the tests check first. The descriptor and the
// stream belong to the caller until finish() closes them.
struct Probe {
    pid_t pid = -1;
    int input = -1;
    FILE* output = nullptr;
};

Probe startProbe(const std::vector<std::string>& settings)
{
    std::vector<std::string> env(settings);
    env.push_back(std::string("LD_PRELOAD=") + SIM_PRELOAD_LIST);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    // These pointers lead into the strings of env, so they are taken once env has stopped growing;
    // a reallocation would leave them dangling. The list must end with a null pointer.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    Probe probe;
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return probe;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // After the two ends are copied to standard input and output, the child drops all four
    // originals. If it kept in[1], it would hold its own input open and never see the end of file
    // that finish() relies on.
    for (int fd : {in[0], in[1], out[0], out[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    char* argv[] = {const_cast<char*>(PRELOAD_PROBE_PATH), nullptr};
    if (posix_spawn(&probe.pid, PRELOAD_PROBE_PATH, &actions, nullptr, argv, envp.data()) != 0)
        probe.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    probe.input = in[1];
    probe.output = ::fdopen(out[0], "r");
    return probe;
}

// Blocks until the probe has printed a line. End of output gives an empty string, the same as a
// blank line.
std::string readLine(Probe& probe)
{
    char line[128];
    if (!std::fgets(line, sizeof line, probe.output))
        return {};
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The input has to be closed before waiting, or the probe would sit in getchar() and waitpid()
// would never return. A probe killed by a signal gives -1.
int finish(Probe& probe)
{
    ::close(probe.input);
    int status = 0;
    ::waitpid(probe.pid, &status, 0);
    std::fclose(probe.output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Preload, EnvironmentPlugsInDevicesAndTheFifoPlacesCards)
{
    const std::string dir = ::testing::TempDir() + "vorodor-sim-preload-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const std::string scenario = dir + "/scenario.json";
    const std::string fifo = dir + "/control";
    std::ofstream(scenario) << R"({"cards":[{"type":"mifare1k","uid":"01020304","present":false}]})";

    Probe probe =
        startProbe({"VORODOR_SIM_DEVICES=4,6", "VORODOR_SIM_SCENARIO=" + scenario, "VORODOR_SIM_CONTROL=" + fifo});
    ASSERT_GT(probe.pid, 0);
    EXPECT_EQ(readLine(probe), "bridge found");
    EXPECT_EQ(readLine(probe), "version 10");
    EXPECT_EQ(readLine(probe), "request 11");  // no card in the field yet
    // Opening a FIFO for writing blocks until a reader has it open. The test does not create it,
    // so this comes after the probe's first lines, when the library is already at work.
    const int control = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(control, 0);
    ASSERT_EQ(::write(control, "place 0\n", 8), 8);
    ::close(control);
    // On a newline the probe repeats its request up to 100 times until a card answers, so the test
    // need not know when "place 0" takes effect.
    ASSERT_EQ(::write(probe.input, "\n", 1), 1);
    EXPECT_EQ(readLine(probe), "request 10");
    EXPECT_EQ(finish(probe), 0);
    std::remove(scenario.c_str());
    std::remove(fifo.c_str());
    ::rmdir(dir.c_str());
}

TEST(Preload, WithoutDevicesNothingIsFound)
{
    Probe probe = startProbe({"VORODOR_SIM_DEVICES=6"});
    ASSERT_GT(probe.pid, 0);
    EXPECT_EQ(finish(probe), 3);  // the PV reader was not asked for
}

}  // namespace
