// The configuration moved to config/; this name stays until host/logger_setup.cpp includes
// config/ini_cfg.hpp itself.
#pragma once
#include "config/ini_cfg.hpp"
