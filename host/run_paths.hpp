#pragma once
// The files of one user's service, all under the run directory.
#include <string>

struct RunPaths {
    std::string runDir;
    std::string configFile;   // etc/vorodor.conf
    std::string logDir;       // logs/ (daily log files)
    std::string pidFile;      // logs/vorodor.pid
    std::string startupLock;  // guards the start-up window only

    static RunPaths under(const std::string& runDir)
    {
        return {runDir, runDir + "/etc/vorodor.conf", runDir + "/logs", runDir + "/logs/vorodor.pid",
                runDir + "/vorodor.startup.lock"};
    }
};
