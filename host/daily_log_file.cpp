#include "host/daily_log_file.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {

int dayOfTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The YYYYMMDD day that lies `days` before `day`.
int daysBefore(int day, int days)
{
    std::tm t{};
    t.tm_year = day / 10000 - 1900;
    t.tm_mon = day / 100 % 100 - 1;
    t.tm_mday = day % 100 - days;
    t.tm_hour = 12;  // away from daylight-saving edges
    return dayOfTime(std::mktime(&t));
}

}  // namespace

DailyLogFile::DailyLogFile(std::string directory, int keepDays, bool syncEachWrite)
    : directory_(std::move(directory)), keepDays_(keepDays < 1 ? 1 : keepDays), syncEachWrite_(syncEachWrite)
{
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    openFor(dayOf(std::chrono::system_clock::now()));
}

DailyLogFile::~DailyLogFile()
{
    if (file_)
        std::fclose(file_);
}

std::string DailyLogFile::fileName(int day) { return "vorodor." + std::to_string(day) + ".log"; }

int DailyLogFile::dayOf(std::chrono::system_clock::time_point time)
{
    // localtime_r takes a process-wide lock: ask it at most once an hour per thread (and at each
    // midnight), not once per line.
    struct Cached {
        std::time_t from = 0;
        std::time_t until = 0;  // empty range: nothing cached yet
        int day = 0;
    };
    thread_local Cached cached;
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    if (t < cached.from || t >= cached.until) {
        std::tm local{};
        localtime_r(&t, &local);
        const long intoDay = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
        cached = {t, t + std::min(3600L, 24 * 3600L - intoDay), (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday};
    }
    return cached.day;
}

void DailyLogFile::openFor(int day)
{
    if (file_)
        std::fclose(file_);
    day_ = day;
    file_ = std::fopen((directory_ + "/" + fileName(day)).c_str(), "ae");
    removeOldFiles(day);
}

void DailyLogFile::removeOldFiles(int today) const
{
    const int oldestKept = daysBefore(today, keepDays_ - 1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
        const std::string name = entry.path().filename().string();
        // vorodor.YYYYMMDD.log
        if (name.size() != 20 || name.rfind("vorodor.", 0) != 0 || name.compare(16, 4, ".log") != 0)
            continue;
        const std::string digits = name.substr(8, 8);
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (std::stoi(digits) < oldestKept)
            std::filesystem::remove(entry.path(), ec);
    }
}

void DailyLogFile::write(int day, const char* data, std::size_t size)
{
    if (day != day_)
        openFor(day);
    if (!file_)
        return;
    std::fwrite(data, 1, size, file_);
    std::fflush(file_);
    if (syncEachWrite_)
        ::fsync(fileno(file_));
}
