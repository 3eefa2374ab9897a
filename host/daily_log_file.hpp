#pragma once
// The names and the retention of the log files: one a day, <dir>/vorodor.YYYYMMDD.log, and files of
// days before the kept number of days removed whenever a day's file is opened, however long the
// service was not running in between.
#include <ctime>
#include <string>

// The file-name calculator for spdlog's daily file sink; `base` is the log directory.
struct DailyLogFileName {
    static std::string calc_filename(const std::string& base, const std::tm& day);
};

// Removes the log files in `directory` older than the `keepDays` days that end with the day of
// the file `openedPath` (at least that day is kept). Other files are left alone.
void removeExpiredLogFiles(const std::string& directory, const std::string& openedPath, int keepDays);
