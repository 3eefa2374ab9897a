#pragma once
// The log files: one a day (<dir>/vorodor.YYYYMMDD.log), files older than the kept number of days
// removed, and optionally each write committed to disk.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

class DailyLogFile {
public:
    DailyLogFile(std::string directory, int keepDays, bool syncEachWrite);
    ~DailyLogFile();
    DailyLogFile(const DailyLogFile&) = delete;
    DailyLogFile& operator=(const DailyLogFile&) = delete;

    // Appends to the file of `day` (YYYYMMDD), opening it (and sweeping old files) on a new day.
    void write(int day, const char* data, std::size_t size);

    static std::string fileName(int day);
    static int dayOf(std::chrono::system_clock::time_point time);

private:
    void openFor(int day);
    void removeOldFiles(int today) const;

    std::string directory_;
    int keepDays_;
    bool syncEachWrite_;
    int day_ = 0;
    std::FILE* file_ = nullptr;
};
