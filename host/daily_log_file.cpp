/*
 * Names the daily log files and removes the expired ones. calc_filename() builds a name from a
 * date and dayOfName() reads the date back, both from the same prefix and suffix, so the two must
 * change together. The sweep takes its "today" from the name of the file just opened.
 */
#include "host/daily_log_file.hpp"

#include <filesystem>
#include <optional>

#include <spdlog/fmt/fmt.h>

namespace {

constexpr std::string_view kPrefix = "vorodor.";
constexpr std::string_view kSuffix = ".log";

// Year, month and day in descending weight, so that a smaller number is an earlier day.
int dayNumber(const std::tm& day)
{
    return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

// The YYYYMMDD day of a log file name, nothing for any other name.
std::optional<int> dayOfName(std::string_view name)
{
    constexpr std::size_t kDigits = 8;
    // The exact length is checked first, so the middle part is exactly eight characters:
    // "vorodor.20240301.log" gives 20240301, and a name with an extra ".1" gives nothing.
    if (name.size() != kPrefix.size() + kDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return std::nullopt;
    int day = 0;
    for (const char c : name.substr(kPrefix.size(), kDigits)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        day = day * 10 + (c - '0');
    }
    return day;
}

// The YYYYMMDD day that lies `days` before `day`.
int daysBefore(int day, int days)
{
    std::tm t{};
    t.tm_year = day / 10000 - 1900;
    t.tm_mon = day / 100 % 100 - 1;
    t.tm_mday = day % 100 - days;
    t.tm_hour = 12;  // away from daylight-saving edges
    // Lets mktime() work out whether daylight saving applies on that day.
    t.tm_isdst = -1;
    // Called for its side effect: it normalises the fields in place, so day 0 of March becomes the
    // last day of February.
    std::mktime(&t);
    return dayNumber(t);
}

}  // namespace

std::string DailyLogFileName::calc_filename(const std::string& base, const std::tm& day)
{
    return fmt::format("{}/{}{}{}", base, kPrefix, dayNumber(day), kSuffix);
}

void removeExpiredLogFiles(const std::string& directory, const std::string& openedPath, int keepDays)
{
    // The opened file's day, not the clock, sets the limit, so a sweep that runs just after
    // midnight still fits that file. A path that is not a log file name removes nothing.
    const auto today = dayOfName(std::filesystem::path(openedPath).filename().string());
    if (!today)
        return;
    // A count below 1 is taken as 1. With 3 days and 20240301 the limit is 20240228.
    const int oldestKept = daysBefore(*today, (keepDays < 1 ? 1 : keepDays) - 1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        const auto day = dayOfName(entry.path().filename().string());
        if (day && *day < oldestKept)
            std::filesystem::remove(entry.path(), ec);
    }
}
