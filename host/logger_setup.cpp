#include "host/logger_setup.hpp"

#include <array>
#include <memory>
#include <strings.h>

#include <spdlog/spdlog.h>

#include "host/background_log_sink.hpp"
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

void setUpLogger(IniCfg& cfg, const std::string& logDirectory)
{
    // Logging goes to the file only, whatever the file said.
    cfg.setStdoutLog(false);
    auto sink = std::make_shared<BackgroundLogSink>(
        std::make_unique<DailyLogFile>(logDirectory, cfg.remainDays(), cfg.fsync()));
    auto logger = std::make_shared<spdlog::logger>("vorodor", std::move(sink));
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ [%t] %v");
    auto level = spdlog::level::warn;
    levelByName(cfg.level(), level);  // an unknown name keeps warning level
    logger->set_level(level);
    spdlog::set_default_logger(std::move(logger));
}
