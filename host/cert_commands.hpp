#pragma once
// --make-cert and --remove-cert: checked against the other options, run on the files, and followed
// by what the running service needs (a restart, asked for with -s restart).
#include "config/ini_cfg.hpp"
#include "host/command_line.hpp"
#include "host/run_paths.hpp"

bool wantsCertCommand(const CommandLine& options);

// The exit code. `restart` is set when this process is to go on as `-s restart` does.
int runCertCommand(const CommandLine& options, bool launchedByUrl, IniCfg& cfg, const RunPaths& paths, bool& restart);
