// build/vorodor-sim as a separate process: path on the first line, literal request bytes answered,
// control lines acknowledged, a clean exit on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "serial_line.hpp"

extern char** environ;

namespace {

using sim::Bytes;
using namespace std::chrono_literals;

// Owns the child and the parent's ends of two pipes, one to its standard input and one from its
// standard output. pid_ is positive just while there is a child left to reap, and the destructor
// goes by that.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // File actions run in the order they were added, so the originals close after their copies
        // onto standard input and output exist. A child that kept in[1] would hold its own input
        // open and miss the end of file.
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        args.insert(args.begin(), VORODOR_SIM_PATH);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, VORODOR_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        // The stream takes over out[0], so fclose in the destructor closes the descriptor as well.
        output_ = ::fdopen(out[0], "r");
    }
    ~SimProcess()
    {
        // The child is still running here when a failed ASSERT leaves a test early. Waiting after
        // the kill keeps it from staying behind as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0)
            ::close(input_);
        if (output_)
            std::fclose(output_);
    }

    std::string readLine()
    {
        char line[256];
        // End of output and a blank line both come back as an empty string.
        if (!output_ || !std::fgets(line, sizeof line, output_))
            return {};
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    bool send(const std::string& line)
    {
        return ::write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
    int terminate()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The pid is spent once reaped; -1 keeps the destructor from signalling a number the
        // system may have given to another process.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Sends no signal, so it suits a child that ends by itself and blocks on one that keeps
    // serving.
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
};

std::string writeScenario(const std::string& json)
{
    char path[] = "/tmp/vorodor-sim-test-XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a simulator is started on it. The caller removes the file.
    std::ofstream(path) << json;
    return path;
}

TEST(VorodorSim, TdReaderAnswersVersionAndFollowsControlLines)
{
    const std::string scenario = writeScenario(R"({"cards":[{"type":"mifare1k","uid":"01020304","present":false}]})");
    SimProcess sim({"--reader", "td", "--scenario", scenario});
    const std::string path = sim.readLine();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    simtest::SerialLine line(path);
    ASSERT_TRUE(line.setSpeed(B115200));

    // Version: AA 66, address 0, 00, length 0, command 16, checksum 16.
    ASSERT_TRUE(line.write({0xAA, 0x66, 0x00, 0x00, 0x00, 0x00, 0x16, 0x16}));
    // The last byte is the sum of those after AA 55: 03 + 16 + 00 + 02 + 15 = 30 in hex.
    EXPECT_EQ(line.read(11), (Bytes{0xAA, 0x55, 0x00, 0x00, 0x00, 0x03, 0x16, 0x00, 0x02, 0x15, 0x30}));

    // Request for idle cards (46 26): no card yet, status 01.
    const Bytes request{0xAA, 0x66, 0x00, 0x00, 0x00, 0x01, 0x46, 0x26, 0x6D};
    ASSERT_TRUE(line.write(request));
    EXPECT_EQ(line.read(9), (Bytes{0xAA, 0x55, 0x00, 0x00, 0x00, 0x01, 0x46, 0x01, 0x48}));
    ASSERT_TRUE(sim.send("place 0\n"));
    // Waiting for the acknowledgement orders the two channels: the place command has been handled
    // before the next request goes out on the serial line.
    EXPECT_EQ(sim.readLine(), "ok place 0");
    ASSERT_TRUE(line.write(request));
    EXPECT_EQ(line.read(11), (Bytes{0xAA, 0x55, 0x00, 0x00, 0x00, 0x03, 0x46, 0x00, 0x04, 0x00, 0x4D}));
    ASSERT_TRUE(sim.send("remove 7\n"));  // refused on standard error, nothing on standard output
    ASSERT_TRUE(sim.send("remove 0\n"));
    // Had "remove 7" been acknowledged on standard output, its line would be read here first and
    // the comparison would fail.
    EXPECT_EQ(sim.readLine(), "ok remove 0");

    EXPECT_EQ(sim.terminate(), 0);
    std::remove(scenario.c_str());
}

TEST(VorodorSim, KsReaderStartsAt9600)
{
    SimProcess sim({"--reader", "ks"});
    const std::string path = sim.readLine();
    simtest::SerialLine line(path);
    ASSERT_TRUE(line.setSpeed(B9600));
    // Version: FE 02, length 1, command 10, CRC 3C 0F.
    ASSERT_TRUE(line.write({0xFE, 0x02, 0x01, 0x10, 0x3C, 0x0F}));
    // The length byte 21 counts the command and 20 text characters; two header bytes, the length
    // itself and two CRC bytes make up the other 5.
    const Bytes answer = line.read(5 + 21);
    ASSERT_EQ(answer.size(), 26u);
    EXPECT_EQ(answer[0], 0xFE);
    EXPECT_EQ(answer[2], 21);
    EXPECT_EQ(answer[3], 0x10);
    EXPECT_EQ(std::string(answer.begin() + 4, answer.end() - 2), "SKKS-C340 VERNO:1.15");
    EXPECT_EQ(sim.terminate(), 0);
}

TEST(VorodorSim, WireLogHoldsEveryChunkBothWays)
{
    char logPath[] = "/tmp/vorodor-sim-wire-XXXXXX";
    ::close(::mkstemp(logPath));
    SimProcess sim({"--reader", "ks", "--wire-log", logPath});
    simtest::SerialLine line(sim.readLine());
    ASSERT_TRUE(line.setSpeed(B9600));
    const Bytes version{0xFE, 0x02, 0x01, 0x10, 0x3C, 0x0F};
    ASSERT_TRUE(line.write(version));
    const Bytes answer = line.read(5 + 21);
    ASSERT_EQ(answer.size(), 26u);
    // The process has to end before the log is read, so that whatever it still writes while
    // shutting down is in the file.
    EXPECT_EQ(sim.terminate(), 0);
    std::ifstream log(logPath);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::string expected = "> FE0201103C0F\n< ";
    for (std::uint8_t b : answer) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        expected += hex;
    }
    EXPECT_EQ(text, expected + "\n");
    std::remove(logPath);
}

TEST(VorodorSim, RefusesBadArguments)
{
    EXPECT_EQ(SimProcess({"--reader", "lx"}).wait(), 2);
    // This uid has two bytes, against four in the scenario that the first test loads.
    const std::string scenario = writeScenario(R"({"cards":[{"type":"mifare1k","uid":"0102"}]})");
    EXPECT_EQ(SimProcess({"--reader", "td", "--scenario", scenario}).wait(), 2);
    std::remove(scenario.c_str());
}

}  // namespace
