#include "platform/pid_file.hpp"

#include <cstdio>
#include <fstream>
#include <string>

namespace platform {

PidFile::~PidFile()
{
    remove();
}

bool PidFile::create()
{
    if (!lock_.acquire(path_))
        return false;
    if (!lock_.replaceContent(std::to_string(currentProcessId()) + "\n")) {
        lock_.release();
        return false;
    }
    return true;
}

void PidFile::remove()
{
    if (!lock_.held())
        return;
    // Removed while still locked, so no other start-up takes it in between (Windows removes a file
    // that is open for deletion sharing once the last handle goes).
    std::remove(path_.c_str());
    lock_.release();
}

ProcessId PidFile::runningPid() const
{
    if (!FileLock::isLocked(path_))
        return 0;
    std::ifstream in(path_);
    long pid = 0;
    in >> pid;
    return pid > 0 ? static_cast<ProcessId>(pid) : 0;
}

}  // namespace platform
