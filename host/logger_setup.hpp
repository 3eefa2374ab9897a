#pragma once
#include <string>

#include <spdlog/common.h>

class IniCfg;

// The level for a level name, case-insensitive: VERBOSE/TRACE, DEBUG, INFO, WARN/WARNING, ERROR,
// FATAL/CRITICAL, SILENT/OFF. False for an unknown name.
bool levelByName(const std::string& name, spdlog::level::level_enum& level);

// Makes the process's one logger: asynchronous, written by one background thread into the daily
// log file under `logDirectory` (opened here), with the retention, fsync and level of the
// configuration; resets `stdout` to false in it. spdlog::shutdown() writes what is left. Returns the
// path of the file opened, empty when none could be.
std::string setUpLogger(IniCfg& cfg, const std::string& logDirectory);

// A line of the service's start or stop: written at INFO even when the configured level is higher (only
// SILENT keeps it out), so that the log of a default set-up shows when the service ran.
void logLifecycle(const std::string& text);
