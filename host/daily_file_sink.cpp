/*
 * Writes log lines to a file named after the local day of each line. The constructor opens today's
 * file; sink_it_() switches files when a line's day differs from day_, and each opening also
 * removes expired files. The base class holds its mutex around sink_it_() and flush_(), so file_
 * and day_ need no lock of their own here.
 */
#include "host/daily_file_sink.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {

// The day as one number, such as 20240301, so that comparing two numbers compares their dates.
int dayOf(std::time_t t)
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
    // May be zero or negative; mktime() carries it into the month before. For 20240301 and 2 days
    // it is -1, which becomes 20240228.
    t.tm_mday = day % 100 - days;
    t.tm_hour = 12;  // away from daylight-saving edges
    return dayOf(std::mktime(&t));
}

}  // namespace

// At least one day is kept, so the file in use never counts as expired.
DailyFileSink::DailyFileSink(std::string directory, int keepDays, bool syncEachWrite)
    : directory_(std::move(directory)), keepDays_(keepDays < 1 ? 1 : keepDays), syncEachWrite_(syncEachWrite)
{
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    openFor(dayOf(std::time(nullptr)));
}

DailyFileSink::~DailyFileSink()
{
    if (file_)
        std::fclose(file_);
}

std::string DailyFileSink::fileName(int yyyymmdd) { return "vorodor." + std::to_string(yyyymmdd) + ".log"; }

void DailyFileSink::openFor(int day)
{
    if (file_)
        std::fclose(file_);
    day_ = day;
    // Appends, so a restart on the same day continues its file; "e" keeps started programs from
    // inheriting it.
    file_ = std::fopen((directory_ + "/" + fileName(day)).c_str(), "ae");
    removeOldFiles(day);
}

void DailyFileSink::removeOldFiles(int today) const
{
    // Today counts as one of the kept days: with 3 days on 20240301, files from 20240228 on stay.
    const int oldestKept = daysBefore(today, keepDays_ - 1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
        const std::string name = entry.path().filename().string();
        // vorodor.YYYYMMDD.log
        if (name.size() != 20 || name.rfind("vorodor.", 0) != 0 || name.compare(16, 4, ".log") != 0)
            continue;
        const std::string digits = name.substr(8, 8);
        // Eight digits are certain from here on, so stoi() can neither throw nor overflow.
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (std::stoi(digits) < oldestKept)
            std::filesystem::remove(entry.path(), ec);
    }
}

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    // The day comes from the message's own time, not from the clock at writing.
    const int day = dayOf(std::chrono::system_clock::to_time_t(msg.time));
    if (day != day_)
        openFor(day);
    if (!file_)
        return;
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), file_);
    // fflush() hands the line to the system and fsync() puts it on disk, so both are needed in
    // this order. Without the option, lines stay in the buffer until it fills, is flushed or the
    // file is closed.
    if (syncEachWrite_) {
        std::fflush(file_);
        ::fsync(fileno(file_));
    }
}

void DailyFileSink::flush_()
{
    if (file_)
        std::fflush(file_);
}
