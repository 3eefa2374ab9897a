#include "host/logger_setup.hpp"

#include <strings.h>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/spdlog.h>

#include "config/ini_cfg.hpp"
#include "host/log_file_sink.hpp"

namespace {

// Lines the background thread may fall behind by before a logging loop waits for it (about a megabyte of text).
constexpr std::size_t kQueuedLines = 8192;

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %^%l%$ [%t] %v";
// The logger of the start and stop lines: the same file and thread as the process's logger.
constexpr const char* kLifecycleLogger = "lifecycle";

}  // namespace

bool levelByName(const std::string& name, spdlog::level::level_enum& level)
{
    struct Name {
        const char* text;
        spdlog::level::level_enum level;
    };
    static constexpr std::array<Name, 11> kNames{{
        {"VERBOSE", spdlog::level::trace},
        {"TRACE", spdlog::level::trace},
        {"DEBUG", spdlog::level::debug},
        {"INFO", spdlog::level::info},
        {"WARN", spdlog::level::warn},
        {"WARNING", spdlog::level::warn},
        {"ERROR", spdlog::level::err},
        {"FATAL", spdlog::level::critical},
        {"CRITICAL", spdlog::level::critical},
        {"SILENT", spdlog::level::off},
        {"OFF", spdlog::level::off},
    }};
    for (const auto& n : kNames) {
        if (strcasecmp(n.text, name.c_str()) == 0) {
            level = n.level;
            return true;
        }
    }
    return false;
}

std::string setUpLogger(IniCfg& cfg, const std::string& logDirectory)
{
    // Logging goes to the file only, whatever the file said.
    cfg.setStdoutLog(false);
    // One background thread keeps the lines in order; a full queue makes loggers wait, never drops a line.
    spdlog::init_thread_pool(kQueuedLines, 1);
    auto pool = spdlog::thread_pool();
    std::vector<spdlog::sink_ptr> sinks;
    std::string openedFile;
    try {
        // The pool outlives every call of the sink: they all run on its thread.
        auto sink = std::make_shared<LogFileSink>(logDirectory, cfg.remainDays(), cfg.fsync(),
                                                  [queue = pool.get()] { return queue->queue_size() != 0; });
        openedFile = sink->fileName();
        sinks.push_back(std::move(sink));
    } catch (const spdlog::spdlog_ex&) {
        // No file to write to (the pid file next to it fails the start anyway): the lines go nowhere.
    }
    auto level = spdlog::level::warn;
    levelByName(cfg.level(), level);  // an unknown name keeps warning level

    auto lifecycle = std::make_shared<spdlog::async_logger>(kLifecycleLogger, sinks.begin(), sinks.end(), pool,
                                                            spdlog::async_overflow_policy::block);
    lifecycle->set_pattern(kPattern);
    lifecycle->set_level(level == spdlog::level::off ? level : std::min(level, spdlog::level::info));
    spdlog::drop(kLifecycleLogger);
    spdlog::register_logger(std::move(lifecycle));

    auto logger = std::make_shared<spdlog::async_logger>("vorodor", sinks.begin(), sinks.end(), std::move(pool),
                                                         spdlog::async_overflow_policy::block);
    logger->set_pattern(kPattern);
    logger->set_level(level);
    spdlog::set_default_logger(std::move(logger));
    return openedFile;
}

void logLifecycle(const std::string& text)
{
    if (const auto logger = spdlog::get(kLifecycleLogger))
        logger->info(text);
}
