#pragma once
// The pid file of the running service: held locked for the whole run, so a later invocation can tell
// a live instance from a stale file and find the process to signal.
#include <string>

#include "platform/file_lock.hpp"
#include "platform/process.hpp"

namespace platform {

class PidFile {
public:
    explicit PidFile(std::string path) :
        path_(std::move(path))
    {
    }
    ~PidFile();

    // Locks the file and writes this process's id; false when another instance holds it.
    bool create();
    // Unlocks and removes the file (only when this object created it).
    void remove();

    // The id of the process holding the pid file, or 0 when no instance runs.
    ProcessId runningPid() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    FileLock lock_;
};

}  // namespace platform
