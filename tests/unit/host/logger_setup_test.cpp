#include "host/logger_setup.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "config/ini_cfg.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

struct LogDir {
    fs::path path = fs::temp_directory_path() / ("log-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    LogDir() { fs::create_directories(path); }
    ~LogDir()
    {
        spdlog::shutdown();
        fs::remove_all(path);
    }
};

// The process's logger as the service sets it up, from the [log] lines of a configuration.
void setUp(const fs::path& dir, const std::string& logSection)
{
    IniCfg cfg("unused.conf");
    std::string error;
    ASSERT_TRUE(cfg.loadText("[log]\n" + logSection, error)) << error;
    setUpLogger(cfg, dir.string());
    EXPECT_FALSE(cfg.stdoutLog());
}

std::string fileName(Clock::time_point t)
{
    const std::time_t tt = Clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char name[32];
    std::strftime(name, sizeof name, "vorodor.%Y%m%d.log", &local);
    return name;
}

std::string read(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True once `text` is in the file, without any flush asked for: the background thread writes a
// line as soon as no further line waits.
bool arrives(const fs::path& file, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (read(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void logAt(Clock::time_point when, const char* text)
{
    spdlog::default_logger()->log(when, spdlog::source_loc{}, spdlog::level::warn, text);
}

}  // namespace

TEST(LoggerSetUp, OneFileADayAndOnlyTheLastDaysKept)
{
    LogDir dir;
    const auto now = Clock::now();
    const auto day = std::chrono::hours(24);
    // Files of long ago (with days missing since), one kept day back, and files that are no logs.
    std::ofstream(dir.path / "vorodor.20000101.log") << "old\n";
    std::ofstream(dir.path / fileName(now - day)) << "yesterday\n";
    std::ofstream(dir.path / "vorodor.notes.log") << "keep\n";
    std::ofstream(dir.path / "notes.txt") << "keep\n";

    setUp(dir.path, "remainDays=2\nfsync=true\n");
    EXPECT_TRUE(fs::exists(dir.path / fileName(now)));  // opened at start, before any line
    EXPECT_FALSE(fs::exists(dir.path / "vorodor.20000101.log"));
    EXPECT_TRUE(fs::exists(dir.path / fileName(now - day)));

    logAt(now, "first line");
    EXPECT_TRUE(arrives(dir.path / fileName(now), "first line"));

    // Three days later the service is still running: a new file, and the two-day window moves on.
    logAt(now + 3 * day, "later line");
    EXPECT_TRUE(arrives(dir.path / fileName(now + 3 * day), "later line"));
    EXPECT_FALSE(fs::exists(dir.path / fileName(now)));
    EXPECT_FALSE(fs::exists(dir.path / fileName(now - day)));
    EXPECT_TRUE(fs::exists(dir.path / "vorodor.notes.log"));
    EXPECT_TRUE(fs::exists(dir.path / "notes.txt"));
}

TEST(LoggerSetUp, EveryLineOfManyThreadsArrivesWholeAndInOrderByShutdown)
{
    LogDir dir;
    setUp(dir.path, "");
    spdlog::set_pattern("%v");
    // Far more lines than the queue holds: loggers wait for the writer instead of dropping lines.
    constexpr int kThreads = 4;
    constexpr int kLines = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                spdlog::warn("thread {} line {}", t, i);
        });
    for (auto& t : threads)
        t.join();
    spdlog::shutdown();  // as at the service's end: returns once every line is in the file

    std::istringstream lines(read(dir.path / fileName(Clock::now())));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(i, next[t]++) << "lines of one thread out of order";
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LoggerSetUp, LevelByNameWithoutCaseAndWarningForAnUnknownName)
{
    const struct {
        const char* name;
        spdlog::level::level_enum level;
    } cases[] = {
        {"verbose", spdlog::level::trace}, {"Debug", spdlog::level::debug}, {"INFO", spdlog::level::info},
        {"warning", spdlog::level::warn},  {"error", spdlog::level::err},   {"Fatal", spdlog::level::critical},
        {"silent", spdlog::level::off},    {"loud", spdlog::level::warn},   {"", spdlog::level::warn},
    };
    LogDir dir;
    for (const auto& c : cases) {
        setUp(dir.path, std::string("level=") + c.name + "\n");
        EXPECT_EQ(spdlog::default_logger()->level(), c.level) << c.name;
    }
}
