#pragma once
// The sink of the process's asynchronous logger, called on the logger's one background thread:
// spdlog's daily file sink under the service's file names and retention, plus what that sink does
// not do by itself. Once no further line waits, the lines so far reach the file in one write (with
// `fsync`, committed to disk, as is the end of each day's file) and the thread lets the next lines
// gather a moment, so the loops that log need not wake it line by line.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>

#include "host/daily_log_file.hpp"

class LogFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    // True while more lines are queued for the sink: their write is still to come.
    using LinesWaiting = std::function<bool()>;

    // Opens today's file and sweeps expired ones; throws spdlog::spdlog_ex when the file cannot be opened.
    LogFileSink(const std::string& directory, int keepDays, bool syncEachWrite, LinesWaiting linesWaiting);

    // The path of the day's file; before any line is logged, as the background thread then calls the sink.
    std::string fileName() { return daily_->filename(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
    void set_pattern_(const std::string& pattern) override;
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    using DailySink = spdlog::sinks::daily_file_sink<spdlog::details::null_mutex, DailyLogFileName>;

    spdlog::file_event_handlers fileEvents(const std::string& directory, int keepDays);
    void commit(std::FILE* file) const;

    bool syncEachWrite_;
    LinesWaiting linesWaiting_;
    std::FILE* file_ = nullptr;  // the day's file while it is open
    std::unique_ptr<DailySink> daily_;
};
