#pragma once
// The service's log file: one file a day (<dir>/vorodor.YYYYMMDD.log), files older than the kept
// number of days removed, and optionally each line committed to disk before the call returns.
#include <cstdio>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    DailyFileSink(std::string directory, int keepDays, bool syncEachWrite);
    ~DailyFileSink() override;

    // The file name for a day given as YYYYMMDD.
    static std::string fileName(int yyyymmdd);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void openFor(int day);
    void removeOldFiles(int today) const;

    std::string directory_;
    int keepDays_;
    bool syncEachWrite_;
    int day_ = 0;
    std::FILE* file_ = nullptr;
};
