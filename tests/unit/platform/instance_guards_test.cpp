// The pid file, the start-up guard and the stop request between instances, on either system.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/pid_file.hpp"
#include "platform/process.hpp"
#include "platform/startup_guard.hpp"

namespace fs = std::filesystem;

namespace {

// The process id keeps test runs side by side apart, and the random number separates names made
// within one process.
std::string uniqueName(const char* what)
{
    return std::string("vorodor-test-") + what + "-" + std::to_string(platform::currentProcessId()) + "-" +
           std::to_string(std::random_device{}());
}

class InstanceGuardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / uniqueName("guards");
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // With the error code given, a folder that cannot be removed does not throw out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
};

TEST_F(InstanceGuardsTest, PidFileNamesTheHolderAndKeepsOthersOut)
{
    const std::string path = (dir_ / "vorodor.pid").string();
    platform::PidFile first(path);
    ASSERT_TRUE(first.create());
    long written = 0;
    // If the file cannot be read, `written` stays 0, which no process id here equals.
    std::ifstream(path) >> written;
    EXPECT_EQ(written, platform::currentProcessId());

    platform::PidFile second(path);
    // Both objects live in the same process, so the refusal depends on the holding object and not
    // on the process id.
    EXPECT_FALSE(second.create());
    EXPECT_EQ(second.runningPid(), platform::currentProcessId());

    first.remove();
    // Zero stands for no running instance.
    EXPECT_EQ(second.runningPid(), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(second.create());
}

TEST_F(InstanceGuardsTest, AStaleFileWithoutItsLockNamesNoInstance)
{
    const std::string path = (dir_ / "vorodor.pid").string();
    // The number alone proves nothing, as a process id can be reused after its owner has ended;
    // without the lock it is ignored, and create() replaces it.
    std::ofstream(path) << "12345\n";
    platform::PidFile pidFile(path);
    EXPECT_EQ(pidFile.runningPid(), 0);
    ASSERT_TRUE(pidFile.create());
    EXPECT_EQ(pidFile.runningPid(), platform::currentProcessId());
}

TEST_F(InstanceGuardsTest, StartupGuardAdmitsOneStartUpAtATime)
{
    const std::string name = uniqueName("mutex");
    const std::string lockFile = (dir_ / "startup.lock").string();
    platform::StartupGuard first;
    platform::StartupGuard second;
    ASSERT_TRUE(first.acquire(name, lockFile));
    EXPECT_FALSE(second.acquire(name, lockFile));
    // Error 0 together with a refusal means that another start-up holds the guard, not that a
    // system call failed.
    EXPECT_EQ(second.error(), 0);
    first.release();
    EXPECT_TRUE(second.acquire(name, lockFile));
}

// Atomic because the handler can interrupt any thread while the test is reading the count.
std::atomic<int> stopSignals{0};

extern "C" void countStop(int)
{
    stopSignals.fetch_add(1);
}

TEST(StopRequest, ReachesTheWatchingProcessAsSigterm)
{
    stopSignals = 0;
    // The handler must be in place before the request, since the default action of SIGTERM would
    // end the test program.
    const auto previous = std::signal(SIGTERM, countStop);
    {
        // The watch has to exist before the stop is requested and is gone before the old handler
        // returns.
        const platform::StopRequestWatch watch;
        ASSERT_TRUE(platform::requestStop(platform::currentProcessId()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (stopSignals.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::signal(SIGTERM, previous);
    // Exactly one: a request delivered twice fails as well.
    EXPECT_EQ(stopSignals.load(), 1);
}

}  // namespace
