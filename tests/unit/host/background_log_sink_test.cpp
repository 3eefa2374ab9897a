/*
 * Feeds log messages straight into a BackgroundLogSink, which owns a DailyLogFile, and reads the
 * resulting files back from a temporary directory. One test moves through the days by giving
 * messages a chosen time and flushes after each line, so that the file can be checked at once. The
 * other writes from several threads without flushing and relies on the sink's destructor to finish
 * the file before it is read.
 */
#include "host/background_log_sink.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The process id and test name keep parallel runs apart. current_test_info is null outside a
// running test, so create this only in a test body, and before the sink: locals are destroyed in
// reverse order, and the sink must be gone before its directory is removed.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("sink-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Packs the local calendar day into one number: tm_year 125, tm_mon 2 and tm_mday 7 give 2025 *
// 10000 + 3 * 100 + 7 = 20250307. The months count from 0 and the years from 1900, hence the two
// additions.
int dayNumber(std::chrono::system_clock::time_point t)
{
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::string fileName(std::chrono::system_clock::time_point t) { return DailyLogFile::fileName(dayNumber(t)); }

// A file that doesn't exist reads as an empty string, so a missing log shows up as text not found.
std::string read(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void log(BackgroundLogSink& sink, std::chrono::system_clock::time_point when, const char* text)
{
    spdlog::details::log_msg msg(spdlog::source_loc{}, "t", spdlog::level::warn, text);
    msg.time = when;
    sink.log(msg);
    sink.flush();  // returns once the line is in its file
}



}  // namespace

TEST(BackgroundLogSink, WritesOneFileADayAndKeepsOnlyTheLastDays)
{
    TempDir dir;
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::hours(24);
    // Files of long ago, one kept day back, and a file that is not a log.
    std::ofstream(dir.path / "vorodor.20000101.log") << "old\n";
    std::ofstream(dir.path / fileName(now - day)) << "yesterday\n";
    std::ofstream(dir.path / "vorodor.notes.log") << "keep\n";

    // The old file must vanish during construction, before any line is logged. A window of 2 means
    // today and the day before, so yesterday's file stays.
    BackgroundLogSink sink(std::make_unique<DailyLogFile>(dir.path.string(), 2, true));
    EXPECT_FALSE(fs::exists(dir.path / "vorodor.20000101.log"));
    EXPECT_TRUE(fs::exists(dir.path / fileName(now - day)));

    log(sink, now, "first line");
    EXPECT_NE(read(dir.path / fileName(now)).find("first line"), std::string::npos);

    // Three days later the service is still running: a new file, and the two-day window moves on.
    log(sink, now + 3 * day, "later line");
    const auto later = dir.path / fileName(now + 3 * day);
    EXPECT_NE(read(later).find("later line"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path / fileName(now)));
    // With the window now covering days +3 and +2, both earlier files fall out of it.
    // vorodor.notes.log shares their prefix and ending but has no date, and must survive.
    EXPECT_FALSE(fs::exists(dir.path / fileName(now - day)));
    EXPECT_TRUE(fs::exists(dir.path / "vorodor.notes.log"));
}

TEST(BackgroundLogSink, LinesFromManyThreadsAllArriveWhole)
{
    TempDir dir;
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    {
        BackgroundLogSink sink(std::make_unique<DailyLogFile>(dir.path.string(), 3, false));
        sink.set_pattern("%v");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&sink, t] {
                for (int i = 0; i < kLines; ++i) {
                    const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
                    spdlog::details::log_msg msg(spdlog::source_loc{}, "t", spdlog::level::warn, text);
                    // The message only refers to `text`, which dies at the end of this iteration,
                    // so the sink has to keep its own copy for the background thread.
                    sink.log(msg);
                }
            });
        for (auto& t : threads)
            t.join();
    }  // the destructor writes what is left
    std::istringstream lines(read(dir.path / fileName(std::chrono::system_clock::now())));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // Each thread has its own expected number, so threads may interleave freely, but a lost,
        // doubled or swapped line within one thread stops the test.
        ASSERT_EQ(i, next[t]++) << "lines of one thread out of order";
        ++count;
    }
    // Lines missing from a thread's end leave no gap in the numbering; only the total of 4 * 5000
    // = 20000 reveals them.
    EXPECT_EQ(count, kThreads * kLines);
}
