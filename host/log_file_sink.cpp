#include "host/log_file_sink.hpp"

#include <thread>

#include "platform/open_file.hpp"

namespace {

// Once the queue is drained the background thread lets lines gather this long before it takes the
// next: larger writes, and a logging loop finds it not waiting, so it need not wake it per line.
constexpr auto kGatherTime = std::chrono::milliseconds(2);

}  // namespace

LogFileSink::LogFileSink(const std::string& directory, int keepDays, bool syncEachWrite, LinesWaiting linesWaiting) :
    syncEachWrite_(syncEachWrite),
    linesWaiting_(std::move(linesWaiting)),
    daily_(std::make_unique<DailySink>(directory, 0, 0, false, 0, fileEvents(directory, keepDays)))
{
}

spdlog::file_event_handlers LogFileSink::fileEvents(const std::string& directory, int keepDays)
{
    // spdlog's own retention only counts back over consecutive days with a file, so files left
    // before a pause of the service would stay for ever: the sweep runs at each opening instead.
    spdlog::file_event_handlers events;
    events.after_open = [this, directory, keepDays](const std::string& path, std::FILE* file) {
        file_ = file;
        // spdlog opens without close-on-exec: a started browser would inherit the file.
        platform::closeOnExec(file);
        removeExpiredLogFiles(directory, path, keepDays);
    };
    events.before_close = [this](const std::string&, std::FILE* file) {
        commit(file);
        file_ = nullptr;
    };
    return events;
}

void LogFileSink::commit(std::FILE* file) const
{
    std::fflush(file);
    if (syncEachWrite_)
        platform::syncToDisk(file);
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    daily_->log(msg);
    if (linesWaiting_())
        return;
    if (file_)
        commit(file_);
    std::this_thread::sleep_for(kGatherTime);
}

void LogFileSink::flush_()
{
    if (file_)
        commit(file_);
}

void LogFileSink::set_pattern_(const std::string& pattern)
{
    daily_->set_pattern(pattern);
}

void LogFileSink::set_formatter_(std::unique_ptr<spdlog::formatter> formatter)
{
    daily_->set_formatter(std::move(formatter));
}
