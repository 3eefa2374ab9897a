#pragma once
// The process's one log sink. A logging thread only formats its line into a shared buffer; one
// writer thread puts the buffered lines into the day's file, so a loop that logs (a refused command,
// say) never waits on the disk. Nothing is dropped: past a bound, loggers wait for the writer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include "host/daily_log_file.hpp"

class BackgroundLogSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit BackgroundLogSink(std::unique_ptr<DailyLogFile> file);
    // Writes what is left, then stops the writer.
    ~BackgroundLogSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    // Returns once every line logged before the call is in the file.
    void flush_() override;

private:
    struct Chunk {
        int day;
        std::string text;
    };

    void writeLoop();
    void set_pattern_(const std::string& pattern) override;
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override;
    // This thread's copy of the formatter: lines are formatted outside the lock.
    spdlog::formatter& threadFormatter();

    std::unique_ptr<DailyLogFile> file_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the writer: lines are waiting, or stop
    std::condition_variable written_;  // loggers: a batch is in the file
    std::deque<Chunk> chunks_;         // lines not yet taken by the writer, by day
    std::vector<std::string> spare_;   // buffers of written chunks, reused
    std::atomic<unsigned> formatterVersion_{0};
    std::size_t pendingBytes_ = 0;
    std::uint64_t queuedLines_ = 0;
    std::uint64_t writtenLines_ = 0;
    bool stop_ = false;
    bool writerIdle_ = false;      // the writer waits for lines (not pausing between batches)
    bool flushRequested_ = false;
    std::thread writer_;
};
