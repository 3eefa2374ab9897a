#include "host/logger_setup.hpp"

#include <array>
#include <memory>
#include <strings.h>

#include <spdlog/async.h>
#include <spdlog/spdlog.h>

#include "host/daily_file_sink.hpp"
#include "host/config/ini_cfg.hpp"

bool levelByName(const std::string& name, spdlog::level::level_enum& level)
{
    struct Name {
        const char* text;
        spdlog::level::level_enum level;
    };
    static constexpr std::array<Name, 11> kNames{{
        {"VERBOSE", spdlog::level::trace}, {"TRACE", spdlog::level::trace}, {"DEBUG", spdlog::level::debug},
        {"INFO", spdlog::level::info}, {"WARN", spdlog::level::warn}, {"WARNING", spdlog::level::warn},
        {"ERROR", spdlog::level::err}, {"FATAL", spdlog::level::critical}, {"CRITICAL", spdlog::level::critical},
        {"SILENT", spdlog::level::off}, {"OFF", spdlog::level::off},
    }};
    for (const auto& n : kNames) {
        if (strcasecmp(n.text, name.c_str()) == 0) {
            level = n.level;
            return true;
        }
    }
    return false;
}

namespace {
constexpr std::size_t kLogQueueLength = 8192;
}  // namespace

void setUpLogger(IniCfg& cfg, const std::string& logDirectory)
{
    // Logging goes to the file only, whatever the file said.
    cfg.setStdoutLog(false);
    auto sink = std::make_shared<DailyFileSink>(logDirectory, cfg.remainDays(), cfg.fsync());
    // Lines are written by one background thread, so a loop that logs (a refused command, say)
    // never waits on the file or on the other loops. A full queue blocks rather than dropping lines.
    spdlog::init_thread_pool(kLogQueueLength, 1);
    auto logger = std::make_shared<spdlog::async_logger>("vorodor", std::move(sink), spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ [%t] %v");
    logger->flush_on(spdlog::level::trace);
    auto level = spdlog::level::warn;
    levelByName(cfg.level(), level);  // an unknown name keeps warning level
    logger->set_level(level);
    spdlog::set_default_logger(std::move(logger));
}
