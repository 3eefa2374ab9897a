/*
 * Drives a DailyFileSink directly, with no background thread in between, and checks its files in a
 * temporary directory. Message times are set by hand, so the change of day and the removal of old
 * files can be tested without waiting. Each line is read back straight after the log call with no
 * flush, so in this setup it must be in the file when log returns.
 */
#include "host/daily_file_sink.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Has to be declared before the sink in a test, so that the sink is destroyed first and remove_all
// comes last.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("sink-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Uses local time because the file names must turn over at local midnight; with UTC the test would
// look for the wrong file during part of the day.
int dayNumber(std::chrono::system_clock::time_point t)
{
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::string read(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Overwrites the time that the message got when it was built; the sink must pick the file by this
// value, not by the clock.
void log(DailyFileSink& sink, std::chrono::system_clock::time_point when, const char* text)
{
    spdlog::details::log_msg msg(spdlog::source_loc{}, "t", spdlog::level::warn, text);
    msg.time = when;
    sink.log(msg);
}

}  // namespace

TEST(DailyFileSink, WritesOneFileADayAndKeepsOnlyTheLastDays)
{
    TempDir dir;
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::hours(24);
    // Files of long ago, one kept day back, and a file that is not a log.
    std::ofstream(dir.path / "vorodor.20000101.log") << "old\n";
    std::ofstream(dir.path / DailyFileSink::fileName(dayNumber(now - day))) << "yesterday\n";
    std::ofstream(dir.path / "vorodor.notes.log") << "keep\n";

    // Construction alone has to clear out files older than the window: 2 keeps today and
    // yesterday.
    DailyFileSink sink(dir.path.string(), 2, true);
    EXPECT_FALSE(fs::exists(dir.path / "vorodor.20000101.log"));
    EXPECT_TRUE(fs::exists(dir.path / DailyFileSink::fileName(dayNumber(now - day))));

    log(sink, now, "first line");
    EXPECT_NE(read(dir.path / DailyFileSink::fileName(dayNumber(now))).find("first line"), std::string::npos);

    // Three days later the service is still running: a new file, and the two-day window moves on.
    log(sink, now + 3 * day, "later line");
    const auto later = dir.path / DailyFileSink::fileName(dayNumber(now + 3 * day));
    EXPECT_NE(read(later).find("later line"), std::string::npos);
    // The line dated three days ahead moves the window to days +3 and +2, so the file written a
    // moment ago is removed as well.
    EXPECT_FALSE(fs::exists(dir.path / DailyFileSink::fileName(dayNumber(now))));
    EXPECT_FALSE(fs::exists(dir.path / DailyFileSink::fileName(dayNumber(now - day))));
    EXPECT_TRUE(fs::exists(dir.path / "vorodor.notes.log"));
}
