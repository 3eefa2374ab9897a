/*
 * Queues formatted log lines in memory and writes them to the daily file from one thread. Loggers
 * append to the chunk of the line's day under the mutex; the writer swaps the whole queue out and
 * writes it with the mutex released. The same mutex guards the spare buffers, the counters and the
 * flags.
 */
#include "host/background_log_sink.hpp"

#include <spdlog/pattern_formatter.h>

namespace {
constexpr std::size_t kMaxPendingBytes = 8 * 1024 * 1024;
constexpr std::size_t kSpareChunks = 4;
// After a batch the writer lets lines gather this long: larger writes, and loggers need not wake it per line.
constexpr auto kGatherTime = std::chrono::milliseconds(2);
}  // namespace

// writer_ is the last member declared, so all that writeLoop uses exists before the thread starts.
BackgroundLogSink::BackgroundLogSink(std::unique_ptr<DailyLogFile> file)
    : file_(std::move(file)), writer_([this] { writeLoop(); })
{
}

BackgroundLogSink::~BackgroundLogSink()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void BackgroundLogSink::set_pattern_(const std::string& pattern)
{
    set_formatter_(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void BackgroundLogSink::set_formatter_(std::unique_ptr<spdlog::formatter> formatter)
{
    formatter_ = std::move(formatter);
    // Raised after the formatter is in place: the release pairs with the acquire in
    // threadFormatter, so a thread that sees the new number also sees the new formatter.
    formatterVersion_.fetch_add(1, std::memory_order_release);
}

spdlog::formatter& BackgroundLogSink::threadFormatter()
{
    struct Copy {
        const BackgroundLogSink* sink = nullptr;
        unsigned version = 0;
        std::unique_ptr<spdlog::formatter> formatter;
    };
    thread_local Copy copy;
    const unsigned version = formatterVersion_.load(std::memory_order_acquire);
    // The copy belongs to the thread, not to a sink, so the sink is compared as well as the
    // version.
    if (copy.sink != this || copy.version != version || !copy.formatter) {
        copy.sink = this;
        copy.version = version;
        copy.formatter = formatter_->clone();
    }
    return *copy.formatter;
}

void BackgroundLogSink::sink_it_(const spdlog::details::log_msg& msg)
{
    const int day = DailyLogFile::dayOf(msg.time);
    thread_local spdlog::memory_buf_t line;
    line.clear();
    threadFormatter().format(msg, line);
    bool wasEmpty;
    {
        std::unique_lock lock(mutex_);
        // The bound is tested before adding, so the total can pass 8 MiB by one line, and a line
        // larger than the bound still gets in.
        written_.wait(lock, [this] { return pendingBytes_ < kMaxPendingBytes; });
        wasEmpty = chunks_.empty();
        if (wasEmpty || chunks_.back().day != day) {
            std::string text;
            if (!spare_.empty()) {
                text = std::move(spare_.back());
                spare_.pop_back();
            }
            chunks_.push_back({day, std::move(text)});
        }
        chunks_.back().text.append(line.data(), line.size());
        pendingBytes_ += line.size();
        ++queuedLines_;
        wasEmpty = wasEmpty && writerIdle_;
    }
    // Only the first line after the writer fell idle wakes it.
    if (wasEmpty)
        wake_.notify_one();
}

void BackgroundLogSink::flush_()
{
    std::unique_lock lock(mutex_);
    // Lines queued later do not prolong the wait; with nothing outstanding it ends at once.
    const std::uint64_t target = queuedLines_;
    flushRequested_ = true;
    wake_.notify_one();
    written_.wait(lock, [&] { return writtenLines_ >= target; });
}

void BackgroundLogSink::writeLoop()
{
    std::deque<Chunk> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        writerIdle_ = true;
        wake_.wait(lock, [this] { return stop_ || !chunks_.empty(); });
        writerIdle_ = false;
        if (chunks_.empty())
            return;  // stopped, and everything is written
        // Cleared before the batch is taken, so a flush that arrives during the write still cuts
        // short the pause below.
        flushRequested_ = false;
        batch.swap(chunks_);
        // Read in the same locked section as the swap, so it counts exactly the lines up to the
        // end of this batch.
        const std::uint64_t lines = queuedLines_;
        pendingBytes_ = 0;
        lock.unlock();
        for (const Chunk& chunk : batch)
            file_->write(chunk.day, chunk.text.data(), chunk.text.size());
        lock.lock();
        for (Chunk& chunk : batch) {
            if (spare_.size() < kSpareChunks) {
                chunk.text.clear();
                spare_.push_back(std::move(chunk.text));
            }
        }
        batch.clear();
        writtenLines_ = lines;
        written_.notify_all();
        wake_.wait_for(lock, kGatherTime, [this] { return stop_ || flushRequested_; });
    }
}
